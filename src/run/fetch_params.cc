#include "run/fetch_params.h"

#include "run/run_state.h"

namespace twitswat {

std::string FETCH_PARAMS(RunState& run) {
  Console& console = run.console;
  std::string PATH = run.dos.GetEnv("RA");
  if (PATH.empty()) PATH = run.dos.GetEnv("QBBS");
  if (PATH.empty()) {
    console.WriteLn();
    console.WriteLn("\xFE PANIC! I can't locate either RA or QBBS variable in the DOS Environment!");
    console.WriteLn("\xFE Aborting!");
    console.WriteLn();
    run.dos.Halt(0);
  }
  const std::string LST_PATH = run.dos.FSearch("TWITSWAT.LST", PATH);
  if (LST_PATH.empty()) {
    console.WriteLn("\xFE Oi! I can't find the TWITSWAT.LST file!");
    console.WriteLn("\xFE Aborting!");
    console.WriteLn();
    run.dos.Halt(0);
  }
  return PATH;
}

}  // namespace twitswat
