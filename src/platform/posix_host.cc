#include "platform/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

extern char** environ;

namespace twitswat {

namespace {
// Set by the handlers, read by the retry loops. Signals belong to the whole
// process, so what they touch lives here, once.
volatile std::sig_atomic_t g_break_raised = 0;
volatile std::sig_atomic_t g_woken = 0;       // the waiting work is due
volatile std::sig_atomic_t g_timer_set = 0;   // a wake-up timer is running
volatile std::sig_atomic_t g_picture_lost = 0;
WaitingWork* g_waiting_work = nullptr;

// The terminal's modes while the program keeps its echo off.
int g_tty_fd = -1;
volatile std::sig_atomic_t g_echo_wanted = 0;   // the run wants echo off
volatile std::sig_atomic_t g_echo_applied = 0;  // and the terminal has it so
struct termios g_saved_modes;

// After a break, a nudge every 10 ms until the break is taken: a call that
// blocks (a FIFO, a stalled share) but was entered after the break came, so
// that the break itself never interrupted it, is given up all the same.
// The timer belongs to the process that made it: a child made by fork has
// none, and makes its own.
timer_t g_break_nudge;
volatile std::sig_atomic_t g_nudge_ready = 0;
pid_t g_nudge_owner = 0;
constexpr long kNudgeNs = 10 * 1000 * 1000;

void SetNudge(long interval_ns) {  // async-signal-safe: timer_settime is
  if (!g_nudge_ready) return;
  struct itimerspec every{};
  every.it_interval.tv_nsec = interval_ns;
  every.it_value.tv_nsec = interval_ns;
  ::timer_settime(g_break_nudge, 0, &every, nullptr);
}

extern "C" void OnBreakSignal(int) {
  const int saved_errno = errno;
  g_break_raised = 1;
  SetNudge(kNudgeNs);
  errno = saved_errno;
}
extern "C" void OnNudge(int) {}
extern "C" void OnWakeTimer(int) {
  g_timer_set = 0;
  g_woken = 1;
}
extern "C" void OnResize(int) { g_woken = 1; }

bool InForeground() { return ::tcgetpgrp(g_tty_fd) == ::getpgrp(); }

// Echo off from the terminal's modes as they are now. Async-signal-safe.
void ApplyQuietModes() {
  struct termios modes;
  if (::tcgetattr(g_tty_fd, &modes) != 0) return;
  g_saved_modes = modes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL);
  if (::tcsetattr(g_tty_fd, TCSANOW, &modes) == 0) g_echo_applied = 1;
}

// The modes the terminal had, also from a background job (SIGTTOU is held
// off for the call). Async-signal-safe.
void RestoreSavedModes() {
  if (!g_echo_applied) return;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &old);
  ::tcsetattr(g_tty_fd, TCSANOW, &g_saved_modes);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  g_echo_applied = 0;
}

extern "C" void OnSuspend(int) {
  const int saved_errno = errno;
  RestoreSavedModes();
  // Stop as the default action would; the handler goes on when continued.
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  ::raise(SIGTSTP);
  struct sigaction again{};
  again.sa_handler = OnSuspend;
  sigemptyset(&again.sa_mask);
  ::sigaction(SIGTSTP, &again, nullptr);
  errno = saved_errno;
}

extern "C" void OnContinue(int) {
  const int saved_errno = errno;
  if (g_echo_wanted && !g_echo_applied && InForeground()) ApplyQuietModes();
  g_picture_lost = 1;
  g_woken = 1;
  errno = saved_errno;
}

// Catches `sig` with `handler`, not restarting what it interrupts.
void Catch(int sig, void (*handler)(int)) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ::sigaction(sig, &sa, nullptr);
}

// The waiting work, when a wake-up came since it last ran.
void RunWaitingWork() {
  if (!g_woken) return;
  g_woken = 0;
  if (g_waiting_work != nullptr) g_waiting_work->WhileWaiting();
}

// Before an operation that may wait long: what a wake-up made due, or else
// what the work holds back.
void BeforeWaiting() {
  if (g_woken) {
    RunWaitingWork();
  } else if (g_waiting_work != nullptr) {
    g_waiting_work->BeforeWaiting();
  }
}

// The same before a block read, which comes over and over.
void BeforeReading() {
  if (g_woken) {
    RunWaitingWork();
  } else if (g_waiting_work != nullptr) {
    g_waiting_work->BeforeReading();
  }
}

// Whether a call that failed with EINTR is tried again: never while a break
// is pending; otherwise after the work that the wake-up made due.
bool ResumeAfterSignal() {
  if (g_break_raised) return false;
  RunWaitingWork();
  return true;
}

// Makes `call` until it does not fail (return `failed`) with EINTR, or a
// break is pending; its last result, errno telling why it failed.
template <typename T, typename Call>
T Retried(T failed, Call call) {
  T r;
  while ((r = call()) == failed && errno == EINTR && ResumeAfterSignal()) {
  }
  return r;
}
}  // namespace

std::string PosixFileSystem::Full(const std::string& path) const {
  // An empty path names nothing, as it does for the process itself; it
  // must not turn into the base directory.
  if (base_.empty() || path.empty() || path[0] == '/') return path;
  return base_ + "/" + path;
}

int PosixFileSystem::Stat(const std::string& path, Kind* kind) {
  BeforeWaiting();
  struct stat st;
  if (Retried(-1, [&] { return ::stat(Full(path).c_str(), &st); }) != 0) {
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
  BeforeWaiting();
  DIR* d = Retried<DIR*>(nullptr, [&] { return ::opendir(Full(dir).c_str()); });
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
    case Mode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case Mode::kOpenOrCreate: flags |= O_RDWR | O_CREAT; break;
  }
  BeforeWaiting();
  const int fd = Retried(-1, [&] { return ::open(Full(path).c_str(), flags, 0666); });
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

// Calls `step(done)`, which moves the bytes from `done` on, until all `n`
// have moved (an interrupted call is made again as Retried says); a call
// that moves nothing ends the loop with `at_nothing`.
template <typename Step>
int MoveAll(size_t n, size_t* done, int at_nothing, Step step) {
  while (*done < n) {
    const ssize_t moved = Retried<ssize_t>(-1, [&] { return step(*done); });
    if (moved < 0) return errno;
    if (moved == 0) return at_nothing;
    *done += static_cast<size_t>(moved);
  }
  return 0;
}

int ReadAll(int handle, int64_t offset, uint8_t* buf, size_t n, size_t* got) {
  *got = 0;
  return MoveAll(n, got, 0, [&](size_t done) {  // nothing read: the end of the file
    return offset == kAtPosition
               ? ::read(handle, buf + done, n - done)
               : ::pread(handle, buf + done, n - done, offset + static_cast<int64_t>(done));
  });
}

int WriteAll(int handle, int64_t offset, const uint8_t* buf, size_t n) {
  size_t written = 0;
  return MoveAll(n, &written, ENOSPC, [&](size_t done) {  // nothing written: no room
    return offset == kAtPosition
               ? ::write(handle, buf + done, n - done)
               : ::pwrite(handle, buf + done, n - done, offset + static_cast<int64_t>(done));
  });
}
}  // namespace

// A block read may wait long (a slow disk, a share): a frame held back for
// the whole pacing interval goes out first; one held for less is left to
// the pacing timer, so that reads however frequent draw no more often than
// it. A hit's fresh read and its one-byte write come once per hit, so they
// leave a held frame to the timer too.
int PosixFileSystem::Read(int handle, uint8_t* buf, size_t n, size_t* got) {
  BeforeReading();
  return ReadAll(handle, kAtPosition, buf, n, got);
}

int PosixFileSystem::Write(int handle, const uint8_t* buf, size_t n) {
  RunWaitingWork();
  return WriteAll(handle, kAtPosition, buf, n);
}

int PosixFileSystem::ReadAt(int handle, int64_t offset, uint8_t* buf, size_t n, size_t* got) {
  if (offset < 0) return EINVAL;
  RunWaitingWork();
  return ReadAll(handle, offset, buf, n, got);
}

int PosixFileSystem::WriteAt(int handle, int64_t offset, const uint8_t* buf, size_t n) {
  if (offset < 0) return EINVAL;
  RunWaitingWork();
  return WriteAll(handle, offset, buf, n);
}

int PosixFileSystem::Seek(int handle, int64_t offset) {
  RunWaitingWork();
  return ::lseek(handle, offset, SEEK_SET) < 0 ? errno : 0;
}

int PosixFileSystem::Size(int handle, int64_t* size) {
  RunWaitingWork();
  struct stat st;
  if (::fstat(handle, &st) != 0) return errno;
  *size = st.st_size;
  return 0;
}

int PosixFileSystem::Truncate(int handle, int64_t size) {
  BeforeWaiting();
  return Retried(-1, [&] { return ::ftruncate(handle, size); }) != 0 ? errno : 0;
}

int PosixFileSystem::Sync(int handle) {
  BeforeWaiting();
  struct stat st;
  if (::fstat(handle, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return 0;
  return Retried(-1, [&] { return ::fdatasync(handle); }) != 0 ? errno : 0;
}

int PosixFileSystem::Lock(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return 0;
  // flock belongs to the open file: it goes with the close or the process,
  // so a run that dies leaves no lock behind. It never waits.
  return ::flock(handle, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
}

int PosixFileSystem::Close(int handle) {
  BeforeWaiting();
  if (::close(handle) == 0) return 0;
  // The descriptor is gone whatever close says; an interruption is no
  // failure of the file, unless it was the break.
  if (errno == EINTR) return g_break_raised ? EINTR : 0;
  return errno;
}

int PosixFileSystem::Rename(const std::string& from, const std::string& to, bool replace) {
  const std::string old_path = Full(from), new_path = Full(to);
  if (replace) return ::rename(old_path.c_str(), new_path.c_str()) != 0 ? errno : 0;
  if (::renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a second link fails just
  // as surely when the name is taken, and the first then goes.
  if (::link(old_path.c_str(), new_path.c_str()) != 0) return errno;
  return ::unlink(old_path.c_str()) != 0 ? errno : 0;
}

int PosixFileSystem::Remove(const std::string& path) {
  return ::unlink(Full(path).c_str()) != 0 ? errno : 0;
}

std::unique_ptr<PosixTerminal> PosixTerminal::Open() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::unique_ptr<PosixTerminal>(new PosixTerminal(fd));
}

PosixTerminal::~PosixTerminal() {
  RestoreEcho();
  ::close(fd_);
}

void PosixTerminal::EchoOff() {
  g_tty_fd = fd_;
  Catch(SIGTSTP, OnSuspend);
  Catch(SIGCONT, OnContinue);
  g_echo_wanted = 1;
  if (!g_echo_applied && InForeground()) ApplyQuietModes();
}

void PosixTerminal::RestoreEcho() {
  if (g_tty_fd != fd_) return;
  g_echo_wanted = 0;
  RestoreSavedModes();
}

bool PosixTerminal::TakePictureLost() {
  if (!g_picture_lost) return false;
  g_picture_lost = 0;
  return true;
}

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
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) RunWaitingWork();
}

void PosixClock::SetWaitingWork(WaitingWork* work) {
  if (work == nullptr) {
    struct itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    g_timer_set = 0;
  } else {
    Catch(SIGALRM, OnWakeTimer);
    Catch(SIGWINCH, OnResize);
  }
  g_waiting_work = work;
}

void PosixClock::WakeAfterMs(int milliseconds) {
  if (g_timer_set) return;
  g_timer_set = 1;
  struct itimerval once{};
  const int ms = milliseconds > 0 ? milliseconds : 1;
  once.it_value.tv_sec = ms / 1000;
  once.it_value.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
  ::setitimer(ITIMER_REAL, &once, nullptr);
}

void PosixBreakSignal::Install() {
  if (!g_nudge_ready || g_nudge_owner != ::getpid()) {
    g_nudge_ready = 0;
    g_nudge_owner = ::getpid();
    Catch(SIGRTMIN, OnNudge);
    struct sigevent nudge{};
    nudge.sigev_notify = SIGEV_SIGNAL;
    nudge.sigev_signo = SIGRTMIN;
    if (::timer_create(CLOCK_MONOTONIC, &nudge, &g_break_nudge) == 0) g_nudge_ready = 1;
  }
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) Catch(sig, OnBreakSignal);
  // A closed pipe on standard output must not kill the run mid-scan.
  ::signal(SIGPIPE, SIG_IGN);
}

bool PosixBreakSignal::Raised() { return g_break_raised != 0; }
void PosixBreakSignal::Lower() {
  g_break_raised = 0;
  SetNudge(0);
}

void PosixOutput::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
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
      host_{&files_, terminal_.get(), &environment_, &clock_, &break_, &output_, &error_} {}

}  // namespace twitswat
