// The header file as a file of 187-byte records: record position, at end,
// read, seek, write and close, each a checked operation. Reads go ahead in
// large blocks so a scan costs a system call per block, not per record; at
// end is taken from the file's current size whenever the blocks read so far
// are used up, and every written record goes to the file at once.
#ifndef TWITSWAT_MSGBASE_HEADER_FILE_H_
#define TWITSWAT_MSGBASE_HEADER_FILE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "msgbase/msghdr_record.h"
#include "platform/dos.h"

namespace twitswat {

class HeaderFile {
 public:
  static constexpr size_t kBlockRecords = 1024;

  explicit HeaderFile(Services& dos);

  // For reading and writing; never created, truncated or extended.
  void Open(std::string_view dos_path);
  int64_t Position() const { return pos_; }
  bool AtEnd();
  // Fewer than 187 bytes left ends the run with error 100.
  void Read(MSGHDRRECORD& record);
  void Seek(int64_t record);
  void Write(const MSGHDRRECORD& record);
  // Makes the written records durable (when any were written), then closes.
  void Close();

 private:
  DosFile file_;
  std::unique_ptr<uint8_t[]> block_;
  int64_t block_start_ = 0;  // byte offset of block_[0]
  size_t block_len_ = 0;
  int64_t file_pos_ = 0;     // where the host's file position is
  int64_t pos_ = 0;          // record position
  bool written_ = false;
};

}  // namespace twitswat

#endif  // TWITSWAT_MSGBASE_HEADER_FILE_H_
