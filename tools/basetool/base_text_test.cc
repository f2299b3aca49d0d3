// Descriptions made into headers, headers shown as text, and the preview's
// list loading, matching and the check of its text.
#include "tools/basetool/base_text.h"
#include "tools/basetool/list_text_check.h"
#include "testing/headers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace twitswat {
namespace {

using base_text::DecodeField;
using base_text::ListingLine;
using base_text::LoadList;
using base_text::ParseDescription;
using base_text::VisibleText;

// Writes text into record at offset as a length-prefixed string field.
void Put(std::string& record, size_t offset, const std::string& text) {
  // Replaces as many bytes as it writes, the length byte and the text, so a field that fits leaves
  // the record's size and its other bytes as they were.
  record.replace(offset, 1 + text.size(), static_cast<char>(text.size()) + text);
}

// Pins the record's layout against literal offsets instead of the named constants, so that a
// constant changed by mistake shows up here.
TEST(BaseTextTest, LineBecomesTheHeaderLaidOutByteByByte) {
  std::vector<MSGHDRRECORD> headers;
  std::string error;
  ASSERT_TRUE(ParseDescription("-2|Joe|Al|17|Hi there|board=200|time=23:59|date=12-31-99\n",
                               &headers, &error))
      << error;
  ASSERT_EQ(headers.size(), 1u);
  // All bytes start as zero, so the comparison also shows that the unused ends of the text fields
  // and the bytes not set below are zero.
  std::string want(msghdr::kSize, '\0');
  want[0] = '\xFE';  // -2, little-endian
  want[1] = '\xFF';
  want[24] = 17;
  // Board 200 is 0xC8.
  want[26] = '\xC8';
  // Each text field takes a length byte and its capacity: the time at 27 holds 5 bytes, so the
  // date starts at 27 + 1 + 5 = 33.
  Put(want, 27, "23:59");
  Put(want, 33, "12-31-99");
  Put(want, 42, "Al");
  Put(want, 78, "Joe");
  Put(want, 114, "Hi there");
  EXPECT_EQ(msgbase_fixture::Bytes(headers[0]), want);
}

// The input mixes CR LF and bare LF, and its last line has no line end, so the second header
// appears only through Finish.
TEST(BaseTextTest, DefaultsCommentsBlankLinesAndLineEnds) {
  std::vector<MSGHDRRECORD> headers;
  std::string error;
  ASSERT_TRUE(
      ParseDescription("# a comment\r\n\r\n   \n1| A |B |0|\r\n2|||255|x", &headers, &error))
      << error;
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].WHOFROM(), " A ");  // blanks are kept
  EXPECT_EQ(headers[0].WHOTO(), "B ");
  EXPECT_EQ(headers[0].SUBJECT(), "");
  EXPECT_EQ(headers[0].bytes[msghdr::kBOARD], base_text::kDefaultBoard);
  EXPECT_EQ(headers[0].Str(msghdr::kPOSTTIME, 5), base_text::kDefaultTime);
  EXPECT_EQ(headers[0].Str(msghdr::kPOSTDATE, 8), base_text::kDefaultDate);
  EXPECT_EQ(headers[1].WHOFROM(), "");
  EXPECT_EQ(headers[1].MSGATTR(), 255);
}

// A UTF-8 byte-order mark at the very start is skipped; the bytes of one
// that is not whole stay text.
TEST(BaseTextTest, AByteOrderMarkAtTheStartIsSkipped) {
  struct Case {
    std::string text;
    bool valid;
    std::string sender;
  };
  // The literals are split after the mark because a hexadecimal escape takes in every hexadecimal
  // digit that follows: "\xBF1" would be read as one escape.
  const Case cases[] = {
      {"\xEF\xBB\xBF"
       "1|Joe|All|0|s\n",
       true, "Joe"},
      {"\xEF\xBB\xBF"
       "# comment\n1|Joe|All|0|s",
       true, "Joe"},
      {"\xEF\xBB\xBF", true, ""},
      {"\xEF\xBB"
       "1|Joe|All|0|s\n",
       false, ""},
      {"\xEF", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<MSGHDRRECORD> headers;
    std::string error;
    EXPECT_EQ(ParseDescription(c.text, &headers, &error), c.valid) << error;
    if (!c.valid) {
      EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
    }
    // A mark with nothing after it is valid but gives no header, which its empty `sender` stands
    // for.
    if (c.valid && !c.sender.empty()) {
      ASSERT_EQ(headers.size(), 1u);
      EXPECT_EQ(headers[0].WHOFROM(), c.sender);
    }
  }
}

// The longest line a header can take, and one byte more.
TEST(BaseTextTest, LinesLongerThanAnyHeaderAreRefusedNamingTheLine) {
  // Writes each byte as the four characters \x41, the longest form a text byte can take.
  const auto escaped = [](size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += "\\x41";
    return text;
  };
  // Every part is at its longest: signed six-digit numbers, full escaped fields and all three
  // optional fields. With 7 separators that is 7+140+140+7+288+13+25+37+7 = 664 characters.
  const std::string longest = "-000001|" + escaped(35) + "|" + escaped(35) + "|-000000|" +
                              escaped(72) + "|board=-000000|time=" + escaped(5) +
                              "|date=" + escaped(8);
  ASSERT_EQ(longest.size(), base_text::DescriptionParser::kLongestLine);
  ASSERT_EQ(base_text::DescriptionParser::kLongestLine, 664u);
  std::vector<MSGHDRRECORD> headers;
  std::string error;
  // The first copy is 665 bytes with its CR, exactly what the parser will hold for one line; the
  // second has no line end and is ended by Finish.
  ASSERT_TRUE(ParseDescription("# first\n" + longest + "\r\n" + longest, &headers, &error))
      << error;
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].WHOFROM(), std::string(35, 'A'));
  EXPECT_EQ(headers[1].SUBJECT(), std::string(72, 'A'));
  const std::string one_more = longest + "A";  // the subject's last escape, then one more byte
  // The first two texts hold 665 bytes without a CR, so they are refused when the line ends, by an
  // LF or by Finish. The third is refused as soon as it overruns the buffer, before its LF is
  // looked at.
  for (const std::string& text : {"# first\n" + one_more + "\n", "# first\n" + one_more,
                                  "# first\n" + std::string(100000, 'x') + "\n1|A|B|0|s\n"}) {
    EXPECT_FALSE(ParseDescription(text, &headers, &error));
    EXPECT_EQ(error, "line 2: longer than any header line can be (664 bytes)");
  }
}

// A comment, or a line of blanks, may be of any length; a description fed
// in pieces of any size gives the same headers as one fed whole.
TEST(BaseTextTest, ADescriptionFedInPiecesReadsAsAWhole) {
  // Both the comment and the blank lines are far over the 664-byte limit, and the tab, blank and
  // CR at the end of the first blank line must still count as blanks. Only three lines give
  // headers.
  const std::string text =
      "\xEF\xBB\xBF# " + std::string(200000, 'c') + "\r\n" + std::string(5000, ' ') + "\t \r\n" +
      "1|Joe|All|0|s|board=7\r\n#\n-2|Ann|Bob|1|t\n" + std::string(3000, ' ') + "\n3|Cy|Al|0|u";
  std::vector<MSGHDRRECORD> whole;
  std::string error;
  ASSERT_TRUE(ParseDescription(text, &whole, &error)) << error;
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_EQ(whole[2].WHOFROM(), "Cy");
  // Sizes 1 and 2 split the byte-order mark and can part a CR from its LF; 700 and 16384 are
  // larger than the longest line, so a single piece can overrun the line buffer.
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{700}, size_t{16384}}) {
    SCOPED_TRACE(piece);
    base_text::DescriptionParser parser;
    std::vector<MSGHDRRECORD> headers;
    // `error` is shared with the parse above; it is printed only if a call fails.
    for (size_t at = 0; at < text.size(); at += piece)
      ASSERT_TRUE(parser.Feed(std::string_view(text).substr(at, piece), &headers, &error)) << error;
    ASSERT_TRUE(parser.Finish(&headers, &error)) << error;
    ASSERT_EQ(headers.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i)
      EXPECT_EQ(msgbase_fixture::Bytes(headers[i]), msgbase_fixture::Bytes(whole[i]));
  }
  // A line of blanks that goes on into text is an error naming it.
  base_text::DescriptionParser parser;
  std::vector<MSGHDRRECORD> headers;
  // 1000 blanks are too many for a header but may still be a blank line, so this Feed succeeds.
  // The text in the next call settles it.
  EXPECT_TRUE(parser.Feed("1|A|B|0|s\n" + std::string(1000, ' '), &headers, &error));
  EXPECT_FALSE(parser.Feed("1|A|B|0|s\n", &headers, &error));
  EXPECT_EQ(error, "line 2: longer than any header line can be (664 bytes)");
}

TEST(BaseTextTest, FieldTextToCodePage437) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // The escape case gives its length, 5, because the expected bytes contain a NUL that would
  // otherwise end the string. It also mixes upper and lower case digits, and its \x7C gives a '|'
  // as data.
  const Case cases[] = {
      {"J\xC3\xBCrgen", "J\x81rgen"},            // ü
      {"\xE2\x96\x92\xE2\x94\x80", "\xB1\xC4"},  // ▒─
      {"\xE2\x98\xBA\xE2\x99\xAA", "\x01\x0D"},  // ☺♪, the glyphs of control bytes
      {"\\x7C\\x5c\\x00\\xFF\\x0D", std::string("|\\\0\xFF\r", 5)},
      {"tab\there", "tab\there"},  // ASCII bytes stay as they are
  };
  for (const Case& c : cases) {
    std::string bytes, error;
    ASSERT_TRUE(DecodeField(c.text, &bytes, &error)) << c.text << ": " << error;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
}

TEST(BaseTextTest, BadLinesAreRefusedNamingTheLine) {
  struct Case {
    const char* line;
    const char* message;
  };
  // Each line has one fault, at or just past a limit: 32768 and -32769 lie one outside the 16-bit
  // range, 256 one above a byte, and the 36-byte names one above their capacity. Blanks around a
  // number are not skipped, so " 1" is refused.
  const Case cases[] = {
      {"1|Joe|All|0", "found 4 field(s)"},
      {"32768|Joe|All|0|s", "the number"},
      {"-32769|Joe|All|0|s", "the number"},
      {"1a|Joe|All|0|s", "the number"},
      {"|Joe|All|0|s", "the number"},
      {"1|Joe|All|256|s", "the attribute"},
      {"1|Joe|All| 1|s", "the attribute"},
      {"1|123456789012345678901234567890123456|All|0|s", "the sender is 36 bytes"},
      {"1|Joe|123456789012345678901234567890123456|0|s", "the addressee is 36 bytes"},
      {"1|Joe|All|0|s|board=256", "board="},
      {"1|Joe|All|0|s|time=123456", "the time is 6 bytes"},
      {"1|Joe|All|0|s|date=123456789", "the date is 9 bytes"},
      {"1|Joe|All|0|s|colour=red", "unknown field 'colour=red'"},
      {"1|J\\x4|All|0|s", "\\xHH"},
      {"1|J\\q|All|0|s", "\\xHH"},
      {"1|J\xE2\x82\xAC|All|0|s", "no code page 437 glyph"},  // €
      {"1|J\x81rgen|All|0|s", "not UTF-8"},
      {"1|Joe|All|0|s|board=1|board=2", "board= given twice"},
      {"1|Joe|All|0|s|time=01:00|date=01-01-91|time=02:00", "time= given twice"},
      {"1|Joe|All|0|s|date=01-01-91|date=01-01-91", "date= given twice"},
      {"\xEF\xBB\xBF"
       "1|Joe|All|0|s",
       "the number"},  // a mark is skipped at the start only
  };
  for (const Case& c : cases) {
    std::vector<MSGHDRRECORD> headers;
    std::string error;
    EXPECT_FALSE(ParseDescription(std::string("# first\n2|A|B|0|ok\n") + c.line, &headers, &error))
        << c.line;
    EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.line << " -> " << error;
  }
}

// Covers all 256 byte values. Bytes from 0x80 up are accepted in the output because UTF-8 builds
// every character outside ASCII from them.
TEST(BaseTextTest, VisibleTextNeverHandsTheTerminalAControlByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string shown = VisibleText(all);
  for (char c : shown) {
    const auto b = static_cast<uint8_t>(c);
    EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "byte " << int(b) << " sent as itself";
  }
  // The length 4 is needed because the string starts with a NUL.
  EXPECT_EQ(VisibleText(std::string("\0\x1B\x07\x81", 4)),
            "\xE2\x90\x80\xE2\x86\x90\xE2\x80\xA2\xC3\xBC");  // ␀←•ü
}

TEST(BaseTextTest, ListingLines) {
  struct Case {
    int16_t number;
    uint8_t attr;
    const char* line;
  };
  // Only bit 0 of the attribute adds "deleted": 65 is 64 + 1 and has it, 2 does not. The number is
  // signed, down to -32768.
  const Case cases[] = {
      {5, 0, "7: msg 5, attr 0, from \"Tw\xE2\x98\xBAt \" to \"All\", subject \"S\""},
      {-32768, 1,
       "7: msg -32768, attr 1 deleted, from \"Tw\xE2\x98\xBAt \" to \"All\", subject \"S\""},
      {-1, 65, "7: msg -1, attr 65 deleted, from \"Tw\xE2\x98\xBAt \" to \"All\", subject \"S\""},
      {9, 2, "7: msg 9, attr 2, from \"Tw\xE2\x98\xBAt \" to \"All\", subject \"S\""},
  };
  for (const Case& c : cases) {
    // The filler is 0xAA and not zero, so bytes shown from beyond a field's length would spoil the
    // expected line. The 0x01 in the sender must come out as its glyph, and the blank at its end
    // must stay.
    MSGHDRRECORD h = msgbase_fixture::HeaderOver([](size_t) { return 0xAA; }, c.number, "Tw\x01t ",
                                                 "All", c.attr);
    // The subject is set afterwards because the call above is given only the number, the two names
    // and the attribute.
    h.SetStr(msghdr::kSUBJECT, msghdr::kSUBJECTCapacity, "S");
    EXPECT_EQ(ListingLine(7, h), c.line);
  }
}

TEST(BaseTextTest, ListLoadsAsTheProgramLoadsIt) {
  struct Case {
    std::string list;
    size_t names;
    bool duplicate;
    std::string duplicate_name;
  };
  // An empty list still holds one name, the empty first line, and so does one that starts with
  // Ctrl-Z. "Joe", "joe" and "Joe " are three different names: case and blanks at the end count. A
  // repeat after the Ctrl-Z is not read and so is no duplicate.
  const Case cases[] = {
      {"", 1, false, ""},
      {"\x1A"
       "Joe\r\n",
       1, false, ""},
      {"\r\nJoe\r\n\r\nAnn\r\n\r\n", 3, false, ""},
      {"Joe\r\njoe\r\nJoe \r\n", 3, false, ""},
      {"Joe\r\nAnn\r\nJoe\r\nBob\r\n", 2, true, "Joe"},
      {"Ann\r\nBob\r\nBob", 2, true, "Bob"},
      {"Ann\r\nBob\x1A"
       "Bob\r\n",
       2, false, ""},
  };
  for (const Case& c : cases) {
    // A fresh list for each case, since names left in the tree by an earlier case could turn up as
    // duplicates.
    base_text::LoadedList list;
    LoadList(c.list, &list);
    EXPECT_EQ(list.duplicate, c.duplicate) << c.list;
    EXPECT_EQ(list.duplicate_name, c.duplicate_name) << c.list;
    // The count is compared only when the whole list was loaded; for the duplicate cases `names`
    // in the table is not checked.
    if (!c.duplicate) {
      EXPECT_EQ(list.names, c.names) << c.list;
    }
  }
}

TEST(BaseTextTest, PreviewMatchesExactlyAndStopsAtAnIncompleteRecord) {
  std::vector<MSGHDRRECORD> headers;
  std::string error;
  // Five senders for a list holding only "Joe": the first and the last match, "joe" and "Joe "
  // differ in case or in a blank, and the fourth is empty. The last header already has attribute 1
  // and is still marked.
  ASSERT_TRUE(ParseDescription("1|Joe|A|0|s\n2|joe|A|0|s\n3|Joe |A|0|s\n4||A|0|s\n5|Joe|B|1|s\n",
                               &headers, &error));
  std::string file;
  for (const MSGHDRRECORD& h : headers) file += msgbase_fixture::Bytes(h);
  // The file's bytes as the tool reads a file, a block at a time.
  const auto read_of = [](const std::string& bytes) {
    // The reader keeps a reference to the string and its own position, so the string must outlive
    // it; `cut` is a named variable for that reason. At the end it gives 0 bytes.
    return [&bytes, pos = size_t{0}](uint8_t* buf, size_t n, size_t* got) mutable {
      *got = std::min(n, bytes.size() - pos);
      std::memcpy(buf, bytes.data() + pos, *got);
      pos += *got;
      return 0;
    };
  };
  const auto go_on = [] { return true; };
  base_text::LoadedList list;
  LoadList("Joe\r\n", &list);
  std::vector<std::string> lines;
  // Three bytes after the last whole record are reported as the tail and not as a sixth record.
  const std::string cut = file + "xyz";
  base_text::Preview p = base_text::PreviewRun(
      read_of(cut), go_on, list, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(p.records, 5u);
  EXPECT_EQ(p.marked, 2u);
  EXPECT_EQ(p.tail, 3u);
  ASSERT_EQ(lines.size(), 2u);
  // The listing counts records from 0, so the first and fifth headers are shown as 0 and 4 beside
  // their message numbers 1 and 5.
  EXPECT_EQ(lines[0].rfind("0: msg 1,", 0), 0u);
  EXPECT_EQ(lines[1].rfind("4: msg 5,", 0), 0u);

  base_text::LoadedList empty;
  LoadList("", &empty);
  base_text::Preview q =
      base_text::PreviewRun(read_of(file), go_on, empty, [](const std::string&) {});
  // Of the five headers only the fourth has an empty sender.
  EXPECT_EQ(q.marked, 1u);  // the empty name matches the empty sender
  EXPECT_EQ(q.tail, 0u);
}

}  // namespace
}  // namespace twitswat

namespace twitswat {
namespace {

// What the check finds in a list, the same however the bytes are split
// into reads.
TEST(BaseTextTest, ListTextCheckFindsBareLfByteOrderMarkAndUtf8) {
  // `found` lists the warnings in the order they are given, so the cases pin that order too: "LBU"
  // is LF, mark, UTF-8.
  struct Case {
    std::string list;
    std::string found;  // L bare LF, B mark, U UTF-8
    std::string first;  // "first at byte N" of the first warning with one, or ""
  };
  // Positions count from 0 and include the mark. In the last case the mark takes bytes 0 to 2, "A"
  // 3 and the two-byte letter 4 and 5, so the LF is at 6; that is the position expected, as the LF
  // warning comes first.
  const Case cases[] = {
      {"", "", ""},
      {"Joe\r\nAnn\r\n", "", ""},
      {"Joe\rAnn\r", "", ""},                             // CR alone is a line end
      {"J\x81rgen L\x84rm\r\n\xC4\xC4\xCD\r\n", "", ""},  // code page 437 letters and lines
      {"Joe\nAnn\r\n", "L", "first at byte 3"},
      {"Joe\r\n\nAnn\r\n", "L", "first at byte 5"},  // the LF after a CR LF
      {"Joe\r\n\x1A"
       "Ann\n\xEF\xBB\xBF",
       "", ""},  // past the Ctrl-Z a run reads nothing
      {"\xEF\xBB\xBFJoe\r\n", "B", ""},
      {"\xEF\xBBJoe\r\n", "", ""},                      // not the whole mark
      {"Joe\r\n\xEF\xBB\xBF", "U", "first at byte 5"},  // a mark not at the start is text
      {"J\xC3\xBCrgen\r\n", "U", "first at byte 1"},
      {"\xE2\x82\xAC\r\n", "U", "first at byte 0"},
      {"\xF0\x9F\x98\x80\r\n", "U", "first at byte 0"},
      {"\xC3"
       "A\xE2\x82"
       "B\r\n",
       "", ""},  // sequences cut short
      {"\xEF\xBB\xBF"
       "A\xC3\xA4\n",
       "LBU", "first at byte 6"},
  };
  for (const Case& c : cases) {
    // The first size takes the whole list in one read, and adding 1 keeps it above zero for the
    // empty list. Reads of 1 and 2 bytes cut through CR LF pairs, marks and UTF-8 sequences, so
    // the check has to remember them between calls.
    for (size_t chunk : {c.list.size() + 1, size_t{1}, size_t{2}}) {
      SCOPED_TRACE(::testing::PrintToString(c.list) + " in reads of " + std::to_string(chunk));
      base_text::ListTextCheck check;
      const auto* bytes = reinterpret_cast<const uint8_t*>(c.list.data());
      for (size_t at = 0; at < c.list.size(); at += chunk)
        check.Feed(bytes + at, std::min(chunk, c.list.size() - at));
      std::string found;
      std::string first;
      for (const std::string& w : check.Warnings()) {
        // A warning with none of these phrases becomes "?", which no case expects, so new or
        // reworded warnings fail the test.
        found += w.find("LF without CR") != std::string::npos     ? "L"
                 : w.find("byte-order mark") != std::string::npos ? "B"
                 : w.find("UTF-8 text") != std::string::npos      ? "U"
                                                                  : "?";
        const size_t at = w.find("first at byte ");
        // Keeps only the first position found and cuts it off before the closing parenthesis.
        if (first.empty() && at != std::string::npos) first = w.substr(at, w.find(')') - at);
        // Each warning must be a single line, without a line end of its own.
        EXPECT_EQ(w.find('\n'), std::string::npos);
      }
      EXPECT_EQ(found, c.found);
      EXPECT_EQ(first, c.first);
    }
  }
}

}  // namespace
}  // namespace twitswat
