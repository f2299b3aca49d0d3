// A Pascal-style short string: 0 to Capacity bytes (Capacity at most 255).
// In files it is one length byte followed by exactly Capacity bytes, of which
// only the first length bytes count. Names compare in short-string order:
// unsigned bytes from the first, a proper prefix before the longer string.
#ifndef TWITSWAT_PLATFORM_VALUES_SHORT_STRING_H_
#define TWITSWAT_PLATFORM_VALUES_SHORT_STRING_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace twitswat {

// Short-string order, the one definition of the order of names (the tree
// of listed names is kept in it; the set the scan asks tells names apart
// by their bytes alone, with no order): negative when `a` comes first, zero when the two are equal, positive
// when `b` does. std::char_traits<char> compares bytes as unsigned. Most
// names differ in their first byte: that case is settled inline.
inline int ShortStringOrder(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0])
    return static_cast<uint8_t>(a[0]) < static_cast<uint8_t>(b[0]) ? -1 : 1;
  return a.compare(b);
}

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

  // Short-string order (ShortStringOrder above).
  int Compare(std::string_view other) const;
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  uint8_t len_ = 0;
  uint8_t bytes_[Capacity] = {};
};

template <size_t Capacity>
int ShortString<Capacity>::Compare(std::string_view other) const {
  return ShortStringOrder(view(), other);
}

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_VALUES_SHORT_STRING_H_
