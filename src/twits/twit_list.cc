#include "twits/twit_list.h"

#include <string>

#include "platform/dos.h"
#include "run/run_state.h"
#include "twits/list_reader.h"

namespace twitswat {
namespace {

POINTER NewNodeOrFail(RunState& run, std::string_view name) {
  POINTER node = NameTree::NEW_NODE(name);
  if (node == nullptr) run.dos.RunError(dos_error::kHeapOverflow, Unit::kList, Op::kAllocate);
  return node;
}

}  // namespace

void FETCH_TWIT_LIST(RunState& run) {
  Console& console = run.console;
  run.NO_OF_TWITS = 1;
  console.WriteLn(" \xFE Reading the TWITSWAT.LST control file. ");

  std::string PATH = run.dos.FSearch("TWITSWAT.LST", run.RA_PATH.view());
  // The list was there when the board was located; if it has gone since,
  // the run ends here rather than reading names from anywhere else.
  if (PATH.empty()) run.dos.RunError(dos_error::kFileNotFound, Unit::kList, Op::kOpen);
  DosFile FILE1(run.dos, Unit::kList);
  FILE1.Open(PATH, FileSystem::Mode::kRead);
  ListReader reader([&FILE1](uint8_t* buf, size_t n) { return FILE1.Read(buf, n); });

  NameTree& tree = run.NAMES;
  tree.PLANT(NewNodeOrFail(run, ""));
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
    ++run.NO_OF_TWITS;
    tree.ATTACH(NewNodeOrFail(run, TWIT.view()));
  }
  FILE1.Close();
  console.WriteLn(" \xFE " + std::to_string(run.NO_OF_TWITS) + " twits identified!");
}

}  // namespace twitswat
