// The run-time's retry policy: what follows a host call that a signal
// interrupted. A wake-up has what it made due drawn and the call made again
// from where it stopped; a break gives the call up and ends the run as a
// break does; a write that must finish goes on through a break.
#include "platform/runtime/host_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/dos_file.h"
#include "testing/blocked_call.h"
#include "testing/board.h"
#include "testing/posix_run_time.h"
#include "testing/stop.h"

namespace twitswat {
namespace {

using Unit = FailureReport::Unit;
using Call = FaultyFileSystem::Call;

// A pipe whose ends the checked file opens as files of their own.
struct Pipe {
  Pipe() { ok = ::pipe(fd) == 0; }
  ~Pipe() {
    if (!ok) return;
    ::close(fd[0]);
    ::close(fd[1]);
  }
  int fd[2] = {-1, -1};
  bool ok = false;
};

// A read blocked when the break comes gives up: the run ends as a break
// does, with no failure report.
TEST_F(PosixRunTimeTest, AFileOperationBlockedWhenTheBreakComesGivesUp) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok);
  DosFile file(services_, Unit::kList);
  file.Open(DescriptorPath(pipe.fd[0]), FileSystem::Mode::kRead);
  uint8_t got = 0;
  std::optional<Stop> stop;
  CallBlockedWhenSignalled(
      SYS_read, SIGINT, 1,
      [&] {
        stop = StopOf([&] { file.Read(&got, 1); });
        return 0;
      },
      [&] { (void)!::write(pipe.fd[1], "k", 1); });
  ASSERT_TRUE(stop.has_value()) << "the read went on after the break";
  EXPECT_EQ(stop->status, 255);
  EXPECT_FALSE(stop->failure_report);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(output_.text, "");
}

// A wake-up (a resize here; the pacing timer and a continue alike) in the
// middle of a blocked read is taken by the run-time, which then makes the
// read again: it gets the byte that comes later.
TEST_F(PosixRunTimeTest, ASignalThatIsNoBreakNeverFailsAFileOperation) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok);
  DosFile file(services_, Unit::kList);
  file.Open(DescriptorPath(pipe.fd[0]), FileSystem::Mode::kRead);
  clock_.wake_ups = 0;
  uint8_t got = 0;
  size_t n = 0;
  std::optional<Stop> stop;
  CallBlockedWhenSignalled(
      SYS_read, SIGWINCH, 1,
      [&] {
        stop = StopOf([&] { n = file.Read(&got, 1); });
        return 0;
      },
      [&] { (void)!::write(pipe.fd[1], "k", 1); });
  EXPECT_FALSE(stop.has_value());
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(got, 'k');
  EXPECT_EQ(clock_.wake_ups, 1) << "the wake-up was taken, in the middle of the read";
  EXPECT_FALSE(break_.Raised());
}

// A write that wake-ups interrupt part-way goes on from where it stopped:
// the reader gets every byte once, in order.
TEST_F(PosixRunTimeTest, AnInterruptedWriteGoesOnWhereItStopped) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok);
  DosFile file(services_, Unit::kLog);
  file.Open(DescriptorPath(pipe.fd[1]), FileSystem::Mode::kReadWrite);
  std::vector<uint8_t> text(4 * 65536);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> came;
  std::thread reader;
  std::optional<Stop> stop;
  CallBlockedWhenSignalled(
      SYS_write, SIGWINCH, 20,
      [&] {
        stop = StopOf([&] { file.Write(text.data(), text.size()); });
        return 0;
      },
      [&] {
        // For 5 s at most: a write that gave up leaves nothing to wait for.
        reader = std::thread([&] {
          ::fcntl(pipe.fd[0], F_SETFL, O_NONBLOCK);
          uint8_t buf[4096];
          for (int tries = 0; tries < 5000 && came.size() < text.size(); ++tries) {
            ssize_t r;
            while ((r = ::read(pipe.fd[0], buf, sizeof buf)) > 0)
              came.insert(came.end(), buf, buf + r);
            ::usleep(1000);
          }
        });
      });
  if (reader.joinable()) reader.join();
  EXPECT_FALSE(stop.has_value());
  EXPECT_GE(clock_.wake_ups, 1);
  EXPECT_EQ(came, text) << "a byte was lost or written twice";
}

// With a break pending, a write blocked on a full pipe: Write gives up (the
// break's nudge interrupts it, and the run ends as a break does), while
// WriteFinishing, the write of a hit's log text, goes on until the reader
// has made room, and leaves the break pending for the next check.
TEST_F(PosixRunTimeTest, AWriteThatMustFinishGoesOnThroughABreak) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok);
  size_t filled = 0;
  const uint8_t block[4096] = {};
  ::fcntl(pipe.fd[1], F_SETFL, O_NONBLOCK);
  for (ssize_t w; (w = ::write(pipe.fd[1], block, sizeof block)) > 0;)
    filled += static_cast<size_t>(w);
  ::fcntl(pipe.fd[1], F_SETFL, 0);
  // The pipe's write end as a file, blocking whatever the descriptor's
  // own flags.
  DosFile file(services_, Unit::kLog);
  file.Open(DescriptorPath(pipe.fd[1]), FileSystem::Mode::kReadWrite);
  ASSERT_EQ(::raise(SIGINT), 0);
  const uint8_t text[100] = {'L'};
  const std::optional<Stop> given_up = StopOf([&] { file.Write(text, sizeof text); });
  ASSERT_TRUE(given_up.has_value());
  EXPECT_EQ(given_up->status, 255);
  ASSERT_EQ(::raise(SIGINT), 0);  // the end took the first: a second break
  // The reader drains the pipe after 100 ms, for 5 s at most: a write
  // that gave up leaves it nothing more to wait for.
  size_t drained = 0;
  std::thread reader([&] {
    ::usleep(100 * 1000);
    ::fcntl(pipe.fd[0], F_SETFL, O_NONBLOCK);
    uint8_t buf[4096];
    for (int tries = 0; tries < 5000 && drained < filled + sizeof text; ++tries) {
      ssize_t r;
      while ((r = ::read(pipe.fd[0], buf, sizeof buf)) > 0) drained += static_cast<size_t>(r);
      ::usleep(1000);
    }
  });
  const std::optional<Stop> finished = StopOf([&] { file.WriteFinishing(text, sizeof text); });
  reader.join();
  EXPECT_FALSE(finished.has_value()) << "the write that must finish gave up";
  EXPECT_EQ(drained, filled + sizeof text);
  EXPECT_TRUE(break_.Raised()) << "the break stays pending, for the next check to take";
}

// The same policy over the test host, where the interruption is failed on
// command: an EINTR with no break pending is made again (after the wake-up
// that came is taken), so the operation succeeds; one with the break
// pending ends the run as the break does; a write that must finish goes on
// through it.
TEST_F(DosTest, AnInterruptedCallIsMadeAgainUnlessABreakIsPending) {
  t_.WriteBoard("MSGHDR.BBS", "0123456789");
  const std::string path = t_.board + "\\MSGHDR.BBS";
  console_.SetUp();
  for (Call call : {Call::kOpen, Call::kRead, Call::kWrite, Call::kReadAt, Call::kWriteAt,
                    Call::kSeek, Call::kSize, Call::kTruncate, Call::kSync, Call::kStat}) {
    SCOPED_TRACE(FaultyFileSystem::CallName(call));
    host().files.FailAt(call, 1, EINTR);
    host().clock.Wake();
    DosFile file(services_, Unit::kHeaders);
    const std::optional<Stop> stop = StopOf([&] {
      file.Open(path, FileSystem::Mode::kReadWrite);
      uint8_t buf[4] = {};
      EXPECT_EQ(file.Read(buf, sizeof buf), 4u);
      file.Write(buf, sizeof buf);
      EXPECT_EQ(file.ReadAt(2, buf, sizeof buf), 4u);
      file.WriteAt(2, buf, sizeof buf);
      file.Seek(0);
      EXPECT_EQ(file.Size(), 10);
      file.Truncate(10);
      file.Sync();
      file.Close();
    });
    EXPECT_TRUE(host().files.fired());
    EXPECT_FALSE(stop.has_value()) << "an interruption that is no break failed the operation";
    EXPECT_FALSE(host().clock.woken) << "the wake-up was not taken";
    host().files.Disarm();
  }
  EXPECT_EQ(host().standard_output.text, "");

  // A write that must finish, interrupted with the break pending.
  t_.WriteBoard("MSGHDR.BBS", "0123456789");
  host().files.FailAt(Call::kWrite, 1, EINTR);
  host().break_signal.Raise();
  DosFile log(services_, Unit::kLog);
  log.Open(path, FileSystem::Mode::kReadWrite);
  const uint8_t line[3] = {'a', 'b', 'c'};
  EXPECT_FALSE(StopOf([&] { log.WriteFinishing(line, sizeof line); }).has_value());
  EXPECT_TRUE(host().files.fired());
  EXPECT_TRUE(host().break_signal.raised) << "left for the next check";
  // And a write that may give up, interrupted with the break pending.
  host().files.FailAt(Call::kWrite, 1, EINTR);
  const std::optional<Stop> stop = StopOf([&] { log.Write(line, sizeof line); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->status, 255);
  EXPECT_EQ(t_.ReadBoard("MSGHDR.BBS"), "abc3456789") << "the finished write, once";
}

}  // namespace
}  // namespace twitswat
