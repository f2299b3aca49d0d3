#include "screen/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/console.h"
#include "run/run.h"
#include "testing/board.h"
#include "testing/headers.h"
#include "testing/screen_pictures.h"
#include "testing/test_host.h"

namespace twitswat {
namespace {

using screen_fixture::Board;
using screen_fixture::ExpectScreen;
using screen_fixture::kBackground;
using screen_fixture::Over;
using screen_fixture::Picture;

// A clock that notes, at every delay, how many frames the terminal has been
// handed and how many bytes.
class FrameCountingClock : public FixedClock {
 public:
  // Keeps a reference, so the terminal must outlive the clock. In the test below the board that
  // owns the terminal is declared first and is therefore destroyed last.
  explicit FrameCountingClock(const MemoryTerminal& terminal) : terminal_(terminal) {}
  // Takes both readings before handing the delay on, so an entry describes what the terminal had
  // received when the pause began, not after it. The two vectors grow together: entry i of each
  // belongs to the same delay.
  int SleepMs(int milliseconds) override {
    frames.push_back(terminal_.writes);
    sent.push_back(terminal_.sent.size());
    // The base class still handles the delay itself. The tests read the lengths back from its
    // sleeps, so leaving out this call would lose them.
    return FixedClock::SleepMs(milliseconds);
  }
  // Running totals since the terminal was created, not counts per delay; the difference between
  // neighbouring entries is what one pass sent.
  std::vector<int> frames;
  // Also running totals, usable directly as offsets into the terminal's sent bytes: the bytes
  // between delay i and delay i + 1 start at sent[i] and end just before sent[i + 1].
  std::vector<size_t> sent;

 private:
  // A reference and not a copy, because the readings have to follow the terminal as the run writes
  // to it.
  const MemoryTerminal& terminal_;
};

// The opening animates: ten passes, each after a delay of 1 ms, and before
// each delay the terminal is sent a frame, which holds the two lines the
// pass before it drew.
TEST(FrameTest, BackgroundSendsAFrameBeforeEachOneMillisecondDelay) {
  TestBoard t;
  const Board board = screen_fixture::NormalBoard();
  t.WriteBoard("TWITSWAT.LST", board.list);
  t.WriteBoard("MSGHDR.BBS", board.headers);
  // Made after the board, whose terminal it watches, and before the run, so that the very first
  // delay is counted too.
  FrameCountingClock clock(t.host->terminal);
  t.host->host().clock = &clock;
  // An assertion that stops the test, since after a failed run the readings below would say
  // nothing about the animation.
  ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);

  // Parentheses make this ten elements of value 1; braces would make the two elements 10 and 1.
  // The check fixes the number of delays as well as their length, and stops the test on a
  // mismatch, because the indexes 0 to 9 used below need ten readings.
  ASSERT_EQ(clock.sleeps, std::vector<int>(10, 1));
  ASSERT_GE(clock.frames[0], 1);  // the title lines, before the first pass
  std::string line;
  // The glyph takes three bytes in UTF-8, so the finished line is 80 columns wide but 240 bytes
  // long.
  for (int i = 0; i < 80; ++i) line += "\u2500";  // ─
  // Starts at 1 because each slice needs the reading before it. The nine rounds check the frames
  // of passes 0 to 8. What the tenth pass drew is sent after the last delay, where no later
  // reading closes the slice; its lines, on rows 3 and 24, appear in the pictures further down.
  for (size_t pass = 1; pass < 10; ++pass) {
    SCOPED_TRACE("delay before pass " + std::to_string(pass));
    // At least one write must fall between two delays. Without this, lines held back and sent
    // together later would show up only as a missing string.
    EXPECT_GT(clock.frames[pass], clock.frames[pass - 1]);
    // Just the bytes sent since the previous delay, so a line found here cannot come from an
    // earlier pass.
    const std::string frame =
        t.host->terminal.sent.substr(clock.sent[pass - 1], clock.sent[pass] - clock.sent[pass - 1]);
    const int index = static_cast<int>(pass) - 1;  // the pass the frame shows
    // The upper line climbs one row per pass. With pass 1 the index is 0 and the row 12; with pass
    // 9 the index is 8 and the row 4. The sequence is the ANSI cursor move, row then column, both
    // counted from 1. The 80 glyphs must follow it directly, so a colour change or another move
    // between them would fail the search.
    EXPECT_NE(frame.find("\x1b[" + std::to_string(12 - index) + ";1H" + line), std::string::npos);
    // The lower line mirrors it downwards, from row 15 at index 0 to row 23 at index 8, so the two
    // lines move apart from the middle of the screen.
    EXPECT_NE(frame.find("\x1b[" + std::to_string(15 + index) + ";1H" + line), std::string::npos);
  }
}

// Without a terminal nobody sees the animation: its passes are drawn into
// the screen all the same, with no pause between them.
TEST(FrameTest, WithoutATerminalTheBackgroundDrawsWithNoPause) {
  TestBoard t;
  // Chosen before the files are written and the clock is set, so that both are set up on the board
  // as the run will find it.
  t.Reset(/*with_terminal=*/false);
  const Board board = screen_fixture::NormalBoard();
  t.WriteBoard("TWITSWAT.LST", board.list);
  t.WriteBoard("MSGHDR.BBS", board.headers);
  FixedClock clock;
  t.host->host().clock = &clock;
  ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
  // Empty means that no delay was asked for at all; a delay of 0 ms would be noted as an entry and
  // fail here.
  EXPECT_TRUE(clock.sleeps.empty());
}

// The hits' lines go through the pacing like every other write: with the
// clock standing still through the scan, nothing makes a frame due, so a
// file whose eight hits lie one in each of its eight blocks of 1,024
// headers hands the terminal no more frames than one whose hits all lie in
// its first block; the per-block checks of the file draw no frame of their
// own. Both end with the same screen, every hit's line on it.
TEST(FrameTest, HitsInEveryBlockGetNoFramesOfTheirOwn) {
  struct Seen {
    int frames = 0;
    ScreenModel screen;
  };
  const auto run = [](bool spread) {
    TestBoard t;
    std::string headers;
    int hit = 0;
    for (int i = 0; i < 8 * 1024; ++i) {
      const bool twit = spread ? i % 1024 == 700 : i < 8;
      headers += msgbase_fixture::Header(static_cast<int16_t>(twit ? ++hit : 5000),
                                         twit ? "Twit" : "Good Caller", "All");
    }
    t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
    t.WriteBoard("MSGHDR.BBS", headers);
    const RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(hit, 8);
    return Seen{t.host->terminal.writes, r.screen};
  };
  const Seen clumped = run(false), spread = run(true);
  EXPECT_EQ(spread.frames, clumped.frames);
  for (int row = 1; row <= ScreenModel::kRows; ++row)
    EXPECT_EQ(spread.screen.Row(row), clumped.screen.Row(row)) << "row " << row;
  bool shown = false;
  for (int row = 1; row <= ScreenModel::kRows; ++row)
    shown =
        shown || spread.screen.Row(row).find(" Msg: 8 From: Twit --> All.") != std::string::npos;
  EXPECT_TRUE(shown);
}

// Whole runs, in process, and the screen each leaves behind.
struct PictureCase {
  // Also ends the test's name, so it must be unique in the table and hold only letters, digits and
  // underscores, as GoogleTest requires.
  const char* name;
  Board board;
  size_t stray_bytes;  // after the last whole header
  int status;
  // Positions on the whole screen, counted from 1, and not relative to the window: the cut-short
  // scan ends at column 1, row 16, which is outside its window of columns 5 to 70 and rows 9 to
  // 15.
  int cursor_col, cursor_row;
  // Edges counted from 1 and inclusive: 5, 9, 70, 15 is 66 columns by 7 rows, and 1, 1, 80, 25 is
  // the full screen.
  int window_left, window_top, window_right, window_bottom;
  // Twenty-five rows of 80 glyphs, top to bottom. The inside of the box runs from column 5 to 74
  // but the window ends at 70, so the last four columns before the right border stay blank even
  // where a line wraps.
  Picture picture;
};

// Has no state of its own; it ties the table's row type to the parameterised test.
class FramePictureTest : public testing::TestWithParam<PictureCase> {};

TEST_P(FramePictureTest, ScreenAfterTheRun) {
  const PictureCase& c = GetParam();
  TestBoard t;
  t.WriteBoard("TWITSWAT.LST", c.board.list);
  // With stray_bytes at 0 the added string is empty and the file ends on a whole header. Otherwise
  // the extra bytes leave a partial header at the end, which the scan reaches only after the whole
  // ones, so their hits are already on the screen.
  t.WriteBoard("MSGHDR.BBS", c.board.headers + std::string(c.stray_bytes, 'z'));
  const RunResult r = RunTwitswat(t.host->host());
  // These checks do not stop the test, so a wrong status or cursor is reported together with the
  // picture, which often explains it.
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.screen.cursor_col, c.cursor_col);
  EXPECT_EQ(r.screen.cursor_row, c.cursor_row);
  EXPECT_EQ(r.window_left, c.window_left);
  EXPECT_EQ(r.window_top, c.window_top);
  EXPECT_EQ(r.window_right, c.window_right);
  EXPECT_EQ(r.window_bottom, c.window_bottom);
  ExpectScreen(r.screen, c.picture);
}

const PictureCase kPictureCases[] = {
    // Eleven lines in a seven-row window: the summary has scrolled the list
    // and scan lines out; the full screen is the window again, the cursor
    // at column 1, row 25.
    {"NormalRun", screen_fixture::NormalBoard(), 0, 0, 1, 25, 1, 1, 80, 25,
     Over(kBackground,
          {
              {9,
               "▒▒▒│ Msg: 3 From: Twit Two --> Sysop.                                     │░▒▒▒▒"},
              {11,
               "▒▒▒│ ■ Total of 2 Message(s) deleted.                                     │░▒▒▒▒"},
              {13,
               "▒▒▒│ ■ Thank You for using this program!                                  │░▒▒▒▒"},
              {14,
               "▒▒▒│ ■ Published by Brambleworthy Software · 07-Jan-91                    │░▒▒▒▒"},
          })},
    // A sender that would back over itself to show another name, an
    // addressee with a line end, a tab, a bell and a screen-clearing
    // sequence: every byte of the names is a glyph on the one line, and
    // nothing rang.
    {"HostileNamesAreShownNotObeyed", screen_fixture::HostileNamesBoard(), 0, 0, 1, 25, 1, 1, 80,
     25,
     Over(kBackground,
          {
              {9,
               "▒▒▒│ Msg: 2 From: Joe Troll◘◘◘◘◘◘◘◘◘Nice Lady --> Sys♪◙op○•←[2J.          │░▒▒▒▒"},
              {11,
               "▒▒▒│ ■ Total of 1 Message(s) deleted.                                     │░▒▒▒▒"},
              {13,
               "▒▒▒│ ■ Thank You for using this program!                                  │░▒▒▒▒"},
              {14,
               "▒▒▒│ ■ Published by Brambleworthy Software · 07-Jan-91                    │░▒▒▒▒"},
          })},
    // Nine message lines of 88 characters: each continues on a second row,
    // and after dozens of scrolls only the tail of the last one is left
    // above the summary; the box and the background are as they were.
    {"HitsScrollTheWindow", screen_fixture::LongHitsBoard(), 0, 0, 1, 25, 1, 1, 80, 25,
     Over(kBackground,
          {
              {9,
               "▒▒▒│s of the Echo Council.                                                │░▒▒▒▒"},
              {11,
               "▒▒▒│ ■ Total of 9 Message(s) deleted.                                     │░▒▒▒▒"},
              {13,
               "▒▒▒│ ■ Thank You for using this program!                                  │░▒▒▒▒"},
              {14,
               "▒▒▒│ ■ Published by Brambleworthy Software · 07-Jan-91                    │░▒▒▒▒"},
          })},
    // The same hits, the scan cut short by an incomplete last header: the
    // window shows the last three hits, each wrapped at column 70, and the
    // failure report where the cursor was, the cursor after it.
    {"ScanCutShortShowsTheWrappedHits", screen_fixture::LongHitsBoard(), 100, 100, 1, 16, 5, 9, 70,
     15,
     Over(kBackground,
          {
              {9,
               "▒▒▒│ Msg: 207 From: Bartholomew Quigglesworth-Fairbanks --> All Member    │░▒▒▒▒"},
              {10,
               "▒▒▒│s of the Echo Council.                                                │░▒▒▒▒"},
              {11,
               "▒▒▒│ Msg: 208 From: Hieronymus Anastasius Throckmorton --> All Members    │░▒▒▒▒"},
              {12,
               "▒▒▒│ of the Echo Council.                                                 │░▒▒▒▒"},
              {13,
               "▒▒▒│ Msg: 209 From: Bartholomew Quigglesworth-Fairbanks --> All Member    │░▒▒▒▒"},
              {14,
               "▒▒▒│s of the Echo Council.                                                │░▒▒▒▒"},
              {15,
               "▒▒▒│Runtime error 100 at 0004:0003.                                       │░▒▒▒▒"},
          })},
    // A name listed twice: the box stays, the window stays set, the cursor
    // below the message block.
    {"DuplicateStop", screen_fixture::DuplicateBoard(), 0, 0, 5, 13, 5, 9, 70, 15,
     Over(kBackground,
          {
              {9,
               "▒▒▒│ ■ Reading the TWITSWAT.LST control file.                             │░▒▒▒▒"},
              {10,
               "▒▒▒│ ■ Panic! Duplicate 'Twit' in TWITSWAT.LST                            │░▒▒▒▒"},
              {11,
               "▒▒▒│ ■ Please Remove Twit Two!                                            │░▒▒▒▒"},
          })},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PictureCase. Without it a failure would print the raw bytes of the row instead of its name.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
// Replaces the default numeric suffix, giving names such as
// Frame/FramePictureTest.ScreenAfterTheRun/NormalRun, which stay the same when rows are added or
// reordered.
std::string CaseName(const testing::TestParamInfo<PictureCase>& c) { return c.param.name; }
// Makes one test from each row of the table, so a new case needs only a new row; without this line
// the parameterised test would have no cases to run.
INSTANTIATE_TEST_SUITE_P(Frame, FramePictureTest, testing::ValuesIn(kPictureCases), CaseName);

}  // namespace
}  // namespace twitswat
