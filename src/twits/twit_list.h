// FETCH_TWIT_LIST: reads the list file into the name tree and reports how
// many names it holds; a name listed twice ends the run.
#ifndef TWITSWAT_TWITS_TWIT_LIST_H_
#define TWITSWAT_TWITS_TWIT_LIST_H_

#include <cstdint>
#include <string_view>

#include "platform/console/console.h"
#include "platform/runtime/services.h"
#include "twits/name_tree.h"

namespace twitswat {

// Looks for the list in the current directory, then in the board directory
// `RA_PATH`; plants its names in `NAMES` and counts them in `NO_OF_TWITS`.
void FETCH_TWIT_LIST(Services& services, std::string_view RA_PATH, NameTree& NAMES,
                     uint64_t& NO_OF_TWITS);

}  // namespace twitswat

#endif  // TWITSWAT_TWITS_TWIT_LIST_H_
