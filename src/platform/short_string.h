// A Pascal-style short string: 0 to Capacity bytes (Capacity at most 255).
// In files it is one length byte followed by exactly Capacity bytes, of which
// only the first length bytes count. Names compare in short-string order:
// unsigned bytes from the first, a proper prefix before the longer string.
// The bytes past the length are always zero, so a name can be read a word
// at a time.
#ifndef TWITSWAT_PLATFORM_SHORT_STRING_H_
#define TWITSWAT_PLATFORM_SHORT_STRING_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace twitswat {

template <size_t Capacity = 255>
class ShortString {
  static_assert(Capacity >= 1 && Capacity <= 255);

 public:
  ShortString() = default;
  // Takes at most Capacity bytes of `text`; the rest is cut off.
  explicit ShortString(std::string_view text) { Assign(text); }

  void Assign(std::string_view text) {
    len_ = static_cast<uint8_t>(text.size() < Capacity ? text.size() : Capacity);
    if (len_ != 0) std::memcpy(bytes_, text.data(), len_);
    std::memset(bytes_ + len_, 0, Capacity - len_);
  }
  // Appends as much of `text` as still fits.
  void Append(std::string_view text) {
    size_t room = Capacity - len_;
    size_t n = text.size() < room ? text.size() : room;
    if (n != 0) std::memcpy(bytes_ + len_, text.data(), n);
    len_ = static_cast<uint8_t>(len_ + n);
  }

  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(bytes_), len_);
  }
  std::string str() const { return std::string(view()); }

  // Short-string order; std::char_traits<char> compares bytes as unsigned.
  // Most names differ in their first byte: that case is settled inline.
  int Compare(std::string_view other) const {
    if (len_ != 0 && !other.empty() && bytes_[0] != static_cast<uint8_t>(other[0]))
      return bytes_[0] < static_cast<uint8_t>(other[0]) ? -1 : 1;
    return view().compare(other);
  }
  bool operator==(std::string_view other) const { return view() == other; }

  // Word k of the bytes as a big-endian number: word 0 is bytes 0 to 6,
  // word k > 0 bytes 8k-1 to 8k+6, zeros past the length. Comparing words
  // from the first and then the lengths is short-string order. A string of
  // n bytes differs from any other within its words 0 to n/8.
  uint64_t Word(size_t k) const
    requires(Capacity % 8 == 7)
  {
    uint64_t w;
    if (k == 0) {
      std::memcpy(&w, bytes_, sizeof w);
      return FromBigEndian(w) >> 8;
    }
    std::memcpy(&w, bytes_ + 8 * k - 1, sizeof w);
    return FromBigEndian(w);
  }

  static uint64_t FromBigEndian(uint64_t w) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(w);
    return w;
  }

 private:
  uint8_t len_ = 0;
  uint8_t bytes_[Capacity] = {};
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_SHORT_STRING_H_
