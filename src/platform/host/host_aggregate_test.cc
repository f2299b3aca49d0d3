// The host aggregates hold pointers into themselves (the Host's services,
// the fault layer's inner file system): a copy or a move would leave them
// pointing into the old object, so neither may compile.
#include <gtest/gtest.h>

#include <type_traits>

#include "platform/runtime/services.h"
#include "platform/host/posix_host.h"
#include "testing/faulty_files.h"
#include "testing/test_host.h"

namespace twitswat {
namespace {

template <typename T>
constexpr bool kFixedInPlace = !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T> &&
                               !std::is_move_constructible_v<T> && !std::is_move_assignable_v<T>;

TEST(HostAggregateTest, CannotBeCopiedOrMoved) {
  EXPECT_TRUE(kFixedInPlace<PosixHost>);
  EXPECT_TRUE(kFixedInPlace<TestHost>);
  EXPECT_TRUE(kFixedInPlace<FaultyFileSystem>);
  EXPECT_TRUE(kFixedInPlace<Services>);
}

}  // namespace
}  // namespace twitswat
