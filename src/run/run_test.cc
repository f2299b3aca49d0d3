/*
 * Runs the program in process with an empty environment and checks the status, screen and files
 * its early stop leaves.
 */
#include "run/run.h"

#include <gtest/gtest.h>

#include "run/test_board.h"

namespace twitswat {
namespace {

TEST(RunTest, NoBoardVariableStopsWithItsMessage) {
  TestBoard t;
  t.host->environment.entries.clear();
  RunResult r = t.Run();
  EXPECT_EQ(r.status, 0);
  // Title, wrapping 80-column subtitle and a blank line take rows 1 to 4.
  EXPECT_EQ(r.screen.Row(5).substr(0, 10), std::string(80, ' ').substr(0, 10));
  EXPECT_EQ(r.screen.Row(6).substr(0, 10), "\xFE PANIC! I");
  EXPECT_EQ(r.screen.Row(7).substr(0, 12), "\xFE Aborting! ");
  // The board directory is fetched before the log is opened.
  EXPECT_FALSE(t.ExistsBoard("TWITSWAT.LOG"));
}

}  // namespace
}  // namespace twitswat
