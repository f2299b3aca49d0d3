// Where a run finds its board and its list: the board directory from the
// environment (RA, else QBBS) and the search for TWITSWAT.LST (the current
// directory first, then each entry of the board value). FETCH_PARAMS and
// the list's load take them from here, and so does the companion tool's
// check, so that the check says what a run would do.
#ifndef TWITSWAT_BOARD_BOARD_PLACE_H_
#define TWITSWAT_BOARD_BOARD_PLACE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/services.h"

namespace twitswat {

inline constexpr std::string_view kListName = "TWITSWAT.LST";

// The board directory, whole, as `environment` gives it: RA, or QBBS when
// RA is empty; empty when both are. `*from` (when given) is the variable
// it came from.
std::string BoardDirectory(const Environment& environment, std::string_view* from = nullptr);

// Whether the list's path in the board directory fits in a host path: a
// board too long for it is searched for nothing.
bool ListPathFits(std::string_view board);

// The DOS paths a run tries for the list, in order.
std::vector<std::string> ListCandidates(std::string_view board);

// The list a run reads: the first candidate that counts as a file, exactly
// as tried ("TWITSWAT.LST" for the current directory), or "" when none.
std::string FindList(Services& services, std::string_view board);

// The plain words of the two stops: no board, no list.
std::string_view NoBoardWords();
// "no TWITSWAT.LST in the working directory (/home/op) or in /srv/bbs".
std::string NoListWords(FileSystem& files, std::string_view board);

}  // namespace twitswat

#endif  // TWITSWAT_BOARD_BOARD_PLACE_H_
