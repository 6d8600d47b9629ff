// A shell that falls out of the world through a shaft dug down to its last
// row: it leaves the field as the flight rules say (no blast, no crater, no
// harm, the battle's generator untouched), and a few decorative sparks show
// where it went, then leave nothing behind on the back buffer or the screen.
#include "rounds_game.h"

#include "battlefield/deformation.h"
#include "combat/sparks.h"

using rounds_game::RoundGame;
using rounds_game::weapon_named;

namespace {

class Sparks : public RoundGame {};

TEST_F(Sparks, AShellFallingOutOfTheWorldLeavesSparksAndNothingElse) {
    flat_field(400);
    round_end_screens = false;
    // A shaft from the sky down to the world's last row.
    const int shaft = 300;
    rectfill(terrain_bitmap, shaft - 8, 0, shaft + 8, world_height - 1, SKY);
    for (int i = shaft - 8; i <= shaft + 8; i++)
        heights[i] = 0;
    // No cloud over the shaft; the view drawn whole, on the screen too.
    for (Cloud& c : clouds)
        c.sprite = nullptr;
    redraw_view();
    BITMAP* landscape = create_bitmap(terrain_bitmap->w, terrain_bitmap->h);
    blit(terrain_bitmap, landscape, 0, 0, 0, 0, landscape->w, landscape->h);

    ListNode<WeaponType>* shell = weapon_named("Heavy Shell");
    ASSERT_NE(shell, nullptr);
    current_weapon = shell;
    ASSERT_NE(create_projectile(shaft, 300, 270, 2.0f, shell->data, 0), nullptr);
    turn_phase = TURN_SHOT_UNDER_WAY;
    shots_fired = 1;
    const uint32_t battle_draws = random_state();
    const int health[2] = {tanks[0].health, tanks[1].health};

    ASSERT_TRUE(pass_until([] { return sparks_flying() > 0; }, 400)) << "no sparks";
    EXPECT_EQ(random_state(), battle_draws) << "the sparks drew from the battle's generator";
    EXPECT_EQ(projectile_list.count, 0);
    EXPECT_EQ(explosion_list.count, 0) << "a blast";
    EXPECT_EQ(tanks[0].health, health[0]);
    EXPECT_EQ(tanks[1].health, health[1]);
    int fire = 0;
    for (int y = world_height - 40; y < world_height; y++)
        for (int x = shaft - 30; x <= shaft + 30; x++) {
            int c = getpixel(back_buffer, x - camera_x, y);
            fire += c >= 60 && c <= 75;
        }
    EXPECT_GT(fire, 0) << "no spark drawn at the bottom of the shaft";

    ASSERT_TRUE(pass_until([] { return sparks_flying() == 0; }, 200)) << "the sparks never die";
    ASSERT_TRUE(pass());
    int left = 0, crater = 0;
    for (int y = 50; y < world_height; y++)
        for (int x = shaft - 60; x <= shaft + 60; x++) {
            left += getpixel(back_buffer, x - camera_x, y) != getpixel(terrain_bitmap, x, y);
            left += getpixel(screen, x - camera_x, y) != getpixel(terrain_bitmap, x, y);
            crater += getpixel(terrain_bitmap, x, y) != getpixel(landscape, x, y);
        }
    EXPECT_EQ(left, 0) << "pixels of sparks left behind";
    EXPECT_EQ(crater, 0) << "the landscape changed";
    destroy_bitmap(landscape);
}

} // namespace
