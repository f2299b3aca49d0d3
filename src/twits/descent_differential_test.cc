// The balanced tree, its loading and the set the scan asks, against the
// tree as first written worked out byte by byte (testing/reference_tree.h),
// over random and adversarial lists: every list order, names of 0 to 255
// bytes with 0x00 and 0xFF bytes, shared prefixes, names listed twice,
// and senders one byte away from a listed name. Loading must end the same
// way at the same line with the same count, and every sender must get the
// same answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testing/reference_tree.h"
#include "twits/listed_senders.h"
#include "twits/load_names.h"

namespace twitswat {
namespace {

// Bytes of names: no CR and no Ctrl-Z (they would end the line or the
// data), but 0x00, 0xFF, LF and the letters names share.
char NameByte(std::mt19937& rng) {
  static const char kBytes[] = {'\0', '\x01', '\n', ' ',    '0',    '7',    'A',
                                'Z',  'a',    'z',  '\x7F', '\x80', '\xFE', '\xFF'};
  return kBytes[rng() % sizeof kBytes];
}

std::string ListLikeName(std::mt19937& rng) {
  std::string name;
  switch (rng() % 4) {
    case 0:  // a shared prefix and a short tail, as callers' names are
      name = "Caller 0";
      for (size_t i = rng() % 28; i > 0; --i) name.push_back(NameByte(rng));
      break;
    case 1:  // anything up to 255 bytes
      for (size_t i = rng() % 256; i > 0; --i) name.push_back(NameByte(rng));
      break;
    case 2:  // short
      for (size_t i = rng() % 9; i > 0; --i) name.push_back(NameByte(rng));
      break;
    default:  // around a header's 35 bytes
      for (size_t i = 30 + rng() % 8; i > 0; --i) name.push_back(NameByte(rng));
  }
  return name;
}

// One byte away from `name`: a byte changed, added or taken away.
std::string Neighbour(const std::string& name, std::mt19937& rng) {
  std::string n = name;
  switch (rng() % 4) {
    case 0:
      if (!n.empty()) n[rng() % n.size()] ^= static_cast<char>(1 + rng() % 255);
      break;
    case 1: n.push_back(rng() % 2 ? '\0' : '\xFF'); break;
    case 2:
      if (!n.empty()) n.pop_back();
      break;
    default:
      n.insert(n.begin() + static_cast<std::ptrdiff_t>(rng() % (n.size() + 1)), NameByte(rng));
  }
  return n;
}

enum class Order { kAsDrawn, kShuffled, kAscending, kDescending, kNearlySorted, kZigZag };

void Arrange(std::vector<std::string>& names, Order order, std::mt19937& rng) {
  const auto by_bytes = [](const std::string& a, const std::string& b) {
    return ReferenceOrder(a, b) < 0;
  };
  switch (order) {
    case Order::kAsDrawn: return;
    case Order::kShuffled: std::shuffle(names.begin(), names.end(), rng); return;
    case Order::kAscending: std::sort(names.begin(), names.end(), by_bytes); return;
    case Order::kDescending:
      std::sort(names.begin(), names.end(), by_bytes);
      std::reverse(names.begin(), names.end());
      return;
    case Order::kNearlySorted:
      std::sort(names.begin(), names.end(), by_bytes);
      for (size_t i = 0; i + 1 < names.size(); i += 1 + rng() % 10)
        std::swap(names[i], names[i + 1]);
      return;
    case Order::kZigZag: {
      std::sort(names.begin(), names.end(), by_bytes);
      std::vector<std::string> out;
      for (size_t lo = 0, hi = names.size(); lo < hi;) {
        out.push_back(names[lo++]);
        if (lo < hi) out.push_back(names[--hi]);
      }
      names = out;
      return;
    }
  }
}

TEST(DescentDifferentialTest, LoadingAndEveryAnswerMatchTheTreeAsFirstWritten) {
  std::mt19937 rng(2026);
  constexpr size_t kLeastDescents = 1000000;
  size_t descents = 0, rounds = 0, duplicates = 0, hits = 0;
  while (descents < kLeastDescents) {
    ++rounds;
    // The names of one list.
    std::vector<std::string> names;
    const size_t count = 1 + rng() % 160;
    for (size_t i = 0; i < count; ++i)
      names.push_back(i > 0 && rng() % 3 == 0 ? Neighbour(names[rng() % i], rng)
                                              : ListLikeName(rng));
    // A CR or a Ctrl-Z that a changed byte made would split or end the list.
    for (std::string& name : names)
      for (char& c : name)
        if (c == '\r' || c == '\x1A') c = '\xFF';
    // Most lists without a name twice, so that the senders are asked of
    // them; the others keep whatever came twice.
    if (rng() % 4 != 0) {
      std::vector<std::string> once;
      for (const std::string& name : names)
        if (std::find(once.begin(), once.end(), name.substr(0, 255)) == once.end())
          once.push_back(name.substr(0, 255));
      names = once;
    }
    Arrange(names, static_cast<Order>(rounds % 6), rng);
    // Now and then an empty first line, blank lines, or a name twice.
    std::vector<std::string> lines = names;
    if (rng() % 8 == 0) lines.insert(lines.begin(), "");
    for (size_t i = rng() % 4; i > 0; --i)
      lines.insert(lines.begin() + 1 + static_cast<std::ptrdiff_t>(rng() % lines.size()), "");
    if (rng() % 8 == 0) lines.push_back(lines[rng() % lines.size()]);
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";

    ReferenceTree reference;
    const ReferenceTree::Loaded want = reference.Load(lines);
    size_t pos = 0;
    ListReader reader([&](uint8_t* buf, size_t n) {
      const size_t take = std::min(n, text.size() - pos);
      std::memcpy(buf, text.data() + pos, take);
      pos += take;
      return take;
    });
    NameTree tree;
    const LoadedNames got = LoadNames(reader, tree);
    ASSERT_EQ(got.end == LoadedNames::End::kDuplicate, want.duplicate) << "round " << rounds;
    ASSERT_EQ(got.names, want.names) << "round " << rounds;
    ASSERT_EQ(got.duplicate.str(), want.duplicate_name) << "round " << rounds;
    ASSERT_EQ(got.end == LoadedNames::End::kNoMemory, false);
    if (want.duplicate) {
      // The rest of the list is never read: the reader stands after the
      // duplicate's line.
      ++duplicates;
      continue;
    }

    // Senders: every name and its neighbours, cut to a header's 35 bytes
    // and whole, and names drawn afresh.
    std::vector<std::string> senders;
    for (const ReferenceTree::Node& node : reference.nodes()) {
      senders.push_back(node.name);
      for (int i = 0; i < 6; ++i) senders.push_back(Neighbour(node.name, rng));
    }
    for (int i = 0; i < 50; ++i) senders.push_back(ListLikeName(rng));
    const size_t whole = senders.size();
    for (size_t i = 0; i < whole; ++i)
      if (senders[i].size() > 35) senders.push_back(senders[i].substr(0, 35));

    ListedSenders listed(tree);
    ASSERT_TRUE(listed.hashed());
    uint8_t field[ListedSenders::kReadPast + 8];
    for (const std::string& sender : senders) {
      const bool found = reference.Descend(sender);
      ASSERT_EQ(tree.DESCEND(sender).found, found) << "round " << rounds;
      ASSERT_EQ(listed.Listed(sender), found) << "round " << rounds;
      if (sender.size() <= ListedSenders::kLongestSender) {
        std::memset(field, static_cast<int>(rng() & 0xFF), sizeof field);
        if (!sender.empty()) std::memcpy(field, sender.data(), sender.size());
        ASSERT_EQ(listed.ListedInPlace(
                      std::string_view(reinterpret_cast<const char*>(field), sender.size())),
                  found)
            << "round " << rounds;
      }
      ++descents;
      hits += found;
    }
  }
  std::printf("%zu descents over %zu lists (%zu ended at a duplicate), %zu found\n", descents,
              rounds, duplicates, hits);
  EXPECT_GT(duplicates, 0u);
  EXPECT_GT(hits, 0u);
}

}  // namespace
}  // namespace twitswat
