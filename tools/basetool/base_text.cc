/*
 * Turns description text into message header records, shows records as text, and loads lists of
 * names. Description bytes go through DescriptionParser: Feed cuts them at LF, Piece gathers one
 * line across calls, and EndLine gives a whole line to ParseLine, which splits it at '|' and
 * decodes the text fields through DecodeField. Errors travel up as strings, and EndLine puts the
 * line number in front of ParseLine's reason. The parser keeps its state between calls, so Finish
 * must follow the last Feed, or a last line without an LF is lost.
 */
#include "tools/basetool/base_text.h"

#include <cstring>

#include "platform/console/cp437.h"
#include "twits/list_reader.h"
#include "twits/load_names.h"

namespace twitswat {
namespace base_text {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code page 437 byte whose glyph is the UTF-8 character `ch`, or -1.
// Only glyphs outside ASCII are looked up: ASCII stays as it is.
int Cp437FromGlyph(std::string_view ch) {
  // Bytes 0x00 and 0xFF are outside the loop, so they can be had only through the escapes \x00 and
  // \xFF. 0x7F is searched, since code page 437 has a glyph for it.
  for (int b = 1; b < 0xFF; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    if (Cp437ToUtf8(static_cast<uint8_t>(b)) == ch) return b;
  }
  return -1;
}

// The length of the UTF-8 sequence starting at text[i], or 0 when it is
// not a well-formed one.
size_t Utf8Length(std::string_view text, size_t i) {
  const auto b0 = static_cast<uint8_t>(text[i]);
  // The lead byte decides the length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. A continuation
  // byte (0x80 to 0xBF), 0xC0 or 0xC1 gives 0.
  size_t n = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  // Bytes from 0xF5 up fall into the three-byte branch above, so they are put back to 0 here.
  if (b0 >= 0xF5) n = 0;
  // Checking the length first keeps the loop below from reading past the end of a sequence cut
  // short.
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

// A whole decimal number in [lo, hi]: an optional '-', then digits only.
bool ParseNumber(std::string_view text, long lo, long hi, long* value) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    i = 1;
  }
  // Refuses an empty text, a lone '-' and more than six digits, so the sum below stays under
  // 1000000 and cannot overflow. Leading zeros count as digits: "-000001" is -1, "0000001" is
  // refused.
  if (i == text.size() || text.size() - i > 6) return false;
  long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  *value = v;
  return true;
}

// Gives one part more than there are separators, empty parts included: "2|||255|x" becomes "2",
// "", "", "255", "x". The parts are views into `line` and live only as long as its bytes.
std::vector<std::string_view> Split(std::string_view line, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(sep, start);
    if (end == std::string_view::npos) {
      parts.push_back(line.substr(start));
      return parts;
    }
    parts.push_back(line.substr(start, end - start));
    start = end + 1;
  }
}

bool OnlyBlanks(std::string_view line) {
  for (char c : line)
    if (c != ' ' && c != '\t') return false;
  return true;
}

// A text field, decoded and within `capacity` bytes.
bool TextField(std::string_view text, const char* what, size_t capacity, std::string* bytes,
               std::string* error) {
  // The capacity is compared after decoding: \x41 is four characters of text but counts as one
  // byte, and so does a two-byte UTF-8 character.
  if (!DecodeField(text, bytes, error)) return false;
  if (bytes->size() > capacity) {
    *error = std::string(what) + " is " + std::to_string(bytes->size()) +
             " bytes long, more than its " + std::to_string(capacity);
    return false;
  }
  return true;
}

bool ParseLine(std::string_view line, MSGHDRRECORD* h, std::string* error) {
  // Splitting comes before decoding, so a '|' written as \x7C stays inside its field.
  std::vector<std::string_view> fields = Split(line, '|');
  if (fields.size() < 5) {
    *error = "expected number|sender|addressee|attribute|subject, found " +
             std::to_string(fields.size()) + " field(s)";
    return false;
  }
  long number = 0, attribute = 0;
  if (!ParseNumber(fields[0], -32768, 32767, &number)) {
    *error = "the number must be a whole number from -32768 to 32767";
    return false;
  }
  if (!ParseNumber(fields[3], 0, 255, &attribute)) {
    *error = "the attribute must be a whole number from 0 to 255";
    return false;
  }
  // Values are gathered in locals and `h` is written only after every check has passed, so a
  // refused line leaves it untouched.
  std::string from, to, subject, time(kDefaultTime), date(kDefaultDate);
  long board = kDefaultBoard;
  bool board_given = false, time_given = false, date_given = false;
  // Marks a key as given and returns true the first time; the second time it sets the error and
  // returns false.
  const auto once = [error](bool* given, const char* key) {
    if (!*given) return *given = true;
    *error = std::string(key) + " given twice";
    return false;
  };
  if (!TextField(fields[1], "the sender", msghdr::kNameCapacity, &from, error) ||
      !TextField(fields[2], "the addressee", msghdr::kNameCapacity, &to, error) ||
      !TextField(fields[4], "the subject", msghdr::kSUBJECTCapacity, &subject, error))
    return false;
  // The optional fields may come in any order. An empty one is unknown too, so a '|' after the
  // subject with nothing behind it is refused.
  for (size_t i = 5; i < fields.size(); ++i) {
    std::string_view f = fields[i];
    if (f.rfind("board=", 0) == 0) {
      if (!once(&board_given, "board=")) return false;
      if (!ParseNumber(f.substr(6), 0, 255, &board)) {
        *error = "board= must be a whole number from 0 to 255";
        return false;
      }
    } else if (f.rfind("time=", 0) == 0) {
      if (!once(&time_given, "time=")) return false;
      if (!TextField(f.substr(5), "the time", msghdr::kPOSTTIMECapacity, &time, error))
        return false;
    } else if (f.rfind("date=", 0) == 0) {
      if (!once(&date_given, "date=")) return false;
      if (!TextField(f.substr(5), "the date", msghdr::kPOSTDATECapacity, &date, error))
        return false;
    } else {
      *error = "unknown field '" + std::string(f) + "' (board=, time= or date= expected)";
      return false;
    }
  }
  *h = MSGHDRRECORD{};
  // The casts keep the low 16 bits of a negative number: -2 is stored as 0xFFFE.
  h->SetU16(msghdr::kMSGNUM, static_cast<uint16_t>(static_cast<int16_t>(number)));
  h->SetMSGATTR(static_cast<uint8_t>(attribute));
  h->bytes[msghdr::kBOARD] = static_cast<uint8_t>(board);
  h->SetStr(msghdr::kPOSTTIME, msghdr::kPOSTTIMECapacity, time);
  h->SetStr(msghdr::kPOSTDATE, msghdr::kPOSTDATECapacity, date);
  h->SetStr(msghdr::kWHOTO, msghdr::kNameCapacity, to);
  h->SetStr(msghdr::kWHOFROM, msghdr::kNameCapacity, from);
  h->SetStr(msghdr::kSUBJECT, msghdr::kSUBJECTCapacity, subject);
  return true;
}

void Quoted(std::string* out, std::string_view cp437) {
  out->push_back('"');
  out->append(VisibleText(cp437));
  out->push_back('"');
}

}  // namespace

bool DecodeField(std::string_view text, std::string* bytes, std::string* error) {
  bytes->clear();
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b == '\\') {
      // All four characters must lie within this field: in "J\x4" the escape starts at 1, and 1 +
      // 3 is not below the size 4, so it is refused.
      const bool escape = i + 3 < text.size() && text[i + 1] == 'x';
      const int hi = escape ? HexDigit(text[i + 2]) : -1;
      const int lo = escape ? HexDigit(text[i + 3]) : -1;
      if (hi < 0 || lo < 0) {
        *error = "a backslash must start \\xHH (two hexadecimal digits)";
        return false;
      }
      bytes->push_back(static_cast<char>(hi * 16 + lo));
      i += 4;
    } else if (b < 0x80) {
      bytes->push_back(static_cast<char>(b));
      ++i;
    } else {
      size_t n = Utf8Length(text, i);
      if (n == 0) {
        *error = "not UTF-8 text (write a raw code page 437 byte as \\xHH)";
        return false;
      }
      int cp437 = Cp437FromGlyph(text.substr(i, n));
      if (cp437 < 0) {
        *error = "'" + std::string(text.substr(i, n)) + "' has no code page 437 glyph";
        return false;
      }
      bytes->push_back(static_cast<char>(cp437));
      i += n;
    }
  }
  return true;
}

bool ParseDescription(std::string_view text, std::vector<MSGHDRRECORD>* headers,
                      std::string* error) {
  headers->clear();
  DescriptionParser parser;
  // Finish runs only when Feed succeeded. After an error, `headers` still holds the headers of the
  // lines before the bad one.
  return parser.Feed(text, headers, error) && parser.Finish(headers, error);
}

namespace {
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool OnlyBlanksOrCr(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}
}  // namespace

std::string DescriptionParser::TooLong() const {
  return "line " + std::to_string(line_no_) + ": longer than any header line can be (" +
         std::to_string(kLongestLine) + " bytes)";
}

bool DescriptionParser::Feed(std::string_view bytes, std::vector<MSGHDRRECORD>* headers,
                             std::string* error) {
  // The mark may arrive split over several calls, so mark_seen_ remembers how many of its three
  // bytes have matched. They are held back from Piece until it is known whether they are text.
  while (!mark_done_ && !bytes.empty()) {
    if (bytes[0] == kByteOrderMark[mark_seen_]) {
      bytes.remove_prefix(1);
      mark_done_ = ++mark_seen_ == 3;
    } else {
      // Not the mark after all: what matched of it is text.
      mark_done_ = true;
      // The byte that did not match is still in `bytes` and is read as text by the loop below.
      // With nothing matched the piece is empty and does not begin a line.
      if (!Piece(std::string_view(kByteOrderMark, mark_seen_), error)) return false;
    }
  }
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    // Without an LF, `end` is npos and the piece is all that remains; the line then stays open for
    // the next Feed or for Finish.
    if (!Piece(bytes.substr(0, end), error)) return false;
    if (end == std::string_view::npos) break;
    if (!EndLine(headers, error)) return false;
    bytes.remove_prefix(end + 1);
  }
  return true;
}

bool DescriptionParser::Finish(std::vector<MSGHDRRECORD>* headers, std::string* error) {
  if (!mark_done_) {
    mark_done_ = true;
    if (!Piece(std::string_view(kByteOrderMark, mark_seen_), error)) return false;
  }
  return !line_begun_ || EndLine(headers, error);
}

bool DescriptionParser::Piece(std::string_view piece, std::string* error) {
  if (piece.empty()) return true;
  // Only the first byte of a line can make it a comment, so this test must come before line_begun_
  // is set.
  if (!line_begun_ && piece[0] == '#') kind_ = Line::kComment;
  line_begun_ = true;
  switch (kind_) {
    case Line::kComment: return true;
    case Line::kBlanks:
      // The line was already too long for a header when it became kBlanks, so any text that
      // follows makes it an error.
      if (OnlyBlanksOrCr(piece)) return true;
      *error = TooLong();
      return false;
    case Line::kOpen: break;
  }
  // One byte more than the longest line leaves room for a CR before the LF.
  if (line_.size() + piece.size() <= kLongestLine + 1) {
    line_.append(piece);
    return true;
  }
  // Too long to be a header, but all blanks so far: the bytes are dropped and only the kind is
  // kept, which bounds the memory used.
  if (OnlyBlanksOrCr(line_) && OnlyBlanksOrCr(piece)) {
    kind_ = Line::kBlanks;
    line_.clear();
    return true;
  }
  *error = TooLong();
  return false;
}

bool DescriptionParser::EndLine(std::vector<MSGHDRRECORD>* headers, std::string* error) {
  std::string_view line = line_;
  const bool open = kind_ == Line::kOpen;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Piece lets in 665 bytes to make room for a CR. If the last byte was not a CR, the line is
  // still one too long and is caught here.
  if (open && line.size() > kLongestLine) {
    *error = TooLong();
    return false;
  }
  // OnlyBlanks is true for an empty line, so line[0] is read only when there is a byte.
  if (open && !OnlyBlanks(line) && line[0] != '#') {
    MSGHDRRECORD h;
    std::string why;
    if (!ParseLine(line, &h, &why)) {
      *error = "line " + std::to_string(line_no_) + ": " + why;
      return false;
    }
    headers->push_back(h);
  }
  // Every successful end of a line resets its state and counts it, comments and blank lines too,
  // so line_no_ matches the lines of the text.
  kind_ = Line::kOpen;
  line_.clear();
  line_begun_ = false;
  ++line_no_;
  return true;
}

std::string VisibleText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b == 0x00)
      out.append("\xE2\x90\x80");  // U+2400 SYMBOL FOR NULL
    else
      out.append(Cp437ToUtf8(b));
  }
  return out;
}

std::string ListingLine(size_t index, const MSGHDRRECORD& h) {
  // `index` is printed as the caller gives it, while the message number is the one stored in the
  // record.
  std::string line = std::to_string(index) + ": msg " + std::to_string(h.MSGNUM()) + ", attr " +
                     std::to_string(h.MSGATTR());
  if (IsDeleted(h)) line += " deleted";
  line += ", from ";
  Quoted(&line, h.WHOFROM());
  line += " to ";
  Quoted(&line, h.WHOTO());
  line += ", subject ";
  Quoted(&line, h.SUBJECT());
  return line;
}

void LoadList(std::string_view list_bytes, LoadedList* list) {
  size_t pos = 0;
  ListReader reader([&](uint8_t* buf, size_t n) {
    // `take` is the smaller of `n` and what is left, so `pos` never passes the end and the
    // subtraction cannot wrap. At the end it is 0.
    size_t take = n < list_bytes.size() - pos ? n : list_bytes.size() - pos;
    if (take != 0) std::memcpy(buf, list_bytes.data() + pos, take);
    pos += take;
    return take;
  });
  LoadList(reader, list);
}

void LoadList(ListReader& reader, LoadedList* list) {
  const LoadedNames loaded = LoadNames(reader, list->tree);
  list->names = static_cast<size_t>(loaded.names);
  // Both flags come from the one reason loading ended, so at most one is set. duplicate_name is
  // written only for a duplicate.
  list->duplicate = loaded.end == LoadedNames::End::kDuplicate;
  if (list->duplicate) list->duplicate_name = loaded.duplicate.str();
  list->no_memory = loaded.end == LoadedNames::End::kNoMemory;
}

}  // namespace base_text
}  // namespace twitswat
