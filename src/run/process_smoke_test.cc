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

// Without a terminal (cron, a systemd timer) the program's own stops leave
// their lines on standard error, as UTF-8, so the job's mail or journal says
// why nothing was done; the status stays 0 and standard output stays empty.
TEST(ProcessTest, UnattendedStopsSayWhyOnStandardError) {
  const std::string kSquare = "\xE2\x96\xA0";  // the 0xFE block in UTF-8
  struct Case {
    const char* what;
    bool board_named;
    const char* list;  // nullptr: no list file
    std::string lines;
  };
  const Case cases[] = {
      {"no board variable", false, nullptr,
       kSquare + " PANIC! I can't locate either RA or QBBS variable in the DOS Environment!\n" +
           kSquare + " Aborting!\n"},
      {"no list file", true, nullptr,
       kSquare + " Oi! I can't find the TWITSWAT.LST file!\n" + kSquare + " Aborting!\n"},
      {"a duplicate name", true, "Joe Troll\r\nJoe Troll\r\n",
       " " + kSquare + " Panic! Duplicate 'Twit' in TWITSWAT.LST\n " + kSquare +
           " Please Remove Joe Troll!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBoard t;
    if (c.list != nullptr) t.WriteBoard("TWITSWAT.LST", c.list);
    ProcessOptions options;
    options.cwd = t.cwd;
    if (c.board_named) options.env = {"RA=" + t.board};
    // Standard output gets nothing on a stop: what comes is standard error.
    ProcessResult quiet = RunProgram(TWITSWAT_BIN, options);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.output, "");
    options.error_to_output = true;
    ProcessResult r = RunProgram(TWITSWAT_BIN, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, c.lines);
  }
}

}  // namespace
}  // namespace twitswat
