// REMOVE_TWITS: one pass over every header of MSGHDR.BBS, marking as
// deleted each header whose sender is in the name tree, with a line for
// each on the console and in the log.
#ifndef TWITSWAT_MSGBASE_REMOVE_TWITS_H_
#define TWITSWAT_MSGBASE_REMOVE_TWITS_H_

#include <cstdint>
#include <string_view>

#include "log/activity_log.h"
#include "platform/console/console.h"
#include "platform/dos/services.h"
#include "twits/name_tree.h"

namespace twitswat {

// Scans MSGHDR.BBS in the board directory `RA_PATH` against `NAMES` (each
// descent leaves NAMES_TAB where it stopped); each hit is counted in
// `TWITTED` and written to the console and to `LOG`.
void REMOVE_TWITS(Services& services, Console& console, NameTree& NAMES, LogFile& LOG,
                  uint64_t& TWITTED, std::string_view RA_PATH);

}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_REMOVE_TWITS_H_
