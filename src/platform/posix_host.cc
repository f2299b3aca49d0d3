#include "platform/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

extern char** environ;

namespace twitswat {

std::string PosixFileSystem::Full(const std::string& path) const {
  // An empty path names nothing, as it does for the process itself; it
  // must not turn into the base directory.
  if (base_.empty() || path.empty() || path[0] == '/') return path;
  return base_ + "/" + path;
}

int PosixFileSystem::Stat(const std::string& path, Kind* kind) {
  struct stat st;
  if (::stat(Full(path).c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *kind = Kind::kMissing;
      return 0;
    }
    return errno;
  }
  *kind = S_ISREG(st.st_mode) ? Kind::kFile : S_ISDIR(st.st_mode) ? Kind::kDirectory : Kind::kOther;
  return 0;
}

int PosixFileSystem::ListDir(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = ::opendir(Full(dir).c_str());
  if (d == nullptr) return errno;
  names->clear();
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names->push_back(std::move(name));
  }
  ::closedir(d);
  return 0;
}

int PosixFileSystem::Open(const std::string& path, Mode mode, int* handle) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
    case Mode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::kOpenOrCreate: flags |= O_RDWR | O_CREAT; break;
  }
  int fd;
  do {
    fd = ::open(Full(path).c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // A directory is never a file to read, whatever the mode (Linux lets a
  // directory be opened read-only).
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  *handle = fd;
  return 0;
}

namespace {
// The one read loop and the one write loop of the host: at the handle's
// position when `offset` is kAtPosition, else at byte `offset` of the file.
constexpr int64_t kAtPosition = -1;

int ReadAll(int handle, int64_t offset, uint8_t* buf, size_t n, size_t* got) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = offset == kAtPosition
                    ? ::read(handle, buf + done, n - done)
                    : ::pread(handle, buf + done, n - done, offset + static_cast<int64_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return errno;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  *got = done;
  return 0;
}

int WriteAll(int handle, int64_t offset, const uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = offset == kAtPosition
                    ? ::write(handle, buf + done, n - done)
                    : ::pwrite(handle, buf + done, n - done, offset + static_cast<int64_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return ENOSPC;
    done += static_cast<size_t>(w);
  }
  return 0;
}
}  // namespace

int PosixFileSystem::Read(int handle, uint8_t* buf, size_t n, size_t* got) {
  return ReadAll(handle, kAtPosition, buf, n, got);
}

int PosixFileSystem::Write(int handle, const uint8_t* buf, size_t n) {
  return WriteAll(handle, kAtPosition, buf, n);
}

int PosixFileSystem::ReadAt(int handle, int64_t offset, uint8_t* buf, size_t n, size_t* got) {
  if (offset < 0) return EINVAL;
  return ReadAll(handle, offset, buf, n, got);
}

int PosixFileSystem::WriteAt(int handle, int64_t offset, const uint8_t* buf, size_t n) {
  if (offset < 0) return EINVAL;
  return WriteAll(handle, offset, buf, n);
}

int PosixFileSystem::Seek(int handle, int64_t offset) {
  return ::lseek(handle, offset, SEEK_SET) < 0 ? errno : 0;
}

int PosixFileSystem::Size(int handle, int64_t* size) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return errno;
  *size = st.st_size;
  return 0;
}

int PosixFileSystem::Truncate(int handle, int64_t size) {
  return ::ftruncate(handle, size) != 0 ? errno : 0;
}

int PosixFileSystem::Sync(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return 0;
  return ::fdatasync(handle) != 0 ? errno : 0;
}

int PosixFileSystem::Lock(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return 0;
  // flock belongs to the open file: it goes with the close or the process,
  // so a run that dies leaves no lock behind.
  return ::flock(handle, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
}

int PosixFileSystem::Close(int handle) { return ::close(handle) != 0 ? errno : 0; }

std::unique_ptr<PosixTerminal> PosixTerminal::Open() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::unique_ptr<PosixTerminal>(new PosixTerminal(fd));
}

PosixTerminal::~PosixTerminal() { ::close(fd_); }

bool PosixTerminal::Write(std::string_view bytes) {
  if (gone_) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      gone_ = true;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

void PosixTerminal::DiscardInput() {
  // From a background job (a break by SIGTERM or SIGHUP) the flush would
  // stop the process with SIGTTOU; the keys there are the shell's anyway.
  if (::tcgetpgrp(fd_) == ::getpgrp()) ::tcflush(fd_, TCIFLUSH);
}

bool PosixTerminal::GetSize(int* cols, int* rows) {
  struct winsize ws;
  if (::ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  *cols = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

std::vector<std::string> PosixEnvironment::Entries() {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

Date PosixClock::Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return Date{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
              static_cast<uint16_t>(local.tm_mday)};
}

int64_t PosixClock::MonotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);  // pacing frames needs no finer clock
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void PosixClock::SleepMs(int milliseconds) {
  struct timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

namespace {
volatile std::sig_atomic_t g_break_raised = 0;
extern "C" void OnBreakSignal(int) { g_break_raised = 1; }
}  // namespace

void PosixBreakSignal::Install() {
  struct sigaction sa{};
  sa.sa_handler = OnBreakSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  // A closed pipe on standard output must not kill the run mid-scan.
  ::signal(SIGPIPE, SIG_IGN);
}

bool PosixBreakSignal::Raised() { return g_break_raised != 0; }
void PosixBreakSignal::Lower() { g_break_raised = 0; }

void PosixOutput::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself. Should /dev/null be
    // missing, the root directory holds the place: nothing can be written
    // to it.
    int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got < 0) got = ::open("/", O_RDONLY | O_DIRECTORY);
    if (got != fd) ::_exit(4);  // no descriptor to hold the place: too many open files
  }
}

PosixHost::PosixHost()
    : terminal_(PosixTerminal::Open()),
      host_{&files_, terminal_.get(), &environment_, &clock_, &break_, &output_} {}

}  // namespace twitswat
