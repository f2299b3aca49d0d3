// A one-byte store into memory that a fault may take away (a mapped file cut
// short by someone else): the fault ends the store instead of the run.
#ifndef TWITSWAT_PLATFORM_GUARDED_STORE_H_
#define TWITSWAT_PLATFORM_GUARDED_STORE_H_

#include <cstdint>

namespace twitswat {

// Stores `value` at `at`; 0 when it was stored, else the store was given up
// because its memory faulted.
int GuardedStore(volatile uint8_t* at, uint8_t value);

// Called first by the process's one SIGBUS handler. When the fault at
// `fault_address` is that of a guarded store under way, leaves the handler
// for the store (never returns); otherwise returns false and the fault is
// a crash. Async-signal-safe.
bool EscapeFromGuardedStore(void* fault_address);

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_GUARDED_STORE_H_
