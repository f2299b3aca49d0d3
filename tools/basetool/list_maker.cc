#include "tools/basetool/list_maker.h"

#include <map>
#include <unordered_map>

#include "platform/console/cp437.h"
#include "tools/basetool/composed_letters.h"

namespace twitswat {
namespace base_text {
namespace {

// Every glyph to its byte, built once: 0x01 to 0xFE, as 0x00 and 0xFF show
// as blanks and a blank is 0x20.
const std::unordered_map<std::string, int>& GlyphBytes() {
  static const std::unordered_map<std::string, int> bytes = [] {
    std::unordered_map<std::string, int> m;
    for (int b = 1; b <= 0xFE; ++b) m.emplace(std::string(Cp437ToUtf8(static_cast<uint8_t>(b))), b);
    return m;
  }();
  return bytes;
}

std::string Where(size_t line, size_t column) {
  return std::to_string(line) + ":" + std::to_string(column) + ": ";
}

std::string Hex(uint32_t byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[(byte >> 4) & 0xF] + kHex[byte & 0xF];
}

// What a byte of the list would do to the run, for the refusal.
const char* WhatTheByteDoes(int byte) {
  switch (byte) {
    case 0x0D: return "CR, which ends a name there";
    case 0x0A: return "LF, which a run reads as part of the name";
    case 0x1A: return "Ctrl-Z, which ends the list there";
    default: return "NUL";
  }
}

// A control character (below 0x20, or DEL) in the names: what it is called
// and what to do about it. A byte whose glyph can be listed is told how.
std::string ControlRefusal(char32_t c) {
  std::string name;
  switch (c) {
    case 0x00: name = "NUL"; break;
    case 0x09: name = "TAB"; break;
    case 0x0D: name = "CR"; break;
    case 0x1A: name = "Ctrl-Z"; break;
    case 0x1B: name = "ESC"; break;
    case 0x7F: name = "DEL"; break;
    default: name = std::string("Ctrl-") + static_cast<char>('@' + c); break;
  }
  std::string text = "a " + name + " (" + Hex(c) + "), a control character: delete the " + name;
  if (c == 0x0D) return text + " (a run ends a name at a CR)";
  if (c == 0x1A) return text + " (a run ends the list at a Ctrl-Z)";
  if (c == 0x00) return text;
  return text + " (to list the byte " + Hex(c) + " itself, write its glyph " +
         std::string(Cp437ToUtf8(static_cast<uint8_t>(c))) + ")";
}

// Whether a letter is shown as itself in a message: not a control, a
// combining mark or a space or mark that does not show.
bool Shows(char32_t c) {
  return c >= 0xA0 && c != 0xAD && !IsCombiningMark(c) && !(c >= 0x2000 && c <= 0x206F) &&
         c != 0xFEFF && !(c >= 0xFFF0 && c <= 0xFFFF);
}

// The refusal of letter `c` at `column` (after `before`, the letter ahead
// of it, or 0), or "" when it has a byte the list may hold; `*byte` is then
// that byte.
std::string LetterRefusal(char32_t c, char32_t before, int* byte) {
  if (c < 0x20 || c == 0x7F) return ControlRefusal(c);
  if (c >= 0x80 && c <= 0x9F)
    return "a C1 control character (" + CodePointName(c) + "), not a letter: delete it";
  if (IsCombiningMark(c)) {
    if (before == 0)
      return "a combining mark (" + CodePointName(c) + ") with no letter before it: delete it";
    return "a combining mark (" + CodePointName(c) + ") after '" + Utf8Of(before) +
           "': code page 437 has no such letter; write the letter as a header shows it";
  }
  const std::string glyph = Utf8Of(c);
  *byte = Cp437ByteOf(glyph);
  if (*byte < 0)
    return (Shows(c) ? "'" + glyph + "' (" + CodePointName(c) + ")" : CodePointName(c)) +
           " has no code page 437 byte; write the name as a header shows it";
  if (*byte == 0x0D || *byte == 0x0A || *byte == 0x1A)
    return "'" + glyph + "' is " + WhatTheByteDoes(*byte) + "; delete it";
  return "";
}

}  // namespace

int Cp437ByteOf(std::string_view glyph) {
  const auto& bytes = GlyphBytes();
  const auto it = bytes.find(std::string(glyph));
  return it == bytes.end() ? -1 : it->second;
}

std::vector<PlacedWarning> PlacedNameWarnings(std::string_view name) {
  std::vector<PlacedWarning> warnings;
  if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
    warnings.push_back({name.front() == ' ' ? 1 : name.size(),
                        std::string(name.front() == ' ' ? "leading" : "trailing") +
                            " blank: a sender matches only with it"});
  if (name.size() > kLongestSender)
    warnings.push_back(
        {kLongestSender + 1, std::to_string(name.size()) + " bytes, longer than a sender can be (" +
                                 std::to_string(kLongestSender) + "): it never matches"});
  return warnings;
}

std::vector<std::string> NameWarnings(std::string_view name) {
  std::vector<std::string> warnings;
  for (PlacedWarning& w : PlacedNameWarnings(name)) warnings.push_back(std::move(w.what));
  return warnings;
}

MadeList MakeList(std::string_view text) {
  MadeList made;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::map<std::string, size_t> first_line;  // each name, by the line it first came on
  size_t line = 0;
  for (size_t start = 0; start < text.size();) {
    ++line;
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(start, end - start);
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    start = next;
    if (row.empty()) continue;  // an empty first line would be the empty name
    // Columns count letters as composed: one letter, one byte of the name.
    size_t bad_at = 0;
    const std::u32string letters = ComposedLetters(row, &bad_at);
    std::string name;
    bool refused = false;
    for (size_t i = 0; i < letters.size() && !refused; ++i) {
      int byte = -1;
      const std::string refusal = LetterRefusal(letters[i], i == 0 ? 0 : letters[i - 1], &byte);
      if (!refusal.empty()) {
        made.refusals.push_back(Where(line, i + 1) + refusal);
        refused = true;
      } else {
        name.push_back(static_cast<char>(byte));
      }
    }
    if (!refused && bad_at < row.size()) {
      made.refusals.push_back(Where(line, letters.size() + 1) + "not UTF-8 text (the byte " +
                              Hex(static_cast<unsigned char>(row[bad_at])) +
                              "): save the names as UTF-8");
      refused = true;
    }
    if (refused) continue;
    if (name.size() > 255) {
      made.refusals.push_back(Where(line, 256) + std::to_string(name.size()) +
                              " bytes; a run reads only the first 255 of a line");
      continue;
    }
    if (const auto [it, fresh] = first_line.emplace(name, line); !fresh) {
      made.refusals.push_back(Where(line, 1) + "the name of line " + std::to_string(it->second) +
                              " again; a run stops at a name listed twice");
      continue;
    }
    for (const PlacedWarning& w : PlacedNameWarnings(name))
      made.warnings.push_back(Where(line, w.column) + "warning: " + w.what);
    made.bytes += name;
    made.bytes += "\r\n";
    ++made.names;
  }
  if (made.names == 0 && made.refusals.empty())
    made.refusals.push_back(Where(1, 1) +
                            "no names: write one name a line (a list of no name would hold the "
                            "empty name, which marks every header with an empty sender)");
  return made;
}

}  // namespace base_text
}  // namespace twitswat
