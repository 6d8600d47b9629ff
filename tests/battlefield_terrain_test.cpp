#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "golden.h"
#include "battlefield_world.h"
#include "combat/tanks.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "shell/headless.h"

using namespace test_world;

namespace {

class RoundSetUp : public testing::Test {
  protected:
    // Kept so that TearDown can hand later tests whatever datafile was loaded before this fixture
    // replaced it.
    DATAFILE* saved_graphics = nullptr;
    void SetUp() override {
        saved_graphics = graphics_data;
        use_stand_in();
    }
    void TearDown() override {
        // Zero width and height make set_buried_size fall back to BURIED_SIZES, which undoes the
        // oversized pictures ObjectsWithNoPlaceAreLeftOutWithoutHanging installs.
        set_buried_size(0, 0);
        graphics_data = saved_graphics;
    }
    // Seeding just before set-up is what makes a seed reproduce a round; the returned digest
    // covers heights, slopes, tank poses, wind, clouds and every terrain pixel.
    uint64_t round_for(int players, int32_t seed) {
        player_count = players;
        seed_random(seed);
        set_up_round();
        return round_digest();
    }
};

// The digests pin the order and the arithmetic of every draw of the set-up:
// the profile, the tanks, the smoothing, the specks, the buried objects, the
// wind and the clouds. Any change to them shows here first.
TEST_F(RoundSetUp, SameSeedGivesTheRecordedBattlefieldForEveryPlayerCount) {
    const struct {
        int players;
        uint64_t digest;
    } cases[] = {
        {2, 0x59aa03a86332693dull},
        {3, 0x9372b117f9cd1dd6ull},
        {4, 0x15295bb61bacba9dull},
        {5, 0x2b82c2d9cc82f0a6ull},
    };
    for (const auto& c : cases) {
        uint64_t first = round_for(c.players, 20240611);
        // Comparing the generator state after two runs from one seed shows that set-up consumes
        // the same number of draws each time, not just the same picture.
        uint32_t state_after = random_state();
        uint64_t again = round_for(c.players, 20240611);
        EXPECT_EQ(first, again) << c.players << " players";
        EXPECT_EQ(random_state(), state_after) << c.players << " players";
        expect_golden(first, c.digest, std::to_string(c.players) + " players");
    }
    END_OF_GOLDENS();
}

TEST_F(RoundSetUp, TanksStandApartOnTheSurfaceFacingTheMiddle) {
    for (int players = 2; players <= 5; players++)
        for (int32_t seed : {1, 7, 1000, 65537, 123456789, 2147483646}) {
            round_for(players, seed);
            SCOPED_TRACE(testing::Message() << players << " players, seed " << seed);
            ASSERT_EQ(world_width, players * 400);
            double slot = world_width / (2.0 * players - 1);
            for (int i = 0; i < players; i++) {
                const Tank& t = tanks[i];
                EXPECT_GE(t.x, 2 * i * slot - 1) << "tank " << i;
                EXPECT_LT(t.x, (2 * i + 1) * slot) << "tank " << i;
                // World height is 600, so this is the surface row at the tank's column, the row
                // its base stands on.
                EXPECT_EQ(t.y, 600 - heights[t.x]) << "tank " << i;
                // Tanks in the left half face right with the turret at 45 degrees; those in the
                // right half face left at 135.
                bool left = t.x < world_width / 2;
                EXPECT_EQ(t.facing_right, left ? 1 : 0);
                EXPECT_EQ(t.turret_angle, left ? 45 : 135);
                EXPECT_EQ(t.health, 100);
                EXPECT_EQ(t.destroyed, 0);
            }
            if (players == 2) {
                EXPECT_LT(tanks[0].x, 266);
                EXPECT_GE(tanks[1].x, 533);
                EXPECT_LE(tanks[1].x, 799);
            }
        }
}

TEST_F(RoundSetUp, HeightsStayInTheirBandAndTheGroundIsDrawnUnderThem) {
    for (int32_t seed : {3, 99, 5555, 31337}) {
        round_for(3, seed);
        // Heights must stay in 1..200 for every seed, and every row from just under the surface to
        // the bottom must be ground of some colour.
        for (int i = 0; i < world_width; i++) {
            ASSERT_GE(heights[i], 1) << "column " << i;
            ASSERT_LE(heights[i], 200) << "column " << i;
            // Solid from just under the surface row to the bottom.
            for (int row = 600 - heights[i] + 1; row < 600; row++)
                ASSERT_NE(getpixel(terrain_bitmap, i, row), SKY)
                    << "column " << i << " row " << row;
        }
    }
}

TEST_F(RoundSetUp, TiltFollowsTheSlopeUnderTheTank) {
    round_for(2, 42);
    Tank& t = tanks[0];
    const struct {
        float slope;
        int low, high;
    } cases[] = {
        {0.0f, 0, 0},                                         // level
        {static_cast<float>(std::tan(5 * M_PI / 180)), 4, 6}, // rising 5 degrees to the right
        {1.0f, 44, 46},
        {static_cast<float>(-std::tan(5 * M_PI / 180)), 350,
         359}, // falling: a small clockwise turn
    };
    // Only the slope under the tank's own column is changed, so each case shows that compute_tilt
    // reads slopes[t.x]. A falling slope must wrap to just under 360 rather than go negative.
    for (const auto& c : cases) {
        slopes[t.x] = c.slope;
        compute_tilt(t);
        EXPECT_GE(t.tilt_degrees, c.low) << "slope " << c.slope;
        EXPECT_LE(t.tilt_degrees, c.high) << "slope " << c.slope;
    }
    slopes[t.x] = 0;
    compute_tilt(t);
    // Level ground draws the body unturned: just under a whole turn.
    EXPECT_EQ(fixtoi(t.tilt) & 255, 0);
}

TEST_F(RoundSetUp, SpecksAndFourDifferentObjectsLieWellUnderTheSurface) {
    for (int32_t seed : {11, 222, 3333, 44444, 555555}) {
        round_for(2, seed);
        std::set<int> objects;
        int specks = 0;
        for (int x = 0; x < world_width; x++)
            for (int y = 0; y < 600; y++) {
                int c = getpixel(terrain_bitmap, x, y);
                if (c >= BURIED_COLOUR_FIRST && c < BURIED_COLOUR_FIRST + 7) {
                    objects.insert(c);
                    ASSERT_GT(y, 600 - heights[x]) << "object above the ground at " << x;
                }
                if (c == HIGHLIGHT) {
                    specks++;
                    // Specks must lie at least 11 rows below the surface row.
                    ASSERT_GE(y, 600 - heights[x] + 11) << "speck too shallow at " << x;
                }
            }
        // Each round must bury exactly four distinct objects out of the seven.
        EXPECT_EQ(objects.size(), 4u) << "seed " << seed;
        EXPECT_GT(specks, 0) << "seed " << seed;
    }
}

// Objects with nowhere to go are left out after a bounded search, and the
// round still comes out the same on every run.
TEST_F(RoundSetUp, ObjectsWithNoPlaceAreLeftOutWithoutHanging) {
    // Width 800 fills a two-player world and 900 exceeds it. Height 400 is twice the largest
    // height the band allows, so no placement can succeed.
    const struct {
        int w, h;
        const char* why;
    } cases[] = {
        {800, 5, "as wide as a two-player world"},
        {900, 5, "wider than the world"},
        {10, 400, "taller than any ground"},
    };
    for (const auto& c : cases) {
        set_buried_size(c.w, c.h);
        uint64_t first = round_for(2, 777);
        uint64_t again = round_for(2, 777);
        EXPECT_EQ(first, again) << c.why;
        for (int x = 0; x < world_width; x++)
            for (int y = 0; y < 600; y++) {
                int colour = getpixel(terrain_bitmap, x, y);
                // None of the buried colours may appear, which shows every object was dropped
                // rather than clipped in.
                ASSERT_FALSE(colour >= BURIED_COLOUR_FIRST && colour < BURIED_COLOUR_FIRST + 7)
                    << c.why;
            }
    }
}

TEST_F(RoundSetUp, StartsEveryRoundFresh) {
    for (int i = 0; i < MAX_PLAYERS; i++)
        tanks[i].money = 250;
    round_for(3, 5);
    int32_t counter = round_counter;
    BITMAP* old_save = tanks[0].background_save;
    ASSERT_NE(old_save, nullptr);
    // Everything from here to the settle span leaves one round in a mid-turn state that the next
    // set-up must reset.
    tanks[1].health = -20;
    tanks[1].destroyed = 1;
    marker_prev_y = 321;
    camera_x = 150;
    scroll_speed = 21;
    debris_count = 17;
    turn_phase = TURN_SETTLING;
    firing_power = 30;
    // The last round ended while its last crater's ground still fell.
    settle_list.add(new SettleSpan{100, 140, -1});
    round_for(2, 6);
    EXPECT_EQ(settle_list.count, 0) << "the last landscape's settling went on in the new one";
    EXPECT_EQ(round_counter, counter + 1);
    EXPECT_EQ(world_width, 800);
    EXPECT_EQ(tanks_left, 2);
    EXPECT_EQ(tanks[1].health, 100);
    EXPECT_EQ(tanks[1].destroyed, 0);
    EXPECT_EQ(tanks[0].money, 250 + 2000);
    EXPECT_EQ(marker_prev_y, -1);
    EXPECT_EQ(camera_x, 0);
    EXPECT_EQ(scroll_speed, 0);
    EXPECT_EQ(debris_count, 0);
    EXPECT_EQ(turn_phase, TURN_AIMING);
    EXPECT_FLOAT_EQ(firing_power, 10.0f);
    EXPECT_EQ(shots_fired, 0);
    EXPECT_TRUE((wind >= 2 && wind <= 6) || (wind >= -6 && wind <= -2)) << wind;
    for (const Cloud& c : clouds) {
        EXPECT_GE(c.x, 0);
        EXPECT_LT(c.x, world_width);
        EXPECT_GE(c.y, 0);
        EXPECT_LT(c.y, 300);
        EXPECT_NE(cloud_sprite_index(c), -1);
    }
    // The battlefield is drawn below the status bar only from now on.
    EXPECT_EQ(back_buffer->ct, 50);
    EXPECT_EQ(marker_save->w, MARKER_W);
    EXPECT_EQ(marker_save->h, MARKER_H + 20);
    EXPECT_EQ(getpixel(marker_save, 0, 0), SKY);
    // The tanks stand drawn on the new landscape, ready for the first frame.
    const Tank& t = tanks[0];
    EXPECT_EQ(getpixel(back_buffer, t.x, t.y - BODY_H / 2), BODY_COLOUR);
    EXPECT_NE(getpixel(terrain_bitmap, t.x, t.y + 1), SKY);
}

// The weapon selection measures a round's use against the stock it began with.
TEST_F(RoundSetUp, TakesStockOfEveryWeaponAndShieldAtTheStart) {
    WeaponType* weapon = new_weapon_type();
    ShieldType* shield = new_shield_type();
    for (int i = 0; i < MAX_PLAYERS; i++) {
        // Player 0 owns -1 here. The preset 99 reveals which players' stock set-up copies: only
        // players 0 to 2 of this three-player game.
        weapon->owned[i] = 10 * i - 1;
        shield->owned[i] = 3 + i;
        weapon->owned_at_round_start[i] = shield->owned_at_round_start[i] = 99;
    }
    weapon_list.add(weapon);
    shield_list.add(shield);
    round_for(3, 8);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(weapon->owned_at_round_start[i], 10 * i - 1) << "player " << i;
        EXPECT_EQ(shield->owned_at_round_start[i], 3 + i) << "player " << i;
        EXPECT_EQ(tanks[i].selected_weapon, weapon_list.first());
    }
    EXPECT_EQ(weapon->owned_at_round_start[3], 99) << "no such player this game";
    EXPECT_EQ(current_weapon, weapon_list.first());
    // Removed and deleted again so that the global lists hold only what they held before this
    // test.
    weapon_list.remove(weapon);
    shield_list.remove(shield);
    delete weapon;
    delete shield;
}

TEST_F(RoundSetUp, WindIsNeverCalm) {
    std::set<int> seen;
    for (int32_t seed = 1; seed <= 60; seed++) {
        round_for(2, seed);
        ASSERT_TRUE((wind >= 2 && wind <= 6) || (wind >= -6 && wind <= -2)) << wind;
        seen.insert(wind);
    }
    // Sixty seeds must produce all ten allowed values, five on each side of calm.
    EXPECT_EQ(seen.size(), 10u);
}

// The generated pictures, once they are built, give a round too.
TEST_F(RoundSetUp, RunsWithTheGeneratedDatafiles) {
    // Skipped when the generated datafiles have not been built into the stage directory.
    if (!load_datafiles_from(ORDNIVAN_STAGE))
        GTEST_SKIP() << "no generated datafiles in " ORDNIVAN_STAGE;
    build_tank_sprites();
    for (int players = 2; players <= 5; players++) {
        uint64_t first = round_for(players, 4242);
        uint64_t again = round_for(players, 4242);
        EXPECT_EQ(first, again) << players << " players";
        for (int i = 0; i < players; i++)
            EXPECT_EQ(tanks[i].y, 600 - heights[tanks[i].x]);
    }
}

} // namespace
