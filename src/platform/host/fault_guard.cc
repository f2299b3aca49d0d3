#include "platform/host/fault_guard.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace twitswat {
namespace {

constexpr size_t kMostRanges = 4;

// One guard at a time: the program has one thread.
sigjmp_buf g_escape;
volatile std::sig_atomic_t g_guarding = 0;
GuardedRange g_ranges[kMostRanges];
volatile size_t g_range_count = 0;
// The signal mask outside any handler, taken once: the jump out of the
// SIGBUS handler leaves the handler's mask (every signal blocked) behind,
// and only the fault path puts this one back. Saving the mask at every
// guard would cost a system call per hit.
sigset_t g_mask;
bool g_mask_taken = false;

bool Inside(const void* address) {
  const auto* at = static_cast<const uint8_t*>(address);
  for (size_t i = 0; i < g_range_count; ++i)
    if (at >= g_ranges[i].start && at < g_ranges[i].start + g_ranges[i].bytes) return true;
  return false;
}

}  // namespace

int RunGuarded(const GuardedRange* ranges, size_t count, GuardedWork& work) {
  if (count > kMostRanges) return EINVAL;
  if (!g_mask_taken) {
    ::sigprocmask(SIG_BLOCK, nullptr, &g_mask);
    g_mask_taken = true;
  }
  for (size_t i = 0; i < count; ++i) g_ranges[i] = ranges[i];
  g_range_count = count;
  if (sigsetjmp(g_escape, 0) != 0) {
    g_guarding = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ::sigprocmask(SIG_SETMASK, &g_mask, nullptr);
    return EFAULT;
  }
  g_guarding = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  work.Run();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_guarding = 0;
  return 0;
}

bool EscapeFromGuard(const void* fault_address) {
  if (!g_guarding || !Inside(fault_address)) return false;
  g_guarding = 0;
  siglongjmp(g_escape, 1);
}

}  // namespace twitswat
