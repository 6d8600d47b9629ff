// The arsenal's measure (ordnivan-sim --items) over short shopping battles
// with the shipped arsenal: the runner's moments come once per shot and per
// round end without changing the battle, and the tallies agree with the
// turns the runner reports.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "battlefield_world.h"
#include "sim/battle_runner.h"
#include "sim/item_statistics.h"
#include "definitions/catalogue.h"

namespace {

// collect fills this with one formatted line per turn and a shot count per weapon.
struct Seen {
    std::vector<std::string> lines;
    std::map<std::string, long> shots; // by weapon name
};

// run_battle's callback, with context being the Seen passed to run_battle. A turn with no weapon
// name fired no shot and is not counted.
void collect(const TurnRecord& r, void* context) {
    Seen* seen = static_cast<Seen*>(context);
    seen->lines.push_back(format_turn(r));
    if (!r.weapon.empty()) seen->shots[r.weapon]++;
}

// battle_moment_hook takes a bare function with no context, so its counts live in globals, zeroed
// before the watched run.
int shots_seen = 0, rounds_seen = 0, rounds_begun = 0;
// Any moment other than a shot or a round's end counts as a round begun.
void count_moment(BattleMoment moment) {
    (moment == BATTLE_SHOT_FIRED   ? shots_seen
     : moment == BATTLE_ROUND_OVER ? rounds_seen
                                   : rounds_begun)++;
}

// Three players, 40 turns, the shop open, stock 5. The same seed replays the same battle.
BattleSettings stocked(uint32_t seed) {
    BattleSettings s;
    s.seed = seed;
    s.players = 3;
    s.turns = 40;
    s.shop = true;
    s.stock = 5;
    return s;
}

// The same battle runs without and then with the hook, and identical turn lines show the hook
// changes nothing. The hook must report every counted shot and one round begun per round. It
// reports one round end fewer than the rounds played, because the last round's end is not a
// moment.
TEST(ItemStatistics, MomentsComeOncePerShotAndRoundAndChangeNothing) {
    std::string reason;
    ASSERT_TRUE(prepare_headless_battle(ORDNIVAN_STAGE, &reason)) << reason;
    Seen plain, watched;
    run_battle(stocked(5), collect, &plain);
    shots_seen = rounds_seen = rounds_begun = 0;
    battle_moment_hook = count_moment;
    BattleSummary summary = run_battle(stocked(5), collect, &watched);
    // The hook is cleared so that later battles are not counted.
    battle_moment_hook = nullptr;
    release_headless_battle();
    test_world::use_stand_in();

    EXPECT_EQ(watched.lines, plain.lines);
    long shots = 0;
    for (const auto& s : watched.shots)
        shots += s.second;
    EXPECT_EQ(shots_seen, shots);
    EXPECT_EQ(rounds_seen, summary.rounds - 1);
    EXPECT_EQ(rounds_begun, summary.rounds) << "the first round's set-up and every next one's";
    EXPECT_GT(rounds_seen, 0) << "a seed whose battle ends a round";
}

// measure_items over three battles from seed 1 must count the same shots per weapon as seeds 1, 2
// and 3 run here. Each tally must nest: hits within shots, open shots within shots, and open hits
// within both open shots and hits.
TEST(ItemStatistics, TalliesAgreeWithTheTurnsPlayed) {
    std::string reason;
    ASSERT_TRUE(prepare_headless_battle(ORDNIVAN_STAGE, &reason)) << reason;
    Seen seen;
    // Seeds whose battles put some targets in the open and some behind
    // hills.
    for (uint32_t seed : {1u, 2u, 3u})
        run_battle(stocked(seed), collect, &seen);
    ItemStatistics stats = measure_items(stocked(1), 3);
    std::string table = format_item_statistics(stats);
    release_headless_battle();
    test_world::use_stand_in();

    EXPECT_EQ(stats.battles, 3);
    EXPECT_EQ(stats.turns, 3 * 40);
    long hits = 0;
    for (const WeaponTally& w : stats.weapons) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(w.shots, seen.shots[w.name]);
        EXPECT_LE(w.hits, w.shots);
        EXPECT_LE(w.open_shots, w.shots);
        EXPECT_LE(w.open_hits, w.open_shots);
        EXPECT_LE(w.open_hits, w.hits);
        EXPECT_GE(w.enemy_damage, 0.0);
        // No shot takes more than every enemy's whole health.
        EXPECT_LE(w.enemy_damage, 200.0 * w.shots);
        hits += w.hits;
        EXPECT_NE(table.find(w.name), std::string::npos);
    }
    EXPECT_GT(hits, 0);
    // Open shots must be more than none but fewer than all turns.
    long open = 0;
    for (const WeaponTally& w : stats.weapons)
        open += w.open_shots;
    EXPECT_GT(open, 0) << "some targets stand in the open";
    EXPECT_LT(open, stats.turns) << "and some behind hills";
    long raised = 0;
    for (const ShieldTally& s : stats.shields) {
        SCOPED_TRACE(s.name);
        EXPECT_LE(s.worn_out, s.raised);
        raised += s.raised;
    }
    EXPECT_GT(raised, 0) << "stocked players raise shields now and then";
    // At least one span without a shield must be counted.
    EXPECT_GT(stats.bare_spans, 0);
}

} // namespace
