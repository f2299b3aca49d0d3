/*
 * Turns UTF-8 names into list bytes in one pass over the lines. SequenceAt cuts a row into
 * characters, Cp437ByteOf looks each one up in the inverted glyph table, and MakeList gathers the
 * bytes and then tests the finished name for length and repeats. A refused line adds one message
 * and no bytes, and the pass goes on to the next line. So `bytes` may hold the good lines of a
 * refused text, and a caller has to look at `refusals` before using it.
 */
#include "tools/msgbase/list_maker.h"

#include <map>
#include <unordered_map>

#include "platform/console/cp437.h"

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

// The length of the UTF-8 sequence that starts at text[at], 0 when it is
// not a whole, shortest-form sequence.
size_t SequenceAt(std::string_view text, size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  // The lead byte alone gives the length: 0xC3 gives 2, 0xE2 gives 3. A continuation byte such as
  // 0xBC, or 0xF8 and above, cannot start a sequence and gives 0.
  size_t n = b < 0x80             ? 1
             : (b & 0xE0) == 0xC0 ? 2
             : (b & 0xF0) == 0xE0 ? 3
             : (b & 0xF8) == 0xF0 ? 4
                                  : 0;
  // A sequence cut off by the end of the row stops here, before the loop reads past the view.
  if (n == 0 || at + n > text.size()) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  // 0xC0 and 0xC1 could only spell values below 0x80, which take one byte.
  if (n == 2 && b < 0xC2) return 0;  // an overlong form
  return n;
}

std::string Where(size_t line, size_t column) {
  return std::to_string(line) + ":" + std::to_string(column) + ": ";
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

}  // namespace

int Cp437ByteOf(std::string_view glyph) {
  const auto& bytes = GlyphBytes();
  const auto it = bytes.find(std::string(glyph));
  return it == bytes.end() ? -1 : it->second;
}

std::vector<std::string> NameWarnings(std::string_view name) {
  std::vector<std::string> warnings;
  // One blank warning at most: " Joe " is reported as leading only. The length is tested apart, so
  // a name can get both warnings.
  if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
    warnings.push_back(std::string(name.front() == ' ' ? "leading" : "trailing") +
                       " blank: a sender matches only with it");
  if (name.size() > kLongestSender)
    warnings.push_back(std::to_string(name.size()) + " bytes, longer than a sender can be (" +
                       std::to_string(kLongestSender) + "): it never matches");
  return warnings;
}

MadeList MakeList(std::string_view text) {
  MadeList made;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::map<std::string, size_t> first_line;  // each name, by the line it first came on
  size_t line = 0;
  for (size_t start = 0; start < text.size();) {
    ++line;
    // A last line without LF runs to the end of the text. After a final LF `next` equals the size,
    // so "Ann\n" is one line and no empty second one.
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(start, end - start);
    // One CR goes with the line end; a second one stays in the row and is refused as a control
    // character.
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    start = next;
    // Already counted in `line`, so the messages keep the numbering of the source text.
    if (row.empty()) continue;  // an empty first line would be the empty name
    std::string name;
    bool refused = false;
    size_t column = 0;
    for (size_t at = 0; at < row.size() && !refused;) {
      // Columns count characters, not bytes: in "Jürgen" the r is column 3, though it is the
      // fourth byte.
      ++column;
      const size_t n = SequenceAt(row, at);
      if (n == 0) {
        made.refusals.push_back(Where(line, column) + "not UTF-8 text");
        refused = true;
        break;
      }
      const std::string_view glyph = row.substr(at, n);
      at += n;
      const auto c = static_cast<unsigned char>(glyph[0]);
      if (n == 1 && (c < 0x20 || c == 0x7F)) {
        made.refusals.push_back(Where(line, column) + "a control character (0x" +
                                "0123456789ABCDEF"[c >> 4] + "0123456789ABCDEF"[c & 0xF] +
                                "); write a byte below 0x20 as its glyph");
        refused = true;
        break;
      }
      // Bytes below 0x20 can come only from their glyphs here, as raw ones were refused above.
      const int byte = Cp437ByteOf(glyph);
      if (byte < 0) {
        made.refusals.push_back(Where(line, column) + "'" + std::string(glyph) +
                                "' has no code page 437 byte");
        refused = true;
      } else if (byte == 0x0D || byte == 0x0A || byte == 0x1A) {
        made.refusals.push_back(Where(line, column) + "'" + std::string(glyph) + "' is " +
                                WhatTheByteDoes(byte));
        refused = true;
      } else {
        name.push_back(static_cast<char>(byte));
      }
    }
    if (refused) continue;
    // Each character gave one byte, so column 256 is the first character past the limit.
    if (name.size() > 255) {
      made.refusals.push_back(Where(line, 256) + std::to_string(name.size()) +
                              " bytes; a run reads only the first 255 of a line");
      continue;
    }
    // Compared as code page 437 bytes, and only against names that got this far: a line refused
    // above is not remembered. The first line number stays, so a third "Joe" is also reported
    // against the first.
    if (const auto [it, fresh] = first_line.emplace(name, line); !fresh) {
      made.refusals.push_back(Where(line, 1) + "the name of line " + std::to_string(it->second) +
                              " again; a run stops at a name listed twice");
      continue;
    }
    for (const std::string& w : NameWarnings(name))
      made.warnings.push_back(std::to_string(line) + ": " + w);
    made.bytes += name;
    made.bytes += "\r\n";
    ++made.names;
  }
  // Refused lines also leave `names` at 0, but have said why themselves; this is for text that is
  // empty or has only empty lines.
  if (made.names == 0 && made.refusals.empty())
    made.refusals.push_back(
        "no name: a list of no name would hold the empty name, which marks "
        "every header with an empty sender");
  return made;
}

}  // namespace base_text
}  // namespace twitswat
