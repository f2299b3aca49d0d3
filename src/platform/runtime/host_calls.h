// How the run-time makes its calls to the host, and what it does when one
// is interrupted: the one place of the waiting and retry policy.
//
// The host makes each system call once and reports what happened (host.h):
// a call that a signal interrupts returns EINTR with the bytes it moved.
// The run-time, which knows the console, decides what follows:
//
// - A wake-up (the pacing timer, a resize, a continue): the frame it made
//   due is drawn (Console::WhileWaiting), and the call is made again from
//   where it stopped, so no byte is read or written twice and a signal
//   that is no break never makes a file operation fail.
// - A break: the call is given up and the run ends as a break does (the
//   echo, status 255), through Console::BreakCheck.
// - But a write that must finish once begun (a marked hit's log text) goes
//   on through a break, which the next check takes.
//
// Before a call the console gets its turn too (Console, pacing): a frame a
// wake-up made due goes out before any call; before one that may wait long
// and comes once per file (a stat, a directory listing, an open, a
// truncate, a sync, a close) a frame held back goes out, since a slow disk
// or share may hold the program there where no signal reaches it; before a
// block read, which comes over and over, the console's own read rule.
#ifndef TWITSWAT_PLATFORM_RUNTIME_HOST_CALLS_H_
#define TWITSWAT_PLATFORM_RUNTIME_HOST_CALLS_H_

#include <cerrno>

#include "platform/console/console.h"
#include "platform/host/host.h"

namespace twitswat {

class HostCalls {
 public:
  // What comes before a call.
  enum class Before {
    kNothing,    // not even a due frame: a mark's store, a lock, a mapping
    kDueFrame,   // the frame a wake-up made due (a seek, a size, a hit's read or write)
    kLongWait,   // and else a frame held back (an open, a stat, a sync, a close)
    kBlockRead,  // and else the console's rule for a block read
  };
  // What an interrupted call does when a break is pending.
  enum class OnBreak { kGiveUp, kFinish };

  HostCalls(Clock& clock, Console& console) : clock_(&clock), console_(&console) {}
  // The calls of a program with no console and no break (the companion
  // tool): nothing comes before a call, and one a signal interrupts is
  // made again.
  HostCalls() = default;
  HostCalls(const HostCalls&) = delete;
  HostCalls& operator=(const HostCalls&) = delete;

  // Makes `call` (which returns 0 or a host errno, and goes on from where
  // an earlier try stopped) as the policy above says: its last result,
  // never EINTR unless the call is given up by the break's end.
  template <typename Call>
  int Make(Before before, OnBreak on_break, Call call) {
    Prepare(before);
    int err;
    while ((err = call()) == EINTR) Resume(on_break);
    return err;
  }
  template <typename Call>
  int Make(Before before, Call call) {
    return Make(before, OnBreak::kGiveUp, call);
  }

  // The console's turn before a call.
  void Prepare(Before before);
  // After a call was interrupted: ends the run on a pending break (unless
  // `on_break` is kFinish), else draws what a wake-up made due.
  void Resume(OnBreak on_break);

 private:
  Clock* clock_ = nullptr;
  Console* console_ = nullptr;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_RUNTIME_HOST_CALLS_H_
