#include "twits/list_reader.h"

#include <cstring>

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
    const void* z = std::memchr(buf_, kCtrlZ, len_);
    ctrl_z_ = z != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(z) - buf_) : len_;
  }
  return buf_[pos_];
}

bool ListReader::DataEnded() {
  int next = Peek();
  return next < 0 || next == kCtrlZ;
}

size_t ListReader::PeekLines(std::string_view* lines, size_t most) const {
  size_t at = pos_, count = 0;
  while (count < most && at < ctrl_z_) {
    const uint8_t* const from = buf_ + at;
    const auto* cr = static_cast<const uint8_t*>(std::memchr(from, kCR, ctrl_z_ - at));
    if (cr == nullptr) break;  // not whole in the buffer
    const size_t n = static_cast<size_t>(cr - from);
    lines[count++] = std::string_view(reinterpret_cast<const char*>(from), n < 255 ? n : 255);
    at += n + 1;
    if (at < ctrl_z_ && buf_[at] == kLF) ++at;
  }
  return count;
}

ShortString<255> ListReader::ReadLine() { return ShortString<255>(ReadLineView()); }

std::string_view ListReader::ReadLineView() {
  uint8_t* const line = line_;
  size_t n = 0;
  for (;;) {
    const int c = Peek();
    if (c < 0 || c == kCtrlZ) break;  // the data end here; nothing is consumed
    // The line's bytes in the buffer: up to its CR, or else up to the
    // data's end (a Ctrl-Z) or the buffer's end (read on).
    const uint8_t* const from = buf_ + pos_;
    const size_t avail = ctrl_z_ - pos_;
    const auto* cr = static_cast<const uint8_t*>(std::memchr(from, kCR, avail));
    const size_t take = cr != nullptr ? static_cast<size_t>(cr - from) : avail;
    const size_t keep = take < sizeof line_ - n ? take : sizeof line_ - n;
    if (keep != 0) std::memcpy(line + n, from, keep);
    n += keep;
    pos_ += take;
    if (cr != nullptr) {
      ++pos_;
      if (Peek() == kLF) ++pos_;
      break;
    }
  }
  return std::string_view(reinterpret_cast<const char*>(line), n);
}

}  // namespace twitswat
