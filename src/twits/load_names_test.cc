#include "twits/load_names.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "testing/asan.h"
#include "testing/heap.h"
#include "testing/list_orders.h"
#include "testing/tree.h"

namespace twitswat {
namespace {

// A reader over the bytes of a list file, handing them over in small
// fills so that line ends fall across fill boundaries.
struct ListBytes {
  explicit ListBytes(std::string bytes)
      : text(std::move(bytes)), reader([this](uint8_t* buf, size_t n) {
          const size_t take = std::min({n, size_t{3}, text.size() - pos});
          if (take != 0) std::memcpy(buf, text.data() + pos, take);
          pos += take;
          return take;
        }) {}
  std::string text;
  size_t pos = 0;
  ListReader reader;
};

TEST(LoadNamesTest, EndsLoadedOrAtTheFirstDuplicate) {
  using End = LoadedNames::End;
  struct Case {
    const char* what;
    std::string list;
    End end;
    uint64_t names;
    std::string duplicate;
    std::vector<std::string> tree;  // in order
    std::string next_line;          // what the reader still holds after loading
  };
  const Case cases[] = {
      {"an empty file is one empty name", "", End::kLoaded, 1, "", {""}, ""},
      {"the first line is the root even when empty",
       "\r\n\r\nBob\r\n",
       End::kLoaded,
       2,
       "",
       {"", "Bob"},
       ""},
      {"later empty lines are skipped",
       "Bob\r\n\r\n\r\nAnn\r\nCy",
       End::kLoaded,
       3,
       "",
       {"Ann", "Bob", "Cy"},
       ""},
      {"the data end at Ctrl-Z",
       "Bob\r\nAnn\x1A"
       "Cy\r\n",
       End::kLoaded,
       2,
       "",
       {"Ann", "Bob"},
       ""},
      {"a duplicate stops loading before the line after it",
       "Bob\r\nAnn\r\nBob\r\nCy\r\n",
       End::kDuplicate,
       2,
       "Bob",
       {"Ann", "Bob"},
       "Cy"},
      {"an empty root is not repeated by empty lines",
       "\r\nAnn\r\n\r\n",
       End::kLoaded,
       2,
       "",
       {"", "Ann"},
       ""},
      {"names differing in a 0x00 or 0xFF byte are distinct",
       std::string("Caller 0") + '\0' + "\r\nCaller 0\r\nCaller 0\xFF\r\nCaller 0" + '\0' +
           "\r\nZed",
       End::kDuplicate,
       3,
       std::string("Caller 0\0", 9),
       {"Caller 0", std::string("Caller 0\0", 9), "Caller 0\xFF"},
       "Zed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListBytes bytes(c.list);
    NameTree tree;
    const LoadedNames loaded = LoadNames(bytes.reader, tree);
    EXPECT_EQ(loaded.end, c.end);
    EXPECT_EQ(loaded.names, c.names);
    EXPECT_EQ(loaded.duplicate.str(), c.duplicate);
    EXPECT_EQ(InOrder(tree.FIRST()), c.tree);
    EXPECT_EQ(bytes.reader.ReadLine().str(), c.next_line);
  }
}

TEST(LoadNamesTest, ALongListLoadsTheTreeOfItsNamesOneByOneAndStopsAtItsDuplicate) {
  // Long enough for the walks ahead of the descents; read in fills of a
  // whole buffer, so that many lines lie ahead of each one read.
  std::vector<std::string> names;
  for (int i = 0; i < 300000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Caller %07d", 3 * i);
    names.push_back(name);
  }
  names = InListOrder(names, ListOrder::kShuffled, 26);
  const size_t again = 299000;  // the line that repeats the name of line 1,234
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    text += (i == again ? names[1234] : names[i]) + (i % 7 == 0 ? "\r\n\r\n" : "\r\n");
  }
  size_t pos = 0;
  ListReader reader([&](uint8_t* buf, size_t n) {
    const size_t take = std::min(n, text.size() - pos);
    std::memcpy(buf, text.data() + pos, take);
    pos += take;
    return take;
  });
  NameTree tree;
  const LoadedNames loaded = LoadNames(reader, tree);
  EXPECT_EQ(loaded.end, LoadedNames::End::kDuplicate);
  EXPECT_EQ(loaded.duplicate.str(), names[1234]);
  EXPECT_EQ(loaded.names, again);
  EXPECT_EQ(reader.ReadLine().str(), names[again + 1]);

  // The same tree as the names attached one by one, no more and no less.
  NameTree want;
  want.SetRoot(want.NEW_NODE(names[0]));
  for (size_t i = 1; i < again; ++i) {
    ASSERT_FALSE(want.DESCEND(names[i]).found);
    want.ATTACH(want.NEW_NODE(names[i]));
  }
  EXPECT_EQ(tree.names(), want.names());
  EXPECT_TRUE(Shape(tree.FIRST()) == Shape(want.FIRST())) << "the trees differ";
}

// Names a sender can be (up to 35 bytes) are asked of the set and their
// nodes join the tree later; longer ones are looked up in the tree, which
// takes in every node put aside first. Lists that mix the two, with a
// name listed twice on either side: the load stops at the first one in
// list order, and the tree found afterwards is the one the names attached
// one by one make, shape and all.
TEST(LoadNamesTest, NamesAskedOfTheSetOrTheTreeStopAtTheFirstDuplicateAndMakeTheSameTree) {
  const std::string long_a(36, 'a'), long_b = std::string(40, 'b') + "x",
                                     edge(35, 'e');  // the longest a sender can be
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string duplicate;  // "" for none
  };
  const Case cases[] = {
      {"short and long, no duplicate",
       {"Mm", long_a, "Bb", "Zz", long_b, "Aa", edge, "Cc", "Yy"},
       ""},
      {"a short name twice across a long one", {"Mm", "Bb", long_a, "Zz", "Bb", long_a}, "Bb"},
      {"a long name twice before a short one is", {"Mm", long_a, "Bb", long_a, "Bb"}, long_a},
      {"the 35-byte name twice", {"Mm", edge, long_b, "Qq", edge}, edge},
      {"the root twice, after a long name", {"Mm", long_b, "Aa", "Mm"}, "Mm"},
      {"a name and the same with a byte more", {"Mm", edge, edge + "e", "Aa"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (const std::string& line : c.lines) text += line + "\r\n";
    ListBytes bytes(text);
    NameTree tree;
    const LoadedNames loaded = LoadNames(bytes.reader, tree);
    // The tree the lines before the duplicate make when attached one by one.
    NameTree want;
    want.SetRoot(want.NEW_NODE(c.lines[0]));
    size_t lines = 1;
    for (; lines < c.lines.size(); ++lines) {
      if (want.DESCEND(c.lines[lines]).found) break;
      want.ATTACH(want.NEW_NODE(c.lines[lines]));
    }
    EXPECT_EQ(loaded.end,
              c.duplicate.empty() ? LoadedNames::End::kLoaded : LoadedNames::End::kDuplicate);
    EXPECT_EQ(loaded.duplicate.str(), c.duplicate);
    EXPECT_EQ(loaded.names, lines);
    EXPECT_EQ(tree.names(), want.names());
    EXPECT_TRUE(Shape(tree.FIRST()) == Shape(want.FIRST())) << "the trees differ";
    EXPECT_EQ(BalancedHeight(tree.FIRST()), BalancedHeight(want.FIRST()));
    if (c.duplicate.empty()) {
      // Every name is found by a descent, and one byte more is not.
      for (const std::string& line : c.lines) {
        EXPECT_TRUE(tree.DESCEND(line).found) << line;
        EXPECT_FALSE(tree.DESCEND(line + "!").found) << line;
      }
    }
  }
}

#ifndef TWITSWAT_UNDER_ASAN
// In a child: no more address space than is mapped now and every free byte
// of the heap taken, then `spare_nodes` blocks the size of a lone node of a
// three-byte name given back; the
// list is loaded and the outcome told by the exit status (0 when it is the
// one expected).
int LoadWithNoMemory(int spare_nodes, uint64_t want_names, const char* want_root) {
  pid_t pid = ::fork();
  if (pid != 0) {
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  ListBytes bytes("Bob\r\nAnn\r\nCy\r\nDee\r\n");
  NameTree tree;
  std::vector<void*> spare;
  spare.reserve(8);
  for (int i = 0; i < spare_nodes; ++i) spare.push_back(::operator new(NameTree::SoleNodeBytes(3)));
  UseUpTheHeap();
  for (void* block : spare) ::operator delete(block);
  const LoadedNames loaded = LoadNames(bytes.reader, tree);
  if (loaded.end != LoadedNames::End::kNoMemory) ::_exit(1);
  if (loaded.names != want_names) ::_exit(2);
  // The tree holds the names that found a node (nothing is allocated to
  // look: the heap is still used up).
  if (want_root == nullptr
          ? tree.FIRST() != nullptr
          : tree.FIRST() == nullptr || !(tree.FIRST()->NAME == want_root) ||
                tree.FIRST()->LEFT_HND != nullptr || tree.FIRST()->RIGHT_HND != nullptr)
    ::_exit(3);
  ::_exit(0);
}
#endif

TEST(LoadNamesTest, NoMemoryForANodeEndsLoadingCountingTheNameThatFoundNone) {
#ifdef TWITSWAT_UNDER_ASAN
  GTEST_SKIP() << "an address-space limit does not work with AddressSanitizer's shadow memory";
#else
  EXPECT_EQ(LoadWithNoMemory(0, 1, nullptr), 0) << "no memory for the root";
  EXPECT_EQ(LoadWithNoMemory(1, 2, "Bob"), 0) << "memory for the root only";
#endif
}

}  // namespace
}  // namespace twitswat
