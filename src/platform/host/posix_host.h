// The host services on Linux: files through POSIX calls, the console's
// terminal on /dev/tty, the break on SIGINT, SIGTERM and SIGHUP. What is
// done with signals is in posix_signals.h.
//
// Signals: the break signals, the pacing timer (SIGALRM), SIGWINCH and
// SIGCONT interrupt a blocked system call (no SA_RESTART). Every retry loop
// here gives up with EINTR while a break is pending (but those of the
// writes that must finish, WriteFinishing and WriteAtFinishing); otherwise
// it runs the clock's waiting work (the console draws a due frame) and
// tries again, so a signal that is not a break never makes a file
// operation fail. The terminal's and standard output's writes, and the
// clock's sleep, give up on a break too: after one, nothing waits for a
// terminal or pipe that is not read.
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_HOST_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_HOST_H_

#include <memory>
#include <string>

#include "platform/host/host.h"

namespace twitswat {

class PosixFileSystem : public FileSystem {
 public:
  // Relative paths are taken from `base_dir`, or from the process's current
  // directory when it is empty.
  explicit PosixFileSystem(std::string base_dir = "") : base_(std::move(base_dir)) {}

  int Stat(const std::string& path, Kind* kind) override;
  int ListDir(const std::string& dir, std::vector<std::string>* names) override;
  int Open(const std::string& path, Mode mode, int* handle) override;
  int Read(int handle, uint8_t* buf, size_t n, size_t* got) override;
  int Write(int handle, const uint8_t* buf, size_t n) override;
  int ReadAt(int handle, int64_t offset, uint8_t* buf, size_t n, size_t* got) override;
  int WriteAt(int handle, int64_t offset, const uint8_t* buf, size_t n) override;
  int Seek(int handle, int64_t offset) override;
  int Size(int handle, int64_t* size) override;
  int Truncate(int handle, int64_t size) override;
  int Sync(int handle) override;
  int SyncDirectory(const std::string& dir) override;
  int Lock(int handle) override;
  int Close(int handle) override;
  int Rename(const std::string& from, const std::string& to, bool replace) override;
  int Remove(const std::string& path) override;
  int WriteFinishing(int handle, const uint8_t* buf, size_t n) override;
  int WriteAtFinishing(int handle, int64_t offset, const uint8_t* buf, size_t n) override;
  // mmap MAP_SHARED, read and write; a store is GuardedStore.
  int Map(int handle, int64_t offset, size_t n, uint8_t** view) override;
  int Unmap(uint8_t* view, size_t n) override;
  int Store(uint8_t* at, uint8_t value) override;
  int RealPath(const std::string& path, std::string* real) override;  // posix_real_path.cc

 private:
  std::string Full(const std::string& path) const;
  std::string base_;
};

// The controlling terminal. Open() gives null when there is none.
// Its modes and autowrap are given back at every end, also by SIGQUIT, a
// crash signal or an uncaught exception (posix_signals.h). Once a break
// came, its writes no longer wait: what the terminal does not take within
// a quarter of a second is dropped, and the terminal counts as gone.
class PosixTerminal : public Terminal {
 public:
  static std::unique_ptr<PosixTerminal> Open();
  ~PosixTerminal() override;

  bool Write(std::string_view bytes) override;
  void DiscardInput() override;
  bool GetSize(int* cols, int* rows) override;
  // ECHO and ECHOCTL off on the terminal (only in the foreground: a
  // background run leaves the shell's terminal alone); undone by
  // RestoreEcho, around a suspension (SIGTSTP, SIGCONT) and at the latest
  // by the destructor. A run killed by SIGKILL leaves echo off.
  void EchoOff() override;
  void RestoreEcho() override;
  void NoteAutowrap(bool on) override;
  bool TakePictureLost() override;

 private:
  static constexpr int64_t kHurryMs = 250;
  explicit PosixTerminal(int fd) : fd_(fd) {}
  // A write after a break: without blocking, until kHurryMs after the
  // first such write.
  bool WriteWithoutWaiting(std::string_view bytes);
  int fd_;
  bool gone_ = false;
  int64_t hurry_until_ms_ = -1;
};

class PosixEnvironment : public Environment {
 public:
  std::vector<std::string> Entries() override;
};

class PosixClock : public Clock {
 public:
  Date Today() override;
  int64_t MonotonicMs() override;
  void SleepMs(int milliseconds) override;
  // The wake-up timer is SIGALRM from a one-shot ITIMER_REAL.
  void SetWaitingWork(WaitingWork* work) override;
  void WakeAfterMs(int milliseconds) override;
};

// SIGINT, SIGTERM and SIGHUP raise the break, each unless the caller had it
// ignored when the program started (`nohup`, a background job of a script):
// that one stays ignored. They do not restart an interrupted system call:
// a file operation blocked when the break comes gives up with EINTR, and
// the run ends as a break does.
class PosixBreakSignal : public BreakSignal {
 public:
  void Install() override;
  bool Raised() override;
  void Lower() override;
};

class PosixOutput : public Output {
 public:
  explicit PosixOutput(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override;

 private:
  int fd_;
};

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where one is
// closed (on the root directory, read only, where /dev/null cannot be
// opened: nothing can be written to it), so that no file the program opens
// later can become its standard input, output or error: a report or stop
// line written to a closed standard output or error is lost, never written
// into a board file.
void OpenStandardDescriptors();

// Whether TERM names a terminal that cannot place the cursor ("dumb": an
// editor's shell buffer, some CI consoles): the run then draws no screen,
// as without a terminal. An unset or empty TERM is drawn on.
bool DumbTerminal(const std::vector<std::string>& environment);

// Everything the program needs from Linux, owned in one place for main.
class PosixHost {
 public:
  PosixHost();
  // host_ points into the members: the host stays where it was made.
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;
  Host& host() { return host_; }

 private:
  // Constructed first: the standard descriptors are open before the
  // terminal or any file is.
  struct StandardDescriptors {
    StandardDescriptors() { OpenStandardDescriptors(); }
  } standard_descriptors_;
  PosixFileSystem files_;
  std::unique_ptr<PosixTerminal> terminal_;
  PosixEnvironment environment_;
  PosixClock clock_;
  PosixBreakSignal break_;
  PosixOutput output_{1};
  PosixOutput error_{2};
  Host host_;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_POSIX_HOST_H_
