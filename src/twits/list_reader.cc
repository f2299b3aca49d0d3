#include "twits/list_reader.h"

namespace twitswat {
namespace {
constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;
constexpr uint8_t kCtrlZ = 0x1A;
}  // namespace

int ListReader::Peek() {
  if (pos_ == len_) {
    if (eof_) return -1;
    len_ = fill_(buf_, sizeof buf_);
    pos_ = 0;
    if (len_ == 0) {
      eof_ = true;
      return -1;
    }
  }
  return buf_[pos_];
}

bool ListReader::DataEnded() {
  int next = Peek();
  return next < 0 || next == kCtrlZ;
}

ShortString<255> ListReader::ReadLine() {
  char line[255];
  size_t n = 0;
  for (;;) {
    int c = Peek();
    if (c < 0 || c == kCtrlZ) break;  // the data end here; nothing is consumed
    ++pos_;
    if (c == kCR) {
      if (Peek() == kLF) ++pos_;
      break;
    }
    if (n < sizeof line) line[n++] = static_cast<char>(c);
  }
  return ShortString<255>(std::string_view(line, n));
}

}  // namespace twitswat
