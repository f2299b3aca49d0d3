// Loading 10,000 names into the name tree with the list loader's own
// routine, in random, ascending and descending order, side by side in one
// run, each load followed by the tree asked for whole (the nodes the
// loader put aside joining it), as a run without the set of names would
// need it. The tree is kept balanced as names are attached, so a sorted
// list loads in about the time a shuffled one does; the ratios show how
// close.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "twits/list_reader.h"
#include "twits/load_names.h"
#include "twits/name_tree.h"

namespace {

using twitswat::ListReader;
using twitswat::NameTree;

constexpr int kNames = 10000;
constexpr int kRounds = 5;

std::string ListOf(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += name + "\r\n";
  return list;
}

// The list loader's own loading, from the bytes of a list file; returns
// the number of names.
uint64_t LoadList(const std::string& list) {
  size_t pos = 0;
  ListReader reader([&](uint8_t* buf, size_t n) {
    size_t take = std::min(n, list.size() - pos);
    std::memcpy(buf, list.data() + pos, take);
    pos += take;
    return take;
  });
  NameTree tree;
  const twitswat::LoadedNames loaded = twitswat::LoadNames(reader, tree);
  if (loaded.end != twitswat::LoadedNames::End::kLoaded) {
    std::fprintf(stderr, "the list did not load\n");
    std::exit(1);
  }
  if (tree.FIRST() == nullptr) std::exit(1);  // the tree whole
  return loaded.names;
}

// The best of a few rounds, in milliseconds.
double TimeMs(const std::string& list) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    uint64_t count = LoadList(list);
    auto end = std::chrono::steady_clock::now();
    if (count != kNames) {
      std::fprintf(stderr, "loaded %llu names, not %d\n", static_cast<unsigned long long>(count),
                   kNames);
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

}  // namespace

int main() {
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Caller %05d", i);  // ascending as written
    names.push_back(name);
  }
  const std::string ascending = ListOf(names);
  const std::string descending = ListOf(std::vector<std::string>(names.rbegin(), names.rend()));
  std::shuffle(names.begin(), names.end(), std::mt19937(1991));
  const std::string random = ListOf(names);

  const double random_ms = TimeMs(random);
  const double ascending_ms = TimeMs(ascending);
  const double descending_ms = TimeMs(descending);
  std::printf("%d names, best of %d rounds\n", kNames, kRounds);
  std::printf("  random order:     %10.3f ms\n", random_ms);
  std::printf("  ascending order:  %10.3f ms\n", ascending_ms);
  std::printf("  descending order: %10.3f ms\n", descending_ms);
  std::printf("  ascending/random: %10.1f x\n", ascending_ms / random_ms);
  std::printf("  descending/random:%10.1f x   (sorted against shuffled)\n",
              descending_ms / random_ms);
  return 0;
}
