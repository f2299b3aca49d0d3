// Everything the program does with signals on Linux, in one place: signals
// belong to the whole process, so what their handlers touch lives here once,
// owned by this module, and the host's other files only call it.
//
// - The break: SIGINT, SIGTERM and SIGHUP raise it, unless the caller had
//   the signal ignored when the program started (`nohup`, a background job
//   of a script): that one stays ignored for the whole run. After a break a
//   nudge (SIGRTMIN every 10 ms) interrupts any call that blocks, until the
//   break is taken.
// - The waiting work: the pacing timer (SIGALRM), SIGWINCH and SIGCONT wake
//   the work the clock was given.
// - The terminal: one terminal at a time has its modes kept here (echo off
//   while the program draws; SIGTSTP gives the modes and autowrap back
//   around a suspension; SIGCONT takes the modes again in the foreground
//   only, and a run continued in the background leaves the terminal alone
//   until it comes to the foreground). Every way out gives it back: the end of the run, SIGQUIT and
//   the crash signals (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL), and an
//   uncaught exception; those put back the modes and autowrap with
//   async-signal-safe calls only, then end the process as the signal (or
//   abort) would have without the program's handler.
//
// No handler restarts what it interrupts (no SA_RESTART).
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_SIGNALS_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_SIGNALS_H_

#include "platform/host/host.h"

namespace twitswat {
namespace posix_signals {

// The break signals the caller left caught or at their default, the nudge,
// SIGPIPE ignored (a closed pipe on standard output must not kill the run
// mid-scan), and the handlers of every way out. Once per run, before it
// starts; forgets a break that came before.
void InstallBreak();
// The handlers of SIGQUIT and the crash signals alone (InstallBreak
// includes them): before the first store into a mapped file, whose SIGBUS
// the one handler hands to the guarded store. Idempotent.
void CatchFatalSignals();
// Whether a break is pending (raised and not yet lowered).
bool BreakPending();
// Whether a break came since InstallBreak, also one already taken: from
// then on nothing waits for the terminal or standard output.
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

// The clock's waiting work (null: none) and its one-shot wake-up.
void SetWaitingWork(WaitingWork* work);
void WakeAfterMs(int milliseconds);
// The waiting work, when a wake-up came since it last ran.
void RunWaitingWork();
// Before an operation that may wait long: what a wake-up made due, or else
// what the work holds back.
void BeforeWaiting();
// The same before a block read, which comes over and over: the work's own
// BeforeReading rule.
void BeforeReading();
// Whether a call that failed with EINTR is tried again: never while a break
// is pending; otherwise after the work that the wake-up made due.
bool ResumeAfterSignal();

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

}  // namespace posix_signals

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
  int LastSignal() override { return posix_signals::LastBreakSignal(); }
};
}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_POSIX_SIGNALS_H_
