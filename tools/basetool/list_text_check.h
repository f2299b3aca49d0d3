// Watches the bytes of a list file go by for what would make it match less
// than meant, so the tool's preview can warn of it.
#ifndef TWITSWAT_TOOLS_BASETOOL_LIST_TEXT_CHECK_H_
#define TWITSWAT_TOOLS_BASETOOL_LIST_TEXT_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace twitswat {
namespace base_text {

// Watches the bytes of a list file go by, up to its first Ctrl-Z (where a
// run stops reading), for the three things that make a list match nothing
// without a word: LF line ends without the CR, a UTF-8 byte-order mark, and
// UTF-8 text where a run compares code page 437 bytes.
class ListTextCheck {
 public:
  void Feed(const uint8_t* bytes, size_t n);
  // One line of text for each thing found, without a line end, in the
  // order bare LF, byte-order mark, UTF-8; none for a proper list.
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

// What the names of a list hold that a run would use other than meant,
// read by the list's text rules as a run reads them: the first line always
// a name, later empty lines passed over, loading stopped at a name listed
// twice.
struct NameFindings {
  size_t names = 0;
  bool empty_name = false;     // the first line is empty: the empty name
  size_t duplicate_first = 0;  // the lines of a name listed twice (0: none)
  size_t duplicate_second = 0;
  std::string duplicate_name;
  std::vector<std::string> warnings;  // "line 3: trailing blank: ..."
};
NameFindings NameFindingsOf(std::string_view list_bytes);

}  // namespace base_text
}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_LIST_TEXT_CHECK_H_
