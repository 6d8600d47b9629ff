#include <gtest/gtest.h>

#include <cstdint>

#include "shell/state.h"

TEST(Random, SeedZeroActsAsOneAndGivesTheKnownSequence) {
    seed_random(0);
    EXPECT_EQ(next_random(), 16807);
    EXPECT_EQ(next_random(), 282475249);
    EXPECT_EQ(next_random(), 1622650073);
}

TEST(Random, SeedKeepsOnlyTheLow31Bits) {
    seed_random(static_cast<int32_t>(0x80000005u));
    EXPECT_EQ(random_state(), 5u);
}

// The folding method must equal the plain modular product for every state.
// Every state is too slow for a unit test; a stride through the whole range
// plus the edges covers the carries.
TEST(Random, FoldingMatchesTheModularFormula) {
    auto check = [](uint32_t state) {
        seed_random(static_cast<int32_t>(state));
        uint64_t expected = (16807ull * state) % 2147483647ull;
        int32_t got = next_random();
        ASSERT_EQ(static_cast<uint64_t>(got), expected) << "state " << state;
        ASSERT_GE(got, 1);
        ASSERT_LE(got, 2147483646);
    };
    for (uint32_t s : {1u, 2u, 65535u, 65536u, 65537u, 127773u, 2147483645u, 2147483646u})
        check(s);
    for (uint64_t s = 1; s < 2147483647ull; s += 9973) check(static_cast<uint32_t>(s));
    // Follow the generator's own orbit too.
    seed_random(42);
    for (int i = 0; i < 1000000; i++) {
        uint64_t before = random_state();
        uint64_t got = static_cast<uint64_t>(next_random());
        ASSERT_EQ(got, (16807ull * before) % 2147483647ull);
    }
}
