#include "twits/name_tree.h"

#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace twitswat {
namespace {

// Loads names as the list loader does: the first becomes the root, each
// later one is hung where its descent ended. False on a duplicate.
bool Load(NameTree& tree, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (tree.FIRST == nullptr) {
      tree.PLANT(NameTree::NEW_NODE(name));
      continue;
    }
    if (tree.DESCEND(name).found) return false;
    tree.ATTACH(NameTree::NEW_NODE(name));
  }
  return true;
}

POINTER Find(const NameTree& tree, std::string_view name) {
  std::vector<POINTER> todo{tree.FIRST};
  while (!todo.empty()) {
    POINTER node = todo.back();
    todo.pop_back();
    if (node == nullptr) continue;
    if (node->NAME == name) return node;
    todo.push_back(node->LEFT_HND);
    todo.push_back(node->RIGHT_HND);
  }
  return nullptr;
}

// The tree of the cases below: Mary at the root; Fred and Tom its left and
// right children; Ann and Harry Fred's; Joe Harry's right child; Zoe Tom's
// right child.
const std::vector<std::string> kNames = {"Mary", "Fred", "Tom", "Ann", "Harry", "Zoe", "Joe"};

struct DescentCase {
  const char* what;
  std::string key;
  bool found;
  std::string stops_on;  // NAME of NAMES_TAB afterwards
  bool left, right;
};

TEST(NameTreeTest, DescentStopsWhereTheKeyIsOrBelongs) {
  const DescentCase cases[] = {
      {"key at the root, found without moving", "Mary", true, "Mary", false, false},
      {"smaller than every name: leftmost node, left side", "Al", false, "Ann", true, false},
      {"the empty key is smaller than every name", "", false, "Ann", true, false},
      {"left then right in one pass, found there", "Harry", true, "Harry", false, false},
      {"left then right in one pass, then a missing left child", "Gus", false, "Harry", true,
       false},
      {"left then right, a further pass down to a leaf", "Joe", true, "Joe", false, false},
      {"below a leaf reached by two moves, right side", "Kim", false, "Joe", false, true},
      {"a left move onto the key itself", "Fred", true, "Fred", false, false},
      {"two moves, one more, then a missing left child", "Ivy", false, "Joe", true, false},
      {"greater than every name: rightmost node, right side", "Zzz", false, "Zoe", false, true},
      {"a proper prefix is smaller", "Mar", false, "Joe", false, true},
      {"the longer string is greater", "Maryann", false, "Tom", true, false},
      {"letter case counts", "mary", false, "Zoe", false, true},
      {"a trailing blank counts", "Mary ", false, "Tom", true, false},
      {"bytes compare unsigned: 0xE9 after 'z'", "\xE9", false, "Zoe", false, true},
  };
  NameTree tree;
  ASSERT_TRUE(Load(tree, kNames));
  for (const DescentCase& c : cases) {
    SCOPED_TRACE(c.what);
    NameTree::Descent d = tree.DESCEND(c.key);
    EXPECT_EQ(d.found, c.found);
    EXPECT_EQ(tree.NAMES_TAB->NAME.str(), c.stops_on);
    EXPECT_EQ(d.LEFT, c.left);
    EXPECT_EQ(d.RIGHT, c.right);
    if (!c.found) {
      // The side it reports is the missing child where the key belongs.
      POINTER child = c.left ? tree.NAMES_TAB->LEFT_HND : tree.NAMES_TAB->RIGHT_HND;
      EXPECT_EQ(child, nullptr);
    }
  }
}

TEST(NameTreeTest, AttachHangsTheNodeOnTheSideItsDescentReported) {
  NameTree tree;
  ASSERT_TRUE(Load(tree, kNames));
  POINTER harry = Find(tree, "Harry");
  POINTER joe = Find(tree, "Joe");
  ASSERT_NE(harry, nullptr);
  ASSERT_NE(joe, nullptr);
  ASSERT_TRUE(Load(tree, {"Gus", "Ivy"}));
  ASSERT_NE(harry->LEFT_HND, nullptr);
  EXPECT_EQ(harry->LEFT_HND->NAME.str(), "Gus");
  ASSERT_NE(joe->LEFT_HND, nullptr);
  EXPECT_EQ(joe->LEFT_HND->NAME.str(), "Ivy");
  EXPECT_TRUE(tree.DESCEND("Gus").found);
  EXPECT_TRUE(tree.DESCEND("Ivy").found);
  EXPECT_FALSE(Load(tree, {"Ivy"}));
}

TEST(NameTreeTest, AscendingNamesMakeAChainOfRightChildren) {
  std::vector<std::string> names;
  for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string(1, c) + "name");
  NameTree tree;
  ASSERT_TRUE(Load(tree, names));
  POINTER node = tree.FIRST;
  for (const std::string& name : names) {
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->NAME.str(), name);
    EXPECT_EQ(node->LEFT_HND, nullptr);
    node = node->RIGHT_HND;
  }
  EXPECT_EQ(node, nullptr);
  // A key past the end walks the whole chain.
  EXPECT_FALSE(tree.DESCEND("Zz").found);
  EXPECT_EQ(tree.NAMES_TAB->NAME.str(), "Zname");
}

TEST(NameTreeTest, NamesDifferingOnlyInCaseOrTrailingBlanksAreDistinct) {
  NameTree tree;
  ASSERT_TRUE(Load(tree, {"Joe Bloggs", "joe bloggs", "Joe Bloggs ", "JOE BLOGGS", " Joe Bloggs"}));
  for (const char* key : {"Joe Bloggs", "joe bloggs", "Joe Bloggs ", "JOE BLOGGS", " Joe Bloggs"})
    EXPECT_TRUE(tree.DESCEND(key).found) << key;
  EXPECT_FALSE(tree.DESCEND("Joe bloggs").found);
  EXPECT_FALSE(tree.DESCEND("Joe Bloggs  ").found);
}

TEST(NameTreeTest, TheWholeNameIsReservedAndStoredUpTo255Bytes) {
  std::string long_name(255, 'x');
  long_name[254] = '\xFF';
  NameTree tree;
  tree.PLANT(NameTree::NEW_NODE(long_name));
  EXPECT_EQ(tree.FIRST->NAME.size(), 255u);
  EXPECT_TRUE(tree.DESCEND(long_name).found);
  EXPECT_FALSE(tree.DESCEND(long_name.substr(0, 254)).found);
  EXPECT_TRUE(tree.DESCEND(long_name.substr(0, 254)).LEFT);
}

// Frees `tree` on a thread of its own whose stack is 64 KiB: a walk that
// recursed once per level would run off the end of it.
void FreeOnSmallStack(NameTree* tree) {
  constexpr size_t kStack = size_t{64} << 10;
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) std::_Exit(2);
  const long least = ::sysconf(_SC_THREAD_STACK_MIN);
  if (::pthread_attr_setstacksize(&attr, std::max(kStack, least > 0 ? size_t(least) : 0)) != 0)
    std::_Exit(2);
  pthread_t thread;
  auto free_tree = [](void* t) -> void* {
    delete static_cast<NameTree*>(t);
    return nullptr;
  };
  if (::pthread_create(&thread, &attr, free_tree, tree) != 0) std::_Exit(2);
  ::pthread_join(thread, nullptr);
  ::pthread_attr_destroy(&attr);
}

// Far deeper than a recursive walk could take on a small stack; built by
// hand, since loading that many names in order would walk the chain each
// time.
void FreeDeepChainsOnBothSides() {
  auto* tree = new NameTree;
  constexpr int kDepth = 100000;
  tree->PLANT(NameTree::NEW_NODE("m"));
  POINTER left = tree->FIRST, right = tree->FIRST;
  for (int i = 0; i < kDepth; ++i) {
    left->LEFT_HND = NameTree::NEW_NODE("a");
    left = left->LEFT_HND;
    right->RIGHT_HND = NameTree::NEW_NODE("z");
    right = right->RIGHT_HND;
  }
  FreeOnSmallStack(tree);
}

TEST(NameTreeTest, DeepChainsOnBothSidesAreFreedWithoutRecursion) {
  // In a child process, so that a stack overflow is this test's failure; a
  // sanitized build checks for leaks at the child's exit.
  EXPECT_EXIT((FreeDeepChainsOnBothSides(), std::exit(0)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace twitswat
