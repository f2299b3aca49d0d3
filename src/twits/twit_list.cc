#include "twits/twit_list.h"

#include <memory>
#include <new>
#include <string>

#include "platform/dos.h"
#include "run/run_state.h"
#include "twits/list_reader.h"

namespace twitswat {
namespace {

// Held while the list loads and given back the moment memory runs out, so
// that the failure report still has room to be written.
constexpr size_t kReserveBytes = 16 * 1024;

POINTER NewNodeOrFail(RunState& run, std::unique_ptr<char[]>& reserve, std::string_view name) {
  POINTER node = NameTree::NEW_NODE(name);
  if (node == nullptr) {
    reserve.reset();
    run.dos.RunError(dos_error::kHeapOverflow, Unit::kList, Op::kAllocate);
  }
  return node;
}

}  // namespace

void FETCH_TWIT_LIST(RunState& run) {
  Console& console = run.console;
  // Any other allocation that fails while loading throws; the unwinding
  // frees the reserve before the run writes its report.
  std::unique_ptr<char[]> reserve(new (std::nothrow) char[kReserveBytes]);
  run.NO_OF_TWITS = 1;
  console.WriteLn(" \xFE Reading the TWITSWAT.LST control file. ");

  std::string PATH = run.dos.FSearch("TWITSWAT.LST", run.RA_PATH);
  // The list was there when the board was located; if it has gone since,
  // the run ends here rather than reading names from anywhere else.
  if (PATH.empty()) run.dos.RunError(dos_error::kFileNotFound, Unit::kList, Op::kOpen);
  DosFile FILE1(run.dos, Unit::kList);
  FILE1.Open(PATH, FileSystem::Mode::kRead);
  ListReader reader([&FILE1](uint8_t* buf, size_t n) { return FILE1.Read(buf, n); });

  NameTree& tree = run.NAMES;
  tree.PLANT(NewNodeOrFail(run, reserve, ""));
  tree.FIRST->NAME = reader.ReadLine();

  while (!reader.DataEnded()) {
    ShortString<255> TWIT = reader.ReadLine();
    if (TWIT.empty()) continue;
    if (tree.DESCEND(TWIT.view()).found) {
      console.WriteLn(" \xFE Panic! Duplicate 'Twit' in TWITSWAT.LST");
      console.WriteLn(" \xFE Please Remove " + TWIT.str() + "!");
      console.WriteLn();
      run.dos.Halt(0);
    }
    // The true number of names, however many there are.
    ++run.NO_OF_TWITS;
    tree.ATTACH(NewNodeOrFail(run, reserve, TWIT.view()));
  }
  FILE1.Close();
  console.WriteLn(" \xFE " + std::to_string(run.NO_OF_TWITS) + " twits identified!");
}

}  // namespace twitswat
