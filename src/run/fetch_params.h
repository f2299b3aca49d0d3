// FETCH_PARAMS: finds the board directory in the environment (RA, else
// QBBS) and makes sure the list file can be found, before any file is
// opened. Ends the run with its own message block when either is missing.
#ifndef TWITSWAT_RUN_FETCH_PARAMS_H_
#define TWITSWAT_RUN_FETCH_PARAMS_H_

#include <string>

#include "platform/console/console.h"
#include "platform/runtime/services.h"

namespace twitswat {

std::string FETCH_PARAMS(Services& services);

}  // namespace twitswat

#endif  // TWITSWAT_RUN_FETCH_PARAMS_H_
