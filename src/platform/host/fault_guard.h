// Work on a shared file mapping that survives the file being cut under it.
// A load or store in a page the file no longer has raises SIGBUS (so does a
// read error under a mapped page); the guard catches that for the work's
// own duration and for the guarded views only, and reports it, while every
// other SIGBUS stays fatal.
#ifndef TWITSWAT_PLATFORM_HOST_FAULT_GUARD_H_
#define TWITSWAT_PLATFORM_HOST_FAULT_GUARD_H_

#include <cstddef>
#include <cstdint>

#include "platform/host/host.h"

namespace twitswat {

// One guarded address range: a view of a file.
struct GuardedRange {
  const uint8_t* start = nullptr;
  size_t bytes = 0;
};

// Runs `work.Run()` with faults inside the `count` ranges caught: 0 when it
// returned, EFAULT when a fault ended it part-way. After a fault no signal
// stays blocked: the mask found at the first guard is put back. No system
// call is made on the way in or out of a guard that does not fault.
int RunGuarded(const GuardedRange* ranges, size_t count, GuardedWork& work);

// Called first by the process's one SIGBUS handler (posix_signals.h). When
// the fault at `fault_address` is inside the ranges of a guard under way,
// jumps back out of the work (siglongjmp) and never returns; otherwise
// returns false and the fault is a crash. Async-signal-safe.
bool EscapeFromGuard(const void* fault_address);

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_FAULT_GUARD_H_
