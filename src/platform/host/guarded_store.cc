#include "platform/host/guarded_store.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace twitswat {
namespace {

// One store at a time: the program has one thread.
sigjmp_buf g_escape;
volatile std::sig_atomic_t g_storing = 0;
volatile uint8_t* volatile g_store_at = nullptr;

}  // namespace

int GuardedStore(volatile uint8_t* at, uint8_t value) {
  g_store_at = at;
  // The signal mask is saved and restored: the handler runs with SIGBUS
  // blocked, and the jump out of it must unblock it again.
  if (sigsetjmp(g_escape, 1) != 0) {
    g_storing = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return EFAULT;
  }
  g_storing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  *at = value;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_storing = 0;
  return 0;
}

bool EscapeFromGuardedStore(void* fault_address) {
  if (!g_storing || fault_address != const_cast<uint8_t*>(g_store_at)) return false;
  g_storing = 0;
  siglongjmp(g_escape, 1);
}

}  // namespace twitswat
