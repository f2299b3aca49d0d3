// A one-byte store into a shared file mapping that survives the file being
// cut under it. A store into a page the file no longer has raises SIGBUS;
// the store catches that for its own duration only and reports it, while
// every other SIGBUS stays fatal.
#ifndef TWITSWAT_PLATFORM_GUARDED_STORE_H_
#define TWITSWAT_PLATFORM_GUARDED_STORE_H_

#include <cstdint>

namespace twitswat {

// Stores `value` at `at` inside a shared file mapping; 0, or EFAULT when the page is gone (the file was cut under it).
int GuardedStore(volatile uint8_t* at, uint8_t value);

// From the SIGBUS handler: when the fault is GuardedStore's own, jumps back out of the store (siglongjmp) and never returns; otherwise returns false. Async-signal-safe.
bool EscapeFromGuardedStore(void* fault_address);

// Installs a SIGBUS handler that lets GuardedStore escape and ends the
// process as SIGBUS does for any other fault. Idempotent.
void InstallGuardedStoreHandler();

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_GUARDED_STORE_H_
