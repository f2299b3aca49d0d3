// The glyphs of code page 437: what each byte of the program's text shows
// as, in UTF-8, on the terminal, on standard error and in the companion
// tool's listings.
#ifndef TWITSWAT_PLATFORM_CONSOLE_CP437_H_
#define TWITSWAT_PLATFORM_CONSOLE_CP437_H_

#include <cstdint>
#include <string_view>

namespace twitswat {

// The UTF-8 glyph of a code page 437 byte (0x00 and 0xFF as blanks).
std::string_view Cp437ToUtf8(uint8_t byte);

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_CONSOLE_CP437_H_
