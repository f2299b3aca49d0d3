// Where the run's words go: the one place that decides, for each line in
// plain words, whether it goes to standard error now, waits for the screen
// to be given back, goes to the terminal, to the journal with its
// priority, or nowhere.
//
//   what                 journal   terminal on stderr    stderr elsewhere (cron)
//   stop, failure, break  <3> now   after the screen      now
//   list warning          <4> now   after the screen      now
//   notice                <5> now   after the screen      nowhere (standard error
//                                                         a terminal: now)
//   a good run's count    <6>       -                     -
//
// "After the screen": held until the console has drawn its last frame and
// given the terminal back, then written at the cursor, which is on the
// line after the failure report or the last stop line, so a line is never
// drawn over by the screen. Cron mails what reaches standard error: for a
// good run with a sound list that is nothing.
//
// Written without the heap, which may be used up when a failure is told.
#ifndef TWITSWAT_PLATFORM_RUNTIME_WORDS_H_
#define TWITSWAT_PLATFORM_RUNTIME_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/host/host.h"

namespace twitswat {

class Words {
 public:
  enum class Kind {
    kStop,         // the program's own stops, failures, a break
    kListWarning,  // a list that cannot match as meant
    kNotice,       // worth knowing, never worth a mail on a good run
  };

  explicit Words(Host& host);
  Words(const Words&) = delete;
  Words& operator=(const Words&) = delete;

  // One line: "twitswat: " then `parts` run together, one line end; cut
  // at 4 KiB.
  void Say(Kind kind, std::initializer_list<std::string_view> parts);
  void Say(Kind kind, std::string_view words) { Say(kind, {words}); }

  // The end of the run, once the screen was given back: the lines held
  // for the terminal go out, and a good run whose standard error is the
  // journal leaves its one info line with `marked`.
  void Finish(bool good, uint64_t marked);

  // Whether standard error is the journal (its lines then carry their
  // priority).
  bool ToJournal() const { return journal_; }

 private:
  // A held line: where it goes at Finish.
  enum class Held : uint8_t { kAfterScreen };
  void Hold(Held where, std::string_view line);

  Host& host_;
  bool journal_ = false;         // standard error is the journal
  bool after_screen_ = false;    // standard error is the terminal the screen is drawn on
  bool error_terminal_ = false;  // standard error is some terminal
  bool finished_ = false;
  // Held lines, each a `Held` byte then the line, end to end.
  char held_[16 * 1024];
  size_t held_size_ = 0;
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_RUNTIME_WORDS_H_
