#include "combat/tanks.h"

#include <algorithm>
#include <cmath>

#include "battlefield/deformation.h"
#include "battlefield/terrain.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/rotation.h"
#include "combat/shields.h"
#include "combat/triggers.h"
#include "definitions/weapons.h"
#include "commands/command.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/view.h"

// The box redrawn around a tank: its body with a 20-pixel margin on every
// side, grown to take in the whole of a shield's ring (centred half a body
// above the base), so a dropped shield leaves no ring pixels behind.
static int background_half_width(const Tank& t) {
    return std::max(t.body_sprite->w / 2 + 20, SHIELD_RING_REACH);
}
static int background_rise(const Tank& t) { // from the base up to the box's top
    return std::max(t.body_sprite->h + 20, t.body_sprite->h / 2 + SHIELD_RING_REACH);
}
static int background_drop(const Tank& t) { // from the base down to the box's bottom
    return std::max(20, SHIELD_RING_REACH - t.body_sprite->h / 2);
}
int tank_background_left(const Tank& t) {
    return t.x - camera_x - background_half_width(t);
}
int tank_background_top(const Tank& t) {
    return t.y - camera_y - background_rise(t);
}

static BITMAP* new_background(const Tank& t) {
    BITMAP* b = create_bitmap(2 * background_half_width(t) + 1,
                              background_rise(t) + background_drop(t) + 1);
    clear_to_color(b, 0);
    return b;
}

void draw_tank(Tank& t) {
    if (t.destroyed) return;
    int bw = t.body_sprite->w;
    int bh = t.body_sprite->h;
    int sx = t.x - camera_x;
    int sy = t.y - camera_y;
    // The turret sheet points right; its root sits under the body.
    fixed turret = itofix(256 - t.turret_angle * 256 / 360) + t.tilt;
    draw_pivoted_sprite(back_buffer, t.turret_sprite, sx, sy - bh + 4, 0, 4, turret);
    if (t.facing_right)
        draw_rotated_sprite(back_buffer, t.body_sprite, sx - bw / 2, sy - bh, t.tilt, false);
    else // flipped upside down and turned half a turn: the mirror image
        draw_rotated_sprite(back_buffer, t.body_sprite, sx - bw / 2, sy - bh, itofix(128) + t.tilt,
                            true);
    if (t.shield) draw_shield(t.shield);
}

bool tank_body_inside_background(const Tank& t) {
    if (t.destroyed) return true;
    if (!t.body_sprite || !t.turret_sprite) return false;
    const double bw = t.body_sprite->w, bh = t.body_sprite->h;
    // From the turret's pivot, (0, 4) of its sheet, to its farthest corner;
    // two pixels spare for the rounding of a turned picture.
    const double turret = std::hypot(static_cast<double>(t.turret_sprite->w),
                                     std::max(4.0, std::fabs(t.turret_sprite->h - 4.0))) +
                          2;
    const double body = std::hypot(bw, bh) / 2 + 2;
    return turret <= std::min({bw / 2 + 19, 24.0, bh + 15}) &&
           body <= std::min(bw / 2 + 19, bh / 2 + 19);
}

void save_tank_background(Tank& t) {
    if (t.destroyed) return;
    // Something may redraw the whole view before the tank's first restore.
    if (!t.background_save) t.background_save = new_background(t);
    blit(back_buffer, t.background_save, tank_background_left(t), tank_background_top(t), 0, 0,
         t.background_save->w, t.background_save->h);
}

void restore_tank_background(Tank& t) {
    if (t.destroyed) return;
    if (!t.background_save) {
        t.background_save = new_background(t);
        return;
    }
    blit(t.background_save, back_buffer, 0, 0, tank_background_left(t), tank_background_top(t),
         t.background_save->w, t.background_save->h);
}

void erase_tanks() {
    for (int i = 0; i < player_count; i++)
        restore_tank_background(tanks[i]);
}

void save_tank_backgrounds() {
    for (int i = 0; i < player_count; i++)
        save_tank_background(tanks[i]);
}

void draw_tanks() {
    for (int i = 0; i < player_count; i++)
        draw_tank(tanks[i]);
}

void tick_tank_shields() {
    for (int i = 0; i < player_count; i++)
        if (tanks[i].shield) tick_shield(tanks[i].shield);
}

void redraw_tanks() {
    for (int i = 0; i < player_count; i++) {
        restore_tank_background(tanks[i]);
        save_tank_background(tanks[i]);
        draw_tank(tanks[i]);
    }
}

void muzzle_point(const Tank& t, int angle, int* x, int* y) {
    *x = static_cast<int>(t.x + std::cos(angle * DEG_TO_RAD) * 15);
    *y = static_cast<int>((t.y - t.body_sprite->h) - std::sin(angle * DEG_TO_RAD) * 15);
}

void launch_shot() {
    if (!current_weapon || !current_weapon->data) return;
    // The first shot of a turn is fired while aiming: a new volley begins.
    if (turn_phase == TURN_AIMING) volley_ticks = 0;
    const Tank& t = tanks[current_player];
    int a = t.turret_angle + t.tilt_degrees;
    int mx = 0, my = 0;
    muzzle_point(t, a, &mx, &my);
    WeaponType* type = current_weapon->data;
    create_projectile(mx, my, a, firing_power, type, 0);
    play_weapon_sound(type->firesound);
}

// A tank that has moved onto higher ground stands on it; onto lower ground
// it keeps its row and falls later.
static void lift(Tank& t) {
    int surface = world_height - heights[t.x];
    if (t.y > surface) t.y = surface;
}

// Off ground too steep to stand on, one column a tick, down the slope.
static void slide(Tank& t, float slope) {
    if (slope >= 1.5f && t.x > 0) {
        t.x--;
        lift(t);
        compute_tilt(t);
    } else if (slope <= -1.5f && t.x < world_width - 1) {
        t.x++;
        lift(t);
        compute_tilt(t);
    }
}

// The volley's further rounds leave at every machine's own ticks and the
// others learn of a turret turn only some frames later, so in a shared
// battle the turret holds still until the volley's last round has left.
static bool volley_still_firing() {
    return turn_phase != TURN_AIMING && current_weapon && current_weapon->data &&
           shots_fired < current_weapon->data->rounds;
}

// One column along the ground while aiming, if the slope the tank stands on
// lets it; true when the step was tried (a blocked one too: the tank then
// neither moves nor slides in this tick).
static bool drive(Tank& t, int direction, float slope) {
    if (turn_phase != TURN_AIMING) return false;
    if (direction < 0 && t.x > 0) {
        if (slope > -1.5f) {
            if (t.facing_right) t.turret_angle = 180 - t.turret_angle;
            t.facing_right = 0;
            t.x--;
            lift(t);
            compute_tilt(t);
            return true;
        }
        return true;
    }
    if (direction > 0 && t.x < world_width - 1) {
        if (slope < 1.5f) {
            if (!t.facing_right) t.turret_angle = 180 - t.turret_angle;
            t.facing_right = 1;
            t.x++;
            lift(t);
            compute_tilt(t);
        }
        return true;
    }
    return false;
}

static bool turn_turret(Tank& t, int direction) {
    if (shared_battle && volley_still_firing()) return false;
    if (direction > 0 && t.turret_angle < 180) {
        t.turret_angle++;
        return true;
    }
    if (direction < 0 && t.turret_angle > 0) {
        t.turret_angle--;
        return true;
    }
    return false;
}

// The step's commands for the current tank: its drive (the first one of
// the step; a slide when there is none), turret turns, where another
// machine put it, and the fire key's triggers.
static void apply_step_commands(Tank& t) {
    // The slope of the column the tank stands on before the step decides.
    const float slope = slopes[t.x];
    bool drove = false, placed = false;
    Command c;
    while (take_due_command(POINT_STEP, &c)) {
        switch (c.kind) {
        case CMD_DRIVE: {
            if (drove || t.shield) break;
            const int32_t x = t.x;
            drove = drive(t, c.a, slope);
            if (t.x != x) command_applied(c);
            break;
        }
        case CMD_TURN_TURRET:
            if (turn_turret(t, c.a)) command_applied(c);
            break;
        case CMD_PLACE:
            if (c.a >= world_width) break;
            t.x = c.a;
            t.y = c.b;
            t.facing_right = static_cast<uint8_t>(c.c);
            t.turret_angle = c.d;
            compute_tilt(t);
            placed = true;
            command_applied(c);
            break;
        case CMD_AIM:
            t.turret_angle = c.a;
            command_applied(c);
            break;
        case CMD_TRIGGER:
            if (schedule_space_trigger(c.a)) command_applied(c);
            break;
        default:
            break;
        }
    }
    // With a shield up the tank neither moves nor slides.
    if (!drove && !placed && !t.shield) slide(t, slope);
}

void catch_up_placed_tank() {
    const uint32_t kinds = command_bit(CMD_PLACE) | command_bit(CMD_AIM);
    if (!command_kinds_due(kinds)) return;
    erase_tanks();
    Tank& t = tanks[current_player];
    Command c;
    // Only the places and turret angles: a drive or a trigger keeps its step.
    while (take_due_kinds(kinds, &c)) {
        if (c.kind == CMD_PLACE && c.a < world_width) {
            t.x = c.a;
            t.y = c.b;
            t.facing_right = static_cast<uint8_t>(c.c);
            t.turret_angle = c.d;
            compute_tilt(t);
            command_applied(c);
        } else if (c.kind == CMD_AIM) {
            t.turret_angle = c.a;
            command_applied(c);
        }
    }
    save_tank_backgrounds();
    draw_tanks();
}

// The further rounds of a volley: the second on the tick after a turn's
// first shot, the later ones every `delay` ticks. Only the first shot costs
// ammunition.
//
// Every machine launches them itself, counting the ticks after the first shot
// as the shooter does, so each round leaves at the same tick everywhere and
// the flights develop alike; the shooter tells the others where its tank
// stood with each (further_round_hook), which only confirms.
static void fire_further_rounds() {
    if (turn_phase == TURN_AIMING) return;
    if (!current_weapon || !current_weapon->data) return;
    const WeaponType* type = current_weapon->data;
    ticks_since_shot++;
    if (ticks_since_shot < type->delay) return;
    if (shots_fired < type->rounds && !volley_expired()) {
        if (further_round_hook) further_round_hook(tanks[current_player]);
        launch_shot();
    }
    ticks_since_shot = 0;
    shots_fired++;
}

void (*further_round_hook)(const Tank& tank) = nullptr;

bool tick_in_pass = false;

void update_tanks_tick() {
    tick_in_pass = game_ticks != 0;
    if (game_ticks != 0) {
        game_ticks = 0;
        cloud_ticks++;
        debris_step_due = true;
        settle_step_due = true;
        drop_step_due = true;
        erase_tanks();
        apply_step_commands(tanks[current_player]);
        tick_tank_shields();
        save_tank_backgrounds();
        draw_tanks();
        for (ListNode<Explosion>* n = explosion_list.first(); n; n = n->next)
            erase_debris(n->data);
        decide_space_trigger();
        update_projectiles();
        count_volley_tick();
        fire_further_rounds();
        commands_step_done();
    }
}

void draw_combat_frame() {
    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
        save_projectile_background(n->data);
    for (const Cloud& c : clouds)
        if (c.sprite)
            draw_sprite(back_buffer, c.sprite, c.x - camera_x, c.y - camera_y - c.sprite->h);
    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
        draw_projectile(n->data);
    if (debris_step_due) {
        debris_step_due = false;
        update_all_debris();
    }
    draw_status_icons();
}
