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
#include "net/network.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/view.h"

Announcements announcements = {0, 0, 0};

bool local_player_has_turn() {
    return own_turn();
}

void announce_tank_move(const Tank& t) {
    announcements.moves++;
    send_tank_place(t);
}

void send_tank_place(const Tank& t) {
    InGameMessage m;
    m.kind = MESSAGE_MOVE_TANK;
    m.x = t.x;
    m.y = t.y;
    m.facing_right = t.facing_right;
    m.turret_angle = t.turret_angle;
    send_to_host(m);
}

void announce_turret_turn(const Tank& t) {
    announcements.turrets++;
    InGameMessage m;
    m.kind = MESSAGE_ROTATE_TURRET;
    m.turret_angle = t.turret_angle;
    send_to_host(m);
}

void announce_further_round(const Tank& t) {
    announcements.fires++;
    InGameMessage m;
    m.kind = MESSAGE_FIRE;
    m.x = t.x;
    m.y = t.y;
    m.turret_angle = t.turret_angle;
    m.tilt_degrees = t.tilt_degrees;
    send_to_host(m);
}

// A remote player's moves and turret turns, kept from the frame they arrive
// in until the next tick applies them. The network step holds a message for
// one frame only and most frames have no tick due, so without this most moves
// would be lost, and a self-destruct would go off where the tank stood before
// them. The values are absolute: the latest of each wins.
struct RemoteTankUpdate {
    bool position = false;
    int32_t x = 0, y = 0, facing_right = 0;
    bool turret = false;
    int32_t turret_angle = 0;
};
static RemoteTankUpdate remote_update;

static void collect_remote_update() {
    if (!network_game || local_player_has_turn()) return;
    InGameMessage m;
    if (take_server_message(MESSAGE_MOVE_TANK, &m)) {
        remote_update.position = true;
        remote_update.x = m.x;
        remote_update.y = m.y;
        remote_update.facing_right = m.facing_right;
        remote_update.turret = true;
        remote_update.turret_angle = m.turret_angle;
    } else if (take_server_message(MESSAGE_ROTATE_TURRET, &m)) {
        remote_update.turret = true;
        remote_update.turret_angle = m.turret_angle;
    }
}

// Returns whether the tank moved.
static bool apply_remote_update(Tank& t) {
    bool moved = remote_update.position;
    if (remote_update.position) {
        t.x = remote_update.x;
        t.y = remote_update.y;
        t.facing_right = remote_update.facing_right;
        compute_tilt(t);
    }
    if (remote_update.turret) t.turret_angle = remote_update.turret_angle;
    remote_update = RemoteTankUpdate();
    return moved;
}

void catch_up_remote_tank() {
    if (!remote_update.position && !remote_update.turret) return;
    erase_tanks();
    apply_remote_update(tanks[current_player]);
    save_tank_backgrounds();
    draw_tanks();
}

void forget_remote_tank() {
    remote_update = RemoteTankUpdate();
}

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

static void move_local_tank(Tank& t) {
    // With a shield up the tank neither moves nor slides.
    if (t.shield) return;
    // The slope of the column the tank stands on before the step decides.
    float slope = slopes[t.x];
    if (turn_phase == TURN_AIMING && key[KEY_COMMA] && t.x > 0) {
        if (slope > -1.5f) {
            if (t.facing_right) t.turret_angle = 180 - t.turret_angle;
            t.facing_right = 0;
            t.x--;
            lift(t);
            compute_tilt(t);
            announce_tank_move(t);
        }
    } else if (turn_phase == TURN_AIMING && key[KEY_STOP] && t.x < world_width - 1) {
        if (slope < 1.5f) {
            if (!t.facing_right) t.turret_angle = 180 - t.turret_angle;
            t.facing_right = 1;
            t.x++;
            lift(t);
            compute_tilt(t);
            announce_tank_move(t);
        }
    } else {
        slide(t, slope);
    }
}

// A slide is never sent, so every machine slides the current tank itself,
// from the same ground at the same tick of a shot. In a tick where the
// player's own move arrived the tank does not slide, as at the player's
// machine.
static void move_remote_tank(Tank& t) {
    bool moved = apply_remote_update(t);
    if (!moved && !t.shield) slide(t, slopes[t.x]);
}

// The other machines launch a volley's further rounds at their own ticks and
// learn of a turret turn only some frames later, so in a network game the
// turret holds still until the volley's last round has left.
static bool volley_still_firing() {
    return turn_phase != TURN_AIMING && current_weapon && current_weapon->data &&
           shots_fired < current_weapon->data->rounds;
}

static void turn_local_turret(Tank& t) {
    if (network_game && volley_still_firing()) return;
    if (key[KEY_LEFT] && t.turret_angle < 180) {
        t.turret_angle++;
        announce_turret_turn(t);
    }
    if (key[KEY_RIGHT] && t.turret_angle > 0) {
        t.turret_angle--;
        announce_turret_turn(t);
    }
}

// The further rounds of a volley: the second on the tick after a turn's
// first shot, the later ones every `delay` ticks. Only the first shot costs
// ammunition.
//
// Every machine launches them itself, counting the ticks after the first shot
// as the shooter does, so each round leaves at the same tick everywhere and
// the flights develop alike; the shooter's CLN_FIRE only confirms where the
// tank stood.
static void fire_further_rounds() {
    if (turn_phase == TURN_AIMING) return;
    if (!current_weapon || !current_weapon->data) return;
    const WeaponType* type = current_weapon->data;
    ticks_since_shot++;
    if (ticks_since_shot < type->delay) return;
    if (shots_fired < type->rounds && !volley_expired()) {
        if (local_player_has_turn()) announce_further_round(tanks[current_player]);
        launch_shot();
    }
    ticks_since_shot = 0;
    shots_fired++;
}

// The shooter's position with a further round. Every machine has launched
// that round itself at the same tick; a position that disagrees tells of
// machines that have drifted apart, and is left in the trace rather than
// applied at a tick the shooter never saw.
static void check_further_round_message() {
    InGameMessage m;
    if (!network_game || !take_server_message(MESSAGE_FIRE, &m)) return;
    const Tank& t = tanks[current_player];
    if (m.x != t.x || m.y != t.y || m.turret_angle != t.turret_angle ||
        m.tilt_degrees != t.tilt_degrees)
        trace("further round from %d,%d at %d degrees, tilt %d; here %d,%d at %d, tilt %d",
              static_cast<int>(m.x), static_cast<int>(m.y), static_cast<int>(m.turret_angle),
              static_cast<int>(m.tilt_degrees), static_cast<int>(t.x), static_cast<int>(t.y),
              static_cast<int>(t.turret_angle), static_cast<int>(t.tilt_degrees));
}

bool tick_in_pass = false;

void update_tanks_tick() {
    tick_in_pass = game_ticks != 0;
    collect_remote_update();
    if (game_ticks != 0) {
        game_ticks = 0;
        cloud_ticks++;
        debris_step_due = true;
        settle_step_due = true;
        drop_step_due = true;
        erase_tanks();
        Tank& t = tanks[current_player];
        if (local_player_has_turn()) {
            move_local_tank(t);
            turn_local_turret(t);
        } else {
            move_remote_tank(t);
        }
        tick_tank_shields();
        save_tank_backgrounds();
        draw_tanks();
        if (key[KEY_F12]) take_screenshot();
        for (ListNode<Explosion>* n = explosion_list.first(); n; n = n->next)
            erase_debris(n->data);
        decide_space_trigger();
        update_projectiles();
        count_volley_tick();
        fire_further_rounds();
    }
    check_further_round_message();
    collect_trigger_message();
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
