#include "fresh_state.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <cstdlib>
#include <cstring>

#include "armoury/shop.h"
#include "battlefield/deformation.h"
#include "battlefield/terrain.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "combat/tanks.h"
#include "definitions/catalogue.h"
#include "definitions/reader.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "net/kit.h"
#include "net/netshop.h"
#include "net/network.h"
#include "net/setup.h"
#include "rounds/round_end.h"
#include "rounds/turns.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

namespace {

// Plain values copied as they stood at start-up. Whatever owns memory is
// freed in restore_fresh_state instead of being copied.
struct FreshState {
    // Round globals.
    int32_t player_count, world_width, world_height, tanks_left, current_player;
    int32_t turn_phase, round_counter, shots_fired, ticks_since_shot, wind;
    float firing_power;
    // Start-up objects.
    bool sound_on, windowed_display;
    int sky, ground, crust, highlight;
    int32_t load_counter;
    // View.
    int32_t camera_x, camera_y, scroll_direction, scroll_target, scroll_speed;
    int32_t marker_prev_x, marker_prev_y, cloud_ticks, screenshot_number;
    // Turn input, round end, flights.
    uint8_t tab_ready, space_held;
    int32_t prev_mouse_buttons;
    bool round_end_screens, proximity_armed;
    int32_t volley_ticks;
    uint8_t shop_fade_in;
    // Definitions.
    int32_t current_section, definition_line;
    const char* definition_file;
    const char* definition_root;
    // Network set-up.
    const char* setup_config_path;
    const char* setup_catalogue_folder;
    NetConfig net_config;
    // Every hook a test may replace.
    void (*wait_hook)();
    void (*wait_ms_hook)(int);
    bool (*key_waiting_hook)();
    int (*read_key_hook)();
    int (*mouse_movement_hook)();
    void (*weapon_selection_screen)();
    void (*shop_screen)();
    void (*shop_way_out)();
    void (*definition_warning_hook)(const char*, int, const char*);
    // Allegro's drawing state: makecol in 8 bits reads the current palette,
    // so a palette left by one test changes the colours of the next.
    PALETTE palette;
    int color_depth, color_conversion;
    COLOR_MAP* color_map;
    RGB_MAP* rgb_map;
};

FreshState fresh;

void destroy(BITMAP*& b) {
    if (b) destroy_bitmap(b);
    b = nullptr;
}

} // namespace

void remember_fresh_state() {
    FreshState& f = fresh;
    f.player_count = player_count;
    f.world_width = world_width;
    f.world_height = world_height;
    f.tanks_left = tanks_left;
    f.current_player = current_player;
    f.turn_phase = turn_phase;
    f.round_counter = round_counter;
    f.shots_fired = shots_fired;
    f.ticks_since_shot = ticks_since_shot;
    f.wind = wind;
    f.firing_power = firing_power;
    f.sound_on = sound_on;
    f.windowed_display = windowed_display;
    f.sky = SKY;
    f.ground = GROUND;
    f.crust = CRUST;
    f.highlight = HIGHLIGHT;
    f.load_counter = load_counter;
    f.camera_x = camera_x;
    f.camera_y = camera_y;
    f.scroll_direction = scroll_direction;
    f.scroll_target = scroll_target;
    f.scroll_speed = scroll_speed;
    f.marker_prev_x = marker_prev_x;
    f.marker_prev_y = marker_prev_y;
    f.cloud_ticks = cloud_ticks;
    f.screenshot_number = screenshot_number;
    f.tab_ready = tab_ready;
    f.space_held = space_held;
    f.prev_mouse_buttons = prev_mouse_buttons;
    f.round_end_screens = round_end_screens;
    f.proximity_armed = proximity_armed;
    f.volley_ticks = volley_ticks;
    f.shop_fade_in = shop_fade_in;
    f.current_section = current_section;
    f.definition_line = definition_line;
    f.definition_file = definition_file;
    f.definition_root = definition_root;
    f.setup_config_path = setup_config_path;
    f.setup_catalogue_folder = setup_catalogue_folder;
    f.net_config = net_config;
    f.wait_hook = wait_hook;
    f.wait_ms_hook = wait_ms_hook;
    f.key_waiting_hook = key_waiting_hook;
    f.read_key_hook = read_key_hook;
    f.mouse_movement_hook = mouse_movement_hook;
    f.weapon_selection_screen = weapon_selection_screen;
    f.shop_screen = shop_screen;
    f.shop_way_out = shop_way_out;
    f.definition_warning_hook = definition_warning_hook;
    get_palette(f.palette);
    f.color_depth = get_color_depth();
    f.color_conversion = get_color_conversion();
    f.color_map = color_map;
    f.rgb_map = rgb_map;
}

void restore_fresh_state() {
    const FreshState& f = fresh;

    // What the battle owns. The shields go before the catalogue whose types
    // they point to, the terrain and explosions before the back buffer.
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
    forget_remote_tank();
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

    // Plain values.
    player_count = f.player_count;
    world_width = f.world_width;
    world_height = f.world_height;
    tanks_left = f.tanks_left;
    current_player = f.current_player;
    turn_phase = f.turn_phase;
    round_counter = f.round_counter;
    shots_fired = f.shots_fired;
    ticks_since_shot = f.ticks_since_shot;
    wind = f.wind;
    firing_power = f.firing_power;
    sound_on = f.sound_on;
    windowed_display = f.windowed_display;
    SKY = f.sky;
    GROUND = f.ground;
    CRUST = f.crust;
    HIGHLIGHT = f.highlight;
    load_counter = f.load_counter;
    camera_x = f.camera_x;
    camera_y = f.camera_y;
    scroll_direction = f.scroll_direction;
    scroll_target = f.scroll_target;
    scroll_speed = f.scroll_speed;
    marker_prev_x = f.marker_prev_x;
    marker_prev_y = f.marker_prev_y;
    cloud_ticks = f.cloud_ticks;
    screenshot_number = f.screenshot_number;
    tab_ready = f.tab_ready;
    space_held = f.space_held;
    prev_mouse_buttons = f.prev_mouse_buttons;
    round_end_screens = f.round_end_screens;
    proximity_armed = f.proximity_armed;
    volley_ticks = f.volley_ticks;
    shop_fade_in = f.shop_fade_in;
    current_section = f.current_section;
    definition_line = f.definition_line;
    definition_file = f.definition_file;
    definition_root = f.definition_root;
    setup_config_path = f.setup_config_path;
    setup_catalogue_folder = f.setup_catalogue_folder;
    net_config = f.net_config;

    // Hooks.
    wait_hook = f.wait_hook;
    wait_ms_hook = f.wait_ms_hook;
    key_waiting_hook = f.key_waiting_hook;
    read_key_hook = f.read_key_hook;
    mouse_movement_hook = f.mouse_movement_hook;
    weapon_selection_screen = f.weapon_selection_screen;
    shop_screen = f.shop_screen;
    shop_way_out = f.shop_way_out;
    definition_warning_hook = f.definition_warning_hook;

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

    // Allegro: a palette selected for makecol and never unselected would
    // keep set_palette from reaching the current palette.
    if (_got_prev_current_palette) unselect_palette();
    set_color_depth(f.color_depth);
    set_color_conversion(f.color_conversion);
    set_palette(f.palette);
    color_map = f.color_map;
    rgb_map = f.rgb_map;
    drawing_mode(DRAW_MODE_SOLID, nullptr, 0, 0);
    set_clip_rect(screen, 0, 0, screen->w - 1, screen->h - 1);
    clear_bitmap(screen);
}
