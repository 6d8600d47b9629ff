#include <gtest/gtest.h>

#include <vector>

#include "golden.h"
#include "battlefield_world.h"
#include "combat/tanks.h"

using namespace test_world;

namespace {

class Craters : public testing::Test {
  protected:
    // Holds the game's graphics data while use_stand_in replaces it, so that TearDown can restore
    // it.
    DATAFILE* saved_graphics = nullptr;
    void SetUp() override {
        saved_graphics = graphics_data;
        use_stand_in();
        flat_world(2, 100); // surface row 500
        // With no step due, settle_terrain and drop_tanks do nothing until a test sets a flag;
        // SettlingAndFallingGoByGameTicks counts on this.
        settle_step_due = drop_step_due = debris_step_due = false;
    }
    void TearDown() override {
        clear_explosions();
        settle_list.clear_and_delete();
        debris_count = 0;
        graphics_data = saved_graphics;
    }
    // Lets the debris die away so that settling may start.
    void forget_debris() {
        clear_explosions();
        debris_count = 0;
    }
    // Stands the tank on the surface: with heights of 100 in a 600-row world its y is 500, the row
    // ATankOverACraterFallsOnePixelPerPass falls from.
    Tank& stand_tank(int i, int x) {
        Tank& t = tanks[i];
        t.destroyed = 0;
        t.x = x;
        t.y = world_height - heights[x];
        t.facing_right = 1;
        t.turret_angle = 45;
        t.tilt = 0;
        return t;
    }
};

// Hashes every row of the landscape, so any changed pixel changes the result.
uint64_t terrain_only_digest() {
    Digest d;
    for (int y = 0; y < terrain_bitmap->h; y++)
        d.add_bytes(terrain_bitmap->line[y], terrain_bitmap->w);
    return d.h;
}

// A radius of zero or less must leave no trace at all, not even a draw from the generator: the
// state seeded to 5 must still read 5.
TEST_F(Craters, ARadiusOfZeroOrLessDoesNothing) {
    for (int r : {0, -1, -40}) {
        seed_random(5);
        uint64_t before = terrain_only_digest();
        EXPECT_EQ(create_explosion(400, 500, r), nullptr) << r;
        EXPECT_EQ(terrain_only_digest(), before) << r;
        EXPECT_EQ(explosion_list.count, 0) << r;
        EXPECT_EQ(settle_list.count, 0) << r;
        EXPECT_EQ(debris_count, 0) << r;
        EXPECT_EQ(random_state(), 5u) << "no draws for radius " << r;
    }
}

// Particles are capped by the debris already alive, and radius 1 rounds down to none; the crater
// and its settle span are made either way.
TEST_F(Craters, DebrisGrowsWithTheCraterUpToFiveHundredInAll) {
    const struct {
        int radius, live_before, particles;
    } cases[] = {
        {18, 0, 78},   // about r * r * pi / 13
        {18, 450, 50}, // the rest up to 500
        {18, 500, 0},  // crater and span, but no particles
        {1, 0, 0},
    };
    // Each case starts with no explosions, spans or debris, then claims the live count the case
    // needs before carving.
    for (const auto& c : cases) {
        forget_debris();
        settle_list.clear_and_delete();
        debris_count = c.live_before;
        Explosion* e = create_explosion(300, 480, c.radius);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->particle_count, c.particles) << "r " << c.radius << " with " << c.live_before;
        EXPECT_EQ(static_cast<int>(e->particles.size()), c.particles);
        EXPECT_EQ(debris_count, c.live_before + c.particles);
        EXPECT_EQ(getpixel(terrain_bitmap, 300, 480), SKY) << "crater carved";
        EXPECT_EQ(getpixel(back_buffer, 300, 480), SKY) << "crater shown";
        EXPECT_EQ(explosion_list.count, 1);
        EXPECT_EQ(settle_list.count, 1);
        // With no particles nothing remains to fly, so the first debris step removes the explosion
        // from the list.
        if (c.particles == 0) {
            update_debris(e);
            EXPECT_EQ(explosion_list.count, 0)
                << "an explosion without debris goes on its first step";
        }
    }
}

// The particles' values come from the game's generator in a fixed order.
TEST_F(Craters, DebrisIsTheRecordedSprayForASeed) {
    // Hashing x, y, angle and up of every particle in list order pins both the values and the
    // order in which the generator is drawn for a seed.
    seed_random(99);
    Explosion* e = create_explosion(400, 480, 18);
    ASSERT_NE(e, nullptr);
    Digest d;
    for (const DebrisParticle& p : e->particles) {
        d.add_bytes(&p.x, sizeof p.x);
        d.add_bytes(&p.y, sizeof p.y);
        d.add_bytes(&p.angle, sizeof p.angle);
        d.add_bytes(&p.up, sizeof p.up);
        EXPECT_GE(p.angle, 50.0);
        EXPECT_LE(p.angle, 129.9 + 1e-9);
        EXPECT_EQ(p.across, p.up);
        EXPECT_LE(std::abs(p.x - 400), 18.0);
        EXPECT_LE(std::abs(p.y - 480), 18.0);
    }
    expect_golden(d.h, 0xef10b0e60ab34b50ull, "debris of seed 99");
    END_OF_GOLDENS();
}

// A span reaches two columns past the crater on each side, clamped to the world: x 400, r 10 gives
// 400 - 12 = 388 to 412; x 5, r 20 gives 0 to 27; x 790, r 30 gives 758 to 799.
TEST_F(Craters, SpansCoverTheCraterAndStopAtTheWorldsEdges) {
    const struct {
        int x, r, first, end;
    } cases[] = {
        {400, 10, 388, 412}, {0, 10, 0, 12},
        {5, 20, 0, 27},      {799, 10, 787, 799}, // the last column is never settled
        {790, 30, 758, 799},
    };
    for (const auto& c : cases) {
        settle_list.clear_and_delete();
        forget_debris();
        create_explosion(c.x, 520, c.r);
        ASSERT_EQ(settle_list.count, 1);
        EXPECT_EQ(settle_list.first()->data->first, c.first) << "x " << c.x;
        EXPECT_EQ(settle_list.first()->data->end, c.end) << "x " << c.x;
    }
}

// A crater at row 540 with radius 15 opens 31 rows in column 400 while the surface at row 500
// stays, so the ground above falls one row per pass until each column's holes are filled.
TEST_F(Craters, AnOverhangDropsOnePixelPerPassUntilSolid) {
    create_explosion(400, 540, 15); // rows 525..555 under 25 rows of ground
    forget_debris();
    std::vector<int> holes(world_width);
    int deepest = 0;
    for (int c = 0; c < world_width; c++) {
        holes[c] = holes_in_column(c);
        deepest = std::max(deepest, holes[c]);
    }
    ASSERT_EQ(holes[400], 31);
    for (int pass = 1; pass <= deepest; pass++) {
        ASSERT_TRUE(settle_pass()) << "pass " << pass;
        for (int c = 380; c < 420; c++)
            ASSERT_EQ(heights[c], 100 - std::min(pass, holes[c]))
                << "column " << c << " pass " << pass;
    }
    // A pass that moves nothing returns false and removes its span from the list.
    EXPECT_FALSE(settle_pass()) << "a pass that moves nothing ends the span";
    EXPECT_EQ(settle_list.count, 0);
    for (int c = 0; c < world_width; c++) {
        EXPECT_EQ(holes_in_column(c), 0) << "column " << c;
        EXPECT_EQ(heights[c], 100 - holes[c]) << "column " << c;
        // Row 601 - height is the topmost ground pixel, one below the first empty row at 600 -
        // height.
        EXPECT_NE(getpixel(terrain_bitmap, c, 599 - (heights[c] - 2)), SKY) << "column " << c;
    }
    // The settled ground is what the player sees.
    for (int c = 380; c < 420; c++)
        for (int row = 450; row < 600; row++)
            ASSERT_EQ(getpixel(back_buffer, c, row), getpixel(terrain_bitmap, c, row))
                << c << "," << row;
}

// Nothing lies over a surface crater, so one pass lowers the surface: radius 10 at row 500 clears
// down to row 510, leaving rows 511 to 599, 89 rows of ground, and a height of 90.
TEST_F(Craters, ACraterInTheSurfaceLowersTheGroundInOnePass) {
    create_explosion(400, 500, 10);
    forget_debris();
    settle_pass();
    EXPECT_EQ(heights[400], 90);
    for (int c = 385; c <= 415; c++) {
        int solid = 0;
        while (getpixel(terrain_bitmap, c, 599 - solid) != SKY)
            solid++;
        // The surface row is the first empty one over the ground.
        EXPECT_EQ(heights[c], solid + 1) << "column " << c;
    }
    EXPECT_LT(heights[395], 100);
    EXPECT_EQ(heights[450], 100);
    EXPECT_EQ(settle_list.count, 0);
    for (int c = 385; c < 415; c++)
        EXPECT_EQ(getpixel(terrain_bitmap, c, 600 - heights[c]), SKY) << c;
}

// A span left behind by a wider world, or reaching past this one, only ever
// touches the columns this world has.
TEST_F(Craters, SpansStayInsideTheCurrentWorld) {
    // A small hole near the right edge, settled by spans that start before column 0 or end far
    // past the world.
    circlefill(terrain_bitmap, 795, 560, 3, SKY); // a hole near the right edge
    settle_list.add(new SettleSpan{-40, 1990, -1});
    settle_list.add(new SettleSpan{1500, 1990, -1});
    ASSERT_TRUE(settle_pass());
    EXPECT_EQ(heights[795], 99);
    EXPECT_EQ(heights[world_width - 1], 100) << "the last column is never settled";
    while (settle_pass()) {
    }
    EXPECT_EQ(holes_in_column(795), 0);
    EXPECT_EQ(settle_list.count, 0);
}

// A span that finishes in a pass must not cost the spans after it their pass.
TEST_F(Craters, TheSpanAfterAFinishedOneStillSettles) {
    // The calm span over flat ground finishes in its first pass; whether it comes before or after
    // the loose one, column 600 must still drop one row and only the loose span may remain.
    circlefill(terrain_bitmap, 600, 560, 4, SKY);
    for (bool finished_first : {true, false}) {
        settle_list.clear_and_delete();
        SettleSpan* calm = new SettleSpan{100, 120, -1};
        SettleSpan* loose = new SettleSpan{590, 610, -1};
        settle_list.add(finished_first ? calm : loose);
        settle_list.add(finished_first ? loose : calm);
        int before = heights[600];
        settle_pass();
        EXPECT_EQ(heights[600], before - 1)
            << (finished_first ? "after" : "before") << " the finished span";
        ASSERT_EQ(settle_list.count, 1);
        EXPECT_EQ(settle_list.first()->data, loose);
    }
}

// The crater of radius 12 at row 500 puts the ground under the tank at row 512, so the tank takes
// twelve drop passes, one row each, and the field is not at rest until it lands.
TEST_F(Craters, ATankOverACraterFallsOnePixelPerPass) {
    Tank& t = stand_tank(0, 400);
    save_tank_backgrounds();
    draw_tanks();
    create_explosion(400, 500, 12);
    forget_debris();
    settle_pass();
    int ground = world_height - heights[400];
    ASSERT_EQ(ground, 512);
    EXPECT_FALSE(field_at_rest());
    for (int y = 501; y <= ground; y++) {
        ASSERT_TRUE(drop_tanks_pass());
        ASSERT_EQ(t.y, y);
    }
    EXPECT_FALSE(drop_tanks_pass());
    EXPECT_EQ(t.y, ground);
    EXPECT_TRUE(field_at_rest());
    // It is drawn where it now stands.
    EXPECT_EQ(getpixel(back_buffer, 400, ground - BODY_H / 2), BODY_COLOUR + 0);
    EXPECT_EQ(getpixel(back_buffer, 400, 500 - BODY_H / 2), SKY);
}

// Ground and tanks move a fixed number of pixels per game tick, however
// many frames a machine draws, and ground waits for the flight to end.
TEST_F(Craters, SettlingAndFallingGoByGameTicks) {
    // The tick flags are spent even while debris flies; once it is gone, one due tick lowers the
    // ground by exactly SETTLE_PASSES_PER_TICK rows.
    Tank& t = stand_tank(1, 400);
    create_explosion(400, 540, 20);
    int before = heights[400];

    settle_step_due = true;
    settle_terrain();
    EXPECT_EQ(heights[400], before) << "debris still flying";
    EXPECT_FALSE(settle_step_due) << "the tick is spent all the same";

    forget_debris();
    settle_terrain();
    EXPECT_EQ(heights[400], before) << "no tick due";
    settle_step_due = true;
    settle_terrain();
    EXPECT_EQ(heights[400], before - SETTLE_PASSES_PER_TICK);

    // Alternating due ticks of dropping and settling until the field rests leaves the tank on the
    // settled surface.
    for (int i = 0; i < 100 && !field_at_rest(); i++) {
        settle_step_due = drop_step_due = true;
        drop_tanks();
        settle_terrain();
    }
    EXPECT_TRUE(field_at_rest());
    EXPECT_EQ(t.y, world_height - heights[400]);
    EXPECT_EQ(holes_in_column(400), 0);

    // A frame without a tick moves nothing.
    t.y -= 10;
    drop_tanks();
    EXPECT_EQ(t.y, world_height - heights[400] - 10);
    drop_step_due = true;
    drop_tanks();
    EXPECT_EQ(t.y, world_height - heights[400] - 10 + DROP_PASSES_PER_TICK);
}

TEST_F(Craters, ParticlesDieOnceWhateverKillsThem) {
    // Three particles: the first leaves the world and is too slow in the same step, the second
    // meets the ground, the third flies free; one step must count the first two dead once each,
    // leaving a debris count of 1.
    Explosion* e = new Explosion{400, 300, 4, 3, {}};
    // Out of the world and too slow in the same step; into the ground; free in the sky.
    e->particles.push_back({-3.0, 300.0, 90.0, 0.5, 0.5, 0, 0});
    e->particles.push_back({200.0, 499.0, 90.0, 2.0, -3.0, 0, 0});
    e->particles.push_back({400.0, 300.0, 90.0, 3.0, 3.0, 0, 0});
    explosion_list.add(e);
    debris_count = 3;
    update_debris(e);
    EXPECT_EQ(debris_count, 1);
    EXPECT_TRUE(e->particles[0].dead);
    EXPECT_TRUE(e->particles[1].dead);
    EXPECT_FALSE(e->particles[2].dead);
    int px = static_cast<int>(e->particles[2].x), py = static_cast<int>(e->particles[2].y);
    EXPECT_EQ(py, 297);
    EXPECT_EQ(getpixel(back_buffer, px, py), dirt_colour());
    // Erasing puts back the sky where the free particle was drawn.
    erase_debris(e);
    EXPECT_EQ(getpixel(back_buffer, px, py), SKY);
    // The list count is checked before each step, so e is not touched after the explosion is freed
    // with its last particle.
    for (int step = 0; step < 100 && explosion_list.count; step++)
        update_debris(e);
    EXPECT_EQ(explosion_list.count, 0) << "freed once its last particle died";
    EXPECT_EQ(debris_count, 0);
}

// How long debris lives decides how many particles the next explosion gets,
// so it must not hang on what one machine's view shows.
TEST_F(Craters, DebrisLivesAlikeWhateverTheViewShows) {
    // The same explosion is flown with the camera at 0, at 399, and with a cloud-coloured block
    // over the sky; the live count after each step must match in all three.
    flat_world(3, 100);
    Tank& t = stand_tank(0, 620);
    auto run = [&](int camera, bool clutter) {
        camera_x = camera;
        forget_debris();
        blit(terrain_bitmap, back_buffer, camera_x, 0, 0, 0, SCREEN_W, SCREEN_H);
        if (clutter) rectfill(back_buffer, 0, 50, SCREEN_W - 1, 440, CLOUD_COLOUR);
        save_tank_backgrounds();
        draw_tanks();
        seed_random(31);
        Explosion* e = create_explosion(600, 495, 18);
        std::vector<int> live;
        for (int step = 0; step < 400 && explosion_list.count; step++) {
            erase_debris(e);
            update_debris(e);
            live.push_back(debris_count);
        }
        return live;
    };
    std::vector<int> reference = run(0, false);
    ASSERT_GT(reference.size(), 3u);
    EXPECT_EQ(reference.back(), 0);
    EXPECT_EQ(run(399, false), reference);
    EXPECT_EQ(run(200, true), reference);
    (void)t;
}

// A tick settles its passes together, moving a column that falls through a
// gap all its pixels at once: landscape, heights, slopes, spans, back
// buffer and screen must come out after every tick as after the same
// passes run one at a time. Rough ground: caves over caves, roofs up to the
// world's top, buried specks, spans that overlap and reach past the world,
// a tank standing over a cave.
TEST_F(Craters, ATicksPassesTogetherSettleAsOneAtATime) {
    // Each case builds one rough world twice from its seed and settles it by whole ticks and by
    // single passes; the digest after every tick must match.
    const struct {
        int players, camera, clip_top;
        unsigned seed;
    } cases[] = {{2, 0, 50, 11}, {3, 250, 0, 12}, {5, 1199, 50, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "players " << c.players << " seed " << c.seed);
        auto settle = [&](bool together) {
            flat_world(c.players, 100);
            camera_x = c.camera;
            set_clip_rect(back_buffer, 0, c.clip_top, SCREEN_W - 1, SCREEN_H - 1);
            unsigned r = c.seed;
            // A linear congruential generator local to the test, so the world depends only on the
            // case's seed and both runs build the same one.
            auto next = [&r](int n) {
                r = r * 1103515245u + 12345u;
                return static_cast<int>((r >> 8) % static_cast<unsigned>(n));
            };
            for (int x = 0; x < world_width; x++) {
                // Three columns in every 97 are filled to height 599, up to the top of the world;
                // the others get heights from 1 to 599.
                int h = x % 97 < 3 ? 599 : 1 + (x * 7 + next(40)) % 599;
                heights[x] = h;
                vline(terrain_bitmap, x, world_height - h + 1, world_height - 1, GROUND);
            }
            // Forty sky circles cut caves, some inside others; sixty crust specks are left buried
            // in the ground or floating in the sky.
            for (int k = 0; k < 40; k++)
                circlefill(terrain_bitmap, next(world_width), 100 + next(520), 3 + next(40), SKY);
            for (int k = 0; k < 60; k++)
                putpixel(terrain_bitmap, next(world_width), next(600), CRUST);
            blit(terrain_bitmap, back_buffer, camera_x, 0, 0, 0, SCREEN_W, SCREEN_H);
            stand_tank(0, c.camera + 300);
            save_tank_backgrounds();
            draw_tanks();
            blit(back_buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
            // Overlapping spans, one starting left of column 0 and one ending past the last
            // column, and one under the tank near the camera.
            settle_list.add(new SettleSpan{-30, 300, -1});
            settle_list.add(new SettleSpan{250, 700, -1});
            settle_list.add(new SettleSpan{world_width - 200, world_width + 40, -1});
            settle_list.add(new SettleSpan{c.camera + 200, c.camera + 420, -1});
            std::vector<uint64_t> ticks;
            // Ends once no span is left, or after at most 300 ticks.
            for (int tick = 0; tick < 300 && settle_list.first(); tick++) {
                if (together)
                    settle_passes(SETTLE_PASSES_PER_TICK);
                else
                    for (int k = 0; k < SETTLE_PASSES_PER_TICK; k++)
                        settle_pass();
                Digest d;
                for (int y = 0; y < terrain_bitmap->h; y++)
                    d.add_bytes(terrain_bitmap->line[y], terrain_bitmap->w);
                for (int x = 0; x <= world_width; x++) {
                    d.add(heights[x]);
                    d.add(slopes[x]);
                }
                for (ListNode<SettleSpan>* n = settle_list.first(); n; n = n->next)
                    d.add(n->data->top);
                for (int y = 0; y < SCREEN_H; y++) {
                    d.add_bytes(back_buffer->line[y], SCREEN_W);
                    d.add_bytes(screen->line[y], SCREEN_W);
                }
                ticks.push_back(d.h);
            }
            // Restores the clip and the camera so the second run, and later tests, start from the
            // same view.
            set_clip_rect(back_buffer, 0, 0, SCREEN_W - 1, SCREEN_H - 1);
            camera_x = 0;
            return ticks;
        };
        const std::vector<uint64_t> one_at_a_time = settle(false);
        EXPECT_GT(one_at_a_time.size(), 5u) << "the holes take many ticks to close";
        EXPECT_EQ(settle_list.first(), nullptr) << "settling ends";
        const std::vector<uint64_t> together = settle(true);
        ASSERT_EQ(together.size(), one_at_a_time.size());
        for (size_t t = 0; t < together.size(); t++)
            ASSERT_EQ(together[t], one_at_a_time[t]) << "tick " << t;
    }
}

} // namespace
