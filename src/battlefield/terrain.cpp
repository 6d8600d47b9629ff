#include "battlefield/terrain.h"

#include "commands/command.h"

#include <cmath>

#include "battlefield/deformation.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "combat/sparks.h"
#include "combat/tanks.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/view.h"

int32_t* heights = nullptr;
float* slopes = nullptr;
BITMAP* terrain_bitmap = nullptr;
uint8_t shop_fade_in = 0;

void release_round_terrain() {
    delete[] heights;
    delete[] slopes;
    heights = nullptr;
    slopes = nullptr;
}

void reset_tank_for_round(Tank& t) {
    t.destroyed = 0;
    t.selected_weapon = weapon_list.first();
    t.health = 100;
    t.money += 1000;
    t.tilt = 0;
    discard_shield(t);
    if (t.background_save) destroy_bitmap(t.background_save);
    t.background_save = nullptr;
}

void compute_tilt(Tank& t) {
    const float p = 3.142f;
    t.tilt = ftofix(128 + std::atan2(slopes[t.x], -1.0) * 128 / p);
    t.tilt_degrees = static_cast<int32_t>(360.0 - fixtoi(t.tilt) * 360.0 / 256.0);
}

// The rolling height profile: stretches of random length whose amplitude
// drifts towards a random target while the frequency heads for one half.
static void generate_profile() {
    float amplitude = 60;
    float frequency = 1;
    int countdown = next_random() % 75 + 15;
    int q = (next_random() % 14) / 10;
    float frequency_step = (q - 0.7) / countdown;
    int i = 0;
    for (int s = 0; s < world_width; s = i) {
        int length = next_random() % 100 + 15;
        float amplitude_step = (next_random() % 95 - amplitude) / length;
        for (i = s; i < s + length && i <= world_width; i++) {
            int r = next_random() % 3;
            heights[i] =
                100 - static_cast<int>(amplitude * std::cos(i * DEG_TO_RAD * frequency) + r - 1);
            amplitude += amplitude_step;
            countdown -= 1;
            if (countdown <= 0) {
                countdown = next_random() % 75 + 15;
                int d = next_random();
                frequency_step = ((d % 10) / 10 + 0.5 - frequency) / countdown;
            }
            frequency += frequency_step;
        }
    }
}

// Player p stands in slot 2p of 2 * players - 1 equal slots.
static void place_tanks() {
    int slots = 2 * player_count - 1;
    double w = static_cast<double>(world_width) / slots;
    for (int p = 0; p < player_count; p++)
        tanks[p].x = static_cast<int32_t>(next_random() % static_cast<int>(w) +
                                          2.0 * p * world_width / slots);
}

// Smooths the heights left to right (the left neighbour is already smoothed)
// and draws each column with its crust.
static void smooth_and_draw() {
    int H = world_height;
    for (int i = 0; i < world_width; i++) {
        int sum = 0, count = 0;
        for (int k = i - 1; k <= i + 1; k++) {
            if (k < 0 || k > world_width - 1) continue;
            sum += heights[k];
            count++;
        }
        if (i > 0 && i < world_width - 1)
            slopes[i] = static_cast<float>((heights[i + 1] - heights[i - 1]) / 2);
        else
            slopes[i] = 0;
        heights[i] = sum / count;
        if (heights[i] == 0) heights[i] = 1;
        vline(terrain_bitmap, i, H - heights[i] + 2, H, GROUND);
        circlefill(terrain_bitmap, i, H - heights[i] + 3, 2, CRUST);
    }
    for (int pass = 0; pass < 4; pass++)
        for (int i = 1; i <= world_width - 2; i++)
            slopes[i] = (slopes[i - 1] + slopes[i] + slopes[i + 1]) / 3;
}

static void scatter_specks() {
    int H = world_height;
    for (int k = 0; k < 15 * player_count; k++) {
        int c = next_random() % world_width;
        int depth = heights[c] > 10 ? next_random() % (heights[c] - 10) : 0;
        int a = next_random();
        int b = next_random();
        int size = a % (b % 2 + 1) + 1;
        rectfill(terrain_bitmap, c, H - depth, c + size - 1, H - depth + size - 1, HIGHLIGHT);
    }
}

// Four different sprites buried under the lowest ground over their width.
static void bury_objects() {
    int chosen[4];
    for (int k = 0; k < 4; k++) {
        int index;
        bool taken;
        do {
            index = next_random() % 7;
            taken = false;
            for (int j = 0; j < k; j++)
                taken = taken || chosen[j] == index;
        } while (taken);
        chosen[k] = index;
        BITMAP* sprite = gfx_bitmap(GFX_BURIED_FIRST + index);
        // An object as wide as the world has nowhere to go, and one that finds
        // no ground deep enough over its width (tall sprites, low flat land)
        // within a bounded number of tries is left out: the landscape is
        // complete without it, and every machine gives up after the same draws.
        int room = world_width - sprite->w;
        if (room <= 0) continue;
        for (int attempt = 0; attempt < BURIED_OBJECT_TRIES; attempt++) {
            int c = next_random() % room;
            int lowest = heights[c];
            bool fits = true;
            for (int col = c; col < c + sprite->w; col++) {
                if (heights[col] < lowest) lowest = heights[col];
                if (heights[col] < sprite->h + 10) fits = false;
            }
            if (!fits) continue;
            int depth = next_random() % (lowest - sprite->h);
            draw_sprite(terrain_bitmap, sprite, c, world_height - sprite->h - depth);
            break;
        }
    }
}

void generate_terrain() {
    next_random(); // drawn and unused, as on every machine
    if (terrain_bitmap) destroy_bitmap(terrain_bitmap);
    terrain_bitmap = create_bitmap(world_width, world_height);
    clear_to_color(terrain_bitmap, SKY);
    generate_profile();
    place_tanks();
    smooth_and_draw();
    scatter_specks();
    bury_objects();
    blit(terrain_bitmap, back_buffer, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
}

// The weapon selection shows what was used this round against this mark.
static void copy_stock_at_round_start(int player) {
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        n->data->owned_at_round_start[player] = n->data->owned[player];
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
        n->data->owned_at_round_start[player] = n->data->owned[player];
}

// Where the trace last placed each tank, and where each was seen in the
// passes before; only the trace reads these.
static int32_t traced_tank_x[MAX_PLAYERS], traced_tank_y[MAX_PLAYERS];
static int32_t seen_tank_x[MAX_PLAYERS], seen_tank_y[MAX_PLAYERS], passes_seen_still[MAX_PLAYERS];

// A tank is named once it has stood still for a few passes, so a drive or a
// slide of many columns is one line, where it ended.
void trace_resting_tanks() {
    enum { STILL_PASSES = 10 };
    if (!trace_enabled()) return;
    const bool at_rest = field_at_rest();
    for (int i = 0; i < player_count; i++) {
        const Tank& t = tanks[i];
        if (t.x != seen_tank_x[i] || t.y != seen_tank_y[i] || !at_rest) {
            seen_tank_x[i] = t.x;
            seen_tank_y[i] = t.y;
            passes_seen_still[i] = 0;
            continue;
        }
        if (passes_seen_still[i] < STILL_PASSES) passes_seen_still[i]++;
        if (t.destroyed || passes_seen_still[i] < STILL_PASSES ||
            (t.x == traced_tank_x[i] && t.y == traced_tank_y[i]))
            continue;
        traced_tank_x[i] = t.x;
        traced_tank_y[i] = t.y;
        trace("tank %d at %d,%d", i, static_cast<int>(t.x), static_cast<int>(t.y));
    }
}

void set_up_round() {
    // The view and the counters of the last round start over.
    camera_x = 0;
    camera_y = 0;
    debris_count = 0;
    scroll_speed = 0;
    scroll_direction = 0;
    cloud_ticks = 0;
    tanks_left = player_count;
    // A patch saved over the last round's landscape must never be pasted
    // over this one.
    marker_prev_y = -1;
    // 400 columns a player, with fresh heights and slopes.
    world_width = player_count * 400;
    world_height = 600;
    release_round_terrain();
    heights = new int32_t[world_width + 1]();
    slopes = new float[world_width + 1]();
    // The marker's save-under, sized to this round's marker picture.
    BITMAP* marker = gfx_bitmap(GFX_MARKER);
    if (marker_save) destroy_bitmap(marker_save);
    marker_save = create_bitmap(marker->w, marker->h + 20);
    clear_to_color(marker_save, SKY);
    // Nothing of the last round flies or explodes any more, nor sparks.
    clear_projectiles();
    clear_sparks();
    clear_explosions();
    // Nor does its ground settle: a span of the last landscape's crater
    // left over from a round that ended while the ground still fell would
    // move the new landscape's ground under its tanks.
    settle_list.clear_and_delete();
    debris_step_due = false;
    // A shield chosen in the last round is not carried into this one.
    pending_shield = nullptr;
    current_weapon = weapon_list.first();
    round_counter++;
    turns_begun++;
    commands_turn_began();
    // Every tank whole again; every player's stock noted as the round starts.
    for (int i = 0; i < player_count; i++) {
        reset_tank_for_round(tanks[i]);
        copy_stock_at_round_start(i);
    }
    // The first player aims, the gauge at its starting power.
    turn_phase = TURN_AIMING;
    firing_power = 10.0f;
    // The wind, 2 to 6 either way: the round's first draws from the game's
    // generator.
    int a = next_random() % 5 + 2;
    int s = next_random() % 2;
    wind = a * (2 * s - 1);
    // An empty sky under the status icons.
    clear_to_color(back_buffer, SKY);
    draw_status_icons();
    // The landscape and the tanks' columns.
    generate_terrain();
    // Each tank faces the middle of the world and leans with its ground.
    for (int i = 0; i < player_count; i++) {
        Tank& t = tanks[i];
        bool left = t.x < world_width / 2;
        t.turret_angle = left ? 45 : 135;
        t.facing_right = left ? 1 : 0;
        compute_tilt(t);
    }
    // Each tank stands on its column's ground.
    for (int i = 0; i < player_count; i++)
        tanks[i].y = world_height - heights[tanks[i].x];
    // The new view on the screen at once.
    blit(back_buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    // The clouds' places and pictures, after the landscape's draws.
    for (Cloud& c : clouds) {
        c.x = static_cast<int32_t>(static_cast<uint32_t>(next_random()) %
                                   static_cast<uint32_t>(world_width));
        c.y = next_random() % 300;
        c.sprite = gfx_bitmap(GFX_CLOUD_FIRST + next_random() % 6);
    }
    // No shot fired yet this turn; the tanks drawn where they stand.
    shots_fired = 0;
    redraw_tanks();
    // Battlefield drawing never touches the status bar above row 50.
    set_clip_rect(back_buffer, 0, 50, SCREEN_W - 1, SCREEN_H - 1);
    // The status bar, then the fade from white that the shop asked for.
    draw_status_bar();
    if (shop_fade_in) fade_from(white_palette, game_palette, 7);

    trace("round %d set up: %d players, world %d wide, wind %d", static_cast<int>(round_counter),
          static_cast<int>(player_count), static_cast<int>(world_width), static_cast<int>(wind));
    for (int i = 0; i < player_count; i++) {
        trace("tank %d at %d,%d", i, static_cast<int>(tanks[i].x), static_cast<int>(tanks[i].y));
        traced_tank_x[i] = tanks[i].x;
        traced_tank_y[i] = tanks[i].y;
    }
    for (int i = 0; i < CLOUD_COUNT; i++)
        trace("cloud %d at %d,%d size %dx%d", i, static_cast<int>(clouds[i].x),
              static_cast<int>(clouds[i].y), clouds[i].sprite->w, clouds[i].sprite->h);
}
