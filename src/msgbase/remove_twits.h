// REMOVE_TWITS: one pass over every header of MSGHDR.BBS, marking as
// deleted each header whose sender is in the name tree, with a line for
// each on the console and in the log.
#ifndef TWITSWAT_MSGBASE_REMOVE_TWITS_H_
#define TWITSWAT_MSGBASE_REMOVE_TWITS_H_

namespace twitswat {

struct RunState;

void REMOVE_TWITS(RunState& run);

}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_REMOVE_TWITS_H_
