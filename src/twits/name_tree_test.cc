#include "twits/name_tree.h"

#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/heap.h"
#include "testing/list_orders.h"
#include "testing/tree.h"

namespace twitswat {
namespace {

// Loads names as the list loader does: the first becomes the root, each
// later one is hung where its descent ended. False on a duplicate.
bool Load(NameTree& tree, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (tree.FIRST() == nullptr) {
      tree.SetRoot(tree.NEW_NODE(name));
      continue;
    }
    if (tree.DESCEND(name).found) return false;
    tree.ATTACH(tree.NEW_NODE(name));
  }
  return true;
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

TEST(NameTreeTest, EveryListOrderLoadsInOrderAndWithinTheHeightBound) {
  const struct {
    const char* what;
    ListOrder order;
  } orders[] = {{"shuffled", ListOrder::kShuffled},
                {"ascending", ListOrder::kAscending},
                {"descending", ListOrder::kDescending},
                {"nearly sorted", ListOrder::kNearlySorted},
                {"zig-zag", ListOrder::kZigZag}};
  for (const auto& o : orders) {
    for (size_t n : {1, 2, 3, 7, 100, 1000, 10000}) {
      SCOPED_TRACE(std::string(o.what) + ", " + std::to_string(n) + " names");
      std::vector<std::string> names;
      for (size_t i = 0; i < n; ++i) names.push_back("Caller " + std::to_string(i * 7919 % n));
      const std::vector<std::string> list = InListOrder(names, o.order, 77);
      NameTree tree;
      ASSERT_TRUE(Load(tree, list));
      std::sort(names.begin(), names.end());
      EXPECT_EQ(InOrder(tree.FIRST()), names);
      EXPECT_EQ(tree.names(), n);
      const int height = BalancedHeight(tree.FIRST());
      EXPECT_GT(height, 0) << "a node out of balance";
      EXPECT_LE(height, AvlHeightBound(n));
      // Every name is found again, and a name listed twice is a duplicate.
      for (const std::string& name : list) ASSERT_TRUE(tree.DESCEND(name).found) << name;
      EXPECT_FALSE(Load(tree, {list[n / 2]}));
    }
  }
}

TEST(NameTreeTest, AttachHangsANewNameWhereItsDescentEndedAndKeepsTheOrder) {
  // Each attach, also one that rebalances, leaves the tree in order, and
  // the name is found where a descent then ends.
  std::vector<std::string> names;
  NameTree tree;
  for (const char* name : {"M", "F", "T", "A", "H", "Z", "J", "I", "K", "B", "C", "D"}) {
    if (tree.FIRST() == nullptr) {
      tree.SetRoot(tree.NEW_NODE(name));
    } else {
      const NameTree::Descent d = tree.DESCEND(name);
      ASSERT_FALSE(d.found);
      ASSERT_NE(d.LEFT, d.RIGHT);
      POINTER node = tree.NEW_NODE(name);
      tree.ATTACH(node);
      // Found where a descent now ends, whatever rotation followed.
      EXPECT_TRUE(tree.DESCEND(name).found);
      EXPECT_EQ(tree.NAMES_TAB, node);
    }
    names.push_back(name);
    std::sort(names.begin(), names.end());
    ASSERT_EQ(InOrder(tree.FIRST()), names);
    ASSERT_GT(BalancedHeight(tree.FIRST()), 0);
  }
}

TEST(NameTreeTest, EachNodeTakesRoomForItsOwnNameOnly) {
  NameTree tree;
  POINTER a = tree.NEW_NODE("Bob");
  POINTER b = tree.NEW_NODE("Ann");
  POINTER c = tree.NEW_NODE(std::string(35, 'x'));
  POINTER d = tree.NEW_NODE("Cy");
  const auto gap = [](POINTER x, POINTER y) {
    return reinterpret_cast<uintptr_t>(y) - reinterpret_cast<uintptr_t>(x);
  };
  // One arena block: the nodes follow each other, each as long as its name
  // needs, not 255 bytes.
  EXPECT_LE(gap(a, b), 32u);
  EXPECT_LE(gap(b, c), 32u);
  EXPECT_LE(gap(c, d), 64u);
  EXPECT_EQ(c->NAME.str(), std::string(35, 'x'));
  EXPECT_EQ(d->NAME.str(), "Cy");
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
  tree.SetRoot(tree.NEW_NODE(long_name));
  EXPECT_EQ(tree.FIRST()->NAME.size(), 255u);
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
// time. Exits with 0 when the heap holds no more than before the tree was
// made (a block or two of the heap's own aside), 3 when it does.
void FreeDeepChainsOnBothSides() {
  const size_t before = HeapInUse();
  auto* tree = new NameTree;
  constexpr int kDepth = 100000;
  tree->SetRoot(tree->NEW_NODE("m"));
  POINTER left = tree->FIRST(), right = tree->FIRST();
  for (int i = 0; i < kDepth; ++i) {
    left->LEFT_HND = tree->NEW_NODE("a");
    left = left->LEFT_HND;
    right->RIGHT_HND = tree->NEW_NODE("z");
    right = right->RIGHT_HND;
  }
  if (HeapInUse() < before + size_t{kDepth} * 2 * sizeof(DATA_FILE)) std::_Exit(4);
  FreeOnSmallStack(tree);
  std::_Exit(HeapInUse() <= before + 4096 ? 0 : 3);
}

// 200,000 nodes in two chains: the tree gives every byte of them back
// (status 3: some stayed taken), on a 64 KiB stack (a walk that recursed
// once per level crashes the child). Status 4: the nodes took less heap
// than they must, so the count says nothing.
TEST(NameTreeTest, DeepChainsOnBothSidesAreFreedWholeOnASmallStack) {
  EXPECT_EXIT(FreeDeepChainsOnBothSides(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace twitswat
