/*
 * Scans a list's bytes in one pass, keeping its state between calls, so a line end or UTF-8
 * sequence may be split across two feeds. Feed notes the first offset of each finding, and
 * Warnings turns the findings into text.
 */
#include "twits/list_text_check.h"

#include <string>

namespace twitswat {

void ListTextCheck::Feed(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n && !ended_; ++i, ++offset_) {
    const uint8_t b = bytes[i];
    if (b == 0x1A) {
      ended_ = true;
      break;
    }
    // A LF as the very first byte counts as bare too, since previous_ starts at 0.
    if (b == 0x0A && previous_ != 0x0D && !bare_lf_) {
      bare_lf_ = true;
      bare_lf_at_ = offset_;
    }
    previous_ = b;
    // The mark is three bytes at the very start; it counts once, as itself
    // and not also as UTF-8 text.
    static constexpr uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
    // EF then BB leave one continuation due; BF completes the mark, and clearing that count keeps
    // it from being reported as UTF-8.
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
    // Any other byte drops an unfinished sequence and may start a new one: C3 41 reports nothing,
    // C3 A9 reports the offset of C3.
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
    w.push_back("a line ends in LF without CR (first at byte " + std::to_string(bare_lf_at_) +
                "); a run ends lines at CR only, so it reads such lines as one name");
  if (bom_)
    w.push_back(
        "the list starts with a UTF-8 byte-order mark; a run takes it as "
        "part of the first name");
  if (utf8_)
    w.push_back("UTF-8 text (first at byte " + std::to_string(utf8_at_) +
                "); a run compares code page 437 bytes, so such names match no sender");
  return w;
}

}  // namespace twitswat
