// The host services on Linux: files through POSIX calls, the console's
// terminal on /dev/tty, the break on SIGINT, SIGTERM and SIGHUP.
//
// Signals: the break signals, the pacing timer (SIGALRM), SIGWINCH and
// SIGCONT interrupt a blocked system call (no SA_RESTART). Every retry loop
// here gives up with EINTR while a break is pending; otherwise it runs the
// clock's waiting work (the console draws a due frame) and tries again, so
// a signal that is not a break never makes a file operation fail.
#ifndef TWITSWAT_PLATFORM_POSIX_HOST_H_
#define TWITSWAT_PLATFORM_POSIX_HOST_H_

#include <memory>
#include <string>

#include "platform/host.h"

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
  int RealPath(const std::string& path, std::string* real) override;  // posix_real_path.cc

 private:
  std::string Full(const std::string& path) const;
  std::string base_;
};

// The controlling terminal. Open() gives null when there is none.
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
  bool TakePictureLost() override;

 private:
  explicit PosixTerminal(int fd) : fd_(fd) {}
  int fd_;
  bool gone_ = false;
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

// SIGINT, SIGTERM and SIGHUP raise the break. They do not restart an
// interrupted system call: a file operation blocked when the break comes
// gives up with EINTR, and the run ends as a break does.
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
// closed, so that no file the program opens later can become its standard
// input, output or error: a report written to a closed standard output is
// lost, never written into a board file.
void OpenStandardDescriptors();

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

#endif  // TWITSWAT_PLATFORM_POSIX_HOST_H_
