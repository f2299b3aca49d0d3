/*
 * Wires the in-memory devices and the real files into one host, and lets a test make terminal
 * writes fail after a set number.
 */
#include "testing/test_host.h"

namespace twitswat {

// A refused write is neither counted nor recorded: with a limit of 2, the third and all later ones
// fail.
bool MemoryTerminal::Write(std::string_view bytes) {
  if (fail_after_writes >= 0 && writes >= fail_after_writes) return false;
  ++writes;
  sent.append(bytes);
  return true;
}

TestHost::TestHost(const std::string& current_dir, bool with_terminal)
    : disk(current_dir), files(disk), host_{&files,          with_terminal ? &terminal : nullptr,
                                            &environment,    &clock,
                                            &break_signal,   &standard_output,
                                            &standard_error, &users} {}

}  // namespace twitswat
