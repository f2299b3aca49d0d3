// Bytes from a caller or a file's name made safe to show on a terminal:
// every C0 control byte and DEL, every C1 control (U+0080 to U+009F in
// UTF-8, which terminals take as CSI and the like) and every byte that is
// not part of valid UTF-8 is shown as \xHH; all else is kept as it is. A
// line end is kept only where the caller asks. No heap is used: the
// failure report's plain words are shown this way when memory is gone.
#ifndef TWITSWAT_PLATFORM_VALUES_SHOWN_TEXT_H_
#define TWITSWAT_PLATFORM_VALUES_SHOWN_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace twitswat {

// Takes bytes one at a time and hands on what may be shown, holding the
// start of a UTF-8 character until its last byte says whether it is one.
class ShownBytes {
 public:
  explicit ShownBytes(bool keep_line_ends = false) : keep_line_ends_(keep_line_ends) {}

  // `put(std::string_view)` gets the shown form, piece by piece.
  template <typename Put>
  void Feed(uint8_t b, Put&& put) {
    if (held_ != 0) {
      if (Continues(b)) {
        bytes_[held_++] = b;
        if (held_ < wanted_) return;
        const bool c1 = bytes_[0] == 0xC2 && bytes_[1] < 0xA0;
        if (c1)
          Escape(put);
        else
          put(std::string_view(reinterpret_cast<const char*>(bytes_), held_));
        held_ = 0;
        return;
      }
      Escape(put);
      held_ = 0;
    }
    if (b < 0x80) {
      if ((b < 0x20 && !(keep_line_ends_ && b == '\n')) || b == 0x7F) {
        bytes_[0] = b;
        held_ = 1;
        Escape(put);
        held_ = 0;
        return;
      }
      const char c = static_cast<char>(b);
      put(std::string_view(&c, 1));
      return;
    }
    wanted_ = b >= 0xC2 && b <= 0xDF   ? 2
              : b >= 0xE0 && b <= 0xEF ? 3
              : b >= 0xF0 && b <= 0xF4 ? 4
                                       : 0;
    bytes_[0] = b;
    held_ = 1;
    if (wanted_ == 0) {
      Escape(put);
      held_ = 0;
    }
  }
  // The start of a character still held, escaped: at the end of the text.
  template <typename Put>
  void Finish(Put&& put) {
    if (held_ != 0) Escape(put);
    held_ = 0;
  }

 private:
  // Whether `b` may come next in the character held (no overlong form, no
  // surrogate, nothing past U+10FFFF).
  bool Continues(uint8_t b) const {
    if (b < 0x80 || b > 0xBF) return false;
    if (held_ != 1) return true;
    switch (bytes_[0]) {
      case 0xE0: return b >= 0xA0;
      case 0xED: return b <= 0x9F;
      case 0xF0: return b >= 0x90;
      case 0xF4: return b <= 0x8F;
      default: return true;
    }
  }
  template <typename Put>
  void Escape(Put&& put) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < held_; ++i) {
      const char escaped[4] = {'\\', 'x', kHex[bytes_[i] >> 4], kHex[bytes_[i] & 0xF]};
      put(std::string_view(escaped, 4));
    }
  }

  bool keep_line_ends_;
  uint8_t bytes_[4] = {};
  size_t held_ = 0;
  size_t wanted_ = 0;
};

// `text` as it may be shown, control bytes as \xHH.
inline std::string ShownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  ShownBytes bytes;
  const auto put = [&shown](std::string_view piece) { shown.append(piece); };
  for (char c : text) bytes.Feed(static_cast<uint8_t>(c), put);
  bytes.Finish(put);
  return shown;
}

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_VALUES_SHOWN_TEXT_H_
