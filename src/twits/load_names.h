// Loading a list into the name tree: the first line is a name whatever it
// holds; each later line that is not empty is looked up and, when it is not
// there yet, given a node that joins the tree (the tree rebalancing
// itself). A name a sender can be (up to 35 bytes) is looked up in the set
// of the names' bytes, and its node joins the tree when the tree is next
// needed (NameTree::Defer); a longer one, or any once the set is gone, by
// the tree's descent, and attached where it stopped. Loading stops at the
// first name listed twice, in list order, or when no memory is left for a
// node.
#ifndef TWITSWAT_TWITS_LOAD_NAMES_H_
#define TWITSWAT_TWITS_LOAD_NAMES_H_

#include <cstddef>
#include <cstdint>

#include "platform/values/short_string.h"
#include "twits/list_reader.h"
#include "twits/name_tree.h"

namespace twitswat {

struct LoadedNames {
  enum class End {
    kLoaded,     // every line read, the data ended
    kDuplicate,  // `duplicate` is in the tree already; nothing after it was read
    kNoMemory,   // no node could be had for the last name read
  };
  End end = End::kLoaded;
  // The names read into the tree; when memory ran out, the name that found
  // no node counts too (the first line's is the first).
  uint64_t names = 0;
  ShortString<255> duplicate;  // the second occurrence, when end is kDuplicate
};

// Loads the lines of `reader` into `tree`, which must be empty. Each node
// is had once its line is read, sized to it. The set of the names' bytes
// (listed_senders.h) is put together as the names load, sized at first for
// `expected_names`, and kept with the tree.
LoadedNames LoadNames(ListReader& reader, NameTree& tree, size_t expected_names = 0);

}  // namespace twitswat

#endif  // TWITSWAT_TWITS_LOAD_NAMES_H_
