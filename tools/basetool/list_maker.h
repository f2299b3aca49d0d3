// The list file made from UTF-8 text: one name a line, LF or CR LF line
// ends. Each character becomes its code page 437 byte by the inverse of the
// program's own glyph table (platform/console/cp437.h), so what a header's
// sender field shows is what is written; a byte-order mark and empty lines
// are dropped. A letter written as its base and a combining mark (as macOS
// writes names) is composed first, for the letters code page 437 holds.
// What the run could not use is refused, naming the line and the column
// (letters counted after composition, from 1) and saying what to do; what
// would match less than meant is warned of.
#ifndef TWITSWAT_TOOLS_BASETOOL_LIST_MAKER_H_
#define TWITSWAT_TOOLS_BASETOOL_LIST_MAKER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace twitswat {
namespace base_text {

// The longest sender a header holds: a longer name never matches.
inline constexpr size_t kLongestSender = 35;

struct MadeList {
  std::string bytes;  // the list file: names in code page 437, CR LF each
  size_t names = 0;
  std::vector<std::string> refusals;  // "3:5: ..." (line:column: what); nothing to write when any
  std::vector<std::string> warnings;  // "3:1: warning: ..." (line:column: warning: what)
};

// The list from the UTF-8 `text`.
MadeList MakeList(std::string_view text);

// The code page 437 byte whose glyph is the UTF-8 character `glyph`, or
// -1 when none is: a space is 0x20, never 0x00 or 0xFF, whose glyphs are
// blanks too.
int Cp437ByteOf(std::string_view glyph);

// The warnings a name (code page 437 bytes) gets, without a line number:
// leading or trailing blanks, longer than a sender can be. For make-list,
// preview and check alike.
std::vector<std::string> NameWarnings(std::string_view name);

// The same, each with the column (from 1) it is about.
struct PlacedWarning {
  size_t column;
  std::string what;
};
std::vector<PlacedWarning> PlacedNameWarnings(std::string_view name);

}  // namespace base_text
}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_LIST_MAKER_H_
