// The line in plain words that every stop and failure leaves on standard
// error, in process: one table of causes, each run headless, on a
// terminal while standard error goes elsewhere, and on a terminal that is
// standard error too (where the screen says it and no line comes). Each
// run leaves the header file as it was.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/values/stop.h"
#include "run/run.h"
#include "testing/board.h"
#include "testing/headers.h"
#include "testing/held_lock.h"

namespace twitswat {
namespace {

using Call = FaultyFileSystem::Call;
using log_fixture::Headers;
using msgbase_fixture::Header;

// Two headers, neither from the listed "Twit".
const std::string kUnlisted = Header(1, "Good Caller", "Twit") + Header(2, "Other", "All");

struct Case {
  const char* what;
  // Sets the board up; `hold` keeps another run's lock for the run.
  std::function<void(TestBoard& t, int* hold)> prepare;
  int status;
  // The line after "twitswat: ", with BOARD, CWD and ROOT for the paths.
  std::string words;
};

std::string Expand(std::string text, const TestBoard& t) {
  const std::string root = t.board.substr(0, t.board.rfind('/'));
  for (auto [key, value] :
       {std::pair<std::string, std::string>{"BOARD", t.board}, {"CWD", t.cwd}, {"ROOT", root}}) {
    for (size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  }
  return text;
}

TEST(PlainWordsTest, EveryStopAndFailureSaysWhatWasDoneWhereAndWhy) {
  const Case cases[] = {
      {"no board variable", [](TestBoard& t, int*) { t.host->environment.entries.clear(); }, 0,
       "neither RA nor QBBS is set"},
      {"no list anywhere",
       [](TestBoard& t, int*) { std::filesystem::remove(t.board + "/TWITSWAT.LST"); }, 0,
       "no TWITSWAT.LST in the working directory (CWD) or in BOARD"},
      {"no list in a list of boards",
       [](TestBoard& t, int*) {
         std::filesystem::remove(t.board + "/TWITSWAT.LST");
         t.host->environment.entries = {"RA=" + t.board + ";C:\\other\\"};
       },
       0, "no TWITSWAT.LST in the working directory (CWD) or in BOARD or /other"},
      {"a board path holding control bytes, shown escaped",
       [](TestBoard& t, int*) {
         std::filesystem::remove(t.board + "/TWITSWAT.LST");
         t.host->environment.entries = {"RA=" + t.board + "/\x1B[2J\xC2\x9B"};
       },
       0, "no TWITSWAT.LST in the working directory (CWD) or in BOARD/\\x1B[2J\\xC2\\x9B"},
      {"a duplicate name",
       [](TestBoard& t, int*) { t.WriteBoard("TWITSWAT.LST", "Twit\r\nTwit\r\n"); }, 0,
       "the list BOARD/TWITSWAT.LST holds \"Twit\" twice; remove one"},
      {"the log held by another run",
       [](TestBoard& t, int* hold) {
         t.WriteBoard("TWITSWAT.LOG", "");
         *hold = HoldRunsLock(t.board + "/TWITSWAT.LOG");
         ASSERT_GE(*hold, 0);
       },
       5, "opening the log BOARD/TWITSWAT.LOG: held by another run"},
      {"the log not writable",
       [](TestBoard& t, int*) {
         t.WriteBoard("TWITSWAT.LOG", "");
         t.host->files.FailAt(Call::kOpen, 1, EACCES, "TWITSWAT.LOG");
       },
       5, "opening the log BOARD/TWITSWAT.LOG: Permission denied"},
      {"a missing header file",
       [](TestBoard& t, int*) { std::filesystem::remove(t.board + "/MSGHDR.BBS"); }, 2,
       "opening BOARD/MSGHDR.BBS: No such file or directory"},
      {"a missing board directory",
       [](TestBoard& t, int*) {
         t.Write(t.cwd + "/TWITSWAT.LST", "Twit\r\n");
         const std::string root = t.board.substr(0, t.board.rfind('/'));
         t.host->environment.entries = {"RA=C:" + root + "/gone"};
       },
       3, "creating the log ROOT/gone/TWITSWAT.LOG: no such directory ROOT/gone"},
      {"a last header cut short",
       [](TestBoard& t, int*) { t.WriteBoard("MSGHDR.BBS", kUnlisted + "tail"); }, 100,
       "reading BOARD/MSGHDR.BBS: ends inside a header (its size is not a whole number of "
       "187-byte headers)"},
      {"a read error",
       [](TestBoard& t, int*) { t.host->files.FailAt(Call::kRead, 1, EIO, "MSGHDR"); }, 162,
       "reading BOARD/MSGHDR.BBS: Input/output error"},
      {"a full disk at the log",
       [](TestBoard& t, int*) { t.host->files.FailAt(Call::kWrite, 1, ENOSPC, "TWITSWAT.LOG"); },
       101, "writing the log BOARD/TWITSWAT.LOG: No space left on device"},
      {"a break by SIGTERM",
       [](TestBoard& t, int*) {
         t.host->break_signal.signal = SIGTERM;
         t.host->break_signal.raise_at_poll = 3;
       },
       255, "interrupted by SIGTERM"},
  };
  for (const Case& c : cases) {
    for (int where : {0, 1, 2}) {  // headless; terminal, error elsewhere; terminal is error
      SCOPED_TRACE(std::string(c.what) + (where == 0   ? ", headless"
                                          : where == 1 ? ", error elsewhere"
                                                       : ", error on it"));
      TestBoard t;
      t.Reset(/*with_terminal=*/where != 0);
      t.host->terminal.standard_error_here = where == 2;
      t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
      t.WriteBoard("MSGHDR.BBS", kUnlisted);
      int hold = -1;
      c.prepare(t, &hold);
      const std::string before = t.ReadBoard("MSGHDR.BBS");
      const RunResult r = RunTwitswat(t.host->host());
      if (hold >= 0) ::close(hold);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(t.host->standard_error.text,
                where == 2 ? std::string() : "twitswat: " + Expand(c.words, t) + "\n");
      // No header is from a listed sender: whatever ends the run, no byte
      // of the header file changes.
      EXPECT_TRUE(t.ReadBoard("MSGHDR.BBS") == before);
    }
  }
}

// A normal end says nothing on standard error.
TEST(PlainWordsTest, ANormalEndSaysNothing) {
  TestBoard t;
  t.Reset(/*with_terminal=*/false);
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  t.WriteBoard("MSGHDR.BBS", Headers(1));
  EXPECT_EQ(RunTwitswat(t.host->host()).status, 0);
  EXPECT_EQ(t.host->standard_error.text, "");
}

// A stage's own stop (a base replaced under the run) gives its line through
// the services; the program's own stop of the log (a dangling link) gives
// its reason with the report.
TEST(PlainWordsTest, AStagesOwnReasonIsSaidWithTheUnitsPath) {
  TestBoard t;
  t.Reset(/*with_terminal=*/false);
  Console console(t.host->clock, t.host->break_signal, nullptr);
  Services services(t.host->host(), console);
  services.NotePath(FailureReport::Unit::kHeaders, "/srv/bbs/MSGHDR.BBS");
  services.PlainFailure(FailureReport::Unit::kHeaders, FailureReport::Op::kRead,
                        plain_reason::kReplaced);
  services.NotePath(FailureReport::Unit::kLog, "/srv/bbs/TWITSWAT.LOG");
  try {
    services.RunError(dos_error::kAccessDenied, FailureReport::Unit::kLog,
                      FailureReport::Op::kCreate, plain_reason::kLinkToMissingFile);
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.status, 5);
  }
  EXPECT_EQ(t.host->standard_error.text,
            "twitswat: reading /srv/bbs/MSGHDR.BBS: replaced by another file; run again\n"
            "twitswat: creating the log /srv/bbs/TWITSWAT.LOG: a link to a missing file\n");
  EXPECT_EQ(t.host->standard_output.text, "Runtime error 005 at 0005:0002.\r\n");
}

}  // namespace
}  // namespace twitswat
