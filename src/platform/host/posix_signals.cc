#include "platform/host/posix_signals.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/time.h>
#include <termios.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <exception>

#include "platform/host/posix_signal_state.h"

namespace twitswat {
namespace posix_signals {

State s;

namespace {

// Notes what `sig` does now, before the program first changes it.
void NoteFound(int sig) {
  if (sig <= 0 || sig >= kMaxSignal || s.found_noted[sig]) return;
  ::sigaction(sig, nullptr, &s.found[sig]);
  s.found_noted[sig] = true;
}

// Whether `info` is a fault the kernel raised (si_code > 0: a SIGBUS that
// kill or sigqueue sent has si_code <= 0, and an address its sender chose)
// inside the ranges of a guard under way. Async-signal-safe.
bool GuardedFault(const siginfo_t* info) {
  if (!s.guarding || info == nullptr || info->si_code <= 0) return false;
  const auto* at = static_cast<const uint8_t*>(info->si_addr);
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

}  // namespace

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

namespace {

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

// SIGQUIT and the crash signals: the terminal back, then the signal as the
// program found it (its default action: the status and core dump the
// signal gives). A SIGBUS inside a guard leaves for the guard instead.
extern "C" void OnFatal(int sig, siginfo_t* info, void* context) {
  if (sig == SIGBUS && GuardedFault(info)) {
    s.guarding = 0;
    // The mask the fault interrupted: the guard's own, put back after the
    // jump, which leaves this handler's (every signal blocked) behind.
    s.guard_mask = static_cast<const ucontext_t*>(context)->uc_sigmask;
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

void HoldBreakSignalsToTheEnd() {
  sigset_t held;
  sigemptyset(&held);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
}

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
  // Without the run's handler SIGALRM would end the process, a wake-up
  // still due when the host goes included: none is asked for then.
  if (s.timer_set || !s.run_caught) return;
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

int RunGuarded(const GuardedRange* ranges, size_t count, GuardedWork& work) {
  if (count > State::kMostRanges) return EINVAL;
  for (size_t i = 0; i < count; ++i) s.ranges[i] = ranges[i];
  s.range_count = count;
  if (sigsetjmp(s.escape, 0) != 0) {
    s.guarding = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ::sigprocmask(SIG_SETMASK, &s.guard_mask, nullptr);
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
