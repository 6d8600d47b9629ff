#include "fresh_state.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "ai/computer.h"
#include "armoury/shop.h"
#include "battlefield/deformation.h"
#include "battlefield/terrain.h"
#include "combat/projectiles.h"
#include "combat/rehearsal.h"
#include "combat/shields.h"
#include "combat/sparks.h"
#include "combat/tanks.h"
#include "net/command_wire.h"
#include "net/discovery.h"
#include "commands/command.h"
#include "feed/keyboard.h"
#include "feed/replay.h"
#include "feed/turn_input.h"
#include "combat/triggers.h"
#include "definitions/catalogue.h"
#include "definitions/reader.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "frontend/leaving.h"
#include "frontend/settings.h"
#include "net/kit.h"
#include "net/netshop.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/setup.h"
#include "rounds/match.h"
#include "rounds/round_end.h"
#include "rounds/turns.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"
#include "sim/battle_runner.h"

namespace {

// Every plain value a test may change, with its bytes as they stood at
// start-up. What owns memory is not kept here: restore_fresh_state frees it.
struct SavedValue {
    void* place;
    std::vector<unsigned char> bytes;
};
std::vector<SavedValue> fresh_values;

template <typename T> void keep(T& value) {
    static_assert(std::is_trivially_copyable<T>::value, "kept by its bytes");
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&value);
    fresh_values.push_back({&value, std::vector<unsigned char>(b, b + sizeof value)});
}

// Allegro's drawing state: makecol in 8 bits reads the current palette, so a
// palette left by one test changes the colours of the next.
struct FreshDrawing {
    PALETTE palette;
    int color_depth, color_conversion;
    COLOR_MAP* color_map;
    RGB_MAP* rgb_map;
};
FreshDrawing fresh_drawing;

void destroy(BITMAP*& b) {
    if (b) destroy_bitmap(b);
    b = nullptr;
}

} // namespace

void remember_fresh_state() {
    // The round globals, the start-up settings, the view, turn input, the
    // match, the computer seats, definitions, network set-up, every hook.
    keep(player_count);
    keep(world_width);
    keep(world_height);
    keep(tanks_left);
    keep(current_player);
    keep(turn_phase);
    keep(round_counter);
    keep(shots_fired);
    keep(ticks_since_shot);
    keep(wind);
    keep(firing_power);
    keep(turns_begun);
    keep(battle_seedings);
    keep(sound_on);
    keep(windowed_display);
    keep(SKY);
    keep(GROUND);
    keep(CRUST);
    keep(HIGHLIGHT);
    keep(load_counter);
    keep(camera_x);
    keep(camera_y);
    keep(scroll_direction);
    keep(scroll_speed);
    keep(marker_prev_x);
    keep(marker_prev_y);
    keep(cloud_ticks);
    keep(screenshot_number);
    keep(tab_ready);
    keep(space_held);
    keep(prev_mouse_buttons);
    keep(proximity_armed);
    keep(rehearsing);
    keep(volley_ticks);
    keep(shop_fade_in);
    keep(match_rounds);
    keep(match_round);
    keep(standings);
    keep(last_shot_power);
    keep(hand_over_banners);
    keep(seats);
    keep(current_section);
    keep(definition_line);
    keep(definition_file);
    keep(definition_root);
    keep(definition_line_cut_at_comment);
    keep(setup_config_path);
    keep(setup_catalogue_folder);
    keep(net_config);
    keep(net_stats);
    keep(discovery_stats);
    keep(disagreement_folder);
    keep(disagreement_screens);
    keep(wait_hook);
    keep(after_wait_hook);
    keep(background_work_hook);
    keep(wait_ms_hook);
    keep(key_waiting_hook);
    keep(read_key_hook);
    keep(weapon_selection_screen);
    keep(shop_screen);
    keep(shop_way_out);
    keep(network_way_out);
    keep(definition_warning_hook);
    keep(shot_leaving_hook);
    keep(ask_hook);
    keep(mouse_movement_hook);
    // Latches and counters of the turn, the match and the network turn.
    keep(d_ready);
    keep(space_spent);
    keep(space_trigger);
    keep(tick_in_pass);
    keep(battle_seed);
    keep(network_turn);
    keep(round_begun_at);
    keep(last_damaged_by);
    keep(scroll_target);
    keep(round_end_screens);
    keep(network_game);
    keep(network_host);
    keep(own_player);
    keep(message_length);
    keep(battle_moment_hook);
    keep(further_round_hook);
    keep(shared_battle);
    keep(scripted_turns);
    keep(shots_shown);
    keep(replays_written);
    keep(replays_in_memory);
    keep(gauge_way_out);
    keep(net_clock_hook);
    keep(net_fault_hook);
    get_palette(fresh_drawing.palette);
    fresh_drawing.color_depth = get_color_depth();
    fresh_drawing.color_conversion = get_color_conversion();
    fresh_drawing.color_map = color_map;
    fresh_drawing.rgb_map = rgb_map;
}

void restore_fresh_state() {
    // What the battle owns. The shields go before the catalogue whose types
    // they point to, the terrain and explosions before the back buffer.
    forget_computer_turns();
    clear_projectiles();
    clear_explosions();
    settle_list.clear_and_delete();
    debris_count = 0;
    debris_step_due = settle_step_due = drop_step_due = false;
    release_round_terrain();
    destroy(terrain_bitmap);
    for (Tank& t : tanks) {
        discard_shield(t);
        destroy(t.body_sprite);
        destroy(t.turret_sprite);
        destroy(t.background_save);
        t = Tank{};
    }
    clear_commands();
    commands_game_started();
    forget_held_keys();
    stop_replay();
    announcements = {0, 0, 0};
    current_weapon = nullptr;
    pending_shield = nullptr;
    shop_rows.clear();
    shop_player = 0;
    free_catalogue();
    loading_weapon = nullptr;
    loading_shield = nullptr;

    // The network game: channels closed, peers freed, the shop forgotten.
    leave_network_game();

    // Drawing surfaces. The status bar is a sub-bitmap of the back buffer
    // (or of a test's own), so it goes first; the marker's save-under and
    // the clouds' sprites (datafile entries) with them.
    destroy(status_bar);
    destroy(back_buffer);
    destroy(marker_save);
    memset(clouds, 0, sizeof clouds);
    graphics_data = nullptr;
    loading_data = nullptr;
    memset(game_palette, 0, sizeof(PALETTE));
    memset(white_palette, 0, sizeof(PALETTE));

    // Plain values and hooks.
    for (const SavedValue& v : fresh_values)
        std::memcpy(v.place, v.bytes.data(), v.bytes.size());

    // Input: nothing held, the pointer at the corner.
    memset(const_cast<char*>(key), 0, KEY_MAX);
    key_shifts = 0;
    mouse_x = mouse_y = mouse_z = mouse_b = 0;

    // The generators: the game's as never seeded, the decorations' as the C
    // library starts it.
    seed_random(1);
    std::srand(1);

    // The timers' counters. The totals behind game_ticks_elapsed() only ever
    // grow: screens compare them with what they saw last.
    game_ticks = 0;
    scroll_ticks = 0;
    forget_screenshot_key();

    // The player's settings: the defaults, and no file to read or write.
    forget_settings();
    clear_sparks();

    // Allegro: a palette selected for makecol and never unselected would
    // keep set_palette from reaching the current palette.
    if (_got_prev_current_palette) unselect_palette();
    set_color_depth(fresh_drawing.color_depth);
    set_color_conversion(fresh_drawing.color_conversion);
    set_palette(fresh_drawing.palette);
    color_map = fresh_drawing.color_map;
    rgb_map = fresh_drawing.rgb_map;
    drawing_mode(DRAW_MODE_SOLID, nullptr, 0, 0);
    set_clip_rect(screen, 0, 0, screen->w - 1, screen->h - 1);
    clear_bitmap(screen);
}
