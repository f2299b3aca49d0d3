// Arbitrary bytes as a list file: read line by line and loaded into the
// name tree the way the list loader does (the first line is the root, later
// empty lines are skipped, loading stops at the first duplicate). Checks
// that the tree stays in strict short-string order and that it holds exactly
// the distinct names read up to that point, and that the lines are the ones
// the text rules give.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "testing/reference_tree.h"
#include "testing/tree.h"
#include "twits/list_reader.h"
#include "twits/listed_senders.h"
#include "twits/load_names.h"
#include "twits/name_tree.h"

using twitswat::InOrder;
using twitswat::ListedSenders;
using twitswat::ListReader;
using twitswat::LoadedNames;
using twitswat::LoadNames;
using twitswat::NameTree;
using twitswat::POINTER;
using twitswat::ShortString;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The lines of a list by the text rules, worked out on the whole input at
// once: the data end at the first Ctrl-Z, a line ends at CR, a LF right
// after a CR belongs to the line end, only the first 255 bytes of a line
// count. The first line is there even when the data are empty.
std::vector<std::string> ReferenceLines(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\x1A'));
  std::vector<std::string> lines;
  size_t pos = 0;
  do {
    size_t cr = text.find('\r', pos);
    size_t end = cr == std::string::npos ? text.size() : cr;
    lines.push_back(text.substr(pos, std::min<size_t>(end - pos, 255)));
    pos = cr == std::string::npos ? text.size() : cr + 1;
    if (cr != std::string::npos && pos < text.size() && text[pos] == '\n') ++pos;
  } while (pos < text.size());
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks how much each fill hands over, so line ends and
  // Ctrl-Z fall on every kind of fill boundary.
  size_t chunk = size == 0 ? 1 : 1 + data[0] % 64;
  const size_t start = size == 0 ? 0 : 1;
  auto fill_from = [data, size, chunk](size_t* pos) {
    return [data, size, chunk, pos](uint8_t* buf, size_t n) {
      size_t take = n < chunk ? n : chunk;
      if (take > size - *pos) take = size - *pos;
      std::memcpy(buf, data + *pos, take);
      *pos += take;
      return take;
    };
  };
  size_t pos = start;
  ListReader reader(fill_from(&pos));

  NameTree tree;
  std::set<std::string> oracle;
  uint64_t NO_OF_TWITS = 1;
  tree.SetRoot(tree.NEW_NODE(reader.ReadLine().view()));
  oracle.insert(tree.FIRST()->NAME.str());
  bool duplicate = false;
  std::string duplicate_name;
  const std::vector<std::string> expected = ReferenceLines(data + start, size - start);
  size_t lines = 1;
  Check(tree.FIRST()->NAME == expected[0]);

  while (!reader.DataEnded()) {
    Check(!reader.DataEnded());  // the check consumes nothing
    ShortString<255> name = reader.ReadLine();
    Check(lines < expected.size() && name == expected[lines]);
    ++lines;
    if (name.empty()) continue;
    // A LF after a CR belongs to the line end, and a CR always ends one.
    Check(name.view().find('\r') == std::string::npos);
    Check(name.view().find('\x1A') == std::string::npos);
    NameTree::Descent d = tree.DESCEND(name.view());
    bool known = oracle.count(name.str()) != 0;
    Check(d.found == known);
    if (d.found) {
      Check(tree.NAMES_TAB->NAME == name.view());
      duplicate = true;
      duplicate_name = name.str();
      break;
    }
    // The walk stopped on a node whose missing child is the key's place.
    Check(d.LEFT != d.RIGHT);
    POINTER slot = d.LEFT ? tree.NAMES_TAB->LEFT_HND : tree.NAMES_TAB->RIGHT_HND;
    Check(slot == nullptr);
    Check((tree.NAMES_TAB->NAME.Compare(name.view()) > 0) == d.LEFT);
    ++NO_OF_TWITS;
    tree.ATTACH(tree.NEW_NODE(name.view()));
    oracle.insert(name.str());
  }
  if (!duplicate) Check(reader.DataEnded() && lines == expected.size());

  std::vector<std::string> names = InOrder(tree.FIRST());
  for (size_t i = 1; i < names.size(); ++i) Check(names[i - 1] < names[i]);
  Check(names.size() == NO_OF_TWITS);
  Check(NO_OF_TWITS == oracle.size());
  Check(std::vector<std::string>(oracle.begin(), oracle.end()) == names);
  for (const std::string& name : names) Check(name.size() <= 255);

  // The loader's routine: the same end, count, duplicate and tree.
  size_t pos_again = start;
  ListReader again(fill_from(&pos_again));
  NameTree loaded_tree;
  const LoadedNames loaded = LoadNames(again, loaded_tree);
  Check(loaded.end == (duplicate ? LoadedNames::End::kDuplicate : LoadedNames::End::kLoaded));
  Check(loaded.names == NO_OF_TWITS);
  Check(loaded.duplicate == duplicate_name);
  Check(InOrder(loaded_tree.FIRST()) == names);
  // And the tree as first written, byte by byte: the same end at the same
  // line with the same count.
  twitswat::ReferenceTree reference;
  const twitswat::ReferenceTree::Loaded first_written = reference.Load(expected);
  Check(first_written.duplicate == duplicate);
  Check(first_written.names == NO_OF_TWITS);
  Check(first_written.duplicate_name == duplicate_name);
  // Balanced whatever the order of the lines.
  const int height = twitswat::BalancedHeight(loaded_tree.FIRST());
  Check(height > 0 && height <= twitswat::AvlHeightBound(names.size()));

  // Senders: every line read, one byte shorter, with a 0x00 or 0xFF after
  // it, each cut to a header's 35 bytes and also whole; looked up three
  // times over in an order the input picks.
  std::vector<std::string> senders;
  for (size_t i = 0; i < lines; ++i) {
    const std::string& line = expected[i];
    for (const std::string& s :
         {line, line.substr(0, line.empty() ? 0 : line.size() - 1), line + '\0', line + '\xFF'}) {
      senders.push_back(s.substr(0, 35));
      if (s.size() > 35) senders.push_back(s.substr(0, 255));
    }
  }
  ListedSenders listed(tree);
  const size_t step = size < 2 ? 1 : 1 + static_cast<size_t>(data[size - 1]);
  for (size_t i = 0; i < 3 * senders.size(); ++i) {
    const size_t round = i / senders.size(), j = i % senders.size();
    const std::string& sender = senders[(j + round * j * step) % senders.size()];
    const bool want = tree.DESCEND(sender).found;
    Check(want == (oracle.count(sender) != 0));
    if (!duplicate) Check(reference.Descend(sender) == want);
    Check(listed.Listed(sender) == want);
    if (sender.size() <= ListedSenders::kLongestSender) {
      // In a header's field, the bytes after the sender anything.
      uint8_t field[ListedSenders::kReadPast];
      std::memset(field, static_cast<int>(i * 131 + size), sizeof field);
      if (!sender.empty()) std::memcpy(field, sender.data(), sender.size());
      Check(listed.ListedInPlace(
                std::string_view(reinterpret_cast<const char*>(field), sender.size())) == want);
    }
  }
  return 0;
}
