#include "run/fetch_params.h"

#include "board/board_place.h"
#include "board/root_rule.h"
#include "platform/values/exit_status.h"

namespace twitswat {
namespace {

// Whether host directory `dir` is the board directory `board` itself.
bool IsBoardDirectory(Services& services, const std::string& dir, const std::string& board) {
  FileId here, there;
  return services.files().IdOf(dir, &here) == 0 &&
         services.files().IdOf(HostPathOf(board), &there) == 0 && here == there;
}

}  // namespace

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
  // Root on a board other users may write works as the board's owner, or
  // not at all (board/root_rule.h), before anything is searched or opened.
  Users* const users = services.host().users;
  const bool as_root = users != nullptr && users->EffectiveUser() == 0;
  if (as_root) {
    std::string notice;
    const std::string refused = ActAsTheBoard(services.files(), *users, HostPathOf(path), &notice);
    if (!refused.empty()) {
      services.StopLine("\xFE Not as root on a board directory that other users may write!");
      services.StopLine("\xFE Aborting!");
      console.WriteLn();
      services.PlainWords(refused);
      services.Halt(kStatusRefused);
    }
    services.Notice(notice);
  }
  // A board whose list's path is past the host's limit can be searched
  // for nothing: path not found, at the list's open, rather than a list
  // reported missing.
  if (!ListPathFits(path)) {
    services.NotePath(FailureReport::Unit::kList, HostPathOf(path + "\\" + std::string(kListName)));
    services.RunError(dos_error::kPathNotFound, FailureReport::Unit::kList,
                      FailureReport::Op::kOpen, "longer than a path may be (4,095 bytes)");
  }
  const std::string list = FindList(services, path);
  if (list.empty()) {
    services.StopLine("\xFE Oi! I can't find the TWITSWAT.LST file!");
    services.StopLine("\xFE Aborting!");
    console.WriteLn();
    services.PlainWords(NoListWords(services.files(), path));
    services.Halt(kStatusOk);
  }
  // A list in the working directory is read before the board's: as root,
  // only from a directory no one else may have put it in.
  std::string who;
  if (as_root && list == kListName && !IsBoardDirectory(services, ".", path) &&
      OthersMayWrite(services.files(), *users, ".", users->EffectiveUser(), &who)) {
    services.StopLine("\xFE Not as root with a TWITSWAT.LST that other users may have put here!");
    services.StopLine("\xFE Aborting!");
    console.WriteLn();
    services.PlainWords("not as root: the list " + std::string(kListName) +
                        " is in the working directory, which " + who +
                        " may write; run from another directory");
    services.Halt(kStatusRefused);
  }
  return path;
}

}  // namespace twitswat
