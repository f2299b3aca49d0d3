// The descent's word-at-a-time comparison against short-string order
// worked out byte by byte, and the descent against the walk it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "twits/name_tree.h"

namespace twitswat {
namespace {

// Short-string order, byte by byte: unsigned bytes from the first, a
// proper prefix before the longer string.
int ByteOrder(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return static_cast<uint8_t>(a[i]) < static_cast<uint8_t>(b[i]) ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Names on and around every word boundary: lengths 0, 7, 8, 9, 15, 16, 255
// and more, proper prefixes, 0x00 and 0xFF bytes at the ends and in the
// middle, and pairs that differ only in one byte at a boundary.
std::vector<std::string> EdgeNames() {
  std::vector<std::string> names = {
      "",  std::string(1, '\0'), std::string(2, '\0'), std::string(1, '\xFF'),
      "A", "Caller 0",           "Caller 01"};
  for (size_t len : {1, 6, 7, 8, 9, 14, 15, 16, 17, 35, 36, 254, 255}) {
    for (char fill : {'\0', 'a', '\xFF'}) {
      names.push_back(std::string(len, fill));
      std::string bump(len, fill);
      for (size_t at : {size_t{0}, len / 2, len - 1}) {
        if (len == 0) continue;
        std::string b = bump;
        b[at] = fill == '\xFF' ? '\xFE' : static_cast<char>(fill + 1);
        names.push_back(b);
      }
    }
    names.push_back("Caller 0" + std::string(len > 8 ? len - 8 : 0, '7'));
    std::string with_zero = "Caller 0" + std::string(len > 8 ? len - 8 : 0, '7');
    if (!with_zero.empty()) with_zero.back() = '\0';
    names.push_back(with_zero);
  }
  // Keys longer than any name.
  names.push_back(std::string(256, 'a'));
  names.push_back(std::string(300, '\xFF'));
  // Each name with a 0x00 byte and with a 0xFF byte after it.
  const size_t base = names.size();
  for (size_t i = 0; i < base; ++i) {
    if (names[i].size() < 255) names.push_back(names[i] + '\0');
    if (names[i].size() < 255) names.push_back(names[i] + '\xFF');
  }
  return names;
}

TEST(NameKeyTest, OrderIsShortStringOrderOnEveryEdgeCase) {
  const std::vector<std::string> names = EdgeNames();
  for (const std::string& a : names) {
    const NameKey key(a);
    ASSERT_EQ(key.size(), a.size());
    for (const std::string& b : names) {
      if (b.size() > 255) continue;  // no name is longer
      const ShortString<255> name(b);
      ASSERT_EQ(Sign(key.Order(name)), ByteOrder(a, b))
          << "name of " << b.size() << " bytes against a key of " << a.size();
      ASSERT_EQ(Sign(key.Order(name)), -Sign(name.Compare(a)));
    }
  }
}

TEST(NameKeyTest, ANameReusedForShorterTextComparesAsTheShorterText) {
  // The bytes left behind by the longer text must not count.
  struct Case {
    const char* what;
    void (*shorten)(ShortString<255>&);
  };
  const Case cases[] = {
      {"assigned", [](ShortString<255>& s) { s.Assign("Cal"); }},
      {"copied", [](ShortString<255>& s) { s = ShortString<255>("Cal"); }},
      {"emptied and appended",
       [](ShortString<255>& s) {
         s.Assign("");
         s.Append("Cal");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShortString<255> name("Caller 0123456789 Longer Than Two Words");
    c.shorten(name);
    EXPECT_EQ(NameKey("Cal").Order(name), 0);
    EXPECT_LT(NameKey("Ca").Order(name), 0);
    EXPECT_GT(NameKey(std::string_view("Cal\0", 4)).Order(name), 0);
    EXPECT_GT(NameKey("Caller 0").Order(name), 0);
  }
}

// The descent as a walk that compares the node it stands on at every step,
// byte by byte: where it stops, which side is missing, whether it found K.
struct Walk {
  POINTER stop;
  bool found, LEFT, RIGHT;
};
Walk ReferenceWalk(POINTER node, std::string_view K) {
  for (;;) {
    const int order = ByteOrder(node->NAME.view(), K);
    if (order == 0) return {node, true, false, false};
    POINTER next = order > 0 ? node->LEFT_HND : node->RIGHT_HND;
    if (next == nullptr) return {node, false, order > 0, order < 0};
    node = next;
  }
}

TEST(NameKeyTest, TheDescentStopsWhereTheByteByByteWalkStops) {
  std::mt19937 rng(14);
  const std::vector<std::string> edge = EdgeNames();
  for (int round = 0; round < 40; ++round) {
    // Names that share long prefixes, with 0x00 and 0xFF bytes, in a tree
    // loaded in random order (and in ascending order once).
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
      std::string name = "Caller 0";
      const size_t tail = rng() % 30;
      for (size_t j = 0; j < tail; ++j)
        name.push_back(
            "\x00\x01"
            "09AZaz\xFE\xFF"[rng() % 10]);
      names.push_back(name.substr(0, rng() % 2 ? name.size() : rng() % (name.size() + 1)));
    }
    if (round == 0) std::sort(names.begin(), names.end());
    NameTree tree;
    tree.SetRoot(tree.NEW_NODE(names[0]));
    for (const std::string& name : names)
      if (!tree.DESCEND(name).found) tree.ATTACH(tree.NEW_NODE(name));
    std::vector<std::string> keys = names;
    keys.insert(keys.end(), edge.begin(), edge.end());
    for (const std::string& name : names) {
      keys.push_back(name + '\0');
      if (!name.empty()) keys.push_back(name.substr(0, name.size() - 1));
    }
    for (const std::string& K : keys) {
      const Walk want = ReferenceWalk(tree.FIRST(), K);
      const NameTree::Descent got = tree.DESCEND(K);
      ASSERT_EQ(got.found, want.found) << K;
      ASSERT_EQ(got.LEFT, want.LEFT) << K;
      ASSERT_EQ(got.RIGHT, want.RIGHT) << K;
      ASSERT_EQ(tree.NAMES_TAB, want.stop) << K;
    }
  }
}

}  // namespace
}  // namespace twitswat
