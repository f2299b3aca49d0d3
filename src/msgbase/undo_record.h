// The undo record as a run writes it (the format is in undo_format.h):
// each header whose attribute byte the run changed, with its bytes as they
// were judged, so that `msgbase unmark` can put the old byte back.
//
// Nothing is read or written until the run's first recorded hit. Then the
// record is made anew beside TWITSWAT.UND, under TWITSWAT.~UN: the earlier
// runs' entries whose headers still hold their judged bytes with the mark
// on them, then this run's section, written as the hits come (a small
// buffer, never the whole record in memory). Before every header sync that
// makes the run's marks durable, MakeDurable syncs it and, the first time,
// puts it in TWITSWAT.UND's place and syncs the board directory.
#ifndef TWITSWAT_MSGBASE_UNDO_RECORD_H_
#define TWITSWAT_MSGBASE_UNDO_RECORD_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msghdr_record.h"
#include "platform/runtime/dos_file.h"
#include "platform/runtime/services.h"

namespace twitswat {

class UndoRecord {
 public:
  static constexpr size_t kBufferBytes = 64 * 1024;

  // For the board directory `RA_PATH`, for a run that started `when`.
  UndoRecord(Services& services, std::string_view RA_PATH, const Date& when);
  UndoRecord(const UndoRecord&) = delete;
  UndoRecord& operator=(const UndoRecord&) = delete;

  // A header the run just marked, as it was judged: recorded unless its
  // attribute byte held 1 already.
  void Add(int64_t record, const MSGHDRRECORD& judged);
  // Before a header sync: everything added is on the disk, under the
  // record's name. Checked.
  void MakeDurable();
  // The same at an end already under way, unchecked.
  void MakeDurableUnchecked();
  // The checked close, once the record is in place.
  void Close();

 private:
  void Start();
  // The earlier runs' entries that still hold, from the record in place.
  void CopyEarlier();
  void Put(const uint8_t* bytes, size_t n);
  void Flush();
  void PutInPlace(bool checked);

  Services& services_;
  std::string dos_dir_;
  Date when_;
  DosFile file_;
  std::string host_path_;  // TWITSWAT.UND as resolved
  std::vector<uint8_t> buffer_;
  bool started_ = false;
  bool placed_ = false;
};

}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_UNDO_RECORD_H_
