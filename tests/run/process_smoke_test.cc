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
// one line in plain words on standard error, so the job's mail or journal
// says why nothing was done; the status stays 0 and standard output stays
// empty.
TEST(ProcessTest, UnattendedStopsSayWhyOnStandardError) {
  struct Case {
    const char* what;
    bool board_named;
    const char* list;   // nullptr: no list file
    const char* words;  // BOARD and CWD stand for the paths
  };
  const Case cases[] = {
      {"no board variable", false, nullptr, "neither RA nor QBBS is set"},
      {"no list file", true, nullptr, "no TWITSWAT.LST in the working directory (CWD) or in BOARD"},
      {"a duplicate name", true, "Joe Troll\r\nJoe Troll\r\n",
       "the list BOARD/TWITSWAT.LST holds \"Joe Troll\" twice; remove one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBoard t;
    std::string words = c.words;
    for (auto [key, value] :
         {std::pair<std::string, std::string>{"BOARD", t.board}, {"CWD", t.cwd}})
      if (size_t at = words.find(key); at != std::string::npos)
        words.replace(at, key.size(), value);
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
    EXPECT_EQ(r.output, "twitswat: " + words + "\n");
  }
}

}  // namespace
}  // namespace twitswat
