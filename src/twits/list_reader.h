// Reads the lines of the list file by its text rules: a line ends at CR, a
// LF right after a CR belongs to that line end (a LF anywhere else is a byte
// of the line), the data end at the first Ctrl-Z or the end of the file, a
// last line without a line end is still a line, and of a longer line only
// the first 255 bytes count.
#ifndef TWITSWAT_TWITS_LIST_READER_H_
#define TWITSWAT_TWITS_LIST_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/values/short_string.h"

namespace twitswat {

class ListReader {
 public:
  // `fill` reads up to n bytes into the buffer and returns how many; 0 means
  // the end of the file.
  using Fill = std::function<size_t(uint8_t* buf, size_t n)>;
  explicit ListReader(Fill fill) : fill_(std::move(fill)) {}

  // True when no byte is left or the next byte is a Ctrl-Z. Consumes nothing.
  bool DataEnded();
  // The next line, without its line end.
  ShortString<255> ReadLine();
  // The same, as a view of the reader's own copy of the line, which lasts
  // until the next read and holds 255 bytes from the line's first, those
  // past the line's end left as they are.
  std::string_view ReadLineView();
  // Up to `most` of the next lines, from the one ReadLine gives next, that
  // the buffer holds whole, each cut to 255 bytes, into `lines`; consumes nothing and reads
  // nothing from the file. The views last until the next read. A hint for
  // what is coming: the lines ReadLine gives are the ones that count.
  size_t PeekLines(std::string_view* lines, size_t most) const;

 private:
  // The next byte without consuming it, or -1 at the end of the file.
  int Peek();

  Fill fill_;
  // Read 64 KiB at a time: a long list costs few reads.
  uint8_t buf_[65536];
  size_t pos_ = 0, len_ = 0;
  size_t ctrl_z_ = 0;  // the first Ctrl-Z in the buffer, or len_
  uint8_t line_[255] = {};
  bool eof_ = false;
};

}  // namespace twitswat

#endif  // TWITSWAT_TWITS_LIST_READER_H_
