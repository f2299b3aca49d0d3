#include "twits/listed_senders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testing/asan.h"
#include "testing/heap.h"
#include "testing/reference_tree.h"

namespace twitswat {
namespace {

// ListedInPlace on `sender` in the sender field of a header-like buffer,
// every byte after it `past`.
bool InPlace(ListedSenders& listed, std::string_view sender, uint8_t past) {
  uint8_t field[ListedSenders::kReadPast + 8];
  std::memset(field, past, sizeof field);
  if (!sender.empty()) std::memcpy(field, sender.data(), sender.size());
  return listed.ListedInPlace(
      std::string_view(reinterpret_cast<const char*>(field), sender.size()));
}

void Load(NameTree& tree, const std::vector<std::string>& names) {
  tree.SetRoot(tree.NEW_NODE(names[0]));
  for (const std::string& name : names)
    if (!tree.DESCEND(name).found) tree.ATTACH(tree.NEW_NODE(name));
}

// A sender's bytes: up to 35 of them, drawn so that many share prefixes
// and many end in 0x00 or 0xFF.
std::string SenderLikeName(std::mt19937& rng) {
  std::string name = rng() % 2 ? "Caller 0" : "";
  const size_t tail = rng() % 28;
  for (size_t j = 0; j < tail; ++j)
    name.push_back(
        "\x00\x01"
        "09AZaz\xFE\xFF"[rng() % 10]);
  return name.substr(0, 35);
}

TEST(ListedSendersTest, RememberedAnswersAreTheDescentsAnswers) {
  std::mt19937 rng(1407);
  struct Case {
    const char* what;
    size_t names;    // in the list
    size_t senders;  // distinct senders, some listed
  };
  const Case cases[] = {
      {"one name", 1, 300},
      {"a list of a few names", 8, 300},
      {"a few more", 9, 300},
      {"1,000 names, many more senders", 1000, 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> names;
    while (names.size() < c.names) {
      std::string name = SenderLikeName(rng);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    NameTree tree;
    Load(tree, names);
    ListedSenders listed(tree);
    EXPECT_TRUE(listed.hashed());

    // The listed names and random others, each with its neighbours: one
    // byte shorter, and with a 0x00 or 0xFF after it.
    std::vector<std::string> senders;
    for (size_t i = 0; senders.size() < c.senders; ++i) {
      const std::string sender = i < names.size() ? names[i] : SenderLikeName(rng);
      senders.push_back(sender);
      if (!sender.empty()) senders.push_back(sender.substr(0, sender.size() - 1));
      if (sender.size() < 35) senders.push_back(sender + '\0');
      if (sender.size() < 35) senders.push_back(sender + '\xFF');
    }
    // Each sender comes back many times, in random order.
    size_t found = 0;
    for (size_t i = 0; i < 4 * senders.size(); ++i) {
      const std::string& sender = senders[rng() % senders.size()];
      const bool want = tree.DESCEND(sender).found;
      ASSERT_EQ(listed.Listed(sender), want) << i;
      ASSERT_EQ(InPlace(listed, sender, static_cast<uint8_t>(rng())), want) << i;
      found += want;
    }
    EXPECT_GT(found, 0u);
  }
}

TEST(ListedSendersTest, SendersTooLongToRememberAreLookedUpEveryTime) {
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back(std::string(40 + i, 'x'));
  NameTree tree;
  Load(tree, names);
  ListedSenders listed(tree);
  ASSERT_TRUE(listed.hashed());
  for (int round = 0; round < 2; ++round)
    for (int len = 30; len < 70; ++len)
      EXPECT_EQ(listed.Listed(std::string(static_cast<size_t>(len), 'x')), len >= 40 && len < 60)
          << len;
}

// Senders one byte away from a listed name, each asked of the set as the
// scan asks it and as any caller does, against the byte-by-byte descent of
// the tree as first written: for the empty name and names of lengths on
// and around every 8-byte edge, the byte at every position the set reads
// changed (at and past the name's end, where the field holds bytes past
// the sender, the sender is the name itself and must still be found, so a
// hash that takes in a byte past the sender fails here: with the empty
// name listed, an empty sender must be found whatever follows it), and the
// name with a NUL appended and with its last byte dropped.
TEST(ListedSendersTest, SendersOneByteAwayFromAListedNameGetTheDescentsAnswer) {
  const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 35};
  std::vector<std::string> lines;
  for (size_t len : lengths) {
    // Two names of each length, one of them sharing its first bytes with
    // the longer names, so that names differ only late.
    std::string shared;
    for (size_t i = 0; i < len; ++i) shared.push_back(static_cast<char>('A' + i % 26));
    lines.push_back(shared);
    std::string varied;
    for (size_t i = 0; i < len; ++i)
      varied.push_back(static_cast<char>(0x80 + (i * 37 + len) % 0x7F));
    if (varied != shared) lines.push_back(varied);  // one empty name
  }
  ReferenceTree reference;
  ASSERT_FALSE(reference.Load(lines).duplicate);
  NameTree tree;
  Load(tree, lines);
  ListedSenders listed(tree);
  ASSERT_TRUE(listed.hashed());

  size_t asked = 0, listed_count = 0;
  const auto ask = [&](const std::string& sender, const std::string& field_past, const char* how) {
    const bool want = reference.Descend(sender);
    ASSERT_EQ(tree.DESCEND(sender).found, want) << how;
    ASSERT_EQ(listed.Listed(sender), want) << how << " (any bytes)";
    // In a field whose bytes after the sender are `field_past`.
    uint8_t field[ListedSenders::kReadPast + 8];
    std::memset(field, 0, sizeof field);
    std::memcpy(field, field_past.data(), std::min(field_past.size(), sizeof field));
    if (!sender.empty()) std::memcpy(field, sender.data(), sender.size());
    ASSERT_EQ(
        listed.ListedInPlace(std::string_view(reinterpret_cast<const char*>(field), sender.size())),
        want)
        << how << " (in place)";
    ++asked;
    listed_count += want;
  };
  for (const std::string& name : lines) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes");
    ask(name, "", "the name itself");
    for (size_t at = 0; at < ListedSenders::kReadPast; ++at) {
      SCOPED_TRACE("position " + std::to_string(at));
      for (int flip : {0x01, 0x80, 0xFF}) {
        std::string field(ListedSenders::kReadPast, '\0');
        std::copy(name.begin(), name.end(), field.begin());
        field[at] = static_cast<char>(field[at] ^ flip);
        if (at < name.size()) {
          ask(field.substr(0, name.size()), field, "one byte changed");
        } else {
          // The byte lies past the sender: the sender is still the name.
          ask(name, field, "a byte past the sender changed");
          // And the sender that takes that byte in is not the name.
          if (at == name.size() && at < 35) ask(field.substr(0, at + 1), field, "one byte longer");
        }
      }
    }
    ask(name + '\0', "", "a NUL appended");
    if (!name.empty()) ask(name.substr(0, name.size() - 1), name, "the last byte dropped");
  }
  EXPECT_GT(listed_count, 0u);
  EXPECT_GT(asked, 3000u);
}

#ifndef TWITSWAT_UNDER_ASAN
TEST(ListedSendersTest, WithoutMemoryForTheSetTheTreeAnswers) {
  // In a child: the heap used up once the tree is loaded, so the set
  // cannot be had; every answer is then the descent's.
  EXPECT_EXIT(
      {
        std::vector<std::string> names;
        for (int i = 0; i < 2000; ++i) names.push_back("Caller " + std::to_string(i));
        NameTree tree;
        Load(tree, names);
        UseUpTheHeap();
        ListedSenders listed(tree);
        if (listed.hashed()) std::_Exit(3);
        for (int i = 0; i < 4000; ++i) {
          const std::string sender = "Caller " + std::to_string(i);
          if (listed.Listed(sender) != (i < 2000)) std::_Exit(4);
          if (InPlace(listed, sender, 0xAA) != (i < 2000)) std::_Exit(5);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace twitswat
