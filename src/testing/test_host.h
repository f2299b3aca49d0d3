// The test host, for driving whole runs in process: a terminal that records
// what it is sent, a fixed environment and date, a break raised on command,
// and captured standard output, all in memory. Its files are real (under a
// temporary board directory), reached through FaultyFileSystem so that any
// operation can be made to fail.
#ifndef TWITSWAT_TESTING_TEST_HOST_H_
#define TWITSWAT_TESTING_TEST_HOST_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/posix_host.h"
#include "testing/faulty_files.h"

namespace twitswat {

class MemoryTerminal : public Terminal {
 public:
  bool Write(std::string_view bytes) override;
  void DiscardInput() override { ++discards; }
  bool GetSize(int* c, int* r) override {
    *c = cols;
    *r = rows;
    return true;
  }
  void EchoOff() override {
    echo = false;
    ++echo_offs;
  }
  void RestoreEcho() override { echo = true; }
  void NoteAutowrap(bool on) override { autowrap_noted_on = on; }
  // Lost but held: not taken while the program is in the background.
  bool TakePictureLost() override {
    const bool lost = picture_lost && !in_background;
    if (lost) picture_lost = false;
    return lost;
  }
  bool PictureHeld() override { return picture_lost && in_background; }

  std::string sent;  // every byte handed over
  int writes = 0;    // how many writes (frames)
  int discards = 0;
  int cols = 80, rows = 25;
  long fail_after_writes = -1;  // >= 0: writes after this many fail
  bool echo = true;             // whether the terminal echoes typed keys
  int echo_offs = 0;
  bool picture_lost = false;         // set to act as a continue after a suspension
  bool in_background = false;        // with picture_lost: continued in the background
  bool autowrap_noted_on = true;     // as NoteAutowrap last said
  bool standard_error_here = false;  // standard error is this terminal
  bool IsStandardError() override { return standard_error_here; }
};

class MemoryEnvironment : public Environment {
 public:
  std::vector<std::string> Entries() const override { return entries; }
  void Set(const std::string& name, const std::string& value) {
    entries.push_back(name + "=" + value);
  }
  std::vector<std::string> entries;
};

class FixedClock : public Clock {
 public:
  Date Today() override { return today; }
  int64_t MonotonicMs() override { return now_ms; }
  int SleepMs(int milliseconds) override {
    now_ms += milliseconds;
    sleeps.push_back(milliseconds);
    return 0;
  }
  void WakeAfterMs(int milliseconds) override { wake_requests.push_back(milliseconds); }
  bool TakeWakeUp() override {
    const bool was = woken;
    woken = false;
    return was;
  }
  // A wake-up, as the host's timer or a resize gives it: taken before the
  // next file operation of the run-time.
  void Wake() { woken = true; }
  Date today{1991, 1, 7};
  int64_t now_ms = 0;
  std::vector<int> sleeps;
  bool woken = false;
  std::vector<int> wake_requests;  // every WakeAfterMs
};

// The break: raised now with Raise(), or when the console makes its
// `raise_at_poll`-th check (1 = the first write's check).
class ManualBreak : public BreakSignal {
 public:
  void Install() override { installed = true; }
  bool Raised() override {
    ++polls;
    if (on_poll) on_poll();
    if (raise_at_poll > 0 && polls == raise_at_poll) raised = true;
    return raised;
  }
  void Lower() override { raised = false; }
  void Raise() { raised = true; }
  int LastSignal() override { return signal; }
  int signal = 2;  // SIGINT

  bool installed = false;
  bool raised = false;
  long polls = 0;
  long raise_at_poll = 0;
  // Called at every check, before it is answered: what another program
  // does at that moment.
  std::function<void()> on_poll;
};

class CapturedOutput : public Output {
 public:
  bool Write(std::string_view bytes) override {
    if (full) return false;
    text.append(bytes);
    return true;
  }
  int LastError() override { return ENOSPC; }
  bool IsTerminal() override { return terminal; }
  Kind KindOf() override { return kind; }
  std::string text;
  bool full = false;         // takes nothing, as /dev/full
  bool terminal = false;     // answers as a terminal would
  Kind kind = Kind::kOther;  // a pipe, as under cron
};

// The user the run is, as a test sets it: an ordinary user unless a test
// makes it root; a change of user is recorded, never made.
class TestUsers : public Users {
 public:
  uint32_t EffectiveUser() override { return effective; }
  int BecomeUser(uint32_t uid, uint32_t gid) override {
    if (on_become) on_become();
    became.push_back({uid, gid});
    if (become_error == 0) effective = uid;
    return become_error;
  }
  std::string UserName(uint32_t uid) override { return names.UserName(uid); }
  std::string GroupName(uint32_t gid) override { return names.GroupName(gid); }
  uint32_t effective = 1000;
  int become_error = 0;
  struct Became {
    uint32_t uid, gid;
  };
  std::vector<Became> became;
  std::function<void()> on_become;  // called as the change is asked for

 private:
  PosixUsers names;
};

// All of the above, with files taken from `current_dir` (the run's current
// directory) on the real file system. `with_terminal` false runs without a
// display, as under cron. Its files are real and mapped, so it installs
// the handlers of the ways out (whose SIGBUS the fault guard needs) for
// its lifetime; the break and the terminal stay in memory.
class TestHost {
 public:
  explicit TestHost(const std::string& current_dir, bool with_terminal = true);
  // host_ and files point into the members: the host stays where it was made.
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;
  Host& host() { return host_; }

  posix_signals::Installed signals{posix_signals::Handlers::kWaysOut};
  PosixFileSystem disk;
  FaultyFileSystem files;
  MemoryTerminal terminal;
  MemoryEnvironment environment;
  FixedClock clock;
  ManualBreak break_signal;
  CapturedOutput standard_output;
  CapturedOutput standard_error;
  TestUsers users;

 private:
  Host host_;
};

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_TEST_HOST_H_
