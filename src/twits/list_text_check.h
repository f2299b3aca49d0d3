// Watches the bytes of a list file go by for what would make it match less
// than meant: a run warns of it as it loads the list, and the companion
// tool's check and preview say the same words.
#ifndef TWITSWAT_TWITS_LIST_TEXT_CHECK_H_
#define TWITSWAT_TWITS_LIST_TEXT_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace twitswat {

// Watches the bytes of a list file go by, up to its first Ctrl-Z (where a
// run stops reading), for the three things that make a list match nothing
// without a word: LF line ends without the CR, a UTF-8 byte-order mark, and
// UTF-8 text where a run compares code page 437 bytes.
class ListTextCheck {
 public:
  void Feed(const uint8_t* bytes, size_t n);
  // One line of text for each thing found, without a line end or label
  // ("warning: " is the caller's), in the order bare LF, byte-order mark,
  // UTF-8; none for a proper list. The check and a run say these words.
  std::vector<std::string> Warnings() const;

 private:
  uint64_t offset_ = 0;    // bytes seen so far
  bool ended_ = false;     // a Ctrl-Z was seen
  uint8_t previous_ = 0;   // the byte before the next
  int continuations_ = 0;  // bytes still due in a UTF-8 sequence
  uint64_t sequence_start_ = 0;
  uint64_t mark_bytes_ = 0;  // how many of the first bytes are the mark's
  uint64_t bare_lf_at_ = 0, utf8_at_ = 0;
  bool bare_lf_ = false, bom_ = false, utf8_ = false;
};

}  // namespace twitswat

#endif  // TWITSWAT_TWITS_LIST_TEXT_CHECK_H_
