#include "run/fetch_params.h"

#include "board/board_place.h"
#include "platform/values/exit_status.h"

namespace twitswat {

std::string FETCH_PARAMS(Services& services) {
  Console& console = services.console();
  std::string path = BoardDirectory(*services.host().environment);
  if (path.empty()) {
    console.WriteLn();
    services.StopLine(
        "\xFE PANIC! I can't locate either RA or QBBS variable in the DOS Environment!");
    services.StopLine("\xFE Aborting!");
    console.WriteLn();
    services.PlainWords(NoBoardWords());
    services.Halt(kStatusOk);
  }
  // A board whose list's path is past the host's limit can be searched
  // for nothing: path not found, at the list's open, rather than a list
  // reported missing.
  if (!ListPathFits(path)) {
    services.NotePath(FailureReport::Unit::kList, HostPathOf(path + "\\" + std::string(kListName)));
    services.RunError(dos_error::kPathNotFound, FailureReport::Unit::kList,
                      FailureReport::Op::kOpen, "longer than a path may be (4,095 bytes)");
  }
  if (FindList(services, path).empty()) {
    services.StopLine("\xFE Oi! I can't find the TWITSWAT.LST file!");
    services.StopLine("\xFE Aborting!");
    console.WriteLn();
    services.PlainWords(NoListWords(services.files(), path));
    services.Halt(kStatusOk);
  }
  return path;
}

}  // namespace twitswat
