// The user break at every point of a run. A break takes effect at the next
// console write: the run ends there with status 255 and the "^C" echo, and
// a hit whose write took the break is neither logged nor marked. Breaks are
// raised before each write of a traced run in turn, from inside file
// operations, and by real break signals to the built program blocked on
// its list: a blocked operation gives up, and the run ends as a break does.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "msgbase/msghdr_record.h"
#include "run/run.h"
#include "testing/board.h"
#include "testing/board_run.h"
#include "testing/headers.h"
#include "testing/proc_watch.h"
#include "testing/process.h"

namespace twitswat {
namespace {

using Call = FaultyFileSystem::Call;

struct Header {
  int16_t number;
  const char* from;
  const char* to;
};

// Two hits (records 1 and 4) among six headers.
const std::vector<Header> kHeaders = {
    {10, "Good Caller", "All"}, {11, "Bad Guy", "Sysop"}, {12, "Good Caller", "Bad Guy"},
    {13, "Someone", "All"},     {-14, "Spammer", "All"},  {15, "Good Caller", "All"},
};
const std::vector<size_t> kHits = {1, 4};
const std::string kOldLog =
    " RA-TWITSWAT \xFA Version 2.00a \xFA Log File\r\n\r\nLog created 1-Jan-1991\r\n\r\n\r\n----\r\n";

std::string Headers(const std::vector<Header>& headers) {
  std::string all;
  for (size_t i = 0; i < headers.size(); ++i) {
    all += msgbase_fixture::Bytes(msgbase_fixture::HeaderOver([i](size_t k) { return i * 17 + k; },
                                                              headers[i].number, headers[i].from,
                                                              headers[i].to, 0x40));
  }
  return all;
}

// The headers after the first `hits` of kHits were marked.
std::string FirstHitsMarked(const std::string& headers, size_t hits) {
  const std::vector<size_t> first(kHits.begin(), kHits.begin() + static_cast<long>(hits));
  return msgbase_fixture::Marked(headers, first);
}

void SetUpBoard(TestBoard& t, const std::vector<Header>& headers) {
  t.WriteBoard("TWITSWAT.LST", "Bad Guy\r\nSpammer\r\n");
  t.WriteBoard("MSGHDR.BBS", Headers(headers));
  t.WriteBoard("TWITSWAT.LOG", kOldLog);
}

// How many calls of the trace are `op` (as "write ") on the file `name`.
size_t Has(const std::vector<std::string>& trace, const std::string& op, const std::string& name) {
  size_t n = 0;
  for (const std::string& line : trace)
    n += line.rfind(op, 0) == 0 && line.size() >= name.size() &&
         line.compare(line.size() - name.size(), name.size(), name) == 0;
  return n;
}

// The break, which also notes at each of the console's checks how far the
// run's file operations had got.
class TracingBreak : public ManualBreak {
 public:
  explicit TracingBreak(FaultyFileSystem& files) : files_(files) {}
  bool Raised() override {
    // A mark is a store through a mapping, or a write where there is none.
    header_writes.push_back(Has(files_.trace(), "writeat ", "MSGHDR.BBS") +
                            Has(files_.trace(), "store ", "MSGHDR.BBS"));
    log_opened.push_back(Has(files_.trace(), "open ", "TWITSWAT.LOG") > 0);
    return ManualBreak::Raised();
  }
  std::vector<size_t> header_writes;  // header records written before each check
  std::vector<bool> log_opened;       // whether OPEN_LOG had run

 private:
  FaultyFileSystem& files_;
};

// The window's part of a screen row.
std::string WindowRow(const RunResult& r, int row) {
  return r.screen.Row(row).substr(static_cast<size_t>(r.window_left - 1),
                                  static_cast<size_t>(r.window_right - r.window_left + 1));
}

// The "^C" and line end were written where the run stood, right after
// `before_echo` on its row; the cursor is at the start of the row below.
void ExpectEcho(const RunResult& r, const std::string& before_echo) {
  EXPECT_EQ(r.screen.cursor_col, r.window_left);
  ASSERT_GT(r.screen.cursor_row, r.window_top);
  const std::string row = WindowRow(r, r.screen.cursor_row - 1);
  EXPECT_EQ(row.substr(0, before_echo.size() + 2), before_echo + "^C") << "row: " << row;
}

struct CleanBreakRun {
  std::vector<size_t> header_writes;
  std::vector<bool> log_opened;
  std::string log_start;               // the start entry this run hands the log
  std::vector<std::string> log_lines;  // its message lines, with line ends
};

const CleanBreakRun& Clean() {
  static CleanBreakRun run = [] {
    TestBoard t;
    SetUpBoard(t, kHeaders);
    TracingBreak tracing(t.host->files);
    t.host->host().break_signal = &tracing;
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, 0);
    CleanBreakRun c;
    c.header_writes = tracing.header_writes;
    c.log_opened = tracing.log_opened;
    const std::string log = t.ReadBoard("TWITSWAT.LOG").substr(kOldLog.size());
    size_t at = log.find(" Msg: ");
    c.log_start = log.substr(0, at);
    for (size_t h = 0; h < kHits.size(); ++h) {
      size_t end = log.find("\r\n", at) + 2;
      c.log_lines.push_back(log.substr(at, end - at));
      at = end;
    }
    EXPECT_EQ(log.substr(at), "\r\n----\r\n");
    return c;
  }();
  return run;
}

// A break raised at check k of the run, for every check k: after each of
// the run's own console writes, at each block of the scan and before each
// hit's mark. A hit's own two console writes take no break: once marked it
// is shown and logged whole, and the break waits for the next check, so
// the screen never holds half a hit's line and every line shown is marked
// and logged.
TEST(BreakTest, BreakAtEveryCheckEndsTheRunThere) {
  const CleanBreakRun& clean = Clean();
  // The last check is the one every end of the run makes; the others
  // follow the run's writes and the scan's steps.
  const size_t checks = clean.header_writes.size() - 1;
  ASSERT_GT(checks, 60u);
  const std::string headers = Headers(kHeaders);
  for (size_t k = 1; k <= checks; ++k) {
    SCOPED_TRACE("break at check " + std::to_string(k));
    TestBoard t;
    SetUpBoard(t, kHeaders);
    t.host->break_signal.raise_at_poll = static_cast<long>(k);
    RunResult r = RunTwitswat(t.host->host());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(t.host->break_signal.polls, static_cast<long>(k) + 1) << "a check after the break";
    EXPECT_EQ(t.host->standard_output.text, "");
    const size_t marked = clean.header_writes[k - 1];
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), FirstHitsMarked(headers, marked));
    std::string log = kOldLog;
    if (clean.log_opened[k - 1]) {
      log += clean.log_start;
      for (size_t h = 0; h < marked; ++h) log += clean.log_lines[h];
    }
    EXPECT_EQ(t.ReadBoard("TWITSWAT.LOG"), log);
    // Every check comes at the start of a row, where the echo goes; a hit
    // marked before it has its whole line above.
    if (marked > 0 && clean.log_opened[k - 1] && k < checks - 5) {
      const Header& hit = kHeaders[kHits[marked - 1]];
      const std::string line = " Msg: " + std::to_string(hit.number) +
                               " From: " + std::string(hit.from) + " --> " + hit.to + ".";
      bool shown = false;
      for (int row = r.window_top; row <= r.window_bottom; ++row)
        shown = shown || WindowRow(r, row).substr(0, line.size()) == line;
      EXPECT_TRUE(shown) << "the last hit marked is not shown whole";
    }
    ExpectEcho(r, "");
  }
}

// Breaks raised while a file operation is under way: they wait for the
// next console write, the next read of the list or of a header block, or
// for the check at the end of the run.
struct FileBreakCase {
  const char* name;
  bool hits;             // the board holds headers from listed senders
  Call call;             // the break comes during the first such call
  const char* file;      // on this file
  std::string last_row;  // the window row just above the echo
  bool scanned;          // the header file was read to its end and closed
  bool trailer;          // the log got its trailer
};

// Test listings show the case's name rather than its bytes.
void PrintTo(const FileBreakCase& c, std::ostream* os) { *os << c.name; }

const FileBreakCase kFileBreaks[] = {
    // Loading the list: the next read of the list takes it, so the count
    // line never comes and the scan never begins.
    {"DuringListLoading", true, Call::kRead, "TWITSWAT.LST",
     " \xFE Reading the TWITSWAT.LST control file.", false, false},
    // A scan without hits writes nothing until the summary, whose first
    // (empty) line takes the break after the whole file was scanned.
    {"DuringScanWithoutHits", false, Call::kRead, "MSGHDR.BBS", "", true, false},
    // Closing the log is the run's last file operation; the final check
    // takes the break after everything is done, with the cursor already on
    // the bottom row of the whole screen: the echo scrolls the screen, and
    // the bottom line of the background ends up above it.
    {"WhileTheLogCloses", true, Call::kClose, "TWITSWAT.LOG", std::string(80, '\xC4'), true, true},
};

class FileBreakTest : public ::testing::TestWithParam<FileBreakCase> {};

TEST_P(FileBreakTest, BreakWaitsForTheNextConsoleWrite) {
  const FileBreakCase& c = GetParam();
  std::vector<Header> headers = kHeaders;
  if (!c.hits)
    for (Header& h : headers) h.from = "Good Caller";
  TestBoard t;
  SetUpBoard(t, headers);
  ManualBreak& brk = t.host->break_signal;
  bool raised = false;
  t.host->files.on_call = [&](Call call, const std::string& path) {
    if (!raised && call == c.call && path.find(c.file) != std::string::npos) {
      raised = true;
      brk.Raise();
    }
  };
  RunResult r = RunTwitswat(t.host->host());
  ASSERT_TRUE(raised);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(t.host->standard_output.text, "");
  ExpectEcho(r, "");
  const std::string above = WindowRow(r, r.screen.cursor_row - 2);
  EXPECT_EQ(above.substr(0, c.last_row.size()), c.last_row);
  EXPECT_EQ(above.find_first_not_of(' ', c.last_row.size()), std::string::npos);
  bool summary = false;
  for (int row = 1; row <= ScreenModel::kRows; ++row)
    summary = summary || r.screen.Row(row).find("Total of") != std::string::npos;
  EXPECT_EQ(summary, c.trailer);

  const std::vector<std::string>& trace = t.host->files.trace();
  EXPECT_EQ(Has(trace, "close ", "MSGHDR.BBS"), c.scanned ? 1u : 0u);
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"),
            FirstHitsMarked(Headers(headers), c.hits && c.trailer ? kHits.size() : 0));
  const std::string log = t.ReadBoard("TWITSWAT.LOG");
  EXPECT_EQ(log.substr(0, kOldLog.size()), kOldLog);
  EXPECT_NE(log.find(" Started 7-Jan-1991\r\n\r\n", kOldLog.size()), std::string::npos);
  EXPECT_EQ(log.size() >= 8 && log.compare(log.size() - 8, 8, "\r\n----\r\n") == 0, c.trailer);
}

INSTANTIATE_TEST_SUITE_P(Breaks, FileBreakTest, ::testing::ValuesIn(kFileBreaks),
                         [](const ::testing::TestParamInfo<FileBreakCase>& p) {
                           return std::string(p.param.name);
                         });

// Once a hit is marked, its log text is finished even when a break
// interrupts the write of the hits' lines, which comes once their marks are
// on the disk: the run ends at the next check, every hit it marked shown
// and logged. A break
// that interrupts the mark's own write (where the file system gives no
// mapping) finds the hit untouched: the run ends there, that hit neither
// marked nor shown nor logged.
TEST(BreakTest, ABreakThatInterruptsAHitsLogWriteLetsItFinishAndItsMarkWriteLeavesItAlone) {
  std::vector<Header> headers;
  for (int16_t i = 0; i < 1030; ++i)
    headers.push_back({static_cast<int16_t>(20 + i), "Bad Guy", "All"});
  for (const auto& [call, file] :
       {std::pair{Call::kWrite, "TWITSWAT.LOG"}, std::pair{Call::kWriteAt, "MSGHDR.BBS"}}) {
    SCOPED_TRACE(file);
    const bool mark_write = call == Call::kWriteAt;
    TestBoard t;
    SetUpBoard(t, headers);
    t.host->files.refuse_maps = true;
    t.host->files.FailAt(call, 1, EINTR, file);
    bool raised = false;
    t.host->files.on_call = [&, call = call, file = file](Call c, const std::string& path) {
      if (!raised && c == call && path.find(file) != std::string::npos) {
        raised = true;
        t.host->break_signal.Raise();
      }
    };
    RunResult r = RunTwitswat(t.host->host());
    ASSERT_TRUE(raised);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(t.host->standard_output.text, "");
    const std::string after = Headers(headers), base = t.ReadBoard("MSGHDR.BBS");
    size_t marked = 0;
    for (size_t i = 0; i < headers.size(); ++i)
      marked += base[i * msghdr::kSize + msghdr::kMSGATTR] == 1;
    const std::string log = t.ReadBoard("TWITSWAT.LOG");
    size_t logged = 0;
    for (size_t at = log.find(" Msg: "); at != std::string::npos; at = log.find(" Msg: ", at + 1))
      ++logged;
    if (mark_write) {
      EXPECT_EQ(marked, 0u) << "the interrupted mark was made";
      EXPECT_LT(marked, headers.size()) << "the break ended the run before its end";
    } else {
      // The hits' lines reach the log only once every mark is on the disk.
      EXPECT_EQ(marked, headers.size());
    }
    EXPECT_EQ(logged, marked);
    std::string expected = after;
    for (size_t i = 0; i < marked; ++i) expected[i * msghdr::kSize + msghdr::kMSGATTR] = 1;
    EXPECT_EQ(base, expected) << "only the shown hits' byte 24 changed";
  }
}

// A break that interrupts a check of whether a file is there (a stat of the
// list search, of the log's existence check, of the open's look at its
// directory) or a directory listing of the letter-case lookup: the run
// ends as a break does, not as if the file were missing. Every such call
// of a run, in turn, fails with EINTR while the break is raised.
TEST(BreakTest, ABreakThatInterruptsACheckOrListingEndsTheRunAsABreak) {
  // The list on the board only (the search looks in the current directory
  // first, and lists it for another letter case); no log yet.
  auto set_up = [](TestBoard& t) {
    t.WriteBoard("TWITSWAT.LST", "Bad Guy\r\nSpammer\r\n");
    t.WriteBoard("MSGHDR.BBS", Headers(kHeaders));
  };
  size_t calls[2] = {0, 0};
  {
    TestBoard t;
    set_up(t);
    ASSERT_EQ(RunTwitswat(t.host->host()).status, 0);
    for (const std::string& line : t.host->files.trace()) {
      calls[0] += line.rfind("stat ", 0) == 0;
      calls[1] += line.rfind("listdir ", 0) == 0;
    }
  }
  ASSERT_GT(calls[0], 3u);
  ASSERT_GT(calls[1], 0u);
  const Call kinds[2] = {Call::kStat, Call::kListDir};
  for (int which = 0; which < 2; ++which) {
    for (size_t k = 1; k <= calls[which]; ++k) {
      SCOPED_TRACE(std::string(FaultyFileSystem::CallName(kinds[which])) + " " + std::to_string(k));
      TestBoard t;
      set_up(t);
      size_t seen = 0, broken_at = 0;
      std::string what;
      t.host->files.FailAt(kinds[which], static_cast<int>(k), EINTR);
      t.host->files.on_call = [&](Call call, const std::string& path) {
        if (call == kinds[which] && ++seen == k) {
          t.host->break_signal.Raise();
          broken_at = t.host->files.trace().size();
          what = path;
        }
      };
      const bool log_before = t.ExistsBoard("TWITSWAT.LOG");
      const std::string log = log_before ? t.ReadBoard("TWITSWAT.LOG") : "";
      RunResult r = RunTwitswat(t.host->host());
      ASSERT_GT(broken_at, 0u);
      EXPECT_EQ(r.status, 255) << what;
      EXPECT_EQ(t.host->standard_output.text, "") << what << ": no failure report";
      for (int row = 1; row <= ScreenModel::kRows; ++row) {
        EXPECT_EQ(r.screen.Row(row).find("Oi!"), std::string::npos) << what << ": a stop message";
        EXPECT_EQ(r.screen.Row(row).find("Runtime error"), std::string::npos) << what;
      }
      ExpectEcho(r, "");
      // Nothing is opened or made after the interrupted call, no header
      // written; the log gets only what every end hands it (the text it
      // already held).
      const std::vector<std::string>& trace = t.host->files.trace();
      for (size_t i = broken_at; i < trace.size(); ++i) {
        const bool closing = trace[i].rfind("close ", 0) == 0;
        const bool log_end = trace[i].find("TWITSWAT.LOG") != std::string::npos &&
                             (trace[i].rfind("write ", 0) == 0 || trace[i].rfind("sync ", 0) == 0);
        EXPECT_TRUE(closing || log_end) << what << ": then " << trace[i];
      }
      EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), Headers(kHeaders)) << what;
    }
  }
}

// The FIFO's writing end, without ever blocking: while the program has not
// opened its end, the open fails with ENXIO and is tried again, so a program
// that ended first cannot hang the test.
int OpenWriterOf(const std::string& fifo, pid_t pid) {
  for (int tries = 0; tries < 50000; ++tries) {
    int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) return w;
    int wstatus;
    if (errno != ENXIO || ::waitpid(pid, &wstatus, WNOHANG) == pid) return -1;
    ::usleep(100);
  }
  return -1;
}

// Waits, with a bound of ten seconds, until `pid` has ended (it is left to
// be reaped).
void WaitForEnd(pid_t pid) {
  for (int tries = 0; tries < 100000; ++tries) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == pid)
      return;
    ::usleep(100);
  }
}

// What a break while the program blocks on its list leaves: status 255, no
// failure report, the headers untouched, the log as its open left it.
void ExpectEndedByTheBreak(const ProcessResult& r, TestBoard& t, const std::string& headers,
                           const std::string& what) {
  EXPECT_EQ(r.status, 255) << what;
  EXPECT_EQ(r.output, "") << what << ": an interrupted operation is the break, not a failure";
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), headers) << what;
  const std::string log = t.ReadBoard("TWITSWAT.LOG");
  const std::string heading = " RA-TWITSWAT \xFA Version 2.00a \xFA Log File\r\n\r\nLog created ";
  EXPECT_EQ(log.substr(0, heading.size()), heading) << what;
  EXPECT_EQ(log.find("----"), std::string::npos) << what;
}

// Starts the built program on board `t`, whose list is a FIFO nobody has
// opened yet, `ignored` set to be ignored as a caller may leave them; the
// headers written are left in `*headers`. The pid, or -1.
pid_t StartOnAFifoList(TestBoard& t, const std::vector<int>& ignored, std::string* headers,
                       int* out) {
  if (::mkfifo((t.board + "/TWITSWAT.LST").c_str(), 0600) != 0) return -1;
  *headers = Headers(kHeaders);
  t.WriteBoard("MSGHDR.BBS", *headers);
  ProcessOptions options = BoardRunOptions(t);
  options.ignored_signals = ignored;
  return StartProgram(TWITSWAT_BIN, options, out);
}

// The program reads its list from a FIFO and waits for more (ppoll(2)) with
// a name read and nothing more to come; SIGINT gives up the read and ends
// the run.
TEST(BreakProcessTest, SigintWhileTheListIsReadEndsTheRun) {
  if (!ProcShowsSystemCalls()) GTEST_SKIP() << "/proc does not show a process's system call here";
  TestBoard t;
  std::string headers;
  int out = -1;
  const pid_t pid = StartOnAFifoList(t, {}, &headers, &out);
  ASSERT_GT(pid, 0);
  int w = OpenWriterOf(t.board + "/TWITSWAT.LST", pid);
  ASSERT_GE(w, 0) << "the program never opened its list";
  ASSERT_EQ(::write(w, "Bad Guy\r\n", 9), 9);
  if (!WaitBlockedIn(pid, {SYS_ppoll})) {
    ::close(w);
    ::kill(pid, SIGKILL);
    FinishProgram(pid, out);
    FAIL() << "the program never waited for the list's next bytes";
  }
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  // The writing end stays open: the read could only end by the break.
  WaitForEnd(pid);
  ::kill(pid, SIGKILL);
  ProcessResult r = FinishProgram(pid, out);
  ::close(w);
  ExpectEndedByTheBreak(r, t, headers, "SIGINT in read");
}

// The built program opens its list, a FIFO nobody writes, and waits for its
// writer (in ppoll(2), for 30 seconds at most); then each break signal
// comes. One the caller left caught ends the run there at once, as a break
// does. One the caller left ignored, as `nohup` leaves SIGHUP and a
// script's background job SIGINT, changes nothing: the list then comes,
// and the run ends normally, its hit marked.
struct FifoOpenBreak {
  const char* name;
  bool ignored;  // the signal is ignored by the caller
};
class FifoOpenBreakTest : public testing::TestWithParam<FifoOpenBreak> {};

TEST_P(FifoOpenBreakTest, ABreakSignalWhileTheListsOpenBlocks) {
  if (!ProcShowsSystemCalls()) GTEST_SKIP() << "/proc does not show a process's system call here";
  const FifoOpenBreak& c = GetParam();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string what = std::string(::strsignal(sig)) + (c.ignored ? " ignored" : "");
    TestBoard t;
    std::string headers;
    int out = -1;
    const pid_t pid =
        StartOnAFifoList(t, c.ignored ? std::vector<int>{sig} : std::vector<int>{}, &headers, &out);
    ASSERT_GT(pid, 0);
    if (!WaitBlockedIn(pid, {SYS_ppoll})) {
      ::kill(pid, SIGKILL);
      FinishProgram(pid, out);
      FAIL() << what << ": the program never waited for the list's writer";
    }
    ASSERT_EQ(::kill(pid, sig), 0);
    // A caught signal ends the open at once: nobody ever writes its list,
    // so only giving up the open can end the run. An ignored one's list
    // comes after it. Should the run not end, the program is killed after
    // a while and the status shows it.
    int w = -1;
    if (c.ignored && (w = OpenWriterOf(t.board + "/TWITSWAT.LST", pid)) >= 0) {
      EXPECT_EQ(::write(w, "Bad Guy\r\nSpammer\r\n", 18), 18);
      ::close(w);
    }
    WaitForEnd(pid);
    ::kill(pid, SIGKILL);
    const ProcessResult r = FinishProgram(pid, out);
    if (!c.ignored) {
      ExpectEndedByTheBreak(r, t, headers, what);
      continue;
    }
    EXPECT_GE(w, 0) << what << ": the program gave up its list's open";
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.output, "") << what;
    EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), FirstHitsMarked(headers, kHits.size())) << what;
    const std::string log = t.ReadBoard("TWITSWAT.LOG");
    EXPECT_EQ(log.size() >= 8 ? log.substr(log.size() - 8) : log, "\r\n----\r\n") << what;
  }
}

const FifoOpenBreak kFifoOpenBreaks[] = {
    {"CaughtEndsTheRun", false},
    {"IgnoredByTheCallerStaysIgnored", true},
};
INSTANTIATE_TEST_SUITE_P(BreakProcess, FifoOpenBreakTest, testing::ValuesIn(kFifoOpenBreaks),
                         [](const testing::TestParamInfo<FifoOpenBreak>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace twitswat
