// Whether a sender is a listed name, for the scan: the tree does not change
// while the headers are read, so the answer for a sender's bytes is
// remembered the first time it is looked up. The table is fixed in size;
// when it is half full it is emptied and fills again, so memory stays flat
// whatever the number of senders. A tree of a few names is descended
// directly, which costs less than remembering.
#ifndef TWITSWAT_TWITS_LISTED_SENDERS_H_
#define TWITSWAT_TWITS_LISTED_SENDERS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "twits/name_tree.h"

namespace twitswat {

class ListedSenders {
 public:
  // Senders of at most this many bytes are remembered; longer ones are
  // always looked up in the tree.
  static constexpr size_t kMaxRemembered = 39;
  static constexpr size_t kSlots = 16384;
  // Trees of at most this many names are descended directly.
  static constexpr size_t kDirectNames = 8;

  // `tree` must have a root and must not change while this is in use.
  explicit ListedSenders(NameTree& tree);
  ListedSenders(const ListedSenders&) = delete;
  ListedSenders& operator=(const ListedSenders&) = delete;

  // The same answer as tree.DESCEND(sender).found.
  [[gnu::always_inline]] bool Listed(std::string_view sender) {
    if (slots_ == nullptr) return tree_.DESCEND(sender).found;
    return Remembered(sender);
  }

  // Whether answers are being remembered (false for a small tree).
  bool remembering() const { return slots_ != nullptr; }

 private:
  // Listed() for a tree large enough to remember answers for.
  bool Remembered(std::string_view sender);

  struct Slot {
    uint64_t words[kMaxRemembered / 8 + 1];  // NameKey words 0 to size / 8
    uint8_t size;
    uint8_t state;  // kEmpty, or kListed / kNotListed
  };

  NameTree& tree_;
  std::unique_ptr<Slot[]> slots_;
  size_t used_ = 0;
};

}  // namespace twitswat

#endif  // TWITSWAT_TWITS_LISTED_SENDERS_H_
