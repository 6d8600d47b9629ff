// The headless battle runner over the shipped arsenal and the generated
// datafiles: a short battle's recorded digests, turn by turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battlefield_world.h"
#include "combat/battle_runner.h"
#include "definitions/catalogue.h"
#include "definitions/weapons.h"

namespace {

void collect(const TurnRecord& r, void* lines) {
    static_cast<std::vector<std::string>*>(lines)->push_back(format_turn(r));
}

TEST(BattleRunner, AShortBattleIsTheRecordedOne) {
    std::string reason;
    ASSERT_TRUE(prepare_headless_battle(ORDNIVAN_STAGE, &reason)) << reason;
    BattleSettings settings;
    settings.seed = 5;
    settings.players = 2;
    settings.turns = 8;
    std::vector<std::string> lines;
    BattleSummary summary = run_battle(settings, collect, &lines);
    release_headless_battle();
    test_world::use_stand_in();

    const std::vector<std::string> recorded = {
        "turn 1 player 0 weapon \"Thumper\" power 22 digest 1a99afef80e87522",
        "turn 2 player 1 weapon \"Eagle Eye\" power 28 digest 26b61b27a6921b15",
        "turn 3 player 0 weapon \"Heavy Shell\" power 10 digest 34a08b14065a01a8",
        "turn 4 player 1 weapon \"Sprinkler\" power 8 digest f5eba34afa3d0e77",
        "turn 5 player 0 weapon \"Megaton\" power 25 digest 626ac456a74334ce",
        "turn 6 player 1 weapon \"Swarm\" power 8 digest ebe243463f58ecd2",
        "turn 7 player 0 weapon \"Rain Cloud\" power 10 digest 7d91054ecc6ad992",
        "turn 8 player 1 weapon \"Homing Missile\" power 10 digest 5719bcc4dde1ff33",
    };
    EXPECT_EQ(lines, recorded);
    EXPECT_FALSE(summary.stalled);
    EXPECT_EQ(summary.turns_played, 8);
}

// With shopping, stocks and money move: players fire only what they own
// (a count never goes from 0 to -1), and every round's end buys through the
// shop's rules before the next round adds its money.
TEST(BattleRunner, ShoppingBattlesSpendMoneyAndFireOnlyWhatIsOwned) {
    std::string reason;
    ASSERT_TRUE(prepare_headless_battle(ORDNIVAN_STAGE, &reason)) << reason;
    BattleSettings settings;
    // A seed whose starting weapons finish two rounds within the turns.
    settings.seed = 9;
    settings.players = 2;
    settings.turns = 300;
    settings.shop = true;
    std::vector<std::string> first, second;
    BattleSummary summary = run_battle(settings, collect, &first);
    bool unlimited_from_nothing = false;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        for (int p = 0; p < settings.players; p++)
            if (n->data->initial == 0 && n->data->owned[p] < 0) unlimited_from_nothing = true;
    BattleSummary again = run_battle(settings, collect, &second);
    release_headless_battle();
    test_world::use_stand_in();

    EXPECT_FALSE(summary.stalled);
    EXPECT_EQ(summary.turns_played, 300);
    EXPECT_GT(summary.rounds, 2) << "the battle must reach several round ends";
    EXPECT_GT(summary.items_bought, 0);
    EXPECT_FALSE(unlimited_from_nothing) << "a bought weapon became unlimited";
    EXPECT_EQ(first, second) << "shopping battles are as repeatable as the others";
}

} // namespace
