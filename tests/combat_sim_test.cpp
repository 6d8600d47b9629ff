// The headless battle runner over the shipped arsenal and the generated
// datafiles: a short battle's recorded digests, turn by turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/computer.h"
#include "golden.h"
#include "battlefield_world.h"
#include "sim/battle_runner.h"
#include "definitions/catalogue.h"
#include "definitions/weapons.h"

namespace {

void collect(const TurnRecord& r, void* lines) {
    static_cast<std::vector<std::string>*>(lines)->push_back(format_turn(r));
}

struct RecordedBattle {
    const char* name;
    BattleSettings settings;
    std::vector<std::string> lines;
};

BattleSettings battle(uint32_t seed, int players, int turns, bool shop) {
    BattleSettings s;
    s.seed = seed;
    s.players = players;
    s.turns = turns;
    s.shop = shop;
    return s;
}

// Every player owning everything, aiming at random; and a shopping battle,
// whose players work their shots out and whose own generator's draws come
// in an order that any change to the aiming shows here.
TEST(BattleRunner, ShortBattlesAreTheRecordedOnes) {
    const std::vector<RecordedBattle> battles = {
        {"whole arsenal",
         battle(5, 2, 8, false),
         {
             "turn 1 player 0 weapon \"Thumper\" power 22 digest 1a99afef80e87522",
             "turn 2 player 1 weapon \"Eagle Eye\" power 28 digest ff0462507f2c2f72",
             "turn 3 player 0 weapon \"Heavy Shell\" power 10 digest 8031369943f89bd3",
             "turn 4 player 1 weapon \"Sprinkler\" power 8 digest cbcc97b5b4dcf910",
             "turn 5 player 0 weapon \"Megaton\" power 25 digest 313916a04d5fd759",
             "turn 6 player 1 weapon \"Swarm\" power 8 digest 122583e1f45f6f2c",
             "turn 7 player 0 weapon \"Rain Cloud\" power 10 digest a2520491f021fccc",
             "turn 8 player 1 weapon \"Homing Missile\" power 10 digest bc3f9195f496bb3b",
         }},
        {"shopping",
         battle(3, 3, 10, true),
         {
             "turn 1 player 0 weapon \"Missile\" power 18 digest 4e332257268aa1fc",
             "turn 2 player 1 weapon \"Repair Kit\" power 2 digest 25e84de201696c8e",
             "turn 3 player 2 weapon \"Shovel Charge\" power 25 digest 285acf89f451d7a6",
             "turn 4 player 0 weapon \"Repair Kit\" power 3 digest 1ddea27548b3d873",
             "turn 5 player 1 weapon \"Shovel Charge\" power 20 digest 3abb3c28e869fa92",
             "turn 6 player 2 weapon \"Shovel Charge\" power 23 digest 28685f8b12c4932a",
             "turn 7 player 0 weapon \"Shovel Charge\" power 24 digest f2ac06304075ab8b",
             "turn 8 player 1 weapon \"Shovel Charge\" power 22 digest 323ea5202f41f551",
             "turn 9 player 2 weapon \"Missile\" power 20 digest fb05920b2009de84",
             "turn 10 player 0 weapon \"Shovel Charge\" power 23 digest 053042043fc1f610",
         }},
    };
    std::string reason;
    ASSERT_TRUE(prepare_headless_battle(ORDNIVAN_STAGE, &reason)) << reason;
    for (const RecordedBattle& b : battles) {
        std::vector<std::string> lines;
        BattleSummary summary = run_battle(b.settings, collect, &lines);
        expect_golden(lines, b.lines, b.name);
        EXPECT_FALSE(summary.stalled) << b.name;
        EXPECT_EQ(summary.turns_played, b.settings.turns) << b.name;
    }
    release_headless_battle();
    test_world::use_stand_in();
    END_OF_GOLDENS();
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
    EXPECT_EQ(again.rounds, summary.rounds);
    EXPECT_EQ(again.items_bought, summary.items_bought);
}

// Five players who aim: the outer tanks stand about two thousand columns
// apart, yet rounds end, mostly by fire, within a bounded number of turns, the money
// goes on more than the free shells, and every turn has its line.
TEST(BattleRunner, FivePlayersWhoAimEndRoundsAndShop) {
    std::string reason;
    ASSERT_TRUE(prepare_headless_battle(ORDNIVAN_STAGE, &reason)) << reason;
    BattleSettings settings = battle(2024, 5, 300, true);
    std::vector<std::string> lines;
    BattleSummary summary = run_battle(settings, collect, &lines);
    release_headless_battle();
    test_world::use_stand_in();

    EXPECT_FALSE(summary.stalled);
    EXPECT_EQ(lines.size(), 300u) << "a turn without a shot still has its line";
    int round_ends = summary.rounds - 1;
    EXPECT_GE(round_ends, 3) << "five players must finish a round in well under 100 turns";
    // A player cut off from every enemy for long gives up; the rest fall
    // to shots.
    int fallen = round_ends * (settings.players - 1);
    EXPECT_GT(fallen - summary.surrenders, 2 * summary.surrenders)
        << "most tanks must fall to fire, not to their players giving up";
    EXPECT_GT(summary.items_bought, 3 * 5) << "every player buys between every two rounds";
    EXPECT_GT(summary.weapons_fired, 3) << "bought weapons are fired, not only the starting ones";
}

// A turn's line names the shot that left the barrel, also for the turn that
// ends a round: the next round's gauge starts at 10 and an emptied weapon
// is replaced before the line is written. Players who shop, who aim at
// random with the whole arsenal, and computer players.
std::vector<std::string> shots_left;
void note_shot_left(BattleMoment moment) {
    if (moment != BATTLE_SHOT_FIRED || !current_weapon) return;
    shots_left.push_back(std::string(current_weapon->data->name) + " " +
                         std::to_string(static_cast<int>(firing_power)));
}
void collect_shot(const TurnRecord& r, void* lines) {
    if (!r.weapon.empty())
        static_cast<std::vector<std::string>*>(lines)->push_back(r.weapon + " " +
                                                                 std::to_string(r.power));
}

TEST(BattleRunner, EveryTurnLineNamesTheShotThatLeft) {
    BattleSettings computers = battle(6, 3, 120, true);
    computers.level = LEVEL_EXPERT;
    const struct {
        const char* name;
        BattleSettings settings;
    } cases[] = {
        {"shoppers", battle(1, 3, 80, true)},
        {"whole arsenal", battle(5, 2, 120, false)},
        {"computers", computers},
    };
    std::string reason;
    ASSERT_TRUE(prepare_headless_battle(ORDNIVAN_STAGE, &reason)) << reason;
    for (const auto& c : cases) {
        shots_left.clear();
        battle_moment_hook = note_shot_left;
        std::vector<std::string> recorded;
        BattleSummary summary = run_battle(c.settings, collect_shot, &recorded);
        battle_moment_hook = nullptr;
        EXPECT_GT(summary.rounds, 1) << c.name << ": a battle that ends a round";
        EXPECT_EQ(recorded, shots_left) << c.name;
    }
    release_headless_battle();
    test_world::use_stand_in();
}

} // namespace
