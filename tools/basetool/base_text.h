// The text side of the companion tool `msgbase`: message header files made
// from a plain description, headers shown as lines of text, and a preview of
// which headers a run would mark, found with the very list reading, name
// tree and header record that the program uses.
//
// A description holds one header a line, fields separated by '|':
//   number|sender|addressee|attribute|subject[|board=N][|time=HH:MM][|date=MM-DD-YY]
// A line whose first byte is '#' is a comment; a line of blanks only is
// skipped; a UTF-8 byte-order mark at the start is skipped. Each optional
// field may be given once. Text fields are taken exactly as written, blanks included. The
// description is UTF-8: ASCII stays as it is, any other character becomes
// the code page 437 byte whose glyph it is (one without such a glyph is an
// error), and \xHH writes the byte HH itself (so '|', '\', control bytes
// and raw code page 437 bytes can be written).
#ifndef TWITSWAT_TOOLS_BASETOOL_BASE_TEXT_H_
#define TWITSWAT_TOOLS_BASETOOL_BASE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msghdr_record.h"
#include "tools/basetool/header_scan.h"
#include "twits/list_reader.h"
#include "twits/listed_senders.h"
#include "twits/name_tree.h"

namespace twitswat {
namespace base_text {

// What a header made from a description holds when a field is not given.
inline constexpr uint8_t kDefaultBoard = 1;
inline constexpr std::string_view kDefaultTime = "12:00";
inline constexpr std::string_view kDefaultDate = "01-07-91";

// The headers of a description, in order; false with `error` set to a
// message naming the line when the description is not valid.
bool ParseDescription(std::string_view text, std::vector<MSGHDRRECORD>* headers,
                      std::string* error);

// A description read a piece at a time, in memory bounded by the longest
// line a header can take: a line longer than that is an error naming it,
// except a comment or a line of blanks, which may be of any length and is
// read past without being kept. A UTF-8 byte-order mark at the very start
// is skipped. Each Feed and Finish appends the headers of the lines it
// ends to `headers`; false with `error` naming the line at the first error,
// after which the parser is not fed again.
class DescriptionParser {
 public:
  // The longest header line: every field at its longest, each byte of a
  // text field written as \xHH, each optional field once, and a number
  // written with a sign and six digits.
  static constexpr size_t kNumberChars = 7;
  static constexpr size_t kLongestLine =
      kNumberChars + 4 * msghdr::kNameCapacity + 4 * msghdr::kNameCapacity + kNumberChars +
      4 * msghdr::kSUBJECTCapacity + (6 + kNumberChars) + (5 + 4 * msghdr::kPOSTTIMECapacity) +
      (5 + 4 * msghdr::kPOSTDATECapacity) + 7;  // the 7 field separators

  bool Feed(std::string_view bytes, std::vector<MSGHDRRECORD>* headers, std::string* error);
  // The end of the description, ending a last line without a line end.
  bool Finish(std::vector<MSGHDRRECORD>* headers, std::string* error);

 private:
  enum class Line { kOpen, kComment, kBlanks };
  bool Piece(std::string_view piece, std::string* error);
  bool EndLine(std::vector<MSGHDRRECORD>* headers, std::string* error);
  std::string TooLong() const;

  Line kind_ = Line::kOpen;
  std::string line_;         // the bytes of the current line, when kOpen
  bool line_begun_ = false;  // the current line has a byte
  size_t line_no_ = 1;
  size_t mark_seen_ = 0;    // bytes of a leading byte-order mark matched
  bool mark_done_ = false;  // the start was looked at for the mark
};

// One field's text: UTF-8 and \xHH escapes to code page 437 bytes.
bool DecodeField(std::string_view text, std::string* bytes, std::string* error);

// Code page 437 bytes as UTF-8 for a terminal: every byte as its glyph,
// control bytes included, so data never drive the terminal; 0x00 shows
// as U+2400 (a visible NUL) and 0xFF as a blank.
std::string VisibleText(std::string_view cp437);

// A header is shown as deleted when bit 0 of its attribute is set.
inline bool IsDeleted(const MSGHDRRECORD& h) { return (h.MSGATTR() & 1) != 0; }

// One line of the listing, without a line end:
//   3: msg -5, attr 1 deleted, from "Twit" to "All", subject "Spam"
std::string ListingLine(size_t index, const MSGHDRRECORD& header);

// The names of a list file, loaded as the program loads them: the first
// line always, later empty lines skipped, reading to the first Ctrl-Z.
struct LoadedList {
  NameTree tree;
  size_t names = 0;
  bool duplicate = false;
  std::string duplicate_name;  // the second occurrence, when `duplicate`
  bool no_memory = false;      // loading stopped: no node for a name
};
void LoadList(std::string_view list_bytes, LoadedList* list);
// The same, from a list file read as it is loaded.
void LoadList(ListReader& reader, LoadedList* list);

// Whether a run would mark `header`: the scan's own question, asked of
// the set of listed senders the scan builds (a header's sender field has
// the bytes after it that the set reads).
inline bool WouldMark(const MSGHDRRECORD& header, ListedSenders& listed) {
  return listed.ListedInPlace(header.WHOFROM());
}

// The preview of a run with `list` on a header file read through `read`,
// as ForEachHeader reads it: `line(text)` with the listing line of every
// header a run would mark, in order; how the scan ended and how many
// headers were marked.
struct Preview : HeaderScan {
  uint64_t marked = 0;
};
template <typename Read, typename GoOn, typename Line>
Preview PreviewRun(Read read, GoOn go_on, LoadedList& list, Line line) {
  Preview p;
  ListedSenders listed(list.tree);
  static_cast<HeaderScan&>(p) =
      ForEachHeader(read, go_on, [&](uint64_t index, const MSGHDRRECORD& h) {
        if (!WouldMark(h, listed)) return;
        ++p.marked;
        line(ListingLine(index, h));
      });
  return p;
}

}  // namespace base_text
}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_BASE_TEXT_H_
