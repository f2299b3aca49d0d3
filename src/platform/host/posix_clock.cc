/*
 * Reads the local date and a millisecond count from the system and sleeps once per call; the
 * wake-up pair only forwards to posix_signals, so the class keeps no state.
 */
#include "platform/host/posix_clock.h"

#include <cerrno>
#include <ctime>

#include "platform/host/posix_signals.h"

namespace twitswat {

Date PosixClock::Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 become 2025 and 1.
  return Date{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
              static_cast<uint16_t>(local.tm_mday),        static_cast<uint8_t>(local.tm_hour),
              static_cast<uint8_t>(local.tm_min),          static_cast<uint8_t>(local.tm_sec)};
}

int64_t PosixClock::MonotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);  // pacing frames needs no finer clock
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int PosixClock::SleepMs(int milliseconds) {
  struct timespec ts {
    milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L
  };
  // An interrupted nanosleep writes the unslept time back into ts; any other outcome returns 0.
  if (::nanosleep(&ts, &ts) == 0 || errno != EINTR) return 0;
  // What is left, rounded up: a caller that sleeps it never wakes early.
  const int64_t left = static_cast<int64_t>(ts.tv_sec) * 1000 + (ts.tv_nsec + 999999) / 1000000;
  // With 1200000 ns left this returns 2.
  return left > 0 ? static_cast<int>(left) : 0;
}

bool PosixClock::TakeWakeUp() { return posix_signals::TakeWakeUp(); }

void PosixClock::WakeAfterMs(int milliseconds) { posix_signals::WakeAfterMs(milliseconds); }

}  // namespace twitswat
