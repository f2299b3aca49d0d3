#include "tools/basetool/list_text_check.h"

#include <cstring>
#include <map>

#include "tools/basetool/list_maker.h"
#include "twits/list_reader.h"

namespace twitswat {
namespace base_text {

void ListTextCheck::Feed(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n && !ended_; ++i, ++offset_) {
    const uint8_t b = bytes[i];
    if (b == 0x1A) {
      ended_ = true;
      break;
    }
    if (b == 0x0A && previous_ != 0x0D && !bare_lf_) {
      bare_lf_ = true;
      bare_lf_at_ = offset_;
    }
    previous_ = b;
    // The mark is three bytes at the very start; it counts once, as itself
    // and not also as UTF-8 text.
    static constexpr uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
    if (offset_ < 3 && b == kMark[offset_] && mark_bytes_ == offset_ && ++mark_bytes_ == 3) {
      bom_ = true;
      continuations_ = 0;
      continue;
    }
    if (continuations_ > 0 && (b & 0xC0) == 0x80) {
      if (--continuations_ == 0 && !utf8_) {
        utf8_ = true;
        utf8_at_ = sequence_start_;
      }
      continue;
    }
    continuations_ = b >= 0xC2 && b <= 0xDF   ? 1
                     : b >= 0xE0 && b <= 0xEF ? 2
                     : b >= 0xF0 && b <= 0xF4 ? 3
                                              : 0;
    sequence_start_ = offset_;
  }
}

std::vector<std::string> ListTextCheck::Warnings() const {
  std::vector<std::string> w;
  if (bare_lf_)
    w.push_back("warning: a line ends in LF without CR (first at byte " +
                std::to_string(bare_lf_at_) +
                "); a run ends lines at CR only, so it reads such lines as one name");
  if (bom_)
    w.push_back(
        "warning: the list starts with a UTF-8 byte-order mark; a run takes it as "
        "part of the first name");
  if (utf8_)
    w.push_back("warning: UTF-8 text (first at byte " + std::to_string(utf8_at_) +
                "); a run compares code page 437 bytes, so such names match no sender");
  return w;
}

NameFindings NameFindingsOf(std::string_view list_bytes) {
  NameFindings f;
  size_t pos = 0;
  ListReader reader([&](uint8_t* buf, size_t n) {
    const size_t take = n < list_bytes.size() - pos ? n : list_bytes.size() - pos;
    if (take != 0) std::memcpy(buf, list_bytes.data() + pos, take);
    pos += take;
    return take;
  });
  std::map<std::string, size_t> lines;  // each name, by its line
  size_t line = 0;
  do {
    const std::string name = reader.ReadLine().str();
    ++line;
    if (line > 1 && name.empty()) continue;
    if (line == 1 && name.empty()) f.empty_name = true;
    if (const auto [it, fresh] = lines.emplace(name, line); !fresh) {
      f.duplicate_first = it->second;
      f.duplicate_second = line;
      f.duplicate_name = name;
      break;
    }
    ++f.names;
    for (const std::string& w : NameWarnings(name))
      f.warnings.push_back("line " + std::to_string(line) + ": " + w);
  } while (!reader.DataEnded());
  return f;
}

}  // namespace base_text
}  // namespace twitswat
