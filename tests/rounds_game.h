// A local game for the round-flow tests: the generated datafiles and the
// shipped arsenal, rounds set up by the frame loop's own start, passes run
// with one game tick each, and every modal wait driven from the test.
#pragma once

#include <gtest/gtest.h>

#include <allegro.h>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "armoury/selection.h"
#include "armoury/shop.h"
#include "battlefield/terrain.h"
#include "sim/battle_runner.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "frontend/leaving.h"
#include "rounds/round_end.h"
#include "rounds/turns.h"
#include "feed/keyboard.h"
#include "feed/turn_input.h"
#include "shell/frame_loop.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"
#include "stage_datafiles.h"

namespace rounds_game {

// What the modal screens and waits saw.
struct Seen {
    int waits = 0;                   // wait_a_moment calls
    std::vector<int> rests;          // wait_ms calls, by their milliseconds
    int selections = 0;              // weapon selection screens opened
    int shops = 0;                   // shops opened
    int key_waits = 0;               // read_key calls
    std::vector<std::string> asks;   // yes-or-no questions put to the player
    bool answer = true;              // what the player answers them
    BITMAP* screen_at_key = nullptr; // the screen when a key was awaited
    // Runs at every wait_a_moment: gets the count so far.
    std::function<void(int)> on_wait;
    // Runs at every wait_ms (the power gauge's steps): gets the count so far.
    std::function<void(int)> on_rest;
};

// The shipped weapon of that name, or null.
inline ListNode<WeaponType>* weapon_named(const char* name) {
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (n->data->name && std::strcmp(n->data->name, name) == 0) return n;
    return nullptr;
}

inline Seen*& seen() {
    static Seen* s = nullptr;
    return s;
}

inline void counting_wait() {
    // A modal loop that never ends fails the test instead of hanging it.
    if (++seen()->waits > 200000) throw std::runtime_error("a wait that never ends");
    raise_ticks(1, 1);
    if (seen()->on_wait) seen()->on_wait(seen()->waits);
}
inline void counting_rest(int ms) {
    seen()->rests.push_back(ms);
    if (seen()->rests.size() > 10000) throw std::runtime_error("a gauge that never ends");
    if (seen()->on_rest) seen()->on_rest(static_cast<int>(seen()->rests.size()));
}
inline bool recorded_answer(const char* question) {
    seen()->asks.push_back(question);
    return seen()->answer;
}
inline void counting_selection() {
    seen()->selections++;
}
inline void counting_shop() {
    seen()->shops++;
}
inline int key_after_look() {
    Seen* s = seen();
    s->key_waits++;
    if (!s->screen_at_key) s->screen_at_key = create_bitmap(SCREEN_W, SCREEN_H);
    blit(screen, s->screen_at_key, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    return (KEY_SPACE << 8) | ' ';
}
inline int no_mouse_movement() {
    return 0;
}
inline bool no_key_waiting() {
    return false;
}

class RoundGame : public testing::Test {
  protected:
    static bool prepared;
    static std::string reason;
    static DATAFILE* own_graphics;
    static DATAFILE* own_loading;

    // The datafiles are loaded once for the suite; everything else (the
    // drawing surfaces, the tank sprites, the shipped catalogue) is made for
    // every test, which starts from fresh state.
    static void SetUpTestSuite() {
        if (prepared) return;
        prepared = load_stage_datafiles(&own_graphics, &own_loading);
        if (!prepared) reason = "no graphics.dat and loading.dat of this game in " ORDNIVAN_STAGE;
    }

    Seen record;
    DATAFILE* saved_graphics = nullptr;
    DATAFILE* saved_loading = nullptr;
    void (*saved_wait)() = nullptr;
    int (*saved_read_key)() = nullptr;
    bool (*saved_key_waiting)() = nullptr;
    int (*saved_mouse_movement)() = nullptr;
    bool (*saved_ask)(const char*) = nullptr;

    void SetUp() override {
        ASSERT_TRUE(prepared) << reason;
        saved_graphics = graphics_data;
        saved_loading = loading_data;
        graphics_data = own_graphics;
        loading_data = own_loading;
        // makecol finds the game's colours in its palette.
        select_palette(gfx_palette(GFX_GAME_PALETTE));
        if (!back_buffer) back_buffer = create_bitmap(SCREEN_W, SCREEN_H);
        if (!status_bar) status_bar = create_sub_bitmap(back_buffer, 0, 0, SCREEN_W, 50);
        build_tank_sprites();
        build_catalogue(ORDNIVAN_STAGE);
        ASSERT_GT(weapon_list.count, 0) << "no weapon in " ORDNIVAN_STAGE "/weapons";
        seen() = &record;
        saved_wait = wait_hook;
        saved_read_key = read_key_hook;
        saved_key_waiting = key_waiting_hook;
        saved_mouse_movement = mouse_movement_hook;
        wait_hook = counting_wait;
        wait_ms_hook = counting_rest;
        read_key_hook = key_after_look;
        key_waiting_hook = no_key_waiting;
        mouse_movement_hook = no_mouse_movement;
        saved_ask = ask_hook;
        ask_hook = recorded_answer;
        weapon_selection_screen = counting_selection;
        shop_screen = counting_shop;
        release_all();
        tab_ready = 1;
        space_held = 0;
        space_spent = 0;
        d_ready = 1;
        prev_mouse_buttons = 0;
        pending_shield = nullptr;
        round_end_screens = true;
        sound_on = false;
        // Every player owns every weapon and shield without limit unless a
        // test says otherwise.
        for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
            for (int p = 0; p < MAX_PLAYERS; p++)
                n->data->owned[p] = -1;
        for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
            for (int p = 0; p < MAX_PLAYERS; p++)
                n->data->owned[p] = -1;
    }

    void TearDown() override {
        release_all();
        for (int i = 0; i < MAX_PLAYERS; i++)
            discard_shield(tanks[i]);
        clear_projectiles();
        pending_shield = nullptr;
        if (record.screen_at_key) destroy_bitmap(record.screen_at_key);
        weapon_selection_screen = run_weapon_selection;
        shop_screen = run_shop;
        wait_hook = saved_wait;
        wait_ms_hook = nullptr;
        read_key_hook = saved_read_key;
        key_waiting_hook = saved_key_waiting;
        mouse_movement_hook = saved_mouse_movement;
        ask_hook = saved_ask;
        seen() = nullptr;
        unselect_palette();
        graphics_data = saved_graphics;
        loading_data = saved_loading;
    }

    static void release_all() {
        memset(const_cast<char*>(key), 0, KEY_MAX);
        mouse_b = 0;
    }

    // A new game of n players from a seed, and its first round.
    void new_game(int players, int seed, int first_player = 0) {
        player_count = players;
        current_player = first_player;
        start_new_game();
        seed_random(seed);
        begin_frame_round();
    }

    // A round on flat ground with the shooter at column 100 and the target
    // `distance` columns to its right; a wall of `wall` rows halfway.
    void flat_field(int distance, int wall = 0, uint32_t seed = 11) {
        new_game(2, seed);
        const int surface = world_height - 200;
        clear_to_color(terrain_bitmap, SKY);
        rectfill(terrain_bitmap, 0, surface + 1, world_width - 1, world_height - 1, GROUND);
        int wall_x = 100 + distance / 2;
        if (wall > 0)
            rectfill(terrain_bitmap, wall_x - 15, surface - wall, wall_x + 15, surface, GROUND);
        for (int i = 0; i <= world_width; i++) {
            bool in_wall = wall > 0 && i >= wall_x - 15 && i <= wall_x + 15;
            heights[i] = world_height - surface + (in_wall ? wall : 0);
            slopes[i] = 0;
        }
        const int xs[2] = {100, 100 + distance};
        for (int p = 0; p < 2; p++) {
            Tank& t = tanks[p];
            t.x = xs[p];
            t.y = surface;
            t.health = 100;
            t.destroyed = 0;
            t.tilt = 0;
            t.tilt_degrees = 0;
            t.turret_angle = 90;
        }
        blit(terrain_bitmap, back_buffer, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        current_player = 0;
        turn_phase = TURN_AIMING;
        current_weapon = tanks[0].selected_weapon = weapon_list.first();
    }

    // One pass of the frame loop with a game tick due. False when the pass
    // ended the round.
    bool pass() {
        game_ticks = 1;
        scroll_ticks = 1;
        return run_frame_pass();
    }

    // Passes until the condition holds; false if it never does.
    template <typename Done> bool pass_until(Done done, int limit = 5000) {
        for (int i = 0; i < limit; i++) {
            if (done()) return true;
            if (!pass()) return done();
        }
        return done();
    }
};
inline bool RoundGame::prepared = false;
inline std::string RoundGame::reason;
inline DATAFILE* RoundGame::own_graphics = nullptr;
inline DATAFILE* RoundGame::own_loading = nullptr;

} // namespace rounds_game
