#include "platform/host/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/host/posix_signals.h"

namespace twitswat {

std::unique_ptr<PosixTerminal> PosixTerminal::Open() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Started in the background (`twitswat &`): the terminal is the shell's
  // for the whole run, also once the run is brought forward. Its modes
  // are left alone and nothing is drawn; the words go to standard error.
  if (!posix_signals::InForeground(fd)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<PosixTerminal>(new PosixTerminal(fd));
}

PosixTerminal::~PosixTerminal() {
  RestoreEcho();
  ::close(fd_);
}

void PosixTerminal::EchoOff() { posix_signals::QuietTerminal(fd_); }

void PosixTerminal::RestoreEcho() { posix_signals::ReleaseTerminal(fd_); }

void PosixTerminal::NoteAutowrap(bool on) { posix_signals::NoteAutowrap(fd_, !on); }

bool PosixTerminal::TakePictureLost() { return posix_signals::TakePictureLost(); }

bool PosixTerminal::PictureHeld() { return posix_signals::PictureHeld(); }
bool PosixTerminal::IsStandardError() {
  // /dev/tty's own descriptor names the device /dev/tty, not the terminal
  // behind it: standard error is that terminal when it is a terminal whose
  // session is this process's, as a session has one controlling terminal.
  if (::isatty(2) != 1) return false;
  const pid_t session = ::tcgetsid(2);
  return session != -1 && session == ::getsid(0);
}

bool PosixTerminal::Write(std::string_view bytes) {
  if (gone_) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    // After a break the terminal is not waited for: a stalled one (a
    // reader that stopped, Ctrl-S) must not hold off the end.
    if (posix_signals::BreakCame()) return WriteWithoutWaiting(bytes.substr(done));
    ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;  // the break is seen above
    if (w <= 0) {
      gone_ = true;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

bool PosixTerminal::WriteWithoutWaiting(std::string_view bytes) {
  const auto now_ms = [] {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  };
  if (hurry_until_ms_ < 0) {
    hurry_until_ms_ = now_ms() + kHurryMs;
    // The descriptor's open file is this terminal's own (from its open of
    // /dev/tty): nobody else's writes turn non-blocking.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      const int64_t left = hurry_until_ms_ - now_ms();
      if (left > 0) {
        struct pollfd room {
          fd_, POLLOUT, 0
        };
        ::poll(&room, 1, static_cast<int>(left));
        continue;
      }
    }
    gone_ = true;  // not reading, or gone: the run ends without it
    return false;
  }
  return true;
}

void PosixTerminal::DiscardInput() {
  // From a background job (a break by SIGTERM or SIGHUP) the flush would
  // stop the process with SIGTTOU; the keys there are the shell's anyway.
  if (posix_signals::InForeground(fd_)) ::tcflush(fd_, TCIFLUSH);
}

bool PosixTerminal::GetSize(int* cols, int* rows) {
  struct winsize ws;
  if (::ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  *cols = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

bool DumbTerminal(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment)
    if (entry.rfind("TERM=", 0) == 0) return entry == "TERM=dumb";
  return false;
}

}  // namespace twitswat
