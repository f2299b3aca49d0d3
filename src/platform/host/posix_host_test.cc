#include "platform/host/posix_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/blocked_call.h"
#include "testing/board.h"

namespace twitswat {
namespace {

using Kind = FileSystem::Kind;

TEST(PosixFileSystemTest, StatTellsFilesDirectoriesAndTheRest) {
  TestBoard t;
  t.WriteBoard("FILE", "x");
  ASSERT_EQ(::mkfifo((t.board + "/FIFO").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("FILE", (t.board + "/LINK").c_str()), 0);
  ASSERT_EQ(::symlink("NONE", (t.board + "/DANGLING").c_str()), 0);
  PosixFileSystem files;
  struct Case {
    std::string path;
    Kind kind;
  } cases[] = {
      {t.board + "/FILE", Kind::kFile},
      {t.board + "/LINK", Kind::kFile},
      {t.board, Kind::kDirectory},
      {t.board + "/", Kind::kDirectory},
      {t.board + "//FILE", Kind::kFile},
      {t.board + "/FIFO", Kind::kOther},
      {"/dev/null", Kind::kOther},
      {t.board + "/NONE", Kind::kMissing},
      {t.board + "/DANGLING", Kind::kMissing},
      {t.board + "/NONE/FILE", Kind::kMissing},
      {t.board + "/FILE/INSIDE", Kind::kMissing},  // ENOTDIR: not there either
      {"", Kind::kMissing},
  };
  for (const Case& c : cases) {
    Kind kind = Kind::kFile;
    EXPECT_EQ(files.Stat(c.path, &kind), 0) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path;
  }
}

TEST(PosixFileSystemTest, RelativePathsAreTakenFromTheBaseDirectory) {
  TestBoard t;
  t.Write(t.cwd + "/HERE", "cwd");
  PosixFileSystem files(t.cwd);
  Kind kind;
  ASSERT_EQ(files.Stat("HERE", &kind), 0);
  EXPECT_EQ(kind, Kind::kFile);
  ASSERT_EQ(files.Stat(t.cwd + "/HERE", &kind), 0);
  EXPECT_EQ(kind, Kind::kFile);
  // An empty path names nothing, not the base directory.
  ASSERT_EQ(files.Stat("", &kind), 0);
  EXPECT_EQ(kind, Kind::kMissing);
  std::unique_ptr<File> file;
  EXPECT_EQ(files.Open("", FileSystem::Mode::kRead, &file), ENOENT);
}

TEST(PosixFileSystemTest, ListDirGivesTheEntryNamesOnly) {
  TestBoard t;
  t.WriteBoard("MSGHDR.BBS", "");
  t.WriteBoard("twitswat.lst", "");
  std::filesystem::create_directory(t.board + "/SUB");
  PosixFileSystem files;
  std::vector<std::string> names{"stale"};
  ASSERT_EQ(files.ListDir(t.board, &names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MSGHDR.BBS", "SUB", "twitswat.lst"}));
  EXPECT_EQ(files.ListDir(t.board + "/NONE", &names), ENOENT);
  EXPECT_EQ(files.ListDir(t.board + "/MSGHDR.BBS", &names), ENOTDIR);
}

TEST(PosixFileSystemTest, OpenModesReadWriteSeekSizeTruncate) {
  TestBoard t;
  PosixFileSystem files;
  const std::string path = t.board + "/F";
  std::unique_ptr<File> h;
  size_t wrote = 0;
  EXPECT_EQ(files.Open(path, FileSystem::Mode::kReadWrite, &h), ENOENT);  // never created
  EXPECT_EQ(files.Open(path, FileSystem::Mode::kRead, &h), ENOENT);
  ASSERT_EQ(files.Open(path, FileSystem::Mode::kCreate, &h), 0);
  const uint8_t text[] = {'a', 'b', 'c', 'd'};
  ASSERT_EQ(h->Write(text, 4, &wrote), 0);
  ASSERT_EQ(h->Close(), 0);

  ASSERT_EQ(files.Open(path, FileSystem::Mode::kReadWrite, &h), 0);  // not truncated
  int64_t size = -1;
  ASSERT_EQ(h->Size(&size), 0);
  EXPECT_EQ(size, 4);
  ASSERT_EQ(h->Seek(1), 0);
  ASSERT_EQ(h->Write(text, 1, &wrote), 0);
  ASSERT_EQ(h->Truncate(3), 0);
  ASSERT_EQ(h->Seek(0), 0);
  uint8_t buf[8] = {};
  size_t got = 0;
  ASSERT_EQ(h->Read(buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "aac");  // short only at the end
  ASSERT_EQ(h->Sync(), 0);
  ASSERT_EQ(h->Close(), 0);

  ASSERT_EQ(files.Open(path, FileSystem::Mode::kCreate, &h), 0);  // truncated
  ASSERT_EQ(h->Size(&size), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(h->Close(), 0);
}

// Reading and writing at a place leave the file's position alone; a
// file opened or created is never truncated.
TEST(PosixFileSystemTest, ReadAtWriteAtAndOpenOrCreate) {
  TestBoard t;
  PosixFileSystem files;
  const std::string path = t.board + "/F";
  std::unique_ptr<File> h;
  size_t wrote = 0;
  ASSERT_EQ(files.Open(path, FileSystem::Mode::kOpenOrCreate, &h), 0);  // created
  const uint8_t text[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  ASSERT_EQ(h->Write(text, 6, &wrote), 0);
  ASSERT_EQ(h->Seek(1), 0);
  const uint8_t z = 'Z';
  ASSERT_EQ(h->WriteAt(4, &z, 1, &wrote), 0);
  uint8_t buf[8] = {};
  size_t got = 0;
  ASSERT_EQ(h->ReadAt(3, buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "dZf");  // short only at the end
  ASSERT_EQ(h->Read(buf, 2, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "bc");  // still from byte 1
  EXPECT_EQ(h->ReadAt(-1, buf, 1, &got), EINVAL);
  EXPECT_EQ(h->WriteAt(-1, &z, 1, &wrote), EINVAL);
  ASSERT_EQ(h->Close(), 0);
  ASSERT_EQ(files.Open(path, FileSystem::Mode::kOpenOrCreate, &h), 0);  // not truncated
  int64_t size = -1;
  ASSERT_EQ(h->Size(&size), 0);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(h->Close(), 0);
}

// The lock is exclusive between two opens of one regular file, goes with
// the close, and is never taken on anything else.
TEST(PosixFileSystemTest, LockIsExclusiveAndOnlyForRegularFiles) {
  TestBoard t;
  t.WriteBoard("LOG", "x");
  PosixFileSystem files;
  std::unique_ptr<File> a, b;
  ASSERT_EQ(files.Open(t.board + "/LOG", FileSystem::Mode::kReadWrite, &a), 0);
  ASSERT_EQ(files.Open(t.board + "/LOG", FileSystem::Mode::kReadWrite, &b), 0);
  EXPECT_EQ(a->Lock(), 0);
  EXPECT_EQ(b->Lock(), EWOULDBLOCK);
  ASSERT_EQ(a->Close(), 0);
  EXPECT_EQ(b->Lock(), 0);
  ASSERT_EQ(b->Close(), 0);
  ASSERT_EQ(files.Open("/dev/null", FileSystem::Mode::kReadWrite, &a), 0);
  ASSERT_EQ(files.Open("/dev/null", FileSystem::Mode::kReadWrite, &b), 0);
  EXPECT_EQ(a->Lock(), 0);
  EXPECT_EQ(b->Lock(), 0);
  EXPECT_EQ(a->Close(), 0);
  EXPECT_EQ(b->Close(), 0);
}

// With descriptors 0 and 1 closed, they are made open on /dev/null, so the
// next file opened gets neither of them. In a child process, which may
// close its own.
TEST(PosixHostTest, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(0);
    ::close(1);
    OpenStandardDescriptors();
    struct stat st, null_st;
    if (::stat("/dev/null", &null_st) != 0) ::_exit(2);
    for (int fd : {0, 1})
      if (::fstat(fd, &st) != 0 || st.st_rdev != null_st.st_rdev) ::_exit(3);
    const int next = ::open("/dev/zero", O_RDONLY);
    ::_exit(next > 2 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The process's open descriptors.
size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// Refused at every mode, and with no descriptor left behind: Linux opens a
// directory read-only, and the refusal comes after that open.
TEST(PosixFileSystemTest, ADirectoryIsNeverOpenedAsAFile) {
  TestBoard t;
  PosixFileSystem files;
  for (FileSystem::Mode mode :
       {FileSystem::Mode::kRead, FileSystem::Mode::kReadWrite, FileSystem::Mode::kCreate}) {
    std::unique_ptr<File> h;
    const size_t before = OpenDescriptors();
    EXPECT_EQ(files.Open(t.board, mode, &h), EISDIR);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(OpenDescriptors(), before) << "a descriptor was left open";
  }
}

TEST(PosixFileSystemTest, AFullDeviceFailsTheWriteWithNoSpace) {
  PosixFileSystem files;
  std::unique_ptr<File> h;
  size_t wrote = 0;
  ASSERT_EQ(files.Open("/dev/full", FileSystem::Mode::kReadWrite, &h), 0);
  const uint8_t byte = 'x';
  EXPECT_EQ(h->Write(&byte, 1, &wrote), ENOSPC);
  EXPECT_EQ(wrote, 0u);
  EXPECT_EQ(h->Close(), 0);
}

// A new file is made only under a free name; a rename replaces only when
// told to, and otherwise leaves both files as they were.
TEST(PosixFileSystemTest, CreateNewRenameAndRemove) {
  TestBoard t;
  PosixFileSystem files;
  const std::string a = t.board + "/A", b = t.board + "/B";
  t.Write(b, "old");
  std::unique_ptr<File> h;
  size_t wrote = 0;
  EXPECT_EQ(files.Open(b, FileSystem::Mode::kCreateNew, &h), EEXIST);
  EXPECT_EQ(TestBoard::Read(b), "old");
  ASSERT_EQ(files.Open(a, FileSystem::Mode::kCreateNew, &h), 0);
  const uint8_t text[] = {'n', 'e', 'w'};
  ASSERT_EQ(h->Write(text, 3, &wrote), 0);
  ASSERT_EQ(h->Close(), 0);

  EXPECT_EQ(files.Rename(a, b, /*replace=*/false), EEXIST);
  EXPECT_EQ(TestBoard::Read(a), "new");
  EXPECT_EQ(TestBoard::Read(b), "old");
  EXPECT_EQ(files.Rename(a, b, /*replace=*/true), 0);
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_EQ(TestBoard::Read(b), "new");
  EXPECT_EQ(files.Rename(b, a, /*replace=*/false), 0);  // a free name
  EXPECT_EQ(TestBoard::Read(a), "new");
  EXPECT_EQ(files.Rename(b, a, /*replace=*/false), ENOENT);

  EXPECT_EQ(files.Remove(a), 0);
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_EQ(files.Remove(a), ENOENT);
}

TEST(PosixFileSystemTest, SyncOfADeviceSucceeds) {
  PosixFileSystem files;
  std::unique_ptr<File> h;
  size_t wrote = 0;
  ASSERT_EQ(files.Open("/dev/null", FileSystem::Mode::kReadWrite, &h), 0);
  const uint8_t byte = 'x';
  EXPECT_EQ(h->Write(&byte, 1, &wrote), 0);
  EXPECT_EQ(h->Sync(), 0);
  EXPECT_EQ(h->Close(), 0);
}

// A directory's entries are synced through the directory itself; what is
// not a directory fails with the host's own errno, for the caller to judge.
TEST(PosixFileSystemTest, SyncDirectoryOfADirectoryOnly) {
  TestBoard t;
  t.WriteBoard("FILE", "x");
  PosixFileSystem files(t.board);
  EXPECT_EQ(files.SyncDirectory(t.board), 0);
  EXPECT_EQ(files.SyncDirectory("."), 0);  // the base directory
  EXPECT_EQ(files.SyncDirectory(t.board + "/FILE"), ENOTDIR);
  EXPECT_EQ(files.SyncDirectory(t.board + "/NONE"), ENOENT);
}

TEST(PosixEnvironmentTest, GivesTheProcessEnvironmentInOrder) {
  ASSERT_EQ(::setenv("TWITSWAT_TEST_ENV", "a=b", 1), 0);
  PosixEnvironment env;
  std::vector<std::string> entries = env.Entries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "TWITSWAT_TEST_ENV=a=b"), entries.end());
  ::unsetenv("TWITSWAT_TEST_ENV");
}

// Saves the handlers of the break signals and puts them back afterwards,
// so the test process keeps its own.
class BreakSignalTest : public ::testing::Test {
 protected:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  void SetUp() override {
    for (size_t i = 0; i < 3; ++i) ::sigaction(kSignals[i], nullptr, &saved_[i]);
    ::sigaction(SIGPIPE, nullptr, &saved_pipe_);
    // The tests may run under `nohup` or as a background job: a break
    // signal ignored then would stay ignored by the program.
    for (int sig : kSignals) ::signal(sig, SIG_DFL);
    posix_signals::Install(posix_signals::Handlers::kRun);
  }
  void TearDown() override {
    brk_.Lower();
    posix_signals::Restore();
    for (size_t i = 0; i < 3; ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
    ::sigaction(SIGPIPE, &saved_pipe_, nullptr);
  }
  struct sigaction saved_[3];
  struct sigaction saved_pipe_;
  PosixBreakSignal brk_;
};

TEST_F(BreakSignalTest, EachBreakSignalRaisesTheFlag) {
  brk_.Install();
  for (int sig : kSignals) {
    brk_.Lower();
    EXPECT_FALSE(brk_.Raised());
    ASSERT_EQ(::raise(sig), 0);
    EXPECT_TRUE(brk_.Raised()) << "signal " << sig;
    EXPECT_TRUE(brk_.Raised()) << "stays raised until lowered";
    brk_.Lower();
    EXPECT_FALSE(brk_.Raised());
  }
  struct sigaction now;
  for (int sig : kSignals) {
    ::sigaction(sig, nullptr, &now);
    // A blocked file operation must give up when the break comes.
    EXPECT_EQ(now.sa_flags & SA_RESTART, 0) << "signal " << sig;
  }
  ::sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

// The host makes a call once and reports what happened: a signal it
// catches, a break (SIGINT) as a wake-up (SIGWINCH), interrupts a read
// blocked on a pipe with EINTR and nothing read. The wake-up is noted for
// the clock's TakeWakeUp, once; the break raises the flag. What follows is
// the run-time's to decide (platform/runtime/host_calls.h).
TEST_F(BreakSignalTest, ACaughtSignalInterruptsABlockedReadWithEintr) {
  brk_.Install();
  PosixClock clock;
  for (const int sig : {SIGWINCH, SIGINT}) {
    SCOPED_TRACE(sig);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    PosixFileSystem files;
    std::unique_ptr<File> read_end;
    ASSERT_EQ(files.Open(DescriptorPath(pipefd[0]), FileSystem::Mode::kRead, &read_end), 0);
    clock.TakeWakeUp();
    uint8_t got = 0;
    size_t n = 1;
    const int err = CallBlockedWhenSignalled(
        SYS_read, sig, 1, [&] { return read_end->Read(&got, 1, &n); },
        [&] { (void)!::write(pipefd[1], "k", 1); });
    EXPECT_EQ(err, EINTR);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(got, 0);
    if (sig == SIGWINCH) {
      EXPECT_TRUE(clock.TakeWakeUp());
      EXPECT_FALSE(clock.TakeWakeUp()) << "true once after the wake-up";
      EXPECT_FALSE(brk_.Raised());
    } else {
      EXPECT_TRUE(brk_.Raised());
      brk_.Lower();
    }
    ::close(pipefd[0]);
    ::close(pipefd[1]);
  }
}

// A write that a signal interrupts after part of its buffer went says how
// much went, so that a caller that goes on never writes a byte twice: the
// bytes the pipe holds are exactly the ones it says it wrote.
TEST_F(BreakSignalTest, AnInterruptedWriteSaysHowMuchItMoved) {
  brk_.Install();
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  PosixFileSystem files;
  std::unique_ptr<File> write_end;
  ASSERT_EQ(files.Open(DescriptorPath(pipefd[1]), FileSystem::Mode::kReadWrite, &write_end), 0);
  std::vector<uint8_t> text(4 * 65536);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 7);
  size_t wrote = 0;
  // The pipe takes part of it, then the write sleeps until it is read; the
  // wake-ups end the wait (the first may only cut the write short).
  const int err = CallBlockedWhenSignalled(
      SYS_write, SIGWINCH, 50, [&] { return write_end->Write(text.data(), text.size(), &wrote); },
      [] {});
  EXPECT_EQ(err, EINTR);
  ASSERT_GT(wrote, 0u);
  ASSERT_LT(wrote, text.size());
  ::fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
  std::vector<uint8_t> held(text.size());
  size_t in_pipe = 0;
  for (ssize_t r; (r = ::read(pipefd[0], held.data() + in_pipe, held.size() - in_pipe)) > 0;)
    in_pipe += static_cast<size_t>(r);
  EXPECT_EQ(in_pipe, wrote);
  EXPECT_TRUE(std::equal(held.begin(), held.begin() + static_cast<long>(in_pipe), text.begin()));
  ::close(pipefd[0]);
  ::close(pipefd[1]);
}

// A break that came just before a call blocks (after the last look at the
// flag, so the break's own signal interrupted nothing) still ends the wait:
// the open of a FIFO nobody writes gives up within moments. In a child of
// its own, which cannot hang the tests: it is killed after 5 seconds.
TEST_F(BreakSignalTest, ABreakThatCameJustBeforeABlockingCallStillEndsIt) {
  char dir_template[] = "/tmp/twitswat-fifo-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string fifo = std::string(dir_template) + "/TWITSWAT.LST";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    PosixBreakSignal brk;
    brk.Install();
    ::raise(SIGINT);
    PosixFileSystem files;
    std::unique_ptr<File> file;
    ::_exit(files.Open(fifo, FileSystem::Mode::kRead, &file) == EINTR ? 0 : 1);
  }
  int status = 0;
  pid_t done = 0;
  for (int tries = 0; tries < 500 && done == 0; ++tries) {
    done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) ::usleep(10 * 1000);
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::unlink(fifo.c_str());
  ::rmdir(dir_template);
  ASSERT_NE(done, 0) << "the open still waited for a writer 5 seconds after the break";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the open did not give up with EINTR";
}

}  // namespace
}  // namespace twitswat

namespace twitswat {
namespace {

extern "C" void TestsOwnHandler(int) {}
[[noreturn]] void TestsOwnTerminate() { std::abort(); }

// What the host found at its start is what it leaves when it goes: every
// signal action it replaced (the break signals, the nudge, SIGPIPE, the
// wake-ups, the suspension and the continue, every way out), the alternate
// stack and the terminate handler. In a child, whose signals are its own.
TEST(PosixHostTest, EverySignalActionFoundAtStartIsPutBackWhenTheHostGoes) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGRTMIN, SIGPIPE, SIGALRM, SIGWINCH, SIGTSTP,
                           SIGCONT, SIGQUIT, SIGABRT, SIGSEGV,  SIGBUS,  SIGFPE,  SIGILL};
    struct sigaction mine {};
    mine.sa_handler = TestsOwnHandler;
    sigemptyset(&mine.sa_mask);
    mine.sa_flags = SA_RESTART;
    for (int sig : signals) ::sigaction(sig, &mine, nullptr);
    std::set_terminate(TestsOwnTerminate);
    stack_t found_stack{};
    if (::sigaltstack(nullptr, &found_stack) != 0) ::_exit(7);
    auto all_mine = [&] {
      for (int sig : signals) {
        struct sigaction now {};
        ::sigaction(sig, nullptr, &now);
        if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != TestsOwnHandler ||
            (now.sa_flags & SA_RESTART) == 0)
          return false;
      }
      return true;
    };
    {
      PosixHost host;
      for (int sig : signals) {
        struct sigaction now {};
        ::sigaction(sig, nullptr, &now);
        if ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == TestsOwnHandler) ::_exit(2);
      }
      if (std::get_terminate() == TestsOwnTerminate) ::_exit(3);
    }
    if (!all_mine()) ::_exit(4);
    if (std::get_terminate() != TestsOwnTerminate) ::_exit(5);
    // The stack found (none, or a sanitizer's own) is the one left.
    stack_t alt{};
    if (::sigaltstack(nullptr, &alt) != 0 || alt.ss_flags != found_stack.ss_flags ||
        ((alt.ss_flags & SS_DISABLE) == 0 && alt.ss_sp != found_stack.ss_sp))
      ::_exit(6);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the host left a signal as it found it";
  EXPECT_NE(WEXITSTATUS(status), 3) << "the host left terminate as it found it";
  EXPECT_NE(WEXITSTATUS(status), 4) << "a signal action was not put back";
  EXPECT_NE(WEXITSTATUS(status), 5) << "the terminate handler was not put back";
  EXPECT_NE(WEXITSTATUS(status), 6) << "the alternate stack found was not the one left";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Nothing installs a handler from inside a file operation: mapping a file
// and running work under the guard leave SIGBUS (and every way out) as
// they were. The handlers are the host's, installed at its start.
TEST(PosixFileSystemTest, AMappingInstallsNoSignalHandler) {
  // No test board: its test host installs the ways out for its lifetime.
  char path[] = "/tmp/twitswat-map-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text(100, 'x');
  ASSERT_EQ(::write(fd, text.data(), text.size()), 100);
  ::close(fd);
  struct sigaction before {};
  ::sigaction(SIGBUS, nullptr, &before);
  PosixFileSystem files;
  std::unique_ptr<File> h;
  ASSERT_EQ(files.Open(path, FileSystem::Mode::kReadWrite, &h), 0);
  ::unlink(path);
  uint8_t* view = nullptr;
  ASSERT_EQ(h->Map(0, 100, /*writable=*/true, &view), 0);
  struct Load final : GuardedWork {
    explicit Load(const uint8_t* at) : at_(at) {}
    void Run() override { byte = *at_; }
    const uint8_t* at_;
    uint8_t byte = 0;
  } load(view);
  EXPECT_EQ(h->ReadMapped(load), 0);
  EXPECT_EQ(load.byte, 'x');
  EXPECT_EQ(h->Unmap(view, 100), 0);
  struct sigaction after {};
  ::sigaction(SIGBUS, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(after.sa_flags, before.sa_flags);
}

// How many mappings of the file with inode `inode` the process has.
int MappingsOf(ino_t inode) {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device;
    unsigned long long ino = 0;
    if (fields >> range >> perms >> offset >> device >> ino && ino == inode) ++count;
  }
  return count;
}

// A view that starts inside a page, where the page is larger than the 4 KiB
// the header file's views are aligned to (16 and 64 KiB kernels), is given
// back whole: no mapping of the file is left, and the file can be mapped
// again and again (it has room for two views at a time). The page size is
// given to the host; in a child, as a view given back wrongly could take a
// neighbouring mapping with it.
TEST(PosixFileSystemTest, UnmapGivesBackAViewThatStartsInsideAPage) {
  for (const size_t page : {size_t{0}, size_t{16} * 1024, size_t{64} * 1024}) {
    SCOPED_TRACE(page == 0 ? std::string("the kernel's page") : std::to_string(page) + " bytes");
    char path[] = "/tmp/twitswat-page-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(256 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 4096);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PosixFileSystem files("", page);
      std::unique_ptr<File> file;
      if (files.Open(path, FileSystem::Mode::kRead, &file) != 0) ::_exit(2);
      for (int i = 0; i < 8; ++i) {
        const int64_t at = 4096 * (2 * i + 1);  // inside a page of 16 or 64 KiB
        uint8_t* view = nullptr;
        if (file->Map(at, 8192, /*writable=*/false, &view) != 0) ::_exit(3);
        if (*view != static_cast<uint8_t>(at / 4096)) ::_exit(4);
        if (file->Unmap(view, 8192) != 0) ::_exit(5);
        if (MappingsOf(st.st_ino) != 0) ::_exit(6);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::unlink(path);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by " << ::strsignal(WTERMSIG(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "a view could not be mapped: the earlier ones were kept";
    EXPECT_NE(WEXITSTATUS(status), 4) << "the view does not start at the byte asked for";
    EXPECT_NE(WEXITSTATUS(status), 5) << "Unmap failed";
    EXPECT_NE(WEXITSTATUS(status), 6) << "a mapping of the file was left behind";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// A wake-up still due when the clock's owner goes ends nothing: neither
// after the host that installed the wake-up's handler is gone, nor when no
// handler was ever installed (a console over the real clock in a program
// that leaves its signals alone); SIGALRM at its default action would end
// the process with status 142. In a child, which waits past the wake-up.
TEST(PosixClockTest, AWakeUpStillDueEndsNothing) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGALRM, SIG_DFL);
    const struct timespec past_it { 0, 50 * 1000 * 1000 };
    {
      posix_signals::Installed handlers(posix_signals::Handlers::kRun);
      PosixClock clock;
      clock.WakeAfterMs(1);
    }
    ::nanosleep(&past_it, nullptr);
    PosixClock clock;
    clock.WakeAfterMs(1);
    ::nanosleep(&past_it, nullptr);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by " << ::strsignal(WTERMSIG(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace twitswat

namespace twitswat {
namespace {

// A break signal that comes once the run is over and the host is gone (after
// the log's trailer and the last break check) no longer ends the process:
// its exit status is the run's outcome, not 128 + the signal.
TEST(PosixHostTest, ABreakSignalAfterTheHostIsGoneLeavesTheExitStatus) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      { PosixHost host; }
      ::kill(::getpid(), sig);
      ::_exit(7);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 7);
    }
  }
}

}  // namespace
}  // namespace twitswat
