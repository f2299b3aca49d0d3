#include "twits/load_names.h"

namespace twitswat {

LoadedNames LoadNames(ListReader& reader, NameTree& tree) {
  LoadedNames loaded;
  loaded.names = 1;
  POINTER root = NameTree::NEW_NODE("");
  if (root == nullptr) {
    loaded.end = LoadedNames::End::kNoMemory;
    return loaded;
  }
  tree.PLANT(root);
  tree.FIRST->NAME = reader.ReadLine();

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
    POINTER node = NameTree::NEW_NODE(name.view());
    if (node == nullptr) {
      loaded.end = LoadedNames::End::kNoMemory;
      return loaded;
    }
    tree.ATTACH(node);
  }
  return loaded;
}

}  // namespace twitswat
