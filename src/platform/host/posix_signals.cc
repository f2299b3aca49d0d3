#include "platform/host/posix_signals.h"

#include <fcntl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <exception>

#include <setjmp.h>
#include <signal.h>

#include <atomic>

namespace twitswat {
namespace posix_signals {
namespace {

// The signals of every way out that the program gives the terminal back on.
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr long kNudgeNs = 10 * 1000 * 1000;
constexpr int kMaxSignal = 65;

// All the state the handlers share with the program.
struct State {
  volatile std::sig_atomic_t break_raised = 0;
  volatile std::sig_atomic_t break_came = 0;    // since ForgetEarlierBreaks, taken or not
  volatile std::sig_atomic_t break_signal = 0;  // the signal of the last break
  volatile std::sig_atomic_t woken = 0;         // a wake-up came, not yet taken
  volatile std::sig_atomic_t timer_set = 0;     // a wake-up timer is running
  volatile std::sig_atomic_t picture_lost = 0;

  // The nudge timer belongs to the process that made it: a child made by
  // fork has none, and makes its own.
  timer_t nudge{};
  volatile std::sig_atomic_t nudge_ready = 0;
  pid_t nudge_owner = 0;

  // The one terminal whose modes are kept (-1: none).
  volatile std::sig_atomic_t tty_fd = -1;
  volatile std::sig_atomic_t echo_wanted = 0;   // the run wants echo off
  volatile std::sig_atomic_t echo_applied = 0;  // and the terminal has it so
  volatile std::sig_atomic_t autowrap_off = 0;  // the renderer turned it off
  struct termios saved_modes {};

  // What the program found for each signal it catches or ignores, put back
  // by Restore (and by a fatal signal's handler before the signal is raised
  // again); noted when it is first replaced.
  struct sigaction found[kMaxSignal] {};
  bool found_noted[kMaxSignal]{};
  std::terminate_handler found_terminate = nullptr;
  bool terminate_set = false;
  stack_t found_stack{};
  bool stack_set = false;
  int installs = 0;              // Install calls not yet matched by Restore
  bool ways_out_caught = false;  // the fatal handlers are in place
  bool run_caught = false;       // and the run's

  // The fault guard, one at a time: the program has one thread.
  sigjmp_buf escape;
  volatile std::sig_atomic_t guarding = 0;
  static constexpr size_t kMostRanges = 4;
  GuardedRange ranges[kMostRanges];
  volatile size_t range_count = 0;
  // The signal mask outside any handler, taken once: the jump out of the
  // SIGBUS handler leaves the handler's mask (every signal blocked) behind,
  // and only the fault path puts this one back. Saving the mask at every
  // guard would cost a system call per hit.
  sigset_t outside_mask;
  bool mask_taken = false;
};
State s;

// Notes what `sig` does now, before the program first changes it.
void NoteFound(int sig) {
  if (sig <= 0 || sig >= kMaxSignal || s.found_noted[sig]) return;
  ::sigaction(sig, nullptr, &s.found[sig]);
  s.found_noted[sig] = true;
}

// Whether the fault at `fault_address` is inside the ranges of a guard
// under way. Async-signal-safe.
bool InsideGuard(const void* fault_address) {
  if (!s.guarding) return false;
  const auto* at = static_cast<const uint8_t*>(fault_address);
  for (size_t i = 0; i < s.range_count; ++i)
    if (at >= s.ranges[i].start && at < s.ranges[i].start + s.ranges[i].bytes) return true;
  return false;
}

// An alternate stack, so that a stack overflow still reaches the handler.
alignas(16) char g_alt_stack[64 * 1024];

void SetNudge(long interval_ns) {  // async-signal-safe: timer_settime is
  if (!s.nudge_ready) return;
  struct itimerspec every {};
  every.it_interval.tv_nsec = interval_ns;
  every.it_value.tv_nsec = interval_ns;
  ::timer_settime(s.nudge, 0, &every, nullptr);
}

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

// Everything the terminal was given back on. Async-signal-safe.
void GiveTerminalBack() {
  const int saved_errno = errno;
  RestoreSavedModes();
  RestoreAutowrap();
  errno = saved_errno;
}

extern "C" void OnBreakSignal(int sig) {
  const int saved_errno = errno;
  s.break_signal = sig;
  s.break_raised = 1;
  s.break_came = 1;
  SetNudge(kNudgeNs);
  errno = saved_errno;
}
extern "C" void OnNudge(int) {}
extern "C" void OnWakeTimer(int) {
  s.timer_set = 0;
  s.woken = 1;
}
extern "C" void OnResize(int) { s.woken = 1; }

extern "C" void OnSuspend(int);

// Catches `sig` with `handler`, not restarting what it interrupts; the
// terminal's signals wait while it runs.
void Catch(int sig, void (*handler)(int)) {
  NoteFound(sig);
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGTSTP);
  sigaddset(&sa.sa_mask, SIGCONT);
  sa.sa_flags = 0;
  ::sigaction(sig, &sa, nullptr);
}

// Whether `action` ignores its signal.
bool Ignores(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// Whether the caller started the program with `sig` ignored.
bool IgnoredByTheCaller(int sig) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return Ignores(now);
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

// The modes the run wants, when the terminal does not have them and the
// program is in its foreground: never changed from the background, where
// the terminal is the shell's. Async-signal-safe.
void RetakeQuietModes() {
  if (s.echo_wanted && !s.echo_applied && s.tty_fd >= 0 && InForeground(s.tty_fd)) {
    TerminalSignalsHeld held;
    ApplyQuietModes();
  }
}

extern "C" void OnContinue(int) {
  const int saved_errno = errno;
  RetakeQuietModes();
  s.picture_lost = 1;
  s.woken = 1;
  errno = saved_errno;
}

// SIGQUIT and the crash signals: the terminal back, then the signal as the
// program found it (its default action: the status and core dump the
// signal gives). A SIGBUS inside a guard leaves for the guard instead.
extern "C" void OnFatal(int sig, siginfo_t* info, void*) {
  if (sig == SIGBUS && info != nullptr && InsideGuard(info->si_addr)) {
    s.guarding = 0;
    siglongjmp(s.escape, 1);
  }
  GiveTerminalBack();
  if (sig > 0 && sig < kMaxSignal && s.found_noted[sig]) {
    ::sigaction(sig, &s.found[sig], nullptr);
  } else {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
  }
  // A fault the kernel raised comes again at once when the handler returns,
  // now to the found action, with its own address.
  const bool fault = sig != SIGQUIT && sig != SIGABRT && info != nullptr && info->si_code > 0;
  if (fault) return;
  ::raise(sig);
  sigset_t again;
  sigemptyset(&again);
  sigaddset(&again, sig);
  ::sigprocmask(SIG_UNBLOCK, &again, nullptr);
}

// An exception nobody catches, or std::terminate: the terminal back, then
// what terminate would have done (abort).
[[noreturn]] void OnTerminate() {
  GiveTerminalBack();
  if (s.found_terminate != nullptr) s.found_terminate();
  std::abort();
}

// The nudge's timer, for this process: a child made by fork has none.
void MakeNudge() {
  if (s.nudge_ready && s.nudge_owner == ::getpid()) return;
  s.nudge_ready = 0;
  s.nudge_owner = ::getpid();
  struct sigevent nudge {};
  nudge.sigev_notify = SIGEV_SIGNAL;
  nudge.sigev_signo = SIGRTMIN;
  if (::timer_create(CLOCK_MONOTONIC, &nudge, &s.nudge) == 0) s.nudge_ready = 1;
}

// SIGQUIT and the crash signals, and terminate.
void CatchWaysOut() {
  if (s.ways_out_caught) return;
  s.ways_out_caught = true;
  stack_t alt{};
  if (::sigaltstack(nullptr, &alt) == 0 && (alt.ss_flags & SS_DISABLE) != 0) {
    stack_t mine{};
    mine.ss_sp = g_alt_stack;
    mine.ss_size = sizeof g_alt_stack;
    s.found_stack = alt;
    s.stack_set = ::sigaltstack(&mine, nullptr) == 0;
  }
  for (int sig : kFatalSignals) {
    NoteFound(sig);
    // As the caller left it: an ignored signal stays ignored. Not SIGBUS:
    // the kernel delivers a fault whatever the caller chose, and the
    // fault guard needs the handler to come back from a cut page.
    if (sig != SIGBUS && Ignores(s.found[sig])) continue;
    struct sigaction sa {};
    sa.sa_sigaction = OnFatal;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigaction(sig, &sa, nullptr);
  }
  if (!s.terminate_set) {
    s.terminate_set = true;
    s.found_terminate = std::set_terminate(OnTerminate);
  }
}

// The break, the nudge, SIGPIPE, the wake-ups, the suspension and the
// continue.
void CatchRunSignals() {
  if (s.run_caught) return;
  s.run_caught = true;
  Catch(SIGRTMIN, OnNudge);
  MakeNudge();
  for (int sig : kBreakSignals)
    if (!IgnoredByTheCaller(sig)) Catch(sig, OnBreakSignal);
  NoteFound(SIGPIPE);
  ::signal(SIGPIPE, SIG_IGN);
  Catch(SIGALRM, OnWakeTimer);
  Catch(SIGWINCH, OnResize);
  // As the caller left it: a run started with SIGTSTP ignored is never
  // suspended, and leaves it so.
  if (!IgnoredByTheCaller(SIGTSTP)) Catch(SIGTSTP, OnSuspend);
  Catch(SIGCONT, OnContinue);
}

}  // namespace

void Install(Handlers handlers) {
  ++s.installs;
  CatchWaysOut();
  if (handlers == Handlers::kRun) CatchRunSignals();
}

void Restore() {
  if (s.installs == 0 || --s.installs > 0) return;
  struct itimerval off {};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  s.timer_set = 0;
  SetNudge(0);
  for (int sig = 1; sig < kMaxSignal; ++sig) {
    if (!s.found_noted[sig]) continue;
    ::sigaction(sig, &s.found[sig], nullptr);
    s.found_noted[sig] = false;
  }
  if (s.stack_set) {
    stack_t off_stack = s.found_stack;
    off_stack.ss_flags = SS_DISABLE;
    ::sigaltstack(&off_stack, nullptr);
    s.stack_set = false;
  }
  if (s.terminate_set) {
    std::set_terminate(s.found_terminate);
    s.terminate_set = false;
  }
  s.ways_out_caught = false;
  s.run_caught = false;
}

bool InForeground(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

void ForgetEarlierBreaks() {
  if (s.run_caught) MakeNudge();
  s.break_came = 0;
}

bool BreakPending() { return s.break_raised != 0; }
bool BreakCame() { return s.break_came != 0; }
int LastBreakSignal() { return s.break_signal; }

void LowerBreak() {
  // The flag first, then the nudge: a break that comes after the flag was
  // lowered keeps it raised whatever follows, and when the nudge was
  // stopped after that break armed it, it is armed again here.
  s.break_raised = 0;
  SetNudge(0);
  if (s.break_raised) SetNudge(kNudgeNs);
}

void WakeAfterMs(int milliseconds) {
  if (s.timer_set) return;
  s.timer_set = 1;
  struct itimerval once {};
  const int ms = milliseconds > 0 ? milliseconds : 1;
  once.it_value.tv_sec = ms / 1000;
  once.it_value.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
  ::setitimer(ITIMER_REAL, &once, nullptr);
}

bool TakeWakeUp() {
  if (!s.woken) return false;
  s.woken = 0;
  return true;
}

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

int RunGuarded(const GuardedRange* ranges, size_t count, GuardedWork& work) {
  if (count > State::kMostRanges) return EINVAL;
  if (!s.mask_taken) {
    ::sigprocmask(SIG_BLOCK, nullptr, &s.outside_mask);
    s.mask_taken = true;
  }
  for (size_t i = 0; i < count; ++i) s.ranges[i] = ranges[i];
  s.range_count = count;
  if (sigsetjmp(s.escape, 0) != 0) {
    s.guarding = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ::sigprocmask(SIG_SETMASK, &s.outside_mask, nullptr);
    return EFAULT;
  }
  s.guarding = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  work.Run();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  s.guarding = 0;
  return 0;
}

}  // namespace posix_signals

void PosixBreakSignal::Install() { posix_signals::ForgetEarlierBreaks(); }
bool PosixBreakSignal::Raised() { return posix_signals::BreakPending(); }
void PosixBreakSignal::Lower() { posix_signals::LowerBreak(); }

}  // namespace twitswat
