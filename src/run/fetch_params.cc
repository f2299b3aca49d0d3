#include "run/fetch_params.h"

#include "run/run_state.h"

namespace twitswat {

ShortString<255> FETCH_PARAMS(RunState& run) {
  Console& console = run.console;
  ShortString<255> PATH = run.dos.GetEnv("RA");
  if (PATH.empty()) PATH = run.dos.GetEnv("QBBS");
  if (PATH.empty()) {
    console.WriteLn();
    run.dos.StopLine("\xFE PANIC! I can't locate either RA or QBBS variable in the DOS Environment!");
    run.dos.StopLine("\xFE Aborting!");
    console.WriteLn();
    run.dos.Halt(0);
  }
  const std::string LST_PATH = run.dos.FSearch("TWITSWAT.LST", PATH.view());
  if (LST_PATH.empty()) {
    run.dos.StopLine("\xFE Oi! I can't find the TWITSWAT.LST file!");
    run.dos.StopLine("\xFE Aborting!");
    console.WriteLn();
    run.dos.Halt(0);
  }
  return PATH;
}

}  // namespace twitswat
