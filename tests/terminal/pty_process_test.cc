// The built program on a pseudo-terminal of its own: every way out gives
// the terminal back (echo, autowrap), a break is not held off by a terminal
// nobody reads, and TERM=dumb draws nothing.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "msgbase/msghdr_record.h"
#include "testing/board.h"
#include "testing/board_run.h"
#include "testing/headers.h"
#include "testing/process.h"
#include "testing/proc_watch.h"
#include "testing/pty.h"

namespace twitswat {
namespace {

ProcessOptions OnTerminal(const TestBoard& t, const TestPty& pty, const std::string& term) {
  ProcessOptions options = BoardRunOptions(t);
  // The sanitizers leave the fatal signals to the program.
  options.env.push_back(
      "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
      "handle_sigill=0:handle_abort=0");
  if (!term.empty()) options.env.push_back(term);
  options.terminal = pty.slave();
  options.no_core_dumps = true;
  return options;
}

// A list that is a FIFO nobody writes: the program waits for its writer with
// the screen drawn, echo and autowrap off. Each fatal signal then ends it as
// that signal does, with echo back on and autowrap on as the last thing the
// terminal got.
TEST(PtyProcessTest, EveryFatalSignalGivesTheTerminalBack) {
  if (!ProcShowsSystemCalls()) GTEST_SKIP() << "/proc does not show a process's system call here";
  for (int sig : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    const std::string what = ::strsignal(sig);
    TestPty pty;
    ASSERT_TRUE(pty.ok());
    TestBoard t;
    ASSERT_EQ(::mkfifo((t.board + "/TWITSWAT.LST").c_str(), 0600), 0);
    t.WriteBoard("MSGHDR.BBS", msgbase_fixture::Header(1, "Bad Guy", "All"));
    int out = -1;
    const pid_t pid = StartProgram(TWITSWAT_BIN, OnTerminal(t, pty, "TERM=xterm"), &out);
    ASSERT_GT(pid, 0);
    std::string shown;
    const bool blocked = WaitBlockedIn(pid, {SYS_ppoll}, [&] { shown += pty.Drain(); });
    if (blocked) {
      EXPECT_FALSE(pty.Echoes()) << what << ": echo off while it draws";
      ::kill(pid, sig);
    }
    for (int tries = 0; tries < 100000 && !Ended(pid); ++tries) ::usleep(100);
    ::kill(pid, SIGKILL);
    const ProcessResult r = FinishProgram(pid, out);
    shown += pty.Drain();
    ASSERT_TRUE(blocked) << what << ": the program never waited for the list's writer";
    EXPECT_EQ(r.status, 128 + sig) << what;
    EXPECT_TRUE(pty.Echoes()) << what << ": echo given back";
    const size_t off = shown.rfind("\x1b[?7l"), on = shown.rfind("\x1b[?7h");
    ASSERT_NE(off, std::string::npos) << what;
    EXPECT_TRUE(on != std::string::npos && on > off) << what << ": autowrap given back";
  }
}

// Many hits on a terminal whose reader stopped: the program blocks in its
// terminal write. SIGTERM ends the run at the next look at the break, with
// the terminal waited for 250 ms at most (the trace of its calls shows
// both), status 255, every header marked also logged, the echo given back.
// The frames are paced, so a terminal left unread fills only slowly: the
// terminal is stopped (Ctrl-S) once the hits are being logged.
TEST(PtyProcessTest, SigtermWithAStalledTerminalEndsTheRunAtTheNextLook) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is missing or may not trace here";
  if (!ProcShowsSystemCalls()) GTEST_SKIP() << "/proc does not show a process's system call here";
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  pty.FlowControlOn();
  TestBoard t;
  // Long names: every frame is long, and the terminal's buffer fills soon.
  const std::string bad = "Bad Guy Who Signs With A Long Name.";
  t.WriteBoard("TWITSWAT.LST", bad + "\r\n");
  constexpr size_t kRecords = 200000;
  std::string headers;
  headers.reserve(kRecords * msghdr::kSize);
  // Numbers that differ: every frame's rows are new to the terminal.
  for (size_t i = 0; i < kRecords; ++i)
    headers += msgbase_fixture::Header(static_cast<int16_t>(i % 30000), bad,
                                       "All The Callers Of This Fine Board.");
  t.WriteBoard("MSGHDR.BBS", headers);
  const std::string trace = t.cwd + "/../trace";
  ProcessOptions options = OnTerminal(t, pty, "TERM=xterm");
  options.prefix = StracePrefix({.trace = trace});
  int out = -1;
  const pid_t tracer = StartProgram(TWITSWAT_BIN, options, &out);
  ASSERT_GT(tracer, 0);
  const pid_t pid = TracedProgram(tracer, TWITSWAT_BIN);
  for (int tries = 0; tries < 20000 && !Ended(tracer); ++tries) {
    if (t.ReadBoard("TWITSWAT.LOG").find(" Msg: ") != std::string::npos) break;
    ::usleep(500);
  }
  pty.Type("\x13");
  // Blocked in a write for 100 ms on end: the terminal is stopped. (The
  // program is the tracer's child, not this process's: the tracer tells
  // when it has ended.)
  bool blocked = false;
  for (int tries = 0, held = 0; pid != 0 && !blocked && tries < 300000 && !Ended(tracer); ++tries) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long seen = -1;
    held = in >> seen && seen == SYS_write ? held + 1 : 0;
    blocked = held == 1000;
    ::usleep(100);
  }
  // While the program waits in the write no mark is made: the headers
  // marked now are all a break taken at the next look leaves marked.
  const auto count_marked = [&t] {
    const std::string now = t.ReadBoard("MSGHDR.BBS");
    size_t marked = 0;
    for (size_t i = 0; i < kRecords; ++i) marked += now[i * msghdr::kSize + msghdr::kMSGATTR] == 1;
    return marked;
  };
  const size_t marked_at_signal = blocked ? count_marked() : 0;
  if (blocked) ::kill(pid, SIGTERM);
  for (int tries = 0; tries < 100000 && !Ended(tracer); ++tries) ::usleep(100);
  const bool ended = Ended(tracer);
  if (pid != 0) ::kill(pid, SIGKILL);
  ::kill(tracer, SIGKILL);
  const ProcessResult r = FinishProgram(tracer, out);
  ASSERT_TRUE(blocked) << "the program never blocked in its terminal write; status " << r.status
                       << ", the terminal holds " << pty.Drain().size() << " bytes";
  ASSERT_TRUE(ended) << "still running 10 s after SIGTERM";
  // After the signal: no block of headers started (the break is taken at
  // the next look, before the next mark, not at the next block), no header
  // marked, and the
  // terminal waited for within one budget of 250 ms (each wait no longer
  // than the time left of it), not a wait per frame or per line.
  const std::string block_start = "(AT_FDCWD, \"" + t.board + "/MSGHDR.BBS\"";
  std::string shown;
  int blocks = 0, waits = 0;
  long left = 250;
  bool within = true;
  for (const std::string& call : CallsAfterTheSignal(TestBoard::Read(trace), "SIGTERM")) {
    shown += call + "\n";
    blocks += call.find(block_start) != std::string::npos;
    const size_t poll = call.find(" poll([{fd=");
    if (poll == std::string::npos) continue;
    ++waits;
    const size_t comma = call.rfind(", ", call.find(") = ", poll));
    const long asked = std::stol(call.substr(comma + 2));
    within = within && asked <= left;
    left = asked;
  }
  EXPECT_EQ(blocks, 0) << "a block started after the signal; the calls after it:\n" << shown;
  EXPECT_GT(waits, 0) << "the stalled terminal was never waited for:\n" << shown;
  EXPECT_TRUE(within) << "a wait for the terminal past the 250 ms left; the calls:\n" << shown;
  EXPECT_EQ(r.status, 255);
  const size_t marked = count_marked();
  EXPECT_EQ(marked, marked_at_signal) << "headers marked after the signal";
  const std::string log = t.ReadBoard("TWITSWAT.LOG");
  size_t logged = 0;
  for (size_t at = log.find(" Msg: "); at != std::string::npos; at = log.find(" Msg: ", at + 1))
    ++logged;
  EXPECT_GT(marked, 0u);
  EXPECT_LT(marked, kRecords) << "the break came at the end";
  EXPECT_EQ(logged, marked);
  EXPECT_TRUE(pty.Echoes()) << "echo given back";
}

// Standard error on the very terminal the screen is drawn on gets no plain
// words: they would land inside the screen, which shows the stop already.
// Standard error anywhere else gets them.
TEST(PtyProcessTest, PlainWordsOnTheTerminalComeAfterTheScreen) {
  for (const bool on_terminal : {true, false}) {
    SCOPED_TRACE(on_terminal ? "standard error is the terminal" : "standard error is a pipe");
    TestPty pty;
    ASSERT_TRUE(pty.ok());
    TestBoard t;  // no list anywhere: the program's own stop
    ProcessOptions options = OnTerminal(t, pty, "TERM=xterm");
    options.error_to_terminal = on_terminal;
    options.error_to_output = !on_terminal;
    const ProcessResult r = RunProgram(TWITSWAT_BIN, options);
    const std::string shown = pty.Drain();
    EXPECT_EQ(r.status, 0);
    const size_t stop = shown.find("Oi!"), words = shown.find("twitswat: no TWITSWAT.LST");
    ASSERT_NE(stop, std::string::npos);
    // After the screen's last frame and its end (autowrap on again).
    if (on_terminal) {
      ASSERT_NE(words, std::string::npos) << shown;
      EXPECT_GT(words, shown.rfind("\x1b[?7h"));
    } else {
      EXPECT_EQ(words, std::string::npos);
    }
    EXPECT_EQ(r.output.find("twitswat: no TWITSWAT.LST") != std::string::npos, !on_terminal);
  }
}

// Started in the background (its process group not the terminal's
// foreground group), the run leaves the terminal's modes alone and draws
// nothing, also when it is brought forward part-way (its list a FIFO it
// waits on); it still marks and logs, and its words go to standard error.
TEST(PtyProcessTest, ABackgroundRunLeavesEchoOnAndDrawsNothing) {
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  TestBoard t;
  t.WriteBoard("MSGHDR.BBS", msgbase_fixture::Header(1, "Twit", "All"));
  const std::string fifo = t.board + "/TWITSWAT.LST";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int forward[2];
  ASSERT_EQ(::pipe2(forward, O_CLOEXEC), 0);
  ProcessOptions options = OnTerminal(t, pty, "TERM=xterm");
  options.error_to_output = true;
  options.background = true;
  options.forward_fd = forward[0];
  int out_fd = -1;
  const pid_t shell = StartProgram(TWITSWAT_BIN, options, &out_fd);
  ASSERT_GT(shell, 0);
  struct Ender {  // a test that gives up leaves nothing running
    pid_t shell;
    const pid_t* program;
    const bool* finished;
    ~Ender() {
      if (*finished) return;
      if (*program > 0) ::kill(*program, SIGKILL);
      ::kill(shell, SIGKILL);
      ::waitpid(shell, nullptr, 0);
    }
  };
  pid_t program = 0;
  bool finished = false;
  const Ender ender{shell, &program, &finished};
  // Whatever the program draws is read, so a drawing never holds it up.
  PtyReader reader(pty, [shell] { return Ended(shell); });
  ::close(forward[0]);
  for (int tries = 0; tries < 20000 && (program = ChildOf(shell)) == 0; ++tries) ::usleep(100);
  ASSERT_GT(program, 0);
  // In the background, waiting in the open of its list; then brought
  // forward as `fg` does, still waiting there.
  // (Not WaitBlockedIn: the program is the shell's child, not the test's.)
  // It waits once it holds the FIFO open, for a writer that comes later.
  const auto holds_fifo = [program, &fifo] {
    std::error_code ec;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(program) + "/fd", ec))
      if (std::filesystem::read_symlink(fd.path(), ec) == fifo) return true;
    return false;
  };
  for (int tries = 0; tries < 200000 && !holds_fifo(); ++tries) ::usleep(100);
  ASSERT_TRUE(holds_fifo());
  EXPECT_TRUE(pty.Echoes()) << "in the background";
  ASSERT_EQ(::write(forward[1], "f", 1), 1);
  // The terminal's foreground group, as the program's /proc entry tells it
  // (the test is in another session: tcgetpgrp cannot tell it).
  const auto foreground = [program] {
    std::ifstream in("/proc/" + std::to_string(program) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0, tty = 0, tpgid = 0;
    fields >> state >> ppid >> pgrp >> session >> tty >> tpgid;
    return static_cast<pid_t>(tpgid);
  };
  for (int tries = 0; tries < 20000 && foreground() != program; ++tries) ::usleep(100);
  ASSERT_EQ(foreground(), program);
  ::usleep(100000);  // a continued run would take the terminal's modes now
  EXPECT_TRUE(pty.Echoes()) << "brought forward";
  {
    const int w = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(w, 0);
    ASSERT_EQ(::write(w, "Twit\r\n", 6), 6);
    ::close(w);
  }
  const ProcessResult r = FinishProgram(shell, out_fd);
  finished = true;
  ::close(forward[1]);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(pty.Echoes());
  reader.Join();
  EXPECT_EQ((reader.shown() + pty.Drain()).find("\x1b["), std::string::npos)
      << "drawn from the background";
  EXPECT_EQ(t.ReadBoard("MSGHDR.BBS")[msghdr::kMSGATTR], 1);
  EXPECT_NE(t.ReadBoard("TWITSWAT.LOG").find("Twit"), std::string::npos);
}

// TERM=dumb is no terminal to draw on: nothing is drawn, and the stop's
// plain words go to standard error, as they do from a run drawn on the
// terminal while standard error goes elsewhere. An unset or empty TERM, or
// a real one, is drawn on.
TEST(PtyProcessTest, TermDumbDrawsNoScreen) {
  struct Case {
    const char* term;
    bool drawn;
  } cases[] = {{"TERM=dumb", false}, {"TERM=", true}, {"", true}, {"TERM=xterm", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term[0] != '\0' ? c.term : "TERM unset");
    TestPty pty;
    ASSERT_TRUE(pty.ok());
    TestBoard t;  // no list anywhere: the program's own stop
    t.WriteBoard("MSGHDR.BBS", msgbase_fixture::Header(1, "Bad Guy", "All"));
    ProcessOptions options = OnTerminal(t, pty, c.term);
    options.error_to_output = true;
    const ProcessResult r = RunProgram(TWITSWAT_BIN, options);
    const std::string shown = pty.Drain();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(shown.find("\x1b["), c.drawn ? 0u : std::string::npos) << shown.size();
    EXPECT_EQ(r.output, "twitswat: no TWITSWAT.LST in the working directory (" + t.cwd +
                            ") or in " + t.board + "\n");
    EXPECT_TRUE(pty.Echoes());
  }
}

// A list that is a terminal (a pty) read by a program with none: opening
// it must not make it the program's controlling terminal. The program
// waits for the list's bytes; /proc then tells its terminal.
TEST(PtyProcessTest, OpeningAListThatIsATerminalDoesNotTakeIt) {
  if (!ProcShowsSystemCalls()) GTEST_SKIP() << "/proc does not show a process's system call here";
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  TestBoard t;
  char name[64];
  ASSERT_EQ(::ttyname_r(pty.slave(), name, sizeof name), 0);
  ASSERT_EQ(::symlink(name, (t.board + "/TWITSWAT.LST").c_str()), 0);
  t.WriteBoard("MSGHDR.BBS", msgbase_fixture::Header(1, "Bad Guy", "All"));
  ProcessOptions options = BoardRunOptions(t);
  options.env.push_back(kNoLeakCheck);
  int out = -1;
  const pid_t pid = StartProgram(TWITSWAT_BIN, options, &out);
  ASSERT_GT(pid, 0);
  const bool blocked = WaitBlockedIn(pid, {SYS_ppoll});
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  ::kill(pid, SIGTERM);
  for (int tries = 0; tries < 100000 && !Ended(pid); ++tries) ::usleep(100);
  ::kill(pid, SIGKILL);
  const ProcessResult r = FinishProgram(pid, out);
  ASSERT_TRUE(blocked) << "the program never waited for the list's bytes";
  // After the command's ")": state, ppid, pgrp, session, tty_nr.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0, tty = -1;
  fields >> state >> ppid >> pgrp >> session >> tty;
  EXPECT_EQ(tty, 0) << "the list became the controlling terminal";
  EXPECT_EQ(r.status, 255);
}

}  // namespace
}  // namespace twitswat
