// The console's screen model: what every write does to the cells and the
// cursor, the window rules, and when a user break is taken.
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/renderer.h"
#include "platform/values/stop.h"
#include "testing/stop.h"
#include "testing/test_host.h"

namespace twitswat {
namespace {

// The top-left `cols` x `rows` corner of the screen, one string per row.
std::vector<std::string> Picture(const Console& console, int cols, int rows) {
  // Rows and columns count from 1 on the screen but from 0 in a string, so column 1 is offset 0 of
  // Row(row).
  std::vector<std::string> picture;
  for (int row = 1; row <= rows; ++row)
    picture.push_back(console.screen().Row(row).substr(0, cols));
  return picture;
}

// Dots over the top six rows, then a 6 x 3 window at columns 3 to 8, rows 2
// to 4, cleared:
//   ..........
//   ..      ..
//   ..      ..
//   ..      ..
//   ..........
void SmallWindow(Console& console) {
  // The whole screen must be the window first, because ClrScr blanks the current window only.
  // Tests call this again on a console whose window is already small.
  console.Window(1, 1, 80, 25);
  console.ClrScr();
  // 6 rows of 80 are 480 dots, which fill rows 1 to 6 exactly and leave row 7 blank.
  console.Write(std::string(6 * ScreenModel::kCols, '.'));
  // A valid Window call also puts the cursor at its top-left corner, so a test's first character
  // lands on screen column 3, row 2.
  console.Window(3, 2, 8, 4);
  console.ClrScr();
}

// Every test starts from a console that is set up but still has a blank model. The dotted picture
// is there only after a call to SmallWindow.
struct ConsoleTest : ::testing::Test {
  ConsoleTest() { console.SetUp(); }
  // The member hides the free function of the same name, so the call has to be qualified.
  void SmallWindow() { twitswat::SmallWindow(console); }

  // Members are built in the order they are declared, so the clock and the break must stay above
  // the console that is constructed from them.
  FixedClock clock;
  ManualBreak brk;
  // Without a renderer nothing is drawn, and the tests look at the model alone.
  Console console{clock, brk, nullptr};
};

// One operation run on a console that SmallWindow has just prepared, and the state it must leave.
// Window column c is screen column c + 2 and window row r is screen row r + 1, so an untouched
// cursor is expected at 3, 2.
struct WriteCase {
  const char* name;
  std::function<void(Console&)> op;
  std::vector<std::string> picture;  // columns 1-10, rows 1-5
  int cursor_col, cursor_row;        // screen coordinates
};

// The window is 6 cells wide and 3 high, and the texts are sized around that: 6 characters fill a
// row, and 18 fill the window and scroll it.
TEST_F(ConsoleTest, WritesInsideTheWindow) {
  const WriteCase cases[] = {
      {"nothing written",
       [](Console&) {},
       {"..........", "..      ..", "..      ..", "..      ..", ".........."},
       3,
       2},
      {"text wraps at the window's right edge",
       [](Console& c) { c.Write("abcdefgh"); },
       {"..........", "..abcdef..", "..gh    ..", "..      ..", ".........."},
       5,
       3},
      {"a full row leaves the cursor on the next row",
       [](Console& c) { c.Write("abcdef"); },
       {"..........", "..abcdef..", "..      ..", "..      ..", ".........."},
       3,
       3},
      {"a line end after a full row skips a row",
       [](Console& c) {
         // "kept" goes into the second row first, to show that the skipped row is passed over and
         // not blanked. "ABCDEF" wraps to row 2, its line end moves on to row 3, and "x" lands
         // there, on screen row 4.
         c.GotoXY(1, 2);
         c.Write("kept");
         c.GotoXY(1, 1);
         c.WriteLn("ABCDEF");
         c.Write("x");
       },
       {"..........", "..ABCDEF..", "..kept  ..", "..x     ..", ".........."},
       4,
       4},
      {"line ends past the bottom row scroll the window only",
       [](Console& c) {
         // Two line ends reach the bottom row and the third scrolls: "1" leaves the window, "2"
         // and "3" move up, and "4" is written on the blanked bottom row.
         c.WriteLn("1");
         c.WriteLn("2");
         c.WriteLn("3");
         c.Write("4");
       },
       {"..........", "..2     ..", "..3     ..", "..4     ..", ".........."},
       4,
       4},
      {"text past the bottom-right corner scrolls and blanks the new row",
       [](Console& c) { c.Write("abcdefghijklmnopqr"); },
       {"..........", "..ghijkl..", "..mnopqr..", "..      ..", ".........."},
       3,
       4},
      {"a one-row window scrolls onto itself",
       [](Console& c) {
         // The sixth character fills the only row and the cursor moves on at once, which scrolls
         // "abcdef" away. "gh" then starts on the blank row and leaves the cursor at screen column
         // 3 + 2 = 5.
         c.Window(3, 3, 8, 3);
         c.Write("abcdefgh");
       },
       {"..........", "..      ..", "..gh    ..", "..      ..", ".........."},
       5,
       3},
      {"byte 7 sounds the bell and draws nothing",
       [](Console& c) { c.Write("a\ab"); },
       {"..........", "..ab    ..", "..      ..", "..      ..", ".........."},
       5,
       2},
      {"byte 8 moves left and stops at column 1",
       [](Console& c) { c.Write("ab\b\b\bc"); },
       {"..........", "..cb    ..", "..      ..", "..      ..", ".........."},
       4,
       2},
      {"byte 8 never goes back to the row above",
       [](Console& c) { c.Write("abcdefg\b\bX"); },
       {"..........", "..abcdef..", "..X     ..", "..      ..", ".........."},
       4,
       3},
      {"byte 13 goes to column 1 of the same row",
       [](Console& c) { c.Write("abc\rX"); },
       {"..........", "..Xbc   ..", "..      ..", "..      ..", ".........."},
       4,
       2},
      {"byte 10 goes down and keeps the column",
       [](Console& c) { c.Write("ab\ncd"); },
       {"..........", "..ab    ..", "..  cd  ..", "..      ..", ".........."},
       7,
       3},
      {"byte 9 and the other control bytes are drawn as glyphs",
       [](Console& c) { c.Write(std::string("\t\x1b[2J\0\xFF\x7F", 8)); },
       {"..........", std::string("..\t\x1b[2J\0", 8) + "..", "..\xFF\x7F    ..", "..      ..",
        ".........."},
       5,
       3},
      {"go to is relative to the window",
       [](Console& c) {
         // Window position 5, 3 is screen column 7, row 4, and 2, 2 is screen column 4, row 3.
         // After "y" the cursor is one further right, at column 5.
         c.GotoXY(5, 3);
         c.Write("x");
         c.GotoXY(2, 2);
         c.Write("y");
       },
       {"..........", "..      ..", ".. y    ..", "..    x ..", ".........."},
       5,
       3},
      {"go to outside the window is ignored",
       [](Console& c) {
         // The start is away from the corner, so that an ignored call can be told from one that
         // sends the cursor home.
         c.GotoXY(2, 2);
         // Column 7 and row 4 are the first ones past a 6 x 3 window. With 2147483647, the largest
         // 32-bit int, adding the window's offset before checking the range would overflow.
         for (auto [col, row] :
              {std::pair{0, 1}, {1, 0}, {7, 1}, {1, 4}, {-1, -1}, {2147483647, 1}, {1, 2147483647}})
           c.GotoXY(col, row);
         c.Write("y");
       },
       {"..........", "..      ..", ".. y    ..", "..      ..", ".........."},
       5,
       3},
      {"clearing blanks the window only",
       [](Console& c) {
         // Eight characters wrap, so there are two rows to blank and a cursor to bring home from
         // screen column 5, row 3.
         c.Write("abcdefgh");
         c.ClrScr();
       },
       {"..........", "..      ..", "..      ..", "..      ..", ".........."},
       3,
       2},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own clock, break and console, so no scroll, cursor position or bell
    // carries over from the case before.
    FixedClock fresh_clock;
    ManualBreak fresh_break;
    Console fresh(fresh_clock, fresh_break, nullptr);
    fresh.SetUp();
    twitswat::SmallWindow(fresh);
    c.op(fresh);
    EXPECT_EQ(Picture(fresh, 10, 5), c.picture);
    EXPECT_EQ(fresh.screen().cursor_col, c.cursor_col);
    EXPECT_EQ(fresh.screen().cursor_row, c.cursor_row);
    // Nothing outside the picture was touched either.
    EXPECT_EQ(fresh.screen().Row(1), std::string(80, '.'));
    // Offset 10 is column 11, the first one right of the picture, and 70 columns remain from
    // there.
    for (int row = 2; row <= 5; ++row)
      EXPECT_EQ(fresh.screen().Row(row).substr(10), std::string(70, '.')) << row;
    // If the whole screen scrolled instead of the window, the blanks of row 7 would move up into
    // this row.
    EXPECT_EQ(fresh.screen().Row(6), std::string(80, '.'));
    EXPECT_EQ(fresh.screen().Row(7), std::string(80, ' '));
  }
}

TEST_F(ConsoleTest, BellsAreCountedNotDrawn) {
  SmallWindow();
  console.Write("\a\a");
  console.WriteLn("\a");
  // Two bells come from Write and one from the text of WriteLn. No renderer has sounded them, so
  // all three are still pending below.
  EXPECT_EQ(console.bells(), 3);
  EXPECT_EQ(console.screen().pending_bells, 3);
  EXPECT_EQ(Picture(console, 10, 2), (std::vector<std::string>{"..........", "..      .."}));
}

// A caller's bytes are data: each control byte is a glyph in its cell; none
// moves the cursor, rings or scrolls. Only the line end is the program's.
TEST(ConsoleVerbatimTest, VerbatimTextShowsEveryByteAsItsGlyph) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"backspace", "Joe\b\bX"},     {"carriage return", "Joe\rX"},      {"line feed", "Joe\nX"},
      {"tab and bell", "J\to\a\aX"}, {"escape sequence", "\x1b[2J\x1b"},
  };
  for (const Case& c : cases) {
    FixedClock clock;
    ManualBreak brk;
    Console fresh(clock, brk, nullptr);
    fresh.SetUp();
    // The window is 76 columns wide and two rows high: each text fits twice on the first row, and
    // the second row is there for the line end.
    fresh.Window(3, 2, 78, 3);
    fresh.WriteVerbatim(c.bytes);
    EXPECT_EQ(fresh.screen().Row(2).substr(2, c.bytes.size()), c.bytes) << c.what;
    // One column per byte: "Joe\b\bX" has 6 bytes and ends at column 9. Had the two backspaces
    // been obeyed, the cursor would be at column 5.
    EXPECT_EQ(fresh.screen().cursor_col, 3 + static_cast<int>(c.bytes.size())) << c.what;
    EXPECT_EQ(fresh.screen().cursor_row, 2) << c.what;
    EXPECT_EQ(fresh.bells(), 0) << c.what;
    // This second copy follows the first on the same row, so only the line end can bring the
    // cursor to column 3 of row 3.
    fresh.WriteLnVerbatim(c.bytes);
    EXPECT_EQ(fresh.screen().cursor_col, 3) << c.what << ": the program's line end";
    EXPECT_EQ(fresh.screen().cursor_row, 3) << c.what;
    EXPECT_EQ(fresh.bells(), 0) << c.what;
  }
}

TEST_F(ConsoleTest, WindowTakesOnlyValidBounds) {
  struct Bounds {
    int left, top, right, bottom;
  };
  // The first four each pass one screen edge by one, the next two have their edges swapped by one,
  // and the rest lie outside the screen or use negative numbers.
  const Bounds invalid[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
                            {6, 1, 5, 25},  {1, 10, 80, 9}, {81, 1, 81, 1}, {1, 26, 1, 26},
                            {-5, -5, 3, 3}, {1, 1, -1, -1}};
  for (const Bounds& b : invalid) {
    SCOPED_TRACE(::testing::Message()
                 << b.left << "," << b.top << "," << b.right << "," << b.bottom);
    SmallWindow();
    // Neither the corner nor where SmallWindow leaves the cursor, so a refused call that still
    // moved the cursor would show, and an accepted one has to move it.
    console.GotoXY(2, 3);
    console.Window(b.left, b.top, b.right, b.bottom);
    EXPECT_EQ(console.window().left, 3);
    EXPECT_EQ(console.window().top, 2);
    EXPECT_EQ(console.window().right, 8);
    EXPECT_EQ(console.window().bottom, 4);
    EXPECT_EQ(console.WhereX(), 2);
    EXPECT_EQ(console.WhereY(), 3);
  }
  // Left may equal right and top may equal bottom: a window of one cell, one column or one screen
  // corner is accepted.
  const Bounds valid[] = {
      {1, 1, 80, 25}, {1, 1, 1, 1}, {80, 25, 80, 25}, {5, 9, 70, 15}, {7, 3, 7, 20}};
  for (const Bounds& b : valid) {
    SCOPED_TRACE(::testing::Message()
                 << b.left << "," << b.top << "," << b.right << "," << b.bottom);
    SmallWindow();
    console.GotoXY(2, 3);
    console.Window(b.left, b.top, b.right, b.bottom);
    EXPECT_EQ(console.window().left, b.left);
    EXPECT_EQ(console.window().top, b.top);
    EXPECT_EQ(console.window().right, b.right);
    EXPECT_EQ(console.window().bottom, b.bottom);
    EXPECT_EQ(console.screen().cursor_col, b.left);
    EXPECT_EQ(console.screen().cursor_row, b.top);
    EXPECT_EQ(console.WhereX(), 1);
    EXPECT_EQ(console.WhereY(), 1);
  }
}

TEST_F(ConsoleTest, SetUpTakesTheWholeScreenAndLowersTheBreak) {
  SmallWindow();
  brk.Raise();
  console.SetUp();
  EXPECT_TRUE(brk.installed);
  EXPECT_FALSE(brk.raised);
  EXPECT_EQ(console.window().left, 1);
  EXPECT_EQ(console.window().top, 1);
  EXPECT_EQ(console.window().right, 80);
  EXPECT_EQ(console.window().bottom, 25);
  // The screen is not cleared until asked.
  EXPECT_EQ(console.screen().Row(1), std::string(80, '.'));
}

TEST_F(ConsoleTest, BreakWaitsForTheNextWrite) {
  SmallWindow();
  console.Write("ab");
  brk.Raise();
  // Nothing but a write looks at the break.
  console.GotoXY(1, 2);
  // The bounds are the same as before, but the call is valid and so sends the cursor home. That is
  // why "cd" later overwrites "ab".
  console.Window(3, 2, 8, 4);
  console.Delay(5);
  console.Flush();
  EXPECT_TRUE(brk.raised);
  EXPECT_EQ(Picture(console, 10, 3),
            (std::vector<std::string>{"..........", "..ab    ..", "..      .."}));

  const std::optional<Stop> stop = StopOf([&] { console.Write("cd"); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->status, 255);
  EXPECT_FALSE(stop->failure_report);
  // Taking the break lowers it, so one break stops the program once.
  EXPECT_FALSE(brk.raised);
  // The write's own text first, then the echo and a line end.
  EXPECT_EQ(Picture(console, 10, 5),
            (std::vector<std::string>{"..........", "..cd^C  ..", "..      ..", "..      ..",
                                      ".........."}));
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 2);
}

TEST_F(ConsoleTest, BreakIsCheckedOnceAfterEachWrite) {
  // A break raised at poll n is taken by the nth write, after its text and any line end. In the
  // third case the cursor is already on the bottom row, so the line end after the echo scrolls
  // "abcd" out and moves "^C" up to the middle row. The fifth case has only four writes, so its
  // break is never raised.
  struct Case {
    long raise_at_poll;
    int writes_done;  // writes that returned before the stop
    std::vector<std::string> picture;
  };
  // Each step is one write: Write("ab"), WriteLn("cd"), WriteLn(), Write("e").
  const Case cases[] = {
      {1, 0, {"..ab^C  ..", "..      ..", "..      .."}},
      {2, 1, {"..abcd  ..", "..^C    ..", "..      .."}},
      {3, 2, {"..      ..", "..^C    ..", "..      .."}},
      {4, 3, {"..      ..", "..e^C   ..", "..      .."}},
      {5, 4, {"..abcd  ..", "..      ..", "..e     .."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raise_at_poll);
    SmallWindow();
    // SmallWindow writes too, so the count starts again only after it. Poll 1 is then the one of
    // Write("ab").
    brk.polls = 0;
    brk.raise_at_poll = c.raise_at_poll;
    int writes_done = 0;
    // The counter is captured by reference, so it keeps its value when a stop ends the lambda
    // early.
    const std::optional<Stop> stop = StopOf([&] {
      console.Write("ab");
      ++writes_done;
      console.WriteLn("cd");
      ++writes_done;
      console.WriteLn();
      ++writes_done;
      console.Write("e");
      ++writes_done;
    });
    EXPECT_EQ(writes_done, c.writes_done);
    EXPECT_EQ(stop.has_value(), c.writes_done < 4);
    if (stop) {
      EXPECT_EQ(stop->status, 255);
      EXPECT_FALSE(stop->failure_report);
    }
    std::vector<std::string> window = Picture(console, 10, 4);
    // Screen row 1 lies above the window and is dropped, which leaves the window's three rows to
    // compare.
    window.erase(window.begin());
    EXPECT_EQ(window, c.picture);
  }
}

TEST_F(ConsoleTest, FinalBreakCheckEchoesAPendingBreakWithoutStopping) {
  SmallWindow();
  console.Write("ab");
  // With no break pending the check answers false and draws nothing.
  EXPECT_FALSE(console.FinalBreakCheck());
  EXPECT_EQ(Picture(console, 10, 2), (std::vector<std::string>{"..........", "..ab    .."}));

  brk.Raise();
  EXPECT_TRUE(console.FinalBreakCheck());
  EXPECT_FALSE(brk.raised);
  EXPECT_EQ(Picture(console, 10, 3),
            (std::vector<std::string>{"..........", "..ab^C  ..", "..      .."}));
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 2);
  // The first check used up the break, so a second one finds none and adds no second echo.
  EXPECT_FALSE(console.FinalBreakCheck());
}

TEST(ConsoleBreakTest, BreakDiscardsTypedKeysAndTheEchoReachesTheTerminal) {
  FixedClock clock;
  ManualBreak brk;
  MemoryTerminal terminal;
  Renderer renderer(terminal);
  // This console has a renderer, so the test can see both the discarded input and the bytes sent.
  Console console(clock, brk, &renderer);
  console.SetUp();
  console.ClrScr();
  brk.Raise();
  const std::optional<Stop> stop = StopOf([&] { console.Write("Msg: 1"); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->status, 255);
  EXPECT_FALSE(stop->failure_report);
  EXPECT_EQ(terminal.discards, 1);
  // The clock stands still, so pacing may hold the frame back. Release draws what is left before
  // the terminal is looked at.
  console.Release();
  // The text arrives in one piece although the space after the colon is an unchanged cell: sending
  // it again takes 1 byte, and jumping over it would take 6.
  EXPECT_NE(terminal.sent.find("Msg: 1^C"), std::string::npos);
  EXPECT_EQ(console.screen().Row(1).substr(0, 9), "Msg: 1^C ");
}

TEST_F(ConsoleTest, DelayShowsTheScreenThenWaits) {
  // On a terminal: the screen first, then the wait. (Without one nothing
  // waits: RendererTest's ConsoleDelayTest.)
  MemoryTerminal terminal;
  Renderer renderer(terminal);
  Console drawn(clock, brk, &renderer);
  drawn.SetUp();
  drawn.Write("abc");
  // Taken after the write, so that anything sent before the delay does not count.
  const size_t sent = terminal.sent.size();
  drawn.Delay(40);
  EXPECT_GT(terminal.sent.size(), sent) << "the screen is shown before the wait";
  drawn.Delay(0);
  // A delay of 0 still reaches the clock, as a sleep of 0.
  EXPECT_EQ(clock.sleeps, (std::vector<int>{40, 0}));
  EXPECT_EQ(clock.now_ms, 40);
  drawn.Release();
}

}  // namespace
}  // namespace twitswat
