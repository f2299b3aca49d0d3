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

 private:
  // The next byte without consuming it, or -1 at the end of the file.
  int Peek();

  Fill fill_;
  uint8_t buf_[4096];
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

}  // namespace twitswat

#endif  // TWITSWAT_TWITS_LIST_READER_H_
