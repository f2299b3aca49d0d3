// REMOVE_TWITS: one pass over every header of MSGHDR.BBS, marking as
// deleted each header whose sender is in the name tree, with a line for
// each on the console and in the log.
#ifndef TWITSWAT_MSGBASE_REMOVE_TWITS_H_
#define TWITSWAT_MSGBASE_REMOVE_TWITS_H_

#include <cstdint>
#include <string_view>

#include "log/activity_log.h"
#include "platform/console/console.h"
#include "platform/runtime/services.h"
#include "platform/values/exit_status.h"
#include "twits/name_tree.h"

namespace twitswat {

// Scans MSGHDR.BBS in the board directory `RA_PATH` against `NAMES`; each
// hit is marked first, then counted in `TWITTED` and written to the
// console and to `LOG`. A base replaced under the scan ends the run with
// its stop line, the log's trailer and kStatusRunAgain.
void REMOVE_TWITS(Services& services, NameTree& NAMES, LogFile& LOG, uint64_t& TWITTED,
                  std::string_view RA_PATH);

}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_REMOVE_TWITS_H_
