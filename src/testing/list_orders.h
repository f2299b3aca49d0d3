// For tests and benchmarks: a list's names in each of the orders a list
// comes in, to load trees of every shape.
#ifndef TWITSWAT_TESTING_LIST_ORDERS_H_
#define TWITSWAT_TESTING_LIST_ORDERS_H_

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace twitswat {

// Shuffled, ascending, descending, nearly sorted (every tenth pair
// swapped), zig-zag (from both ends in turn).
enum class ListOrder { kShuffled, kAscending, kDescending, kNearlySorted, kZigZag };

// `names` sorted, then put in `order`; a shuffle is drawn from `seed`.
inline std::vector<std::string> InListOrder(std::vector<std::string> names, ListOrder order,
                                            uint32_t seed) {
  std::sort(names.begin(), names.end());
  switch (order) {
    case ListOrder::kShuffled: {
      std::mt19937 rng(seed);
      std::shuffle(names.begin(), names.end(), rng);
      return names;
    }
    case ListOrder::kAscending: return names;
    case ListOrder::kDescending: return {names.rbegin(), names.rend()};
    case ListOrder::kNearlySorted:
      for (size_t i = 0; i + 1 < names.size(); i += 10) std::swap(names[i], names[i + 1]);
      return names;
    case ListOrder::kZigZag: {
      std::vector<std::string> out;
      for (size_t lo = 0, hi = names.size(); lo < hi;) {
        out.push_back(names[lo++]);
        if (lo < hi) out.push_back(names[--hi]);
      }
      return out;
    }
  }
  return names;
}

}  // namespace twitswat

#endif  // TWITSWAT_TESTING_LIST_ORDERS_H_
