// The state the signal handlers share with the program, and the helpers
// the files of posix_signals share: internal to posix_signals.cc and
// posix_terminal_modes.cc, included by nothing else.
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_SIGNAL_STATE_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_SIGNAL_STATE_H_

#include <setjmp.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <exception>

#include "platform/host/host.h"
#include "platform/host/posix_signals.h"

namespace twitswat {
namespace posix_signals {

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
  // The mask in force when the guard that faulted began, as the kernel
  // saved it for the SIGBUS handler: the jump out of the handler leaves the
  // handler's mask (every signal blocked) behind, and only the fault path
  // puts this one back. Nothing in a guarded work changes the mask, and
  // taking it from the handler's context costs a guard that does not fault
  // no system call.
  sigset_t guard_mask;
};
extern State s;

// Catches `sig` with `handler`, not restarting what it interrupts; the
// terminal's signals wait while it runs. What `sig` did before is noted
// for Restore.
void Catch(int sig, void (*handler)(int));

// Everything the terminal was given back on: its modes, autowrap.
// Async-signal-safe.
void GiveTerminalBack();

extern "C" void OnSuspend(int);
extern "C" void OnContinue(int);

}  // namespace posix_signals
}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_POSIX_SIGNAL_STATE_H_
