#include "tools/basetool/composed_letters.h"

#include <cstdint>

namespace twitswat {
namespace base_text {
namespace {

// Each letter of code page 437 that has a canonical decomposition: its
// base letter and the combining mark after it. Every such letter has one
// mark, so one step composes it.
struct Decomposition {
  char32_t base;
  char32_t mark;
  char32_t letter;
};
constexpr Decomposition kDecompositions[] = {
    {U'A', 0x0308, 0x00C4}, {U'A', 0x030A, 0x00C5}, {U'C', 0x0327, 0x00C7}, {U'E', 0x0301, 0x00C9},
    {U'N', 0x0303, 0x00D1}, {U'O', 0x0308, 0x00D6}, {U'U', 0x0308, 0x00DC}, {U'a', 0x0300, 0x00E0},
    {U'a', 0x0301, 0x00E1}, {U'a', 0x0302, 0x00E2}, {U'a', 0x0308, 0x00E4}, {U'a', 0x030A, 0x00E5},
    {U'c', 0x0327, 0x00E7}, {U'e', 0x0300, 0x00E8}, {U'e', 0x0301, 0x00E9}, {U'e', 0x0302, 0x00EA},
    {U'e', 0x0308, 0x00EB}, {U'i', 0x0300, 0x00EC}, {U'i', 0x0301, 0x00ED}, {U'i', 0x0302, 0x00EE},
    {U'i', 0x0308, 0x00EF}, {U'n', 0x0303, 0x00F1}, {U'o', 0x0300, 0x00F2}, {U'o', 0x0301, 0x00F3},
    {U'o', 0x0302, 0x00F4}, {U'o', 0x0308, 0x00F6}, {U'u', 0x0300, 0x00F9}, {U'u', 0x0301, 0x00FA},
    {U'u', 0x0302, 0x00FB}, {U'u', 0x0308, 0x00FC}, {U'y', 0x0308, 0x00FF},
};

// Code points whose canonical form is another single code point: the
// compatibility signs that are a code page 437 character, and the two
// combining marks that are other spellings of the grave and acute.
struct Singleton {
  char32_t from;
  char32_t to;
};
constexpr Singleton kSingletons[] = {
    {0x0340, 0x0300},  // COMBINING GRAVE TONE MARK
    {0x0341, 0x0301},  // COMBINING ACUTE TONE MARK
    {0x037E, U';'},    // GREEK QUESTION MARK
    {0x0387, 0x00B7},  // GREEK ANO TELEIA
    {0x1FEF, U'`'},    // GREEK VARIA
    {0x2126, 0x03A9},  // OHM SIGN
    {0x212A, U'K'},    // KELVIN SIGN
    {0x212B, 0x00C5},  // ANGSTROM SIGN
};

char32_t Canonical(char32_t c) {
  for (const Singleton& s : kSingletons)
    if (s.from == c) return s.to;
  return c;
}

// The scalar value of the UTF-8 sequence at text[at] and its length in
// `*n`; 0 in `*n` when none starts there (RFC 3629's well-formed forms).
char32_t DecodeAt(std::string_view text, size_t at, size_t* n) {
  *n = 0;
  const auto b = static_cast<unsigned char>(text[at]);
  size_t len;
  char32_t c;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (b < 0x80) {
    *n = 1;
    return b;
  } else if (b >= 0xC2 && b <= 0xDF) {
    len = 2, c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, c = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;  // no overlong form
    if (b == 0xED) hi = 0x9F;  // no surrogate
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, c = b & 0x07;
    if (b == 0xF0) lo = 0x90;  // no overlong form
    if (b == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;  // a continuation byte, 0xC0, 0xC1 or 0xF5 and up
  }
  if (at + len > text.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto t = static_cast<unsigned char>(text[at + i]);
    if (t < (i == 1 ? lo : 0x80) || t > (i == 1 ? hi : 0xBF)) return 0;
    c = (c << 6) | (t & 0x3F);
  }
  *n = len;
  return c;
}

}  // namespace

bool IsCombiningMark(char32_t letter) {
  const char32_t c = letter;
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

std::u32string ComposedLetters(std::string_view text, size_t* bad_at) {
  std::u32string letters;
  *bad_at = text.size();
  for (size_t at = 0; at < text.size();) {
    size_t n = 0;
    const char32_t c = Canonical(DecodeAt(text, at, &n));
    if (n == 0) {
      *bad_at = at;
      break;
    }
    at += n;
    bool composed = false;
    if (!letters.empty() && IsCombiningMark(c)) {
      for (const Decomposition& d : kDecompositions) {
        if (d.base == letters.back() && d.mark == c) {
          letters.back() = d.letter;
          composed = true;
          break;
        }
      }
    }
    if (!composed) letters.push_back(c);
  }
  return letters;
}

std::string Utf8Of(char32_t letter) {
  const char32_t c = letter;
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return s;
}

std::string CodePointName(char32_t letter) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (uint32_t v = letter; v != 0 || digits.size() < 4; v >>= 4)
    digits.insert(digits.begin(), kHex[v & 0xF]);
  return "U+" + digits;
}

}  // namespace base_text
}  // namespace twitswat
