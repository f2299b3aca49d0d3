#include "screen/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/console.h"
#include "testing/screen_pictures.h"
#include "testing/test_host.h"

namespace twitswat {
namespace {

using screen_fixture::Board;
using screen_fixture::ExpectScreen;
using screen_fixture::kBackground;
using screen_fixture::Over;
using screen_fixture::Picture;

// The frame painted over a screen whose every cell is taken: rows 1, 2 and
// 25 keep what they showed, column 80 beside the box keeps the background,
// the last run of the background ends on row 24 without scrolling, and the
// window is the box's inside.
TEST(FrameTest, PaintsOverTheScreenAndLeavesTheTitleRowsAndTheLastRow) {
  FixedClock clock;
  ManualBreak break_signal;
  Console console(clock, break_signal, nullptr);
  console.SetUp();
  for (int row = 1; row <= 24; ++row) {
    console.GotoXY(1, row);
    console.Write(std::string(80, static_cast<char>('a' + (row - 1) % 26)));
  }
  console.GotoXY(1, 25);
  console.Write(std::string(79, '='));  // a full last row would scroll the screen

  DRAW_BACKGROUND(console);
  EXPECT_EQ(console.screen().cursor_col, 1);
  EXPECT_EQ(console.screen().cursor_row, 25);
  DRAW_BOX(console);
  EXPECT_EQ(console.screen().cursor_col, 1);
  EXPECT_EQ(console.screen().cursor_row, 18);
  OPEN_WINDOW(console);
  EXPECT_EQ(console.window().left, 5);
  EXPECT_EQ(console.window().top, 9);
  EXPECT_EQ(console.window().right, 70);
  EXPECT_EQ(console.window().bottom, 15);
  EXPECT_EQ(console.screen().cursor_col, 5);
  EXPECT_EQ(console.screen().cursor_row, 9);

  ExpectScreen(
      console.screen(),
      Over(kBackground,
           {
               {1,
                "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
               {2,
                "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
               {25,
                "=============================================================================== "},
           }));
}

}  // namespace
}  // namespace twitswat
