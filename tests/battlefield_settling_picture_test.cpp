// The settled picture, tick by tick: craters under a hill, beside each other
// and at the world's edges, tanks standing on the roofs that fall and beside
// them, two of them shielded, debris flying first and a late crater that
// interrupts the settling. What the landscape, the back buffer and the
// screen hold after every game tick is pinned by digests, so that a faster
// settling must show the player exactly what the slower one did.
#include <gtest/gtest.h>

#include <cstdlib>

#include "golden.h"
#include "combat_world.h"

using namespace combat_world;
using test_world::Digest;

namespace {

constexpr int HILL_FIRST = 300, HILL_PEAK = 430, HILL_LAST = 560, HILL_RISE = 70;

struct Crater {
    int x;
    int roof; // rows of ground over the crater's top, from the surface
    int r;
};

// A crater whose top lies `roof` rows under the surface at its column; a roof
// of 0 or less cuts into the surface itself.
void blow(const Crater& c) {
    int surface_row = world_height - heights[c.x];
    create_explosion(c.x, surface_row + c.roof + c.r, c.r);
}

struct PictureDigests {
    Digest landscape, back, shown, tanks;
    int32_t ticks = 0;
};

class SettlingPicture : public Combat {
  protected:
    void raise_hill() {
        const int H = world_height;
        for (int c = HILL_FIRST; c <= HILL_LAST; c++) {
            int span = c <= HILL_PEAK ? HILL_PEAK - HILL_FIRST : HILL_LAST - HILL_PEAK;
            heights[c] = SURFACE + HILL_RISE - std::abs(c - HILL_PEAK) * HILL_RISE / span;
            vline(terrain_bitmap, c, H - heights[c] + 1, H - 1, GROUND);
        }
        // A band of another colour inside the hill, so that the moving
        // columns carry more than one colour down.
        rectfill(terrain_bitmap, 380, H - 150, 480, H - 146, BURIED_COLOUR);
        for (int c = 1; c < world_width - 1; c++)
            slopes[c] = static_cast<float>((heights[c + 1] - heights[c - 1]) / 2.0);
    }

    void add_picture(PictureDigests& d) {
        for (int y = 0; y < terrain_bitmap->h; y++)
            d.landscape.add_bytes(terrain_bitmap->line[y], terrain_bitmap->w);
        for (int c = 0; c < world_width; c++) {
            d.landscape.add(heights[c]);
            d.landscape.add(slopes[c]);
        }
        for (int y = 0; y < SCREEN_H; y++) {
            d.back.add_bytes(back_buffer->line[y], SCREEN_W);
            d.shown.add_bytes(screen->line[y], SCREEN_W);
        }
        for (int i = 0; i < player_count; i++) {
            const Tank& t = tanks[i];
            d.tanks.add(t.x);
            d.tanks.add(t.y);
            if (!t.shield) continue;
            d.tanks.add(t.shield->arc_start);
            d.tanks.add(t.shield->arc_end);
            d.tanks.add(t.shield->radius);
        }
        d.tanks.add(std::rand()); // the decoration's draws, in number and order
    }

    PictureDigests settle_the_field(int camera, bool shields) {
        static const Crater FIRST[] = {
            {HILL_PEAK, 8, 20}, // under the peak, tank 0 on its roof
            {445, 12, 15},      // overlapping the first
            {470, 20, 12},      // a thick roof, tank 1 beside it
            {800, 6, 18},       // tank 2 on its roof, in the flat
            {650, -4, 10},      // cut into the surface: drops in one pass
            {5, 4, 10},         // at the left edge
            {1195, 4, 10},      // at the right edge: the last column stays
        };
        static const Crater LATE = {455, 6, 10};
        test_world::flat_world(3, SURFACE);
        raise_hill();
        for (Cloud& c : clouds)
            c.sprite = nullptr;
        std::srand(4242);
        seed_random(97);
        current_player = 2;
        tanks_left = 3;
        ShieldType* ring = shield_type(1, 1.0f, 0);
        ring->colour = 200;
        for (int i = 0; i < MAX_PLAYERS; i++)
            discard_shield(tanks[i]); // the case before's
        Tank& on_roof = place_tank(0, HILL_PEAK);
        place_tank(1, 487);
        place_tank(2, 800);
        for (int i = 0; i < 3; i++)
            compute_tilt(tanks[i]);
        if (shields) {
            raise_shield(tanks[0], ring);
            raise_shield(tanks[1], ring);
        }
        camera_x = camera;
        camera_y = 0;
        show_everything();
        for (const Crater& c : FIRST)
            blow(c);

        PictureDigests d;
        const int start_y = on_roof.y;
        for (d.ticks = 1; d.ticks <= 300; d.ticks++) {
            if (d.ticks == 14) blow(LATE);
            picture_tick();
            add_picture(d);
            if (d.ticks > 14 && field_at_rest() && !explosion_list.first()) break;
        }
        EXPECT_GT(on_roof.y, start_y + 10) << "the tank on the roof fell with it";
        EXPECT_TRUE(field_at_rest());
        for (int c = 0; c < world_width - 1; c++)
            EXPECT_EQ(test_world::holes_in_column(c), 0) << "column " << c;
        return d;
    }
    static constexpr int BURIED_COLOUR = 45;
};

// Recorded with the settling that took every tank off the picture and drew
// it again on each of the four passes of a tick. Tanks 0 and 1 stand close
// enough for their saved backgrounds to overlap; with shields they carry
// the rings, whose every drawing also draws from the decoration's numbers.
// The shielded cases were recorded again once the tanks and shields came to
// be drawn once a tick while the ground settles and they fall: the ground,
// the tanks and every pixel of no ring's colours stayed as before. And again
// once a tank's redrawn box came to hold the whole ring and the arc was kept
// within it, with the same result; and all four again when the health
// figures moved from the top edge of their boxes to the middle, which
// changed only the status bar's rows 18 to 30.
TEST_F(SettlingPicture, EveryTickShowsTheRecordedPicture) {
    struct Case {
        int camera_x;
        bool shields;
        int32_t ticks;
        uint64_t landscape, back, shown, tanks;
    };
    const Case cases[] = {
        {0, true, 59, 0x1ac5d10b43cc0526ull, 0xdc28fcb75dd934c0ull, 0x5d87960133474bd9ull,
         0x427a2304fe3b8faeull},
        {380, true, 59, 0x1ac5d10b43cc0526ull, 0x51cf370e0c8961f2ull, 0x89b906c344390a24ull,
         0x427a2304fe3b8faeull},
        {0, false, 59, 0x1ac5d10b43cc0526ull, 0x80175f7eeb5e7c98ull, 0x5a88919645729dc1ull,
         0x61f59a81d3add2f5ull},
        {380, false, 59, 0x1ac5d10b43cc0526ull, 0x3223c4bb195b8b8aull, 0xf94273e8b0912d18ull,
         0x61f59a81d3add2f5ull},
    };
    for (const Case& c : cases) {
        PictureDigests d = settle_the_field(c.camera_x, c.shields);
        SCOPED_TRACE(testing::Message()
                     << "camera at " << c.camera_x << (c.shields ? ", shields" : ", no shields"));
        EXPECT_EQ(d.ticks, c.ticks);
        const std::string where =
            "camera at " + std::to_string(c.camera_x) + (c.shields ? ", shields" : ", no shields");
        expect_golden(d.landscape.h, c.landscape, where + ", landscape");
        expect_golden(d.back.h, c.back, where + ", back buffer");
        expect_golden(d.shown.h, c.shown, where + ", screen");
        expect_golden(d.tanks.h, c.tanks, where + ", tanks");
    }
    END_OF_GOLDENS();
}

} // namespace
