// The flying dirt, tick by tick: a volley's craters close around three
// tanks, so that dirt flies over the turrets and past the bodies and the
// boxes shown for the explosions overlap. What the back buffer and the
// screen hold after every game tick is pinned by digests, with no shield
// raised and, the rings' colours left out, with two shields raised: with
// no shield up the tanks go over the dirt once a pass, where they went
// after every explosion's dirt, and the player must see just what he did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "golden.h"
#include "combat_world.h"

using namespace combat_world;
using test_world::Digest;

namespace {

constexpr int RING_COLOUR = 200; // a ring draws this and the next two

struct Picture {
    std::vector<unsigned char> back, shown;
};

class DebrisPicture : public Combat {
  protected:
    static Picture picture() {
        Picture p;
        for (int y = 0; y < SCREEN_H; y++) {
            p.back.insert(p.back.end(), back_buffer->line[y], back_buffer->line[y] + SCREEN_W);
            p.shown.insert(p.shown.end(), screen->line[y], screen->line[y] + SCREEN_W);
        }
        return p;
    }

    // The pictures after every tick until the last dirt has landed and the
    // ground is at rest.
    std::vector<Picture> fly_the_dirt(int camera, bool shields) {
        // Beside the tanks at 300, 360 and 700, close enough for the dirt to
        // reach the turrets; two of them at the same spot.
        static const int CRATERS[][2] = {{285, 14}, {330, 18}, {330, 9},  {375, 12},
                                         {345, 22}, {680, 16}, {720, 11}, {700, 30},
                                         {760, 8},  {250, 10}, {400, 15}};
        test_world::flat_world(3, SURFACE);
        for (Cloud& c : clouds)
            c.sprite = nullptr;
        std::srand(777);
        seed_random(31);
        current_player = 0;
        tanks_left = 3;
        ShieldType* ring = shield_type(1, 1.0f, 0);
        ring->colour = RING_COLOUR;
        for (int i = 0; i < MAX_PLAYERS; i++)
            discard_shield(tanks[i]); // the case before's
        place_tank(0, 300);
        place_tank(1, 360);
        place_tank(2, 700);
        for (int i = 0; i < 3; i++)
            compute_tilt(tanks[i]);
        if (shields) {
            raise_shield(tanks[0], ring);
            raise_shield(tanks[2], ring);
        }
        camera_x = camera;
        camera_y = 0;
        show_everything();
        for (const auto& c : CRATERS)
            create_explosion(c[0], SURFACE_ROW + c[1] / 2, c[1]);
        EXPECT_GT(debris_count, 300);

        std::vector<Picture> pictures;
        for (int t = 0; t < 300 && (explosion_list.first() || !field_at_rest()); t++) {
            picture_tick();
            pictures.push_back(picture());
        }
        EXPECT_FALSE(explosion_list.first());
        EXPECT_TRUE(field_at_rest());
        return pictures;
    }
};

Digest digest_of(const std::vector<Picture>& pictures, bool shown) {
    Digest d;
    for (const Picture& p : pictures) {
        const std::vector<unsigned char>& b = shown ? p.shown : p.back;
        d.add_bytes(b.data(), b.size());
    }
    return d;
}

// Recorded with the debris step that drew the tanks again after every
// explosion's dirt and copied its box to the screen right away.
// Both tests were recorded again when the health figures moved from the top
// edge of their boxes to the middle: only the status bar's rows 18 to 30
// changed, in every picture.
TEST_F(DebrisPicture, EveryTickShowsTheRecordedPictureWithoutShields) {
    struct Case {
        int camera_x;
        size_t ticks;
        uint64_t back, shown;
    };
    const Case cases[] = {
        {0, 68, 0x20e7300bf7e21454ull, 0x40bb9367a19a0b2dull},
        {250, 68, 0xa0327e1865166940ull, 0xc125c5648599ea59ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera at " << c.camera_x);
        std::vector<Picture> pictures = fly_the_dirt(c.camera_x, false);
        EXPECT_EQ(pictures.size(), c.ticks);
        const std::string where = "without shields, camera at " + std::to_string(c.camera_x);
        expect_golden(digest_of(pictures, false).h, c.back, where + ", back buffer");
        expect_golden(digest_of(pictures, true).h, c.shown, where + ", screen");
    }
    END_OF_GOLDENS();
}

// Recorded likewise with shields raised, the rings' colours left out: the
// ground, the dirt and the tanks under and around the rings. Recorded again
// once a tank's redrawn box came to hold the whole ring and the arc was kept
// within it: every pixel of no ring's colours, in every picture, stayed as
// before; only old ring pixels outside the box are gone.
TEST_F(DebrisPicture, EveryTickShowsTheRecordedPictureWithShieldsButTheirRings) {
    struct Case {
        int camera_x;
        size_t ticks;
        uint64_t back, shown;
    };
    const Case cases[] = {
        {0, 68, 0xb990d06954d11a51ull, 0x388c4b70dc4ef29cull},
        {250, 68, 0x8efa234e08a47cd9ull, 0x1466b8f688b034d4ull},
    };
    int ring_pixels = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera at " << c.camera_x);
        std::vector<Picture> pictures = fly_the_dirt(c.camera_x, true);
        for (Picture& p : pictures)
            for (std::vector<unsigned char>* b : {&p.back, &p.shown})
                for (unsigned char& v : *b)
                    if (v >= RING_COLOUR && v <= RING_COLOUR + 2) {
                        v = 0;
                        ring_pixels++;
                    }
        EXPECT_EQ(pictures.size(), c.ticks);
        const std::string where = "with shields, camera at " + std::to_string(c.camera_x);
        expect_golden(digest_of(pictures, false).h, c.back, where + ", back buffer");
        expect_golden(digest_of(pictures, true).h, c.shown, where + ", screen");
    }
    EXPECT_GT(ring_pixels, 0);
    END_OF_GOLDENS();
}

} // namespace
