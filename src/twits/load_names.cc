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
    if (warmed == 0 && set == nullptr && tree.names() >= kWarmFrom) {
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
    // A name a sender can be is asked of the set, which holds every such
    // name loaded so far: one look-up, where the tree's descent would wait
    // on memory at nearly every node of a long list. Its node is put aside
    // to join the tree when the tree is needed. A longer name, or any name
    // once the set is gone, is looked up in the tree, which then takes in
    // every node put aside before it. Either way the first name listed
    // twice is the one that stops the load.
    // The reader's copy of the line holds 255 bytes, more than the 40 the
    // set reads of a name.
    const bool by_set = set != nullptr && name.size() <= SenderSet::kLongestSender;
    // On the tree's way the set's slots are asked for while it is walked.
    if (!by_set && set != nullptr) set->Prefetch(name);
    if (by_set ? set->ContainsInPlace(name) : tree.DESCEND(name).found) {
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
    if (!by_set) {
      tree.ATTACH(node);
      if (set != nullptr && !set->Add(node)) set.reset();
    } else if (set != nullptr) {
      tree.Defer(node);
      if (!set->Add(node)) set.reset();
    } else {
      // The set gave way to this node: from here on the tree decides.
      tree.DESCEND(name);
      tree.ATTACH(node);
    }
  }
  return end(LoadedNames::End::kLoaded);
}

}  // namespace twitswat
