/*
 * Wires the members into one Host and opens the terminal.
 */
#include "platform/host/posix_host.h"

namespace twitswat {

PosixHost::PosixHost()
    : host_{&files_, nullptr, &environment_, &clock_, &break_, &output_, &error_, &users_} {
  if (!DumbTerminal(environment_.Entries())) terminal_ = PosixTerminal::Open();
  // Stays null for a dumb terminal.
  host_.terminal = terminal_.get();
}

}  // namespace twitswat
