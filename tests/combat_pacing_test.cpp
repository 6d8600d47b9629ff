// One battle whatever the frame pacing: machines of a network game run a
// different number of frame passes between their game ticks, and must still
// pass every turn at the same tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battlefield_world.h"
#include "sim/battle_runner.h"

namespace {

void collect(const TurnRecord& r, void* lines) {
    static_cast<std::vector<std::string>*>(lines)->push_back(format_turn(r));
}

TEST(FramePacing, OneTwoOrThreePassesPerTickPlayTheSameBattleTurnByTurn) {
    std::string reason;
    ASSERT_TRUE(prepare_headless_battle(ORDNIVAN_STAGE, &reason)) << reason;
    struct Case {
        uint32_t seed;
        int players;
        bool shop;
    } cases[] = {{5, 2, false}, {11, 3, false}, {3, 3, true}, {9, 2, true}};
    for (const Case& c : cases) {
        std::vector<std::string> by_pacing[3];
        for (int passes = 1; passes <= 3; passes++) {
            BattleSettings s;
            s.seed = c.seed;
            s.players = c.players;
            s.turns = 40;
            s.shop = c.shop;
            s.passes_per_tick = passes;
            BattleSummary summary = run_battle(s, collect, &by_pacing[passes - 1]);
            EXPECT_FALSE(summary.stalled);
        }
        for (int k = 1; k < 3; k++) {
            ASSERT_EQ(by_pacing[k].size(), by_pacing[0].size()) << "seed " << c.seed;
            for (size_t t = 0; t < by_pacing[0].size(); t++)
                ASSERT_EQ(by_pacing[k][t], by_pacing[0][t])
                    << "seed " << c.seed << ", " << k + 1 << " passes per tick, turn " << t + 1;
        }
    }
    release_headless_battle();
    test_world::use_stand_in();
}

} // namespace
