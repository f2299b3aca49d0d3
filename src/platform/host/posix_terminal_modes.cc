// The terminal's side of the signals: the one terminal whose modes are
// kept (echo off while the program draws, given back around a suspension
// and at every way out), and the handlers of SIGTSTP and SIGCONT.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/host/posix_signal_state.h"
#include "platform/host/posix_signals.h"

namespace twitswat {
namespace posix_signals {
namespace {

// Holds off (or lets through again) the signals that act on the terminal's
// modes: SIGTSTP, SIGCONT and SIGTTOU. Async-signal-safe.
class TerminalSignalsHeld {
 public:
  TerminalSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTSTP);
    sigaddset(&held, SIGCONT);
    sigaddset(&held, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &held, &old_);
  }
  ~TerminalSignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  TerminalSignalsHeld(const TerminalSignalsHeld&) = delete;
  TerminalSignalsHeld& operator=(const TerminalSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Echo off from the terminal's modes as they are now, noted as applied only
// once the change was made. Called with the terminal signals held off.
void ApplyQuietModes() {
  const int fd = s.tty_fd;
  struct termios modes;
  if (fd < 0 || ::tcgetattr(fd, &modes) != 0) return;
  s.saved_modes = modes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL);
  if (::tcsetattr(fd, TCSANOW, &modes) == 0) s.echo_applied = 1;
}

// The modes the terminal had, also from a background job (SIGTTOU held
// off). Async-signal-safe.
void RestoreSavedModes() {
  if (!s.echo_applied || s.tty_fd < 0) return;
  TerminalSignalsHeld held;
  ::tcsetattr(s.tty_fd, TCSANOW, &s.saved_modes);
  s.echo_applied = 0;
}

// Autowrap on again, by one write that does not wait: a terminal nobody
// reads must not hold the end up. Async-signal-safe.
void RestoreAutowrap() {
  if (!s.autowrap_off || s.tty_fd < 0) return;
  s.autowrap_off = 0;
  TerminalSignalsHeld held;
  const int fd = s.tty_fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  static constexpr char kAutowrapOn[] = "\x1b[?7h";
  (void)!::write(fd, kAutowrapOn, sizeof kAutowrapOn - 1);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags);
}

// The modes the run wants, when the terminal does not have them and the
// program is in its foreground: never changed from the background, where
// the terminal is the shell's. Async-signal-safe.
void RetakeQuietModes() {
  if (s.echo_wanted && !s.echo_applied && s.tty_fd >= 0 && InForeground(s.tty_fd)) {
    TerminalSignalsHeld held;
    ApplyQuietModes();
  }
}

}  // namespace

void GiveTerminalBack() {
  const int saved_errno = errno;
  RestoreSavedModes();
  RestoreAutowrap();
  errno = saved_errno;
}

extern "C" void OnSuspend(int) {
  const int saved_errno = errno;
  // The shell gets the terminal as it was: its modes, and autowrap on.
  // The repaint after the continue turns autowrap off again.
  RestoreSavedModes();
  RestoreAutowrap();
  // Stop as the default action would; the handler goes on when continued.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_BLOCK, &tstp, nullptr);
  Catch(SIGTSTP, OnSuspend);
  errno = saved_errno;
}

extern "C" void OnContinue(int) {
  const int saved_errno = errno;
  RetakeQuietModes();
  s.picture_lost = 1;
  s.woken = 1;
  errno = saved_errno;
}

bool InForeground(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

bool QuietTerminal(int fd) {
  if (s.tty_fd >= 0 && s.tty_fd != fd) return false;
  {
    TerminalSignalsHeld held;
    s.tty_fd = fd;
    s.echo_wanted = 1;
  }
  TerminalSignalsHeld held;
  if (!s.echo_applied && InForeground(fd)) ApplyQuietModes();
  return true;
}

void NoteAutowrap(int fd, bool off) {
  if (s.tty_fd != fd && s.tty_fd >= 0) return;
  TerminalSignalsHeld held;
  s.tty_fd = fd;
  s.autowrap_off = off ? 1 : 0;
}

void ReleaseTerminal(int fd) {
  if (s.tty_fd != fd) return;
  s.echo_wanted = 0;
  GiveTerminalBack();
  s.tty_fd = -1;
}

bool PictureHeld() { return s.picture_lost && s.tty_fd >= 0 && !InForeground(s.tty_fd); }

bool TakePictureLost() {
  if (!s.picture_lost || PictureHeld()) return false;
  // In the foreground again, also without a continue (SIGCONT came while
  // the program ran in the background): the modes are taken again here.
  RetakeQuietModes();
  s.picture_lost = 0;
  return true;
}

}  // namespace posix_signals
}  // namespace twitswat
