// The reset that runs before every test: whatever a test leaves behind, the
// next one starts as the first test of a fresh process would.
#include <gtest/gtest.h>

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <cstdlib>

#include "armoury/selection.h"
#include "battlefield/deformation.h"
#include "combat/projectiles.h"
#include "definitions/catalogue.h"
#include "definitions_support.h"
#include "fresh_state.h"
#include "net/network.h"
#include "rounds/turns.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"

namespace {

// Hooks other than the start-up ones, so the checks below show that the reset puts the noted
// pointers back.
void other_wait() {}
void other_selection() {}

} // namespace

TEST(FreshState, RestoringUndoesWhatATestLeavesBehind) {
    // This test itself starts fresh: what it sees now is what must come back.
    const int dirt = dirt_colour();
    // These values are read before anything is changed; the checks after the reset compare against
    // them.
    const uint32_t generator = random_state();
    const int first_rand = std::rand();
    // Reading rand once moved the generator on; seeding with 1 again puts it back, so the reset's
    // own srand(1) must make the next rand return first_rand once more.
    std::srand(1);
    void (*const wait)() = wait_hook;
    const int32_t players = player_count;

    // A test that leaves everything in a mess.
    PALETTE white;
    for (int i = 0; i < PAL_SIZE; i++)
        white[i] = {63, 63, 63, 0};
    // Whichever of 200 and 201 is not the dirt colour's index; the assert below proves the palette
    // change moved the dirt colour there.
    const int dirt_elsewhere = dirt == 200 ? 201 : 200;
    white[dirt_elsewhere] = {37, 31, 0, 0};
    set_palette(white);
    // Selecting the palette as well means the reset must unselect it before set_palette can reach
    // the current palette.
    select_palette(white);
    ASSERT_EQ(dirt_colour(), dirt_elsewhere);
    DefinitionFolder folder;
    folder.write("weapons/1.wep", "[general]\nname = Left\ncost = 10\n");
    // Building the folder fills the catalogue with one weapon, which the reset must free.
    folder.build();
    ASSERT_EQ(weapon_list.count, 1);
    current_weapon = weapon_list.first();
    key[KEY_SPACE] = 1;
    mouse_b = 1;
    wait_hook = other_wait;
    weapon_selection_screen = other_selection;
    seed_random(99);
    next_random();
    for (int i = 0; i < 3; i++)
        std::rand();
    game_ticks = 7;
    scroll_ticks = 9;
    player_count = 5;
    turn_phase = TURN_SETTLING;
    network_game = 1;
    back_buffer = create_bitmap(80, 60);
    // The status bar is a sub-bitmap of this back buffer, the pairing the reset destroys in order.
    status_bar = create_sub_bitmap(back_buffer, 0, 0, 80, 5);
    tanks[2].background_save = create_bitmap(4, 4);
    tanks[2].health = 3;
    drawing_mode(DRAW_MODE_XOR, nullptr, 0, 0);

    restore_fresh_state();

    EXPECT_EQ(dirt_colour(), dirt);
    EXPECT_EQ(weapon_list.count, 0);
    EXPECT_EQ(shield_list.count, 0);
    EXPECT_EQ(category_list.count, 0);
    EXPECT_EQ(current_weapon, nullptr);
    EXPECT_EQ(key[KEY_SPACE], 0);
    EXPECT_EQ(mouse_b, 0);
    EXPECT_EQ(wait_hook, wait);
    // The reset must bring the start-up value back, not merely clear the hook.
    EXPECT_EQ(weapon_selection_screen, run_weapon_selection);
    EXPECT_EQ(random_state(), generator);
    EXPECT_EQ(std::rand(), first_rand);
    EXPECT_EQ(game_ticks, 0);
    EXPECT_EQ(scroll_ticks, 0);
    EXPECT_EQ(player_count, players);
    // No explicit reset step touches turn_phase; only the noted start-up bytes can bring
    // TURN_AIMING back.
    EXPECT_EQ(turn_phase, TURN_AIMING);
    EXPECT_EQ(network_game, 0);
    EXPECT_EQ(back_buffer, nullptr);
    EXPECT_EQ(status_bar, nullptr);
    EXPECT_EQ(tanks[2].background_save, nullptr);
    EXPECT_EQ(tanks[2].health, 0);
    EXPECT_EQ(_drawing_mode, DRAW_MODE_SOLID);
}
