/*
 * Picks the board value from the environment, searches it for the list, and words the two
 * failures; NoListWords builds its text from ListCandidates, so both share one set of paths.
 */
#include "board/board_place.h"

namespace twitswat {

std::string BoardDirectory(const Environment& environment, std::string_view* from) {
  std::string path = EnvironmentValue(environment, "RA");
  if (from != nullptr) *from = "RA";
  if (path.empty()) {
    path = EnvironmentValue(environment, "QBBS");
    // Stays "QBBS" even when both variables are empty, so callers must test the returned path.
    if (from != nullptr) *from = "QBBS";
  }
  return path;
}

bool ListPathFits(std::string_view board) {
  return DosPaths::FitsInHostPath(std::string(board) + "\\" + std::string(kListName));
}

std::vector<std::string> ListCandidates(std::string_view board) {
  return SearchCandidates(kListName, board);
}

std::string FindList(Services& services, std::string_view board) {
  return services.paths().FSearch(kListName, board);
}

std::string_view NoBoardWords() { return "neither RA nor QBBS is set"; }

std::string NoListWords(FileSystem& files, std::string_view board) {
  std::string cwd;
  if (files.CurrentDirectory(&cwd) != 0) cwd = ".";
  std::string words = "no " + std::string(kListName) + " in the working directory (" + cwd + ")";
  const std::vector<std::string> candidates = ListCandidates(board);
  // Entry 0 is the current directory, already named above.
  for (size_t i = 1; i < candidates.size(); ++i) {
    // The directory each entry names, as a host path.
    std::string dir = HostPathOf(candidates[i]);
    // Cuts the file name: "/srv/bbs/TWITSWAT.LST" becomes "/srv/bbs/", then "/srv/bbs"; a lone "/"
    // stays.
    dir.resize(dir.size() - kListName.size());
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // Three directories A, B, C read " or in A, B or C".
    words += i == 1 ? " or in " : i + 1 == candidates.size() ? " or " : ", ";
    words += dir.empty() ? "." : dir;
  }
  return words;
}

}  // namespace twitswat
