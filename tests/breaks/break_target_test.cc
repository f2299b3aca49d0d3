// The break where no console write comes for a long time, as real
// processes: a list that never ends (linked to /dev/zero), a sparse list
// of 20 GB, and a sparse header file of 10 GB without hits. Each break
// signal (SIGINT, SIGTERM, SIGHUP) ends the run within 100 ms as a break
// does: status 255, no failure report, the headers untouched.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testing/board.h"
#include "testing/board_run.h"
#include "testing/headers.h"
#include "testing/proc_watch.h"
#include "testing/process.h"

namespace twitswat {
namespace {

using msgbase_fixture::Header;

// Whether process `pid` has a descriptor on `target` whose position has
// moved past 0 (or, for a device, which has no position, is open at all),
// or maps it (the header file is read through a mapping).
bool Reading(pid_t pid, const std::string& target, bool device) {
  const std::string proc = "/proc/" + std::to_string(pid);
  if (TestBoard::Read(proc + "/maps").find(target) != std::string::npos) return true;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
    if (std::filesystem::read_symlink(fd.path(), ec) != target) continue;
    if (device) return true;
    std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
    std::string key;
    long long pos = 0;
    if (info >> key >> pos && key == "pos:" && pos > 0) return true;
  }
  return false;
}

struct Target {
  const char* name;
  // Makes the board; returns the host path the run reads for long.
  std::string (*make)(TestBoard& t);
  bool device;
};

std::string ListOnDevZero(TestBoard& t) {
  std::filesystem::create_symlink("/dev/zero", t.board + "/TWITSWAT.LST");
  t.WriteBoard("MSGHDR.BBS", Header(1, "Twit", "All"));
  return "/dev/zero";
}

std::string SparseList(TestBoard& t) {
  const std::string list = t.board + "/TWITSWAT.LST";
  t.Write(list, "");
  std::filesystem::resize_file(list, 20ull << 30);
  t.WriteBoard("MSGHDR.BBS", Header(1, "Twit", "All"));
  return list;
}

std::string SparseBaseWithoutHits(TestBoard& t) {
  t.WriteBoard("TWITSWAT.LST", "Twit\r\n");
  const std::string base = t.board + "/MSGHDR.BBS";
  t.Write(base, "");
  // Headers of zeros throughout: empty senders, none listed.
  std::filesystem::resize_file(base, (10ull << 30) / msghdr::kSize * msghdr::kSize);
  return base;
}

TEST(BreakTargetProcessTest, ABreakEndsAReadThatNeverReachesTheConsoleWithin100Ms) {
  const Target targets[] = {
      {"a list linked to /dev/zero", ListOnDevZero, true},
      {"a sparse list of 20 GB", SparseList, false},
      {"a sparse header file of 10 GB without hits", SparseBaseWithoutHits, false},
  };
  for (const Target& target : targets) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(target.name) + ", " + ::strsignal(sig));
      TestBoard t;
      const std::string reading = target.make(t);
      const std::string headers_path = t.board + "/MSGHDR.BBS";
      const auto headers_size = std::filesystem::file_size(headers_path);
      const std::string small_headers =
          headers_size < 4096 ? t.ReadBoard("MSGHDR.BBS") : std::string();
      ProcessOptions options = BoardRunOptions(t);
      options.env.push_back(kNoLeakCheck);
      int out = -1;
      const pid_t pid = StartProgram(TWITSWAT_BIN, options, &out);
      ASSERT_GT(pid, 0);
      bool reading_now = false;
      for (int tries = 0; tries < 20000 && !reading_now && !Ended(pid); ++tries) {
        reading_now = Reading(pid, reading, target.device);
        if (!reading_now) ::usleep(500);
      }
      // Well into the read: no console write is coming.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const bool still_running = !Ended(pid);
      const auto signalled = std::chrono::steady_clock::now();
      ::kill(pid, sig);
      bool ended = false;
      while (!(ended = Ended(pid)) &&
             std::chrono::steady_clock::now() - signalled < std::chrono::seconds(5))
        ::usleep(200);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - signalled);
      if (!ended) ::kill(pid, SIGKILL);
      ProcessResult r = FinishProgram(pid, out);
      ASSERT_TRUE(reading_now) << "the run never read " << reading;
      ASSERT_TRUE(still_running) << "the run ended before the break";
      EXPECT_TRUE(ended) << "the break was not taken within 5 s";
      EXPECT_LT(took.count(), 100) << "ms from the signal to the end of the run";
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
