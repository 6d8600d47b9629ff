#include "combat/impacts.h"

#include <cmath>

#include "battlefield/deformation.h"
#include "battlefield/terrain.h"
#include "combat/projectiles.h"
#include "combat/rehearsal.h"
#include "combat/shields.h"
#include "combat/tanks.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "commands/command.h"
#include "rounds/match.h"
#include "rounds/round_end.h"
#include "shell/frame_loop.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

int orange_colour() {
    return makecol(255, 99, 0);
}

// A player's health box in the status bar, from its slot's left edge.
constexpr int HEALTH_BOX_LEFT = 55, HEALTH_BOX_RIGHT = 104;
constexpr int HEALTH_BOX_TOP = 20, HEALTH_BOX_BOTTOM = 35;

void flash_health_box(int player) {
    int slot = status_slot_x(player);
    rectfill(status_bar, slot + HEALTH_BOX_LEFT, HEALTH_BOX_TOP, slot + HEALTH_BOX_RIGHT,
             HEALTH_BOX_BOTTOM, orange_colour());
}

void clear_weapon_window(int player) {
    // The weapon selection may run without the battlefield and its status
    // bar (in the tests).
    if (!status_bar) return;
    int slot = status_slot_x(player);
    rectfill(status_bar, slot + 15, 15, slot + 35, 35, orange_colour());
}

void explode_projectile(Projectile* p) {
    // Every way to an explosion ends a rehearsed projectile first; this
    // guards the battle should one be added without.
    if (rehearsing) return;
    erase_projectile(p);
    create_explosion(static_cast<int>(p->x), static_cast<int>(p->y), pick_int(p->type->radius));
}

float shield_ratio_pick(const ShieldType* type) {
    float w = type->ratio.vary;
    if (w == 0.0f) return type->ratio.base;
    // A variation too small for a single hundredth varies nothing.
    int32_t steps = variation_steps(w, 100.0f);
    if (steps == 0) return type->ratio.base;
    return (type->ratio.base - w / 2) + static_cast<float>(next_random() % steps) / 100.0f;
}

int shield_absorption_pick(const ShieldType* type) {
    int e = type->effect.base;
    int v = type->effect.vary;
    if (v == 0) return e;
    return e - v / 2 + next_random() % v;
}

static float distance_to(const Projectile* p, float x, float y) {
    float dx = p->x - x;
    float dy = p->y - y;
    return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

// The projectile has done its work: it leaves the list and is freed.
static bool finish(Projectile* p) {
    take_out_projectile(p);
    delete_projectile(p);
    return false;
}

static bool deflects(const Tank& t, const Projectile* p) {
    return t.shield && t.shield->type->effect.base == 1 && distance_to(p, t.x, t.y) < SHIELD_REACH;
}

static bool strikes_body(const Tank& t, const Projectile* p) {
    int bw = t.body_sprite->w;
    int bh = t.body_sprite->h;
    int px = static_cast<int>(p->x);
    int py = static_cast<int>(p->y);
    if (!(t.x - bw / 2 <= px && px < t.x + bw / 2 && t.y - bh < py && py <= t.y)) return false;
    // On the base row the probe falls below the sprite and reads -1: a hit.
    return getpixel(t.body_sprite, px - t.x + bw / 2, py - t.y + bh) != 0;
}

static void direct_hit(Tank& t, Projectile* p) {
    const WeaponType* type = p->type;
    explode_projectile(p);
    int d = pick_int(type->damage);
    const ShieldType* shield = t.shield ? t.shield->type : nullptr;
    int absorbed = shield && shield->effect.base < 0 ? shield_absorption_pick(shield) : 0;
    float ratio = shield ? shield_ratio_pick(shield) : 1.0f;
    int sign = type->damage.base > 0 ? 1 : -1;
    int32_t before = t.health;
    t.health = static_cast<int32_t>(t.health - (d - sign * absorbed) * ratio);
    note_damage(tank_index(t), before, t.health);
    flash_health_box(tank_index(t));
    turn_phase = TURN_SETTLING;
    play_weapon_sound(type->hitsound);
}

// The splash reaches a tank when any of four points on it lies within the
// radius: the base point, one body height below it, and the two sides half
// a body height below it.
static bool caught_by_splash(const Tank& t, const Projectile* p, int r) {
    BITMAP* body = gfx_bitmap(GFX_TANK_BODY);
    int w = body->w, h = body->h;
    const int points[4][2] = {
        {t.x, t.y}, {t.x, t.y + h}, {t.x + w / 2, t.y + h / 2}, {t.x - w / 2, t.y + h / 2}};
    for (const auto& pt : points)
        if (distance_to(p, static_cast<float>(pt[0]), static_cast<float>(pt[1])) <= r) return true;
    return false;
}

bool test_impacts(Projectile* p) {
    const WeaponType* type = p->type;
    // 1. Shields and direct hits, the shooter's own tank included.
    for (int i = 0; i < player_count; i++) {
        Tank& t = tanks[i];
        if (t.destroyed) continue;
        if (deflects(t, p)) {
            if (rehearsing) return end_rehearsed_projectile(p, STRIKE_SHIELD, i);
            projectile_list.remove(p);
            flush_previous_area(p);
            // The shield pays before the turn can pass and drop it.
            use_shield_hit(t);
            volley_check_after_removal();
            delete_projectile(p);
            return false;
        }
        if (strikes_body(t, p)) {
            if (rehearsing) return end_rehearsed_projectile(p, STRIKE_TANK, i);
            direct_hit(t, p);
            return finish(p);
        }
    }
    // 2. The ground; below the bitmap reads as ground.
    int probe =
        p->y <= 0 ? SKY : getpixel(terrain_bitmap, static_cast<int>(p->x), static_cast<int>(p->y));
    if (probe == SKY) return true;
    // 3. Splash: only the first tank caught takes the damage.
    for (int i = 0; i < player_count; i++) {
        Tank& t = tanks[i];
        if (t.destroyed || !caught_by_splash(t, p, type->radius.base)) continue;
        if (rehearsing) return end_rehearsed_projectile(p, STRIKE_SPLASH, i);
        explode_projectile(p);
        int32_t before = t.health;
        t.health -= pick_int(type->damage);
        note_damage(i, before, t.health);
        flash_health_box(i);
        turn_phase = TURN_SETTLING;
        take_out_projectile(p);
        play_weapon_sound(type->hitsound);
        delete_projectile(p);
        return false;
    }
    // 4. What the ground does to it.
    if (type->time == 2 && type->action == 1) {
        if (type->times == -1 || p->bursts < type->times) {
            int s = type->warhead_spread;
            int r = 2 * s < 1 ? 1 : 2 * s;
            int b = (type->relative != 0 ? p->angle : 0) + type->warhead_angle - s / 2;
            bool spawned = spawn_warheads(p, r, b);
            play_weapon_sound(type->hitsound);
            p->bursts++;
            if (type->continue_flight == 0 && spawned) {
                delete_projectile(p);
                return false;
            }
        }
        // One that stays flies on into the ground and leaves at the bottom.
        return true;
    }
    if (type->time == 2 && type->action == 2) {
        bounce(p, true);
        int fw = static_cast<int>(frame_width(type) * p->scale);
        int fh = static_cast<int>(frame_height(type) * p->scale);
        bool buried = getpixel(terrain_bitmap, static_cast<int>(p->x) - fw / 2,
                               static_cast<int>(p->y) - fh / 2) != SKY;
        if (static_cast<int>(p->speed) != 0 && !buried) return true;
        if (rehearsing) return end_rehearsed_projectile(p, STRIKE_GROUND, -1);
        turn_phase = TURN_SETTLING;
        explode_projectile(p);
        take_out_projectile(p);
        play_weapon_sound(type->hitsound);
        delete_projectile(p);
        return false;
    }
    if (rehearsing) return end_rehearsed_projectile(p, STRIKE_GROUND, -1);
    turn_phase = TURN_SETTLING;
    play_weapon_sound(type->hitsound);
    explode_projectile(p);
    return finish(p);
}

void check_volley_over() {
    if (projectile_list.first() || explosion_list.first()) return;
    // Loose ground and falling tanks move by game ticks on every machine
    // alike; the turn waits for them as it waits for the debris.
    if (!field_at_rest()) return;
    if (!current_weapon || !current_weapon->data) return;
    // A volley that has run for its longest time counts as fully fired.
    if (shots_fired < current_weapon->data->rounds && !volley_expired()) return;
    next_turn();
}

void volley_check_after_removal() {
    if (turn_phase == TURN_SHOT_UNDER_WAY) check_volley_over();
}

void after_frame_checks() {
    for (int i = 0; i < player_count; i++) {
        if (tanks[i].health > 0 || tanks[i].destroyed) continue;
        destroy_tank(i);
        if (frame_restart_requested()) return;
    }
    // Also while the first shot's phase runs: a volley whose last projectile
    // left the field while the ground was still settling or a tank still
    // falling has nothing else to end it. Only in a pass with a game tick:
    // ground settles at the pass's end, and a machine whose next pass has
    // no tick would otherwise pass the turn a tick before one whose next
    // pass has one (and whose shooter's tank slides once more).
    if (turn_phase != TURN_AIMING && tick_in_pass) check_volley_over();
    drop_tanks();
}

void keep_an_owned_weapon() {
    if (!current_weapon || !current_weapon->data) return;
    if (current_weapon->data->owned[current_player] != 0) return;
    ListNode<WeaponType>* kept = fallback_weapon(current_player, current_weapon);
    if (kept == current_weapon) return; // the player owns no weapon at all
    current_weapon = kept;
    tanks[current_player].selected_weapon = kept;
    clear_weapon_window(current_player);
}

// One line per turn with the digest ordnivan-sim prints, so that the traces
// of the machines of a network game can be compared line by line. Turns are
// counted from the program's start.
static void trace_turn_passed(uint64_t digest) {
    static int turns_passed = 0;
    turns_passed++;
    if (!trace_enabled()) return;
    const WeaponType* w = current_weapon ? current_weapon->data : nullptr;
    TurnRecord r{turns_passed, static_cast<int>(current_player), w && w->name ? w->name : "",
                 static_cast<int>(firing_power), digest};
    trace("%s", format_turn(r).c_str());
}

void next_turn() {
    turns_begun++;
    turn_event(TURN_ENDING, 0);
    const uint64_t digest = battle_digest();
    trace_turn_passed(digest);
    // The machines of a network game compare the same digest; a replay
    // keeps it.
    turn_event(TURN_PASSED, digest);
    note_turn_began();
    keep_an_owned_weapon();
    clear_weapon_window(current_player);
    // A shield chosen but never raised belongs to the turn that ends.
    pending_shield = nullptr;
    turn_phase = TURN_AIMING;
    for (int k = 1; k <= player_count; k++) {
        int next = (current_player + k) % player_count;
        if (!tanks[next].destroyed) {
            current_player = next;
            break;
        }
    }
    // Nothing given for the turn that ended is acted on in this one.
    commands_turn_began();
    turn_event(TURN_BEGUN, 0);
    Tank& t = tanks[current_player];
    current_weapon = t.selected_weapon;
    shots_fired = 0;
    ticks_since_shot = 1000;
    scroll_direction = 0;
    if (t.x < SCREEN_W / 2 + camera_x)
        scroll_direction = -1;
    else if (t.x > SCREEN_W / 2 + camera_x)
        scroll_direction = 1;
    scroll_target = t.x - SCREEN_W / 2;
    // Shields last until their owner's next turn.
    if (t.shield) drop_shield(t);
    draw_status_icons();
    redraw_tanks();
}

void draw_status_icons() {
    BITMAP* icon = nullptr;
    if (pending_shield)
        icon = pending_shield->icon;
    else if (current_weapon && current_weapon->data)
        icon = current_weapon->data->icon;
    if (icon) {
        int slot = status_slot_x(current_player);
        draw_sprite(status_bar, icon, slot + 25 - icon->w / 2, 25 - icon->h / 2);
    }
    // A destroyed tank shows 0 whatever health it was blown up with. The
    // figure stands in the middle of its box, not on the box's top edge.
    FONT* f = gfx_font(GFX_FONT);
    const int top = (HEALTH_BOX_TOP + HEALTH_BOX_BOTTOM + 1 - text_height(f)) / 2;
    for (int i = 0; i < player_count; i++) {
        int health = tanks[i].destroyed || tanks[i].health < 0 ? 0 : tanks[i].health;
        textprintf_centre_ex(status_bar, f,
                             status_slot_x(i) + (HEALTH_BOX_LEFT + HEALTH_BOX_RIGHT + 1) / 2, top,
                             HIGHLIGHT, -1, "%d", health);
    }
}
