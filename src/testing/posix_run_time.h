// For tests: the run-time (services, the checked file) over the real POSIX
// host pieces, with a run's signal handlers installed for the fixture's
// lifetime and put back after it, and a headless console. The clock counts
// the wake-ups the run-time takes.
#ifndef TWITSWAT_TESTING_POSIX_RUN_TIME_H_
#define TWITSWAT_TESTING_POSIX_RUN_TIME_H_

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include "platform/console/console.h"
#include "platform/runtime/services.h"
#include "platform/host/posix_host.h"
#include "testing/test_host.h"

namespace twitswat {

class WakeCountingClock : public PosixClock {
 public:
  bool TakeWakeUp() override {
    const bool woken = PosixClock::TakeWakeUp();
    if (woken) ++wake_ups;
    return woken;
  }
  int wake_ups = 0;
};

class PosixRunTimeTest : public ::testing::Test {
 protected:
  PosixRunTimeTest()
      : host_{&files_, nullptr, &environment_, &clock_, &break_, &output_, &error_, &users_},
        console_(clock_, break_, nullptr),
        services_(host_, console_) {
    // The tests may run under `nohup` or as a background job: a break
    // signal ignored then would stay ignored by the program.
    for (int i = 0; i < 3; ++i) {
      ::sigaction(kBreaks[i], nullptr, &saved_[i]);
      ::signal(kBreaks[i], SIG_DFL);
    }
    signals_.emplace(posix_signals::Handlers::kRun);
    console_.SetUp();
  }
  ~PosixRunTimeTest() override {
    break_.Lower();
    signals_.reset();
    for (int i = 0; i < 3; ++i) ::sigaction(kBreaks[i], &saved_[i], nullptr);
  }

  static constexpr int kBreaks[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved_[3];

  std::optional<posix_signals::Installed> signals_;
  PosixFileSystem files_;
  MemoryEnvironment environment_;
  WakeCountingClock clock_;
  PosixBreakSignal break_;
  CapturedOutput output_;
  CapturedOutput error_;
  PosixUsers users_;
  Host host_;
  Console console_;
  Services services_;
};

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_POSIX_RUN_TIME_H_
