// The owner of one operating-system handle, shown with a stand-in kind of handle whose closes
// are recorded: a handle is closed once, by its last owner, and never once it has been given up.

#include "platform/handle.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace kavuno::platform {
namespace {

// Handles are small numbers, 0 standing for none; each close is recorded.
struct RecordedTraits {
    using native_type = int;
    static constexpr int none() noexcept { return 0; }
    static constexpr bool valid(int handle) noexcept { return handle != 0; }
    static void close(int handle) noexcept { closed().push_back(handle); }
    static std::vector<int>& closed()
    {
        static std::vector<int> log;
        return log;
    }
};

using Recorded = UniqueHandle<RecordedTraits>;

static_assert(!std::is_copy_constructible_v<Recorded> && !std::is_copy_assignable_v<Recorded>);
static_assert(std::is_nothrow_move_constructible_v<Recorded> && std::is_nothrow_move_assignable_v<Recorded>);
static_assert(!std::is_convertible_v<Recorded, bool>, "the test for a handle is explicit");

class UniqueHandleTest : public ::testing::Test {
protected:
    void SetUp() override { RecordedTraits::closed().clear(); }
    static const std::vector<int>& closed() { return RecordedTraits::closed(); }
};

TEST_F(UniqueHandleTest, ClosesItsHandleOnceWhenDropped)
{
    {
        Recorded one(1);
        EXPECT_TRUE(one);
        EXPECT_EQ(one.get(), 1);
        Recorded none;
        EXPECT_FALSE(none);
        EXPECT_EQ(none.get(), 0);
    }
    EXPECT_EQ(closed(), std::vector<int>{1});
}

TEST_F(UniqueHandleTest, AMoveHandsTheHandleOnAndTheSourceClosesNothing)
{
    {
        Recorded first(1);
        Recorded second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), 1);

        Recorded third(3);
        third = std::move(second);  // 3 is closed: the owner takes 1 instead
        EXPECT_EQ(closed(), std::vector<int>{3});
        EXPECT_FALSE(second);
        EXPECT_EQ(third.get(), 1);

        Recorded& same = third;
        third = std::move(same);  // onto itself: kept, not closed
        EXPECT_EQ(third.get(), 1);
        EXPECT_EQ(closed(), std::vector<int>{3});
    }
    EXPECT_EQ(closed(), (std::vector<int>{3, 1}));
}

TEST_F(UniqueHandleTest, ReleaseGivesTheHandleUpUnclosed)
{
    int released = 0;
    {
        Recorded one(1);
        released = one.release();
        EXPECT_FALSE(one);
        EXPECT_EQ(one.release(), 0);
    }
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(closed().empty());
}

TEST_F(UniqueHandleTest, ResetClosesTheHandleHeldAndHoldsTheNewOne)
{
    {
        Recorded one(1);
        one.reset(2);
        EXPECT_EQ(one.get(), 2);
        one.reset();
        EXPECT_FALSE(one);
        one.reset();  // none held: nothing to close
        one.reset(4);
        EXPECT_EQ(closed(), (std::vector<int>{1, 2}));
    }
    EXPECT_EQ(closed(), (std::vector<int>{1, 2, 4}));
}

}  // namespace
}  // namespace kavuno::platform
