// The date, the monotonic clock, sleeps and the pacing wake-up on Linux.
#ifndef TWITSWAT_PLATFORM_HOST_POSIX_CLOCK_H_
#define TWITSWAT_PLATFORM_HOST_POSIX_CLOCK_H_

#include <cstdint>

#include "platform/host/host.h"

namespace twitswat {

class PosixClock : public Clock {
 public:
  Date Today() override;
  int64_t MonotonicMs() override;
  // One nanosleep, which any signal the program catches cuts short.
  int SleepMs(int milliseconds) override;
  // The wake-up timer is SIGALRM from a one-shot ITIMER_REAL; SIGWINCH and
  // SIGCONT wake too (posix_signals.h).
  void WakeAfterMs(int milliseconds) override;
  bool TakeWakeUp() override;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_HOST_POSIX_CLOCK_H_
