// The state one run shares between its stages: what would be the program's
// globals, held per run so that runs can be driven one after another in one
// process. Created by the run sequence, alive until the run ends; the
// sequence hands each stage the pieces it works on.
#ifndef TWITSWAT_RUN_RUN_STATE_H_
#define TWITSWAT_RUN_RUN_STATE_H_

#include <cstdint>
#include <string>

#include "log/activity_log.h"
#include "platform/console/console.h"
#include "platform/runtime/services.h"
#include "platform/values/short_string.h"
#include "twits/name_tree.h"

namespace twitswat {

struct RunState {
  RunState(Console& c, Services& d) : console(c), services(d), LOG(d) {}

  Console& console;
  Services& services;

  std::string RA_PATH;   // the board directory, whole, as the environment gave it
  uint64_t TWITTED = 0;  // headers marked in this run
  LogFile LOG;
  uint16_t YEAR = 0, MONTH = 0, DAY = 0;
  NameTree NAMES;            // FIRST and NAMES_TAB
  uint64_t NO_OF_TWITS = 0;  // names in the tree
};

}  // namespace twitswat

#endif  // TWITSWAT_RUN_RUN_STATE_H_
