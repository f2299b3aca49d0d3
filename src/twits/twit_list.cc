#include "twits/twit_list.h"

#include <memory>
#include <new>
#include <string>

#include "platform/dos.h"
#include "platform/dos_file.h"
#include "twits/list_reader.h"

namespace twitswat {
namespace {

// Held while the list loads and given back the moment memory runs out, so
// that the failure report still has room to be written.
constexpr size_t kReserveBytes = 16 * 1024;

POINTER NewNodeOrFail(Services& dos, std::unique_ptr<char[]>& reserve, std::string_view name) {
  POINTER node = NameTree::NEW_NODE(name);
  if (node == nullptr) {
    reserve.reset();
    dos.RunError(dos_error::kHeapOverflow, FailureReport::Unit::kList,
                 FailureReport::Op::kAllocate);
  }
  return node;
}

}  // namespace

void FETCH_TWIT_LIST(Services& dos, Console& console, std::string_view RA_PATH, NameTree& NAMES,
                     uint64_t& NO_OF_TWITS) {
  // Any other allocation that fails while loading throws; the unwinding
  // frees the reserve before the run writes its report.
  std::unique_ptr<char[]> reserve(new (std::nothrow) char[kReserveBytes]);
  NO_OF_TWITS = 1;
  console.WriteLn(" \xFE Reading the TWITSWAT.LST control file. ");

  std::string PATH = dos.FSearch("TWITSWAT.LST", RA_PATH);
  // The list was there when the board was located; if it has gone since,
  // the run ends here rather than reading names from anywhere else.
  if (PATH.empty()) dos.RunError(dos_error::kFileNotFound, FailureReport::Unit::kList,
                                 FailureReport::Op::kOpen);
  DosFile FILE1(dos, FailureReport::Unit::kList);
  FILE1.Open(PATH, FileSystem::Mode::kRead);
  ListReader reader([&FILE1](uint8_t* buf, size_t n) { return FILE1.Read(buf, n); });

  NameTree& tree = NAMES;
  tree.PLANT(NewNodeOrFail(dos, reserve, ""));
  tree.FIRST->NAME = reader.ReadLine();

  while (!reader.DataEnded()) {
    ShortString<255> TWIT = reader.ReadLine();
    if (TWIT.empty()) continue;
    if (tree.DESCEND(TWIT.view()).found) {
      console.WriteLn(" \xFE Panic! Duplicate 'Twit' in TWITSWAT.LST");
      console.WriteLn(" \xFE Please Remove " + TWIT.str() + "!");
      console.WriteLn();
      dos.Halt(0);
    }
    // The true number of names, however many there are.
    ++NO_OF_TWITS;
    tree.ATTACH(NewNodeOrFail(dos, reserve, TWIT.view()));
  }
  FILE1.Close();
  console.WriteLn(" \xFE " + std::to_string(NO_OF_TWITS) + " twits identified!");
}

}  // namespace twitswat
