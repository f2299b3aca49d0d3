#include "platform/runtime/host_calls.h"

namespace twitswat {

void HostCalls::Prepare(Before before) {
  if (before == Before::kNothing || console_ == nullptr) return;
  if (clock_->TakeWakeUp()) {
    console_->WhileWaiting();
    return;
  }
  if (before == Before::kLongWait) console_->BeforeWaiting();
  if (before == Before::kBlockRead) console_->BeforeReading();
}

void HostCalls::Resume(OnBreak on_break) {
  if (console_ == nullptr) return;
  // The break check takes a pending break and ends the run there.
  if (on_break == OnBreak::kGiveUp) console_->BreakCheck();
  if (clock_->TakeWakeUp()) console_->WhileWaiting();
}

}  // namespace twitswat
