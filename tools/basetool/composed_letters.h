// UTF-8 text as letters, composed the way NFC composes them for the letters
// code page 437 holds: a base letter followed by its combining mark (as
// macOS writes "é" as "e" and U+0301) becomes the one letter, and a sign
// that is only another spelling of such a letter (U+212B ANGSTROM SIGN,
// U+2126 OHM SIGN, ...) becomes the letter. A table of those
// decompositions, no Unicode library: any other combining mark stays as it
// is, for make-list to refuse with its column.
#ifndef TWITSWAT_TOOLS_BASETOOL_COMPOSED_LETTERS_H_
#define TWITSWAT_TOOLS_BASETOOL_COMPOSED_LETTERS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace twitswat {
namespace base_text {

// The letters of `text`, composed. Decoding stops at the first byte that
// does not start a whole, shortest-form UTF-8 sequence of a Unicode scalar
// value (an overlong form, a surrogate, a value past U+10FFFF, a stray
// continuation byte); `*bad_at` is then that byte's offset in `text`, else
// text.size().
std::u32string ComposedLetters(std::string_view text, size_t* bad_at);

// Whether `letter` is a combining mark (it belongs to the letter before it).
bool IsCombiningMark(char32_t letter);

// The UTF-8 bytes of one letter.
std::string Utf8Of(char32_t letter);

// "U+0301": how a message names a letter that does not show by itself.
std::string CodePointName(char32_t letter);

}  // namespace base_text
}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_BASETOOL_COMPOSED_LETTERS_H_
