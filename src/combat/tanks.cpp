#include "combat/tanks.h"

#include "battlefield/deformation.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "shell/startup.h"
#include "shell/view.h"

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
    pivot_sprite(back_buffer, t.turret_sprite, sx, sy - bh + 4, 0, 4, turret);
    if (t.facing_right)
        rotate_sprite(back_buffer, t.body_sprite, sx - bw / 2, sy - bh, t.tilt);
    else  // flipped upside down and turned half a turn: the mirror image
        rotate_sprite_v_flip(back_buffer, t.body_sprite, sx - bw / 2, sy - bh, itofix(128) + t.tilt);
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

void redraw_tanks() {
    for (int i = 0; i < player_count; i++) {
        restore_tank_background(tanks[i]);
        save_tank_background(tanks[i]);
        draw_tank(tanks[i]);
    }
}

void update_tanks_tick() {
    if (game_ticks == 0) return;
    game_ticks = 0;
    cloud_ticks++;
    debris_step_due = true;
    settle_step_due = true;
    drop_step_due = true;
    erase_tanks();
    save_tank_backgrounds();
    draw_tanks();
    if (key[KEY_F12]) take_screenshot();
    for (ListNode<Explosion>* n = explosion_list.first(); n; n = n->next) erase_debris(n->data);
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
