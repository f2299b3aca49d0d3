#include "run/fetch_params.h"

namespace twitswat {

std::string FETCH_PARAMS(Services& services, Console& console) {
  std::string path = services.GetEnv("RA");
  if (path.empty()) path = services.GetEnv("QBBS");
  if (path.empty()) {
    console.WriteLn();
    services.StopLine(
        "\xFE PANIC! I can't locate either RA or QBBS variable in the DOS Environment!");
    services.StopLine("\xFE Aborting!");
    console.WriteLn();
    services.Halt(0);
  }
  // A board whose list's path is past the host's limit can be searched
  // for nothing: path not found, at the list's open, rather than a list
  // reported missing.
  if (!Services::FitsInHostPath(path + "\\TWITSWAT.LST"))
    services.RunError(dos_error::kPathNotFound, FailureReport::Unit::kList,
                      FailureReport::Op::kOpen);
  const std::string list_path = services.FSearch("TWITSWAT.LST", path);
  if (list_path.empty()) {
    services.StopLine("\xFE Oi! I can't find the TWITSWAT.LST file!");
    services.StopLine("\xFE Aborting!");
    console.WriteLn();
    services.Halt(0);
  }
  return path;
}

}  // namespace twitswat
