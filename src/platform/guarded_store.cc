#include "platform/guarded_store.h"

namespace twitswat {

// No store is guarded yet: a store just stores, and every fault is a crash.
int GuardedStore(volatile uint8_t* at, uint8_t value) {
  *at = value;
  return 0;
}

bool EscapeFromGuardedStore(void* /*fault_address*/) { return false; }

}  // namespace twitswat
