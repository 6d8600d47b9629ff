#include "combat/tanks.h"

#include <cmath>

#include "battlefield/deformation.h"
#include "battlefield/terrain.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/rotation.h"
#include "combat/shields.h"
#include "definitions/weapons.h"
#include "net/network.h"
#include "shell/startup.h"
#include "shell/view.h"

Announcements announcements = {0, 0, 0};

bool local_player_has_turn() { return !network_game; }

// The network step turns these into datagrams for the host.
void announce_tank_move(const Tank&) { announcements.moves++; }
void announce_turret_turn(const Tank&) { announcements.turrets++; }
void announce_further_round(const Tank&) { announcements.fires++; }

// The tank's body box with a 20-pixel margin on every side, in back_buffer.
static int background_left(const Tank& t) { return t.x - camera_x - t.body_sprite->w / 2 - 20; }
static int background_top(const Tank& t) { return t.y - camera_y - t.body_sprite->h - 20; }

static BITMAP* new_background(const Tank& t) {
    BITMAP* b = create_bitmap(t.body_sprite->w + 40, t.body_sprite->h + 40);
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
    else  // flipped upside down and turned half a turn: the mirror image
        draw_rotated_sprite(back_buffer, t.body_sprite, sx - bw / 2, sy - bh, itofix(128) + t.tilt, true);
    if (t.shield) draw_shield(t.shield);
}

void save_tank_background(Tank& t) {
    if (t.destroyed) return;
    // Something may redraw the whole view before the tank's first restore.
    if (!t.background_save) t.background_save = new_background(t);
    blit(back_buffer, t.background_save, background_left(t), background_top(t), 0, 0,
         t.background_save->w, t.background_save->h);
}

void restore_tank_background(Tank& t) {
    if (t.destroyed) return;
    if (!t.background_save) {
        t.background_save = new_background(t);
        return;
    }
    blit(t.background_save, back_buffer, 0, 0, background_left(t), background_top(t),
         t.background_save->w, t.background_save->h);
}

void erase_tanks() {
    for (int i = 0; i < player_count; i++) restore_tank_background(tanks[i]);
}

void save_tank_backgrounds() {
    for (int i = 0; i < player_count; i++) save_tank_background(tanks[i]);
}

void draw_tanks() {
    for (int i = 0; i < player_count; i++) draw_tank(tanks[i]);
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

void launch_shot() {
    if (!current_weapon || !current_weapon->data) return;
    const Tank& t = tanks[current_player];
    int a = t.turret_angle + t.tilt_degrees;
    int mx = static_cast<int>(t.x + std::cos(a * DEG_TO_RAD) * 15);
    int my = static_cast<int>((t.y - t.body_sprite->h) - std::sin(a * DEG_TO_RAD) * 15);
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

static void move_local_tank(Tank& t) {
    // With a shield up the tank neither moves nor slides.
    if (t.shield) return;
    // The slope of the column the tank stands on before the step decides.
    float slope = slopes[t.x];
    if (turn_phase == 0 && key[KEY_COMMA] && t.x > 0) {
        if (slope > -1.5f) {
            if (t.facing_right) t.turret_angle = 180 - t.turret_angle;
            t.facing_right = 0;
            t.x--;
            lift(t);
            compute_tilt(t);
            announce_tank_move(t);
        }
    } else if (turn_phase == 0 && key[KEY_STOP] && t.x < world_width - 1) {
        if (slope < 1.5f) {
            if (!t.facing_right) t.turret_angle = 180 - t.turret_angle;
            t.facing_right = 1;
            t.x++;
            lift(t);
            compute_tilt(t);
            announce_tank_move(t);
        }
    } else if (slope >= 1.5f && t.x > 0) {
        t.x--;
        lift(t);
        compute_tilt(t);
    } else if (slope <= -1.5f && t.x < world_width - 1) {
        t.x++;
        lift(t);
        compute_tilt(t);
    }
}

static void turn_local_turret(Tank& t) {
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
static void fire_further_rounds() {
    if (!local_player_has_turn() || turn_phase == 0) return;
    if (!current_weapon || !current_weapon->data) return;
    const WeaponType* type = current_weapon->data;
    ticks_since_shot++;
    if (ticks_since_shot < type->delay) return;
    if (shots_fired < type->rounds && !volley_expired()) {
        announce_further_round(tanks[current_player]);
        launch_shot();
    }
    ticks_since_shot = 0;
    shots_fired++;
}

void update_tanks_tick() {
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
        }
        // A remote player's SVR_MOVE_TANK and SVR_ROTATE_TURRET are placed
        // here by the network step, in a pass where the tick is due.
        tick_tank_shields();
        save_tank_backgrounds();
        draw_tanks();
        if (key[KEY_F12]) take_screenshot();
        for (ListNode<Explosion>* n = explosion_list.first(); n; n = n->next) erase_debris(n->data);
        update_projectiles();
        count_volley_tick();
        fire_further_rounds();
    }
    // A remote player's SVR_FIRE is launched here on every pass by the
    // network step.
}

void draw_combat_frame() {
    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
        save_projectile_background(n->data);
    for (const Cloud& c : clouds)
        if (c.sprite) draw_sprite(back_buffer, c.sprite, c.x - camera_x, c.y - camera_y - c.sprite->h);
    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next) draw_projectile(n->data);
    if (debris_step_due) {
        debris_step_due = false;
        // A step may free its explosion, so the next node is taken first.
        for (ListNode<Explosion>* n = explosion_list.first(); n;) {
            ListNode<Explosion>* next = n->next;
            update_debris(n->data);
            n = next;
        }
    }
    draw_status_icons();
}
