#include <gtest/gtest.h>

#include "testing/board.h"
#include "testing/process.h"

namespace twitswat {
namespace {

// The built program, run the way an operator runs it, stops with status 0
// and prints nothing on standard output when no board is named.
TEST(ProcessTest, ProgramWithoutBoardVariableStopsQuietly) {
  ProcessResult r = RunProgram(TWITSWAT_BIN, ProcessOptions{});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
}

}  // namespace
}  // namespace twitswat
