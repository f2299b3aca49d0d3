// For tests: runs a piece of the program that may end the run, and gives
// the Stop it ended with, or nothing when it returned.
#ifndef TWITSWAT_TESTING_STOP_H_
#define TWITSWAT_TESTING_STOP_H_

#include <optional>

#include "platform/values/stop.h"

namespace twitswat {

template <typename F>
std::optional<Stop> StopOf(F&& action) {
  try {
    action();
  } catch (const Stop& stop) {
    return stop;
  }
  return std::nullopt;
}

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_STOP_H_
