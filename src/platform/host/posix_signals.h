// Everything the program does with signals on Linux, in one place: signals
// belong to the whole process, so what their handlers touch lives here once,
// owned by this module (the fault guard's state too: posix_signal_state.h,
// shared by posix_signals.cc and posix_terminal_modes.cc), and the host's
// other files only call it. This is where the signal policy is told.
//
// Set-up is in the open: Install, once, when the host is made (PosixHost,
// the test host, the companion tool), and Restore when it goes, which puts
// back every action, the alternate stack and the terminate handler that the
// first Install found. No file operation installs anything.
//
// - The break: SIGINT, SIGTERM and SIGHUP raise it, unless the caller had
//   the signal ignored when the program started (`nohup`, a background job
//   of a script): that one stays ignored for the whole run. After a break a
//   nudge (SIGRTMIN every 10 ms) interrupts any call that blocks, until the
//   break is taken.
// - The wake-up: the pacing timer (SIGALRM), SIGWINCH and SIGCONT note it,
//   for the clock's TakeWakeUp.
// - No handler restarts what it interrupts (no SA_RESTART): a call blocked
//   when a signal comes returns EINTR to its caller with what it moved. The
//   host goes no further: whether to draw a frame and try again, give up
//   on a break, or finish through one is the run-time's to decide
//   (platform/runtime/host_calls.h).
// - The terminal: one terminal at a time has its modes kept here (echo off
//   while the program draws; SIGTSTP gives the modes and autowrap back
//   around a suspension; SIGCONT takes the modes again in the foreground
//   only, and a run continued in the background leaves the terminal alone
//   until it comes to the foreground). Every way out gives it back: the
//   end of the run, SIGQUIT and the crash signals (SIGABRT, SIGSEGV,
//   SIGBUS, SIGFPE, SIGILL), and an uncaught exception; those put back the
//   modes and autowrap with async-signal-safe calls only, then end the
//   process as the signal (or abort) would have without the program's
//   handler.
// - The fault guard: work on a shared file mapping (RunGuarded) survives
//   the file being cut under it. A load or store in a page the file no
//   longer has raises SIGBUS (so does a read error under a mapped page);
//   the one SIGBUS handler leaves the work for the guard when the fault is
//   one the kernel raised (si_code > 0) inside the guarded views of a guard
//   under way, and every other SIGBUS stays fatal: one sent by kill or
//   sigqueue, whatever address it names, is no cut page.
// - The wake-up timer runs only while the run's handlers are in place: a
//   SIGALRM at its default action would end the process.
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_SIGNALS_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_SIGNALS_H_

#include <cstddef>
#include <cstdint>

#include "platform/host/host.h"

namespace twitswat {
namespace posix_signals {

// Which handlers Install puts in place.
enum class Handlers {
  // A run's: the break signals the caller left caught or at their
  // default, the nudge, SIGPIPE ignored (a closed pipe on standard output
  // must not kill the run mid-scan), the wake-ups, the suspension and the
  // continue, and every way out.
  kRun,
  // Only the ways out (SIGQUIT, the crash signals, terminate), whose SIGBUS
  // handler the fault guard needs: for a host with no break and no
  // terminal of its own (the test host, the companion tool).
  kWaysOut,
};
// Installs `handlers`, noting first every action it replaces. Idempotent:
// a later call changes nothing but to add the run's handlers to the ways
// out. Calls nest: each is matched by one Restore.
void Install(Handlers handlers);
// Matches an Install; the last one puts back every action, the alternate
// stack and the terminate handler found, and stops the timers.
void Restore();
// At the very end of a run, before the actions found are put back: the
// break signals (SIGINT, SIGTERM, SIGHUP) are blocked from here to the
// process's exit, so that one coming after the run's last break check can
// no longer end the process by its default action: the exit status is the
// run's outcome. A blocked signal still pending at exit is dropped.
void HoldBreakSignalsToTheEnd();
// Install for the lifetime of an object: a host holds one.
class Installed {
 public:
  explicit Installed(Handlers handlers) { Install(handlers); }
  ~Installed() { Restore(); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};
// Forgets a break that came before (BreakCame false again); in a child
// made by fork, makes the nudge's timer anew, as timers are not inherited.
void ForgetEarlierBreaks();
// Whether a break is pending (raised and not yet lowered).
bool BreakPending();
// Whether a break came since ForgetEarlierBreaks, also one already taken:
// from then on nothing waits for the terminal or standard output.
bool BreakCame();
// The signal of the last break, 0 before any.
int LastBreakSignal();
// Lowers the flag and stops the nudge, in that order, then arms the nudge
// again when the flag is up by then. A break that comes before the flag is
// lowered is the one being taken; one that comes after it raises the flag
// again and keeps it, and its nudge runs: armed by its handler when it
// came after the nudge was stopped, armed again here when before.
// (Stopping the nudge first would let a break between the two lose its
// flag.)
void LowerBreak();

// The one-shot wake-up timer, when the run's handlers are installed (no
// wake-up comes otherwise); whether a wake-up came since the last ask
// (true once after it).
void WakeAfterMs(int milliseconds);
bool TakeWakeUp();

// The terminal on descriptor `fd` takes the echo off (in the foreground
// only): its modes are noted and changed with SIGTSTP and SIGCONT held
// off, so a continue in between cannot note the quiet modes as the ones to
// give back. Only one terminal at a time: while another has it, false and
// nothing changes.
bool QuietTerminal(int fd);
// The renderer turned autowrap off (`off`) or on again on terminal `fd`.
void NoteAutowrap(int fd, bool off);
// Gives terminal `fd` back as far as it can be (its modes; autowrap by one
// write that does not wait) and lets go of it, when it is the one kept.
void ReleaseTerminal(int fd);
// Whether this process's group is the foreground of terminal `fd`: only
// there may its modes be changed or its typed keys thrown away.
// Async-signal-safe.
bool InForeground(int fd);
// True once after the program was continued from a suspension, when it
// is in the foreground of the terminal kept (any time, when none is kept):
// the quiet modes are taken again first, if they are not yet.
bool TakePictureLost();
// Whether the program was continued and is in the background of the
// terminal kept: the picture waits, and nothing is drawn.
bool PictureHeld();

// One guarded address range: a view of a file.
struct GuardedRange {
  const uint8_t* start = nullptr;
  size_t bytes = 0;
};
// Runs `work.Run()` with faults inside the `count` ranges caught (the
// handlers installed): 0 when it returned, EFAULT when a fault ended it
// part-way. After a fault the mask in force when this guard began is put
// back, so no signal stays blocked that was not before. No system call is
// made on the way in or out of a guard that does not fault.
int RunGuarded(const GuardedRange* ranges, size_t count, GuardedWork& work);

}  // namespace posix_signals

// SIGINT, SIGTERM and SIGHUP raise the break, each unless the caller had it
// ignored when the program started (`nohup`, a background job of a script):
// that one stays ignored. The handlers are those of Install; Install here
// only forgets a break that came before.
class PosixBreakSignal : public BreakSignal {
 public:
  void Install() override;
  bool Raised() override;
  void Lower() override;
  int LastSignal() override { return posix_signals::LastBreakSignal(); }
};
}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_POSIX_SIGNALS_H_
