#include "twits/load_names.h"

#include <memory>
#include <string_view>

#include "twits/listed_senders.h"

namespace twitswat {
namespace {

// A tree smaller than this stays in the cache as it grows: the walks ahead
// would only repeat its descents.
constexpr size_t kWarmFrom = size_t{1} << 18;

}  // namespace

LoadedNames LoadNames(ListReader& reader, NameTree& tree, size_t expected_names) {
  LoadedNames loaded;
  loaded.names = 1;
  // The first line is a name whatever it holds; its node is sized to it.
  POINTER first = tree.NEW_NODE(reader.ReadLine().view());
  if (first == nullptr) {
    loaded.end = LoadedNames::End::kNoMemory;
    return loaded;
  }
  tree.SetRoot(first);

  // The set of the names' bytes, put together name by name as they load
  // and kept with the tree for the scan. It gives way to the nodes: when
  // it cannot grow, or a node cannot be had beside it, it is dropped and
  // the list loads as it would without it.
  std::unique_ptr<SenderSet> set = SenderSet::Make(expected_names);
  if (set != nullptr && !set->Add(first)) set.reset();
  const auto end = [&](LoadedNames::End how) {
    loaded.end = how;
    tree.KeepSenderSet(std::move(set));
    return loaded;
  };

  // Lines whose descents were walked ahead of them (NameTree::Warm).
  size_t warmed = 0;
  while (!reader.DataEnded()) {
    if (warmed == 0 && tree.names() >= kWarmFrom) {
      // A long list's descent waits on memory at nearly every node: the
      // next lines' walks are made side by side first, their loads
      // overlapping, so that the descents one by one find the nodes cached.
      // The line read now is the first of them.
      std::string_view ahead[NameTree::kWarmKeys];
      warmed = reader.PeekLines(ahead, NameTree::kWarmKeys);
      tree.Warm(ahead, warmed);
    }
    if (warmed != 0) --warmed;
    const std::string_view name = reader.ReadLineView();
    if (name.empty()) continue;
    // The name's place in the set is asked for first, to come in while
    // the tree is walked. The descent is needed for the attach whatever
    // the set would say, and it finds a name there already.
    // The reader's copy of the line holds 255 bytes, more than the 40 the
    // set reads of a name.
    if (set != nullptr) set->Prefetch(name);
    if (tree.DESCEND(name).found) {
      loaded.duplicate = ShortString<255>(name);
      return end(LoadedNames::End::kDuplicate);
    }
    // The true number of names, however many there are.
    ++loaded.names;
    POINTER node = tree.NEW_NODE(name);
    if (node == nullptr && set != nullptr) {
      set.reset();
      node = tree.NEW_NODE(name);
    }
    if (node == nullptr) return end(LoadedNames::End::kNoMemory);
    tree.ATTACH(node);
    if (set != nullptr && !set->Add(node)) set.reset();
  }
  return end(LoadedNames::End::kLoaded);
}

}  // namespace twitswat
