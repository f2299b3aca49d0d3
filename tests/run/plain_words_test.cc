// The line in plain words that every stop and failure leaves on standard
// error, in process: one table of causes, each run headless, on a
// terminal while standard error goes elsewhere, and on a terminal that is
// standard error too (where the line comes after the screen). Each run
// leaves the header file as it was.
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
      // On the terminal the screen is drawn on too: once the screen is
      // given back, below it.
      EXPECT_EQ(t.host->standard_error.text, "twitswat: " + Expand(c.words, t) + "\n");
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

// Where the words of a run go, one row per kind of line and place:
// the journal (standard error's JOURNAL_STREAM matching: each line with
// its priority; a good run leaves its count at info), a pipe as under
// cron (stops, failures and list warnings only: a good run with a sound
// list sends nothing), the terminal the screen is drawn on (after it).
TEST(WordsTest, EachLineGoesWhereItsKindGoes) {
  using Kind = Output::Kind;
  struct Row {
    const char* what;
    std::function<void(TestBoard&)> prepare;
    bool terminal;  // the run has a terminal (80x25 unless prepare says)
    Kind error;     // what standard error is
    Kind output;    // what standard output is
    int status;
    std::string err;  // standard error, whole (BOARD, CWD for the paths)
    std::string out;  // standard output, whole
    std::string tty;  // the end of what the terminal got ("" for nothing said there)
  };
  const std::string kLf =
      "warning: the list BOARD/TWITSWAT.LST: a line ends in LF without CR (first at byte 17); a "
      "run ends lines at CR only, so it reads such lines as one name\n";
  const std::string kSmall =
      "the screen needs 80x25; this terminal is 60x20, so part of the screen is cut off";
  const auto lf_list = [](TestBoard& t) { t.WriteBoard("TWITSWAT.LST", "Twit\r\nDave Cooper\n"); };
  const auto small = [](TestBoard& t) {
    t.host->terminal.cols = 60;
    t.host->terminal.rows = 20;
  };
  const auto no_list = [](TestBoard& t) { std::filesystem::remove(t.board + "/TWITSWAT.LST"); };
  const auto no_headers = [](TestBoard& t) { std::filesystem::remove(t.board + "/MSGHDR.BBS"); };
  const std::string kNoList =
      "twitswat: no TWITSWAT.LST in the working directory (CWD) or in BOARD\n";
  const Row rows[] = {
      {"a good run, the journal",
       {},
       false,
       Kind::kJournal,
       Kind::kJournal,
       0,
       "<6>twitswat: 1 message(s) marked as deleted\n",
       "",
       ""},
      {"a good run, cron", {}, false, Kind::kOther, Kind::kOther, 0, "", "", ""},
      {"a stop, the journal", no_list, false, Kind::kJournal, Kind::kJournal, 0, "<3>" + kNoList,
       "", ""},
      {"a stop, cron", no_list, false, Kind::kOther, Kind::kOther, 0, kNoList, "", ""},
      {"a failure, the journal", no_headers, false, Kind::kJournal, Kind::kJournal, 2,
       "<3>twitswat: opening BOARD/MSGHDR.BBS: No such file or directory\n",
       "<3>Runtime error 002 at 0004:0001.\r\n", ""},
      {"a failure, standard error the journal and output a file", no_headers, false, Kind::kJournal,
       Kind::kOther, 2, "<3>twitswat: opening BOARD/MSGHDR.BBS: No such file or directory\n",
       "Runtime error 002 at 0004:0001.\r\n", ""},
      {"a list in LF, cron", lf_list, false, Kind::kOther, Kind::kOther, 0, "twitswat: " + kLf, "",
       ""},
      {"a list in LF, the journal", lf_list, false, Kind::kJournal, Kind::kJournal, 0,
       "<4>twitswat: " + kLf + "<6>twitswat: 1 message(s) marked as deleted\n", "", ""},
      {"a small terminal, standard error elsewhere", small, true, Kind::kOther, Kind::kOther, 0, "",
       "", ""},
      {"a small terminal, the journal", small, true, Kind::kJournal, Kind::kJournal, 0,
       "<5>twitswat: " + kSmall + "\n<6>twitswat: 1 message(s) marked as deleted\n", "", ""},
      {"a small terminal that fails, cron stand-in (no terminal): nothing said of a screen",
       no_headers, false, Kind::kOther, Kind::kOther, 2,
       "twitswat: opening BOARD/MSGHDR.BBS: No such file or directory\n",
       "Runtime error 002 at 0004:0001.\r\n", ""},
      {"an 80x25 terminal", {}, true, Kind::kOther, Kind::kOther, 0, "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TestBoard t;
    t.Reset(row.terminal);
    t.host->standard_error.kind = row.error;
    t.host->standard_output.kind = row.output;
    t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
    t.WriteBoard("MSGHDR.BBS", Header(1, "Twit", "All") + Header(2, "Other", "All"));
    t.WriteBoard("MSGINFO.BBS", std::string(406, '\0'));  // the base's lock file
    if (row.prepare) row.prepare(t);
    const RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(t.host->standard_error.text, Expand(row.err, t));
    EXPECT_EQ(t.host->standard_output.text, row.out);
    const std::string& sent = t.host->terminal.sent;
    if (row.tty.empty()) {
      EXPECT_EQ(sent.find("twitswat: "), std::string::npos);
    } else {
      ASSERT_GE(sent.size(), row.tty.size());
      EXPECT_EQ(sent.substr(sent.size() - row.tty.size()), row.tty);
    }
  }
}

// A list the run cannot match as meant is warned of on standard error;
// the screen says nothing of it.
TEST(WordsTest, AListInTheWrongTextIsWarnedOfAndTheScreenStays) {
  struct ListCase {
    const char* list;
    const char* says;
  } cases[] = {{"Twit\r\nDave Cooper\n", "a line ends in LF without CR (first at byte 17)"},
               {"\xEF\xBB\xBFTwit\r\n", "the list starts with a UTF-8 byte-order mark"},
               {"Twit\r\nJ\xC3\xBCrgen\r\n", "UTF-8 text (first at byte 7)"}};
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.list);
    TestBoard t;
    t.Reset(false);
    t.WriteBoard("TWITSWAT.LST", c.list);
    t.WriteBoard("MSGHDR.BBS", Header(1, "Twit", "All"));
    const RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(t.host->standard_error.text.find("twitswat: warning: the list " + t.board +
                                               "/TWITSWAT.LST: " + c.says),
              std::string::npos)
        << t.host->standard_error.text;
    const std::string screen(r.screen.cells.begin(), r.screen.cells.end());
    EXPECT_EQ(screen.find("warning"), std::string::npos);
    EXPECT_NE(screen.find("Message(s) deleted."), std::string::npos);
  }
}

}  // namespace
}  // namespace twitswat
