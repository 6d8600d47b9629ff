// A flat battlefield with hand-made weapons and shields for the combat
// tests: tanks placed where a test wants them, weapons built field by field
// and listed in weapon_list for the duration of a test.
#pragma once

#include <allegro.h>
#include <gtest/gtest.h>

#include <vector>

#include "battlefield_world.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "combat/tanks.h"
#include "net/command_wire.h"
#include "feed/turn_input.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"

namespace combat_world {

constexpr int SURFACE = 100; // ground height: the surface row is 500
constexpr int SURFACE_ROW = 600 - SURFACE;

class Combat : public testing::Test {
  protected:
    std::vector<WeaponType*> weapons;
    std::vector<ShieldType*> shields;
    std::vector<BITMAP*> bitmaps;

    void SetUp() override {
        test_world::use_stand_in();
        test_world::flat_world(2, SURFACE);
        seed_random(12345);
        turn_phase = TURN_SHOT_UNDER_WAY;
        shots_fired = 1;
        ticks_since_shot = 1000;
        firing_power = 10.0f;
        pending_shield = nullptr;
        proximity_armed = false;
        volley_ticks = 0;
        current_player = 0;
        current_weapon = nullptr;
        announcements = {0, 0, 0};
        tanks_left = 2;
        for (int i = 0; i < MAX_PLAYERS; i++)
            discard_shield(tanks[i]);
        for (int k = 0; k < KEY_MAX; k++)
            key[k] = 0;
    }

    void TearDown() override {
        clear_projectiles();
        clear_explosions();
        settle_list.clear_and_delete();
        for (int i = 0; i < MAX_PLAYERS; i++) {
            discard_shield(tanks[i]);
            tanks[i].selected_weapon = nullptr;
        }
        for (WeaponType* w : weapons) {
            weapon_list.remove(w);
            delete w->warhead;
            delete w;
        }
        for (ShieldType* s : shields)
            delete s;
        for (BITMAP* b : bitmaps)
            destroy_bitmap(b);
        current_weapon = nullptr;
        for (int k = 0; k < KEY_MAX; k++)
            key[k] = 0;
    }

    BITMAP* sheet(int w, int h, int colour = 20) {
        BITMAP* b = test_world::filled(w, h, colour);
        bitmaps.push_back(b);
        return b;
    }

    // A weapon record with a 4 by 4 sprite, no gravity unless asked, and
    // a warhead record of its own; `edit` sets fields before the defaults.
    template <typename Edit> WeaponType* weapon(Edit edit) {
        WeaponType* w = new_weapon_type();
        w->warhead = new_weapon_type();
        w->bitmap = sheet(4, 4);
        w->warhead->bitmap = w->bitmap;
        w->mass = {0.0f, 0.0f};
        w->warhead->mass = {0.0f, 0.0f};
        edit(w);
        apply_weapon_defaults(w);
        apply_weapon_defaults(w->warhead);
        for (int p = 0; p < MAX_PLAYERS; p++)
            w->owned[p] = -1;
        weapons.push_back(w);
        weapon_list.add(w);
        return w;
    }
    WeaponType* weapon() {
        return weapon([](WeaponType*) {});
    }

    ListNode<WeaponType>* node_of(const WeaponType* w) {
        for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
            if (n->data == w) return n;
        return nullptr;
    }

    // Makes a weapon the current one of the current player.
    void arm(WeaponType* w) {
        current_weapon = node_of(w);
        tanks[current_player].selected_weapon = current_weapon;
    }

    ShieldType* shield_type(int effect, float ratio, int duration) {
        ShieldType* s = new_shield_type();
        s->effect = {static_cast<int16_t>(effect), 0};
        s->ratio = {ratio, 0.0f};
        s->duration = duration;
        for (int p = 0; p < MAX_PLAYERS; p++)
            s->owned[p] = 3;
        shields.push_back(s);
        return s;
    }

    // A living tank standing on the ground at column x, facing right.
    Tank& place_tank(int i, int x) {
        Tank& t = tanks[i];
        t.destroyed = 0;
        t.x = x;
        t.y = world_height - heights[x];
        t.health = 100;
        t.turret_angle = 45;
        t.facing_right = 1;
        t.tilt = 0;
        t.tilt_degrees = 0;
        t.shield = nullptr;
        t.selected_weapon = current_weapon;
        return t;
    }

    Projectile* fly(WeaponType* w, int x, int y, int angle, float speed, int generation = 0) {
        return create_projectile(x, y, angle, speed, w, generation);
    }

    // One pass of the frame loop's combat steps with a game tick due.
    void tick() {
        for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
            restore_projectile_background(n->data);
        game_ticks = 1;
        feed_step_commands();
        update_tanks_tick();
        draw_combat_frame();
        after_frame_checks();
        settle_terrain();
    }

    // The whole view drawn and shown at once, tanks included: where the
    // picture tests start from.
    void show_everything() {
        blit(terrain_bitmap, back_buffer, camera_x, camera_y, 0, 0, SCREEN_W, SCREEN_H);
        set_clip_rect(back_buffer, 0, 50, SCREEN_W - 1, SCREEN_H - 1);
        rectfill(back_buffer, 0, 0, SCREEN_W - 1, 49, 163);
        save_tank_backgrounds();
        draw_tanks();
        blit(back_buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    }

    // One game tick as the frame loop runs it, in its order, screen update
    // included: what the player sees after it.
    void picture_tick() {
        game_ticks = 1;
        feed_step_commands();
        update_tanks_tick();
        draw_combat_frame();
        drop_tanks();
        update_screen();
        settle_terrain();
    }

    bool listed(const Projectile* p) {
        for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
            if (n->data == p) return true;
        return false;
    }
};

} // namespace combat_world
