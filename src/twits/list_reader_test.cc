/*
 * Feeds byte strings to a ListReader through fills of chosen sizes and compares the lines that
 * come out. One table of cases serves two tests: plain reading, and reading with a peek before
 * each line. The other tests read past the end of the data and read a text several times longer
 * than the reader's buffer. The reader pulls bytes through a callback that moves a position held
 * by the caller, so text and position must outlive the reader.
 */
#include "twits/list_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace twitswat {
namespace {

// A reader over `bytes` whose fills hand over at most `chunk` bytes each,
// so line ends can be split across fills.
ListReader ReaderOver(const std::string& bytes, size_t chunk, size_t* pos) {
  return ListReader([&bytes, chunk, pos](uint8_t* buf, size_t n) {
    // At the end of the text this gives 0, which the reader takes as the end of the file.
    size_t take = std::min({n, chunk, bytes.size() - *pos});
    std::memcpy(buf, bytes.data() + *pos, take);
    *pos += take;
    return take;
  });
}

// Every line as the loader reads them: the first one unconditionally, each
// later one only while the data have not ended.
std::vector<std::string> Lines(const std::string& bytes, size_t chunk) {
  size_t pos = 0;
  ListReader reader = ReaderOver(bytes, chunk, &pos);
  std::vector<std::string> lines{reader.ReadLine().str()};
  while (!reader.DataEnded()) {
    // Asked twice on purpose: a check that ate a byte would also shorten the next line.
    EXPECT_FALSE(reader.DataEnded()) << "the check consumed something";
    lines.push_back(reader.ReadLine().str());
  }
  EXPECT_TRUE(reader.DataEnded());
  return lines;
}

struct LineCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

std::vector<LineCase> LineCases() {
  // The 256th byte differs from the rest, so a cut one byte late shows up. Literals are split
  // after \x1A where the next letter is a hex digit and would join the escape. The case that
  // starts with a zero byte gives its length, or the string would be empty.
  const std::string b255(255, 'b'), b256 = std::string(255, 'c') + "C";
  return {
      {"empty file: one empty line", "", {""}},
      {"Ctrl-Z first: one empty line",
       "\x1A"
       "Ann\r\n",
       {""}},
      {"CR LF", "Ann\r\nBob\r\n", {"Ann", "Bob"}},
      {"no line end after the last line", "Ann\r\nBob", {"Ann", "Bob"}},
      {"CR alone ends a line", "Ann\rBob\r", {"Ann", "Bob"}},
      {"a LF not after a CR is a byte of the line", "Ann\nBob\r\n\nCy\r\n", {"Ann\nBob", "\nCy"}},
      {"only the first LF after a CR belongs to the line end", "Ann\r\n\nBob", {"Ann", "\nBob"}},
      {"bare LF lines are one line", "Ann\nBob\nCy\n", {"Ann\nBob\nCy\n"}},
      {"Ctrl-Z in the middle of a line ends the data",
       "Ann\r\nBo\x1A"
       "b\r\nCy\r\n",
       {"Ann", "Bo"}},
      {"Ctrl-Z at the start of a line",
       "Ann\r\n\x1A"
       "Bob\r\n",
       {"Ann"}},
      {"Ctrl-Z right after a CR", "Ann\r\x1A\nBob", {"Ann"}},
      {"empty lines are lines to the reader", "\r\n\r\nAnn\r\n\r\n", {"", "", "Ann", ""}},
      {"a 255-byte line is kept whole", b255 + "\r\nAnn", {b255, "Ann"}},
      {"a 256-byte line keeps its first 255 bytes", b256 + "\r\nAnn", {b256.substr(0, 255), "Ann"}},
      {"the rest of a long line is skipped up to its CR",
       std::string(600, 'd') + "\r\nAnn",
       {std::string(255, 'd'), "Ann"}},
      {"a Ctrl-Z in the skipped rest still ends the data",
       std::string(300, 'e') + "\x1A"
                               "Ann\r\n",
       {std::string(255, 'e')}},
      {"every byte but CR and Ctrl-Z is a byte of the name",
       std::string("\x00\x01\x09\x0A\x1B\x7F\x80\xFE\xFF", 9) + "\r\n",
       {std::string("\x00\x01\x09\x0A\x1B\x7F\x80\xFE\xFF", 9)}},
  };
}

TEST(ListReaderTest, SplitsTheDataIntoLinesByTheTextRules) {
  for (const LineCase& c : LineCases()) {
    // With fills of 1, a CR and its LF never arrive together, so the reader must fetch again
    // before it can tell whether a LF belongs to the line end.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.what) + ", fills of " + std::to_string(chunk));
      EXPECT_EQ(Lines(c.bytes, chunk), c.lines);
    }
  }
}

TEST(ListReaderTest, LinesPeekedAheadAreTheLinesReadNextAndConsumeNothing) {
  // Each case many times over, so that a buffer holds more lines than a
  // peek takes; the lines wanted are those the reader reads without peeks.
  for (const LineCase& c : LineCases()) {
    std::string bytes;
    for (int copy = 0; copy < 20; ++copy) bytes += c.bytes;
    // The table's own lines do not fit here, since copies run together: "Ann\r\nBob" twice gives
    // "Ann", "BobAnn", "Bob".
    const std::vector<std::string> want = Lines(bytes, 4096);
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.what) + ", fills of " + std::to_string(chunk));
      size_t pos = 0, peeked = 0;
      ListReader reader = ReaderOver(bytes, chunk, &pos);
      std::vector<std::string> got;
      do {
        std::string_view ahead[16];
        // Peeking comes before ReadLine because the views last only until the next read. The first
        // peek finds nothing, as no fill has happened yet.
        const size_t count = reader.PeekLines(ahead, 16);
        ASSERT_LE(count, 16u);
        peeked += count;
        for (size_t i = 0; i < count; ++i) {
          // Stops the test before an extra peeked line would index past the end of want.
          ASSERT_LT(got.size() + i, want.size());
          EXPECT_EQ(std::string(ahead[i]), want[got.size() + i]) << "line " << got.size() + i;
        }
        got.push_back(reader.ReadLine().str());
      } while (!reader.DataEnded());
      EXPECT_EQ(got, want);
      // Small fills may never hold a whole line. Two lines are too few as well: in "Ann", "Bo" and
      // a Ctrl-Z, "Bo" has no CR and cannot be peeked.
      if (chunk == 4096 && want.size() > 2) {
        EXPECT_GT(peeked, 0u) << "nothing was peeked";
      }
    }
  }
}

TEST(ListReaderTest, ALineReadAtTheEndOfTheDataIsEmptyAndConsumesNothing) {
  const std::string bytes =
      "Ann\x1A"
      "Bob";
  size_t pos = 0;
  ListReader reader = ReaderOver(bytes, 4096, &pos);
  EXPECT_EQ(reader.ReadLine().str(), "Ann");
  EXPECT_TRUE(reader.DataEnded());
  // Reading on at the Ctrl-Z gives empty lines again and again, and never reaches "Bob".
  EXPECT_EQ(reader.ReadLine().str(), "");
  EXPECT_EQ(reader.ReadLine().str(), "");
  EXPECT_TRUE(reader.DataEnded());
}

TEST(ListReaderTest, LinesSpanningManyFillsStayWhole) {
  // Lines straddling the reader's own buffer boundaries.
  std::string bytes;
  std::vector<std::string> lines;
  for (int i = 0; i < 2000; ++i) {
    // Lengths run from 1 to 254, so no line is cut, and the letter changes from line to line, so
    // joined or swapped lines show.
    std::string line(static_cast<size_t>(1 + (i * 37) % 254), static_cast<char>('A' + i % 26));
    lines.push_back(line);
    bytes += line + (i % 3 == 0 ? "\r" : "\r\n");
  }
  EXPECT_EQ(Lines(bytes, 4096), lines);
  // Each fill size puts the breaks at other places in the lines and their ends.
  EXPECT_EQ(Lines(bytes, 4095), lines);
  EXPECT_EQ(Lines(bytes, 1000), lines);
}

}  // namespace
}  // namespace twitswat
