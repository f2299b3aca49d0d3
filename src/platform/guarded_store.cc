#include "platform/guarded_store.h"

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

namespace {

extern "C" void OnBusError(int sig, siginfo_t* info, void*) {
  EscapeFromGuardedStore(info->si_addr);
  // Not the store's: the fault the default action makes of it.
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

}  // namespace

void InstallGuardedStoreHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa{};
  sa.sa_sigaction = OnBusError;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  ::sigaction(SIGBUS, &sa, nullptr);
}

}  // namespace twitswat
