#include "twits/load_names.h"

namespace twitswat {

LoadedNames LoadNames(ListReader& reader, NameTree& tree) {
  LoadedNames loaded;
  loaded.names = 1;
  // The first line is a name whatever it holds; its node is sized to it.
  POINTER first = tree.NEW_NODE(reader.ReadLine().view());
  if (first == nullptr) {
    loaded.end = LoadedNames::End::kNoMemory;
    return loaded;
  }
  tree.PLANT(first);

  while (!reader.DataEnded()) {
    ShortString<255> name = reader.ReadLine();
    if (name.empty()) continue;
    if (tree.DESCEND(name.view()).found) {
      loaded.end = LoadedNames::End::kDuplicate;
      loaded.duplicate = name;
      return loaded;
    }
    // The true number of names, however many there are.
    ++loaded.names;
    POINTER node = tree.NEW_NODE(name.view());
    if (node == nullptr) {
      loaded.end = LoadedNames::End::kNoMemory;
      return loaded;
    }
    tree.ATTACH(node);
  }
  return loaded;
}

}  // namespace twitswat
