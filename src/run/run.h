// The entry point of a run: every stage once, in order, on the given host.
// Whatever ends the run unwinds to here; the exit status is returned.
#ifndef TWITSWAT_RUN_RUN_H_
#define TWITSWAT_RUN_RUN_H_

#include "platform/console/console.h"
#include "platform/host/host.h"

namespace twitswat {

// What a run left behind, for tests that drive it in process.
struct RunResult {
  int status;
  ScreenModel screen;  // the screen at the end of the run
  int window_left, window_top, window_right, window_bottom;
};

RunResult RunTwitswat(Host& host);

}  // namespace twitswat

#endif  // TWITSWAT_RUN_RUN_H_
