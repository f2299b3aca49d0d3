#include "twits/load_names.h"

#include <memory>

#include "twits/listed_senders.h"

namespace twitswat {

LoadedNames LoadNames(ListReader& reader, NameTree& tree, size_t expected_names) {
  LoadedNames loaded;
  loaded.names = 1;
  // The first line is a name whatever it holds; its node is sized to it.
  POINTER first = tree.NEW_NODE(reader.ReadLine().view());
  if (first == nullptr) {
    loaded.end = LoadedNames::End::kNoMemory;
    return loaded;
  }
  tree.PLANT(first);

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

  while (!reader.DataEnded()) {
    ShortString<255> name = reader.ReadLine();
    if (name.empty()) continue;
    // A name the set holds is there already; the descent finds where any
    // other goes (and is the only test for one too long for the set).
    const bool in_set = set != nullptr && set->Contains(name.view());
    if (in_set || tree.DESCEND(name.view()).found) {
      loaded.duplicate = name;
      return end(LoadedNames::End::kDuplicate);
    }
    // The true number of names, however many there are.
    ++loaded.names;
    POINTER node = tree.NEW_NODE(name.view());
    if (node == nullptr && set != nullptr) {
      set.reset();
      node = tree.NEW_NODE(name.view());
    }
    if (node == nullptr) return end(LoadedNames::End::kNoMemory);
    tree.ATTACH(node);
    if (set != nullptr && !set->Add(node)) set.reset();
  }
  return end(LoadedNames::End::kLoaded);
}

}  // namespace twitswat
