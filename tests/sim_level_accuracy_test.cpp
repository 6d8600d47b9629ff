// The computer levels as ordnivan-sim --accuracy measures them: a computer
// of each level shooting at a still target in the open and behind a hill
// hits about as often as its name says, each level more often than the one
// below, with the starting stock and with every weapon on sale alike (a
// level that shops must not become another); the shots it aims true
// strike, the ones it aims off miss. And the adaptive level's aim follows
// the match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/computer.h"
#include "battlefield_world.h"
#include "rounds/match.h"
#include "sim/battle_runner.h"
#include "sim/level_accuracy.h"

namespace {

double rate(const ShotCount& c) {
    return c.shots > 0 ? 100.0 * static_cast<double>(c.hits) / static_cast<double>(c.shots) : 0;
}

ShotCount all(const LevelAccuracy& a) {
    return ShotCount{a.open.shots + a.hill.shots, a.open.hits + a.hill.hits};
}

TEST(LevelAccuracy, EachLevelHitsAsOftenAsItsNameSaysWhateverItOwns) {
    // The share of hits each fixed level must come near, and how near.
    const struct {
        int level;
        double low, high;
    } bands[] = {{LEVEL_NOVICE, 8, 32},
                 {LEVEL_GUNNER, 28, 55},
                 {LEVEL_VETERAN, 45, 72},
                 {LEVEL_EXPERT, 65, 90}};
    std::string reason;
    ASSERT_TRUE(prepare_headless_battle(ORDNIVAN_STAGE, &reason)) << reason;
    std::vector<LevelAccuracy> results;
    for (int stock : {0, 3}) {
        double below = 0;
        for (const auto& band : bands) {
            AccuracySettings s;
            s.level = band.level;
            s.battles = 20;
            s.first_seed = 101;
            s.shots = 5;
            s.stock = stock;
            LevelAccuracy a = measure_level_accuracy(s);
            results.push_back(a);
            const std::string what =
                std::string(level_name(band.level)) + (stock ? ", every weapon on sale" : "");
            const double hit = rate(all(a));
            EXPECT_EQ(all(a).shots, 100) << what;
            EXPECT_GE(a.first_open.shots + a.first_hill.shots, 20) << what;
            EXPECT_GE(hit, band.low) << what;
            EXPECT_LE(hit, band.high) << what;
            EXPECT_GT(hit, below) << what << ": no better than the level below";
            below = hit;
            EXPECT_GE(rate(a.aimed_true), 80) << what << ": true shots that missed";
            EXPECT_LE(rate(a.aimed_off), 15) << what << ": shots aimed off that struck";
        }
    }
    release_headless_battle();
    test_world::use_stand_in();
    // Steady: a level hits about as often with every weapon to hand.
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(rate(all(results[i])), rate(all(results[i + 4])), 15)
            << level_name(results[i].level);
}

TEST(LevelAccuracy, TheAdaptiveLevelAimsAsTheMatchNeeds) {
    player_count = 2;
    for (int p = 0; p < MAX_PLAYERS; p++) {
        standings[p] = Standing{0, 0, 0};
        tanks[p].health = 100;
        tanks[p].destroyed = 0;
    }
    seat_people_only();
    seats[1] = Seat{true, LEVEL_ADAPTIVE};
    // The fixed levels do not look at the match.
    int last = 0;
    for (int l = 0; l < FIXED_LEVELS; l++) {
        EXPECT_GT(aim_percent(1, l), last) << level_name(l);
        last = aim_percent(1, l);
    }
    struct Case {
        const char* what;
        Standing person, computer;
        int person_health, computer_health;
    };
    const Case cases[] = {
        {"even", {0, 0, 0}, {0, 0, 0}, 100, 100},
        {"a round behind", {1, 1, 100}, {0, 0, 40}, 100, 100},
        {"two rounds behind", {2, 2, 200}, {0, 0, 40}, 100, 100},
        {"hurt more in this round", {0, 0, 0}, {0, 0, 0}, 100, 40},
        {"a round ahead", {0, 0, 40}, {1, 1, 100}, 100, 100},
        {"two rounds ahead and unhurt", {0, 0, 40}, {2, 2, 200}, 30, 100},
    };
    std::vector<int> percent;
    for (const Case& c : cases) {
        standings[0] = c.person;
        standings[1] = c.computer;
        tanks[0].health = c.person_health;
        tanks[1].health = c.computer_health;
        percent.push_back(aim_percent(1, LEVEL_ADAPTIVE));
        EXPECT_GE(percent.back(), 3) << c.what << ": never hopeless";
        EXPECT_LE(percent.back(), 97) << c.what << ": never sure";
    }
    EXPECT_GT(percent[1], percent[0]) << "behind, it aims better";
    EXPECT_GT(percent[2], percent[1]);
    EXPECT_GT(percent[3], percent[0]);
    EXPECT_LT(percent[4], percent[0]) << "ahead, it aims worse";
    EXPECT_LT(percent[5], percent[4]);
    // Against people only: another computer far ahead changes nothing.
    player_count = 3;
    standings[0] = standings[1] = Standing{0, 0, 0};
    tanks[0].health = tanks[1].health = 100;
    seats[2] = Seat{true, LEVEL_EXPERT};
    standings[2] = Standing{3, 3, 300};
    tanks[2].health = tanks[2].destroyed = 0;
    EXPECT_EQ(aim_percent(1, LEVEL_ADAPTIVE), percent[0]);
    seat_people_only();
}

} // namespace
