#include "twits/listed_senders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace twitswat {
namespace {

void Load(NameTree& tree, const std::vector<std::string>& names) {
  tree.PLANT(NameTree::NEW_NODE(names[0]));
  for (const std::string& name : names)
    if (!tree.DESCEND(name).found) tree.ATTACH(NameTree::NEW_NODE(name));
}

// A sender's bytes: up to 35 of them, drawn so that many share prefixes
// and many end in 0x00 or 0xFF.
std::string RandomName(std::mt19937& rng) {
  std::string name = rng() % 2 ? "Caller 0" : "";
  const size_t tail = rng() % 28;
  for (size_t j = 0; j < tail; ++j) name.push_back("\x00\x01" "09AZaz\xFE\xFF"[rng() % 10]);
  return name.substr(0, 35);
}

TEST(ListedSendersTest, RememberedAnswersAreTheDescentsAnswers) {
  std::mt19937 rng(1407);
  struct Case {
    const char* what;
    size_t names;    // in the list
    size_t senders;  // distinct senders, some listed
    bool remembering;
  };
  const Case cases[] = {
      {"a list of a few names is descended directly", ListedSenders::kDirectNames, 300, false},
      {"a longer list is remembered", ListedSenders::kDirectNames + 1, 300, true},
      {"1,000 names, senders that fill the table again and again", 1000,
       3 * ListedSenders::kSlots, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> names;
    while (names.size() < c.names) {
      std::string name = RandomName(rng);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    NameTree tree;
    Load(tree, names);
    ListedSenders listed(tree);
    EXPECT_EQ(listed.remembering(), c.remembering);

    // The listed names and random others, each with its neighbours: one
    // byte shorter, and with a 0x00 or 0xFF after it.
    std::vector<std::string> senders;
    for (size_t i = 0; senders.size() < c.senders; ++i) {
      const std::string sender = i < names.size() ? names[i] : RandomName(rng);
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
  ASSERT_TRUE(listed.remembering());
  for (int round = 0; round < 2; ++round)
    for (int len = 30; len < 70; ++len)
      EXPECT_EQ(listed.Listed(std::string(static_cast<size_t>(len), 'x')), len >= 40 && len < 60)
          << len;
}

}  // namespace
}  // namespace twitswat
