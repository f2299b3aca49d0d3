// The host pieces the run-time services need and the tool's commands never
// use: no clock to pace, no break, nothing written. With them the tool
// finds the board and its files by the run's own rules (src/board/,
// DosPaths).
#ifndef TWITSWAT_TOOLS_MSGBASE_TOOL_HOST_H_
#define TWITSWAT_TOOLS_MSGBASE_TOOL_HOST_H_

#include <cstdint>
#include <string_view>

#include "platform/host/host.h"

namespace twitswat {

class StillClock : public Clock {
 public:
  Date Today() override { return Date{1980, 1, 1}; }
  int64_t MonotonicMs() override { return 0; }
  int SleepMs(int) override { return 0; }
  void WakeAfterMs(int) override {}
  bool TakeWakeUp() override { return false; }
};
class NoBreak : public BreakSignal {
 public:
  void Install() override {}
  bool Raised() override { return false; }
  void Lower() override {}
  int LastSignal() override { return 0; }
};
class Nowhere : public Output {
 public:
  bool Write(std::string_view) override { return true; }
  int LastError() override { return 0; }
  bool IsTerminal() override { return false; }
  Kind KindOf() override { return Kind::kOther; }
};

}  // namespace twitswat

#endif  // TWITSWAT_TOOLS_MSGBASE_TOOL_HOST_H_
