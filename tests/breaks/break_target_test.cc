// The break where no console write comes for a long time, as real
// processes: a list that never ends (linked to /dev/zero), a sparse list
// of 20 GB, and a sparse header file of 10 GB without hits. Each break
// signal (SIGINT, SIGTERM, SIGHUP) is taken at the run's next look at it,
// which the trace of the run's calls shows, and ends the run as a break
// does: status 255, no failure report, the headers untouched.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/board.h"
#include "testing/board_run.h"
#include "testing/headers.h"
#include "testing/proc_watch.h"
#include "testing/process.h"

namespace twitswat {
namespace {

using msgbase_fixture::Header;

// The signal's name as strace writes it.
std::string SignalName(int sig) {
  return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
}

struct Target {
  const char* name;
  // Makes the board.
  void (*make)(TestBoard& t);
  // The file the run reads for long: only the calls on it are traced (the
  // sanitizers' own reads at the start come before the program's).
  std::string (*reading)(const TestBoard& t);
  // The call on it at whose return the signal comes, well into the long
  // read: strace sends it to the program as that call begins
  // ("read:when=20").
  const char* signal_at;
  // What the one call the run makes at each of its looks at the break
  // holds: a read of the list reader's whole buffer (64 KiB; a read that
  // goes on with what an interrupted one left is the same read); the look
  // at the header file's path that starts each block.
  std::string (*look)(const TestBoard& t);
};

std::string DevZero(const TestBoard&) { return "/dev/zero"; }
std::string List(const TestBoard& t) { return t.board + "/TWITSWAT.LST"; }
std::string Base(const TestBoard& t) { return t.board + "/MSGHDR.BBS"; }
std::string ListRead(const TestBoard&) { return ", 65536) = "; }
std::string BlockStart(const TestBoard& t) { return "(AT_FDCWD, \"" + t.board + "/MSGHDR.BBS\""; }

void ListOnDevZero(TestBoard& t) {
  std::filesystem::create_symlink("/dev/zero", t.board + "/TWITSWAT.LST");
  t.WriteBoard("MSGHDR.BBS", Header(1, "Twit", "All"));
}

void SparseList(TestBoard& t) {
  const std::string list = t.board + "/TWITSWAT.LST";
  t.Write(list, "");
  std::filesystem::resize_file(list, 20ull << 30);
  t.WriteBoard("MSGHDR.BBS", Header(1, "Twit", "All"));
}

void SparseBaseWithoutHits(TestBoard& t) {
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  const std::string base = t.board + "/MSGHDR.BBS";
  t.Write(base, "");
  // Headers of zeros throughout: empty senders, none listed.
  std::filesystem::resize_file(base, (10ull << 30) / msghdr::kSize * msghdr::kSize);
}

// The run is traced, and the signal comes as a call of the long read
// returns, well into it: the run makes none of the calls it makes at each
// look at the break after that (a read of the list; the start of a block
// of headers). A break taken at a later look than the next, or not until
// a console write, shows as one of them at least.
TEST(BreakTargetProcessTest, ABreakEndsAReadThatNeverReachesTheConsoleAtTheNextLook) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is missing or may not trace here";
  const Target targets[] = {
      {"a list linked to /dev/zero", ListOnDevZero, DevZero, "read:when=20", ListRead},
      {"a sparse list of 20 GB", SparseList, List, "read:when=20", ListRead},
      {"a sparse header file of 10 GB without hits", SparseBaseWithoutHits, Base,
       "readahead:when=3", BlockStart},
  };
  for (const Target& target : targets) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(target.name) + ", " + ::strsignal(sig));
      TestBoard t;
      target.make(t);
      const std::string headers_path = t.board + "/MSGHDR.BBS";
      const auto headers_size = std::filesystem::file_size(headers_path);
      const std::string small_headers =
          headers_size < 4096 ? t.ReadBoard("MSGHDR.BBS") : std::string();
      const std::string trace = t.cwd + "/../trace";
      ProcessOptions options = BoardRunOptions(t);
      options.env.push_back(kNoLeakCheck);
      options.prefix = StracePrefix(
          {.injections = {"inject=" + std::string(target.signal_at) + ":signal=" + SignalName(sig)},
           .path = target.reading(t),
           .trace = trace});
      int out = -1;
      const pid_t tracer = StartProgram(TWITSWAT_BIN, options, &out);
      ASSERT_GT(tracer, 0);
      bool ended = false;
      for (int tries = 0; tries < 300000 && !(ended = Ended(tracer)); ++tries) ::usleep(100);
      if (!ended) {
        if (const pid_t program = TracedProgram(tracer, TWITSWAT_BIN)) ::kill(program, SIGKILL);
        ::kill(tracer, SIGKILL);
      }
      ProcessResult r = FinishProgram(tracer, out);
      ASSERT_TRUE(ended) << "the break was not taken within 30 s";
      const std::string traced = TestBoard::Read(trace);
      const std::string look = target.look(t);
      int looks_before = 0;
      for (const std::string& call : CallsBeforeTheSignal(traced, SignalName(sig)))
        looks_before += call.find(look) != std::string::npos;
      std::string shown;
      int looks = 0;
      for (const std::string& call : CallsAfterTheSignal(traced, SignalName(sig))) {
        looks += call.find(look) != std::string::npos;
        shown += call + "\n";
      }
      EXPECT_GT(looks_before, 1) << "no look at the break in the trace holds " << look;
      EXPECT_EQ(looks, 0) << "looks at the break after the signal's; the calls after it:\n"
                          << shown;
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.output, "");
      EXPECT_EQ(std::filesystem::file_size(headers_path), headers_size);
      if (!small_headers.empty()) {
        EXPECT_EQ(t.ReadBoard("MSGHDR.BBS"), small_headers);
      }
      const std::string log = t.ReadBoard("TWITSWAT.LOG");
      EXPECT_EQ(log.find(" Msg: "), std::string::npos) << log;
      EXPECT_EQ(log.find("----"), std::string::npos) << "a break leaves no trailer";
    }
  }
}

}  // namespace
}  // namespace twitswat
