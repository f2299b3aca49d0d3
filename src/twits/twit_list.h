// FETCH_TWIT_LIST: reads the list file into the name tree and reports how
// many names it holds; a name listed twice ends the run.
#ifndef TWITSWAT_TWITS_TWIT_LIST_H_
#define TWITSWAT_TWITS_TWIT_LIST_H_

namespace twitswat {

struct RunState;

void FETCH_TWIT_LIST(RunState& run);

}  // namespace twitswat

#endif  // TWITSWAT_TWITS_TWIT_LIST_H_
