// A one-byte store into a shared file mapping that survives the file being
// cut under it. A store into a page the file no longer has raises SIGBUS;
// the store catches that for its own duration only and reports it, while
// every other SIGBUS stays fatal.
#ifndef TWITSWAT_PLATFORM_HOST_GUARDED_STORE_H_
#define TWITSWAT_PLATFORM_HOST_GUARDED_STORE_H_

#include <cstdint>

namespace twitswat {

// Stores `value` at `at` inside a shared file mapping; 0, or EFAULT when
// the page is gone (the file was cut under it).
int GuardedStore(volatile uint8_t* at, uint8_t value);

// Called first by the process's one SIGBUS handler (posix_signals.h). When
// the fault at `fault_address` is that of a guarded store under way, jumps
// back out of the store (siglongjmp) and never returns; otherwise returns
// false and the fault is a crash. Async-signal-safe.
bool EscapeFromGuardedStore(void* fault_address);

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_GUARDED_STORE_H_
