#include "run/fetch_params.h"

namespace twitswat {

std::string FETCH_PARAMS(Services& dos, Console& console) {
  std::string PATH = dos.GetEnv("RA");
  if (PATH.empty()) PATH = dos.GetEnv("QBBS");
  if (PATH.empty()) {
    console.WriteLn();
    dos.StopLine("\xFE PANIC! I can't locate either RA or QBBS variable in the DOS Environment!");
    dos.StopLine("\xFE Aborting!");
    console.WriteLn();
    dos.Halt(0);
  }
  const std::string LST_PATH = dos.FSearch("TWITSWAT.LST", PATH);
  if (LST_PATH.empty()) {
    dos.StopLine("\xFE Oi! I can't find the TWITSWAT.LST file!");
    dos.StopLine("\xFE Aborting!");
    console.WriteLn();
    dos.Halt(0);
  }
  return PATH;
}

}  // namespace twitswat
