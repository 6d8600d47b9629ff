#include "shell/view.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "combat/projectiles.h"
#include "combat/sparks.h"
#include "combat/tanks.h"
#include "battlefield/terrain.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"

int32_t camera_x = 0;
int32_t camera_y = 0;
int32_t scroll_direction = 0;
int32_t scroll_target = 0;
int32_t scroll_speed = 0;
BITMAP* marker_save = nullptr;
int32_t marker_prev_x = 0;
int32_t marker_prev_y = -1;
Cloud clouds[CLOUD_COUNT];
int32_t cloud_ticks = 0;
int32_t screenshot_number = 0;

int status_slot_x(int slot) {
    if (player_count < 2) return 0;
    return static_cast<int>(slot * (680.0 / (player_count - 1)));
}

int (*mouse_movement_hook)() = nullptr;

int read_mouse_movement() {
    if (mouse_movement_hook) return mouse_movement_hook();
    if (!mouse_driver) return 0;
    int dx, dy;
    get_mouse_mickeys(&dx, &dy);
    return dx;
}

// The last column the camera may show at the screen's left edge.
static int32_t camera_limit() {
    return world_width - SCREEN_W - 1;
}

bool camera_can_move() {
    return player_count > 2;
}

void scroll_camera() {
    if (!camera_can_move() || scroll_ticks == 0) return;
    scroll_ticks = 0;

    int moved = read_mouse_movement();
    if (moved != 0) {
        // The mouse takes over from any glide at once.
        scroll_direction = 0;
        camera_x += moved;
        if (camera_x < 0) camera_x = 0;
        if (camera_x >= world_width - SCREEN_W) camera_x = camera_limit();
        redraw_view();
        return;
    }

    if (projectile_list.first()) {
        int32_t sum = 0;
        for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
            sum += static_cast<int32_t>(n->data->x);
        int32_t mean = sum / projectile_list.count;
        scroll_target = mean - SCREEN_W / 2;
        int32_t centre = camera_x + SCREEN_W / 2;
        scroll_direction = mean < centre ? -1 : mean > centre ? 1 : 0;
    }
    // Without mouse or projectiles the glide started earlier goes on.
    if (scroll_direction == 0) return;

    if (scroll_direction == 1 && scroll_speed < 15) scroll_speed += 7;
    if (scroll_direction == -1 && scroll_speed > -15) scroll_speed -= 7;
    camera_x += scroll_speed;

    if ((scroll_direction == -1 && camera_x <= scroll_target) ||
        (scroll_direction == 1 && camera_x >= scroll_target)) {
        camera_x = scroll_target;
        scroll_direction = 0;
        scroll_speed = 0;
    }
    // At an edge the speed is kept, so the next glide starts at it. A glide
    // heading away from the edge goes on while its speed, still pointing
    // outwards, runs back through 0; stopping it there would leave the
    // camera stuck at the edge, away from the tank it was sent to.
    if (camera_x < 0) {
        camera_x = 0;
        if (scroll_direction < 0) scroll_direction = 0;
    } else if (camera_x >= world_width - SCREEN_W) {
        camera_x = camera_limit();
        if (scroll_direction > 0) scroll_direction = 0;
    }
    redraw_view();
}

void glide_to_world_x(int32_t x) {
    int32_t centre = camera_x + SCREEN_W / 2;
    scroll_direction = x < centre ? -1 : x > centre ? 1 : 0;
    scroll_target = x - SCREEN_W / 2;
}

void show_area(int x, int y, int w, int h) {
    blit(back_buffer, screen, x, y, x, y, w, h);
}

// Copies a rectangle of the back buffer to the same place on the screen,
// unless the screen shows exactly that already: most passes of a game that
// waits for a key change nothing there, and every copy to a window costs a
// colour conversion per pixel. The comparison is with the screen's own
// pixels, never with a record of what was sent, so whatever else drew on
// the screen is replaced as a copy would replace it.
static void show_if_changed(int x, int y, int w, int h) {
    if (!is_memory_bitmap(back_buffer) || !is_linear_bitmap(screen) ||
        bitmap_color_depth(screen) != 8 || bitmap_color_depth(back_buffer) != 8) {
        blit(back_buffer, screen, x, y, x, y, w, h);
        return;
    }
    // The part blit would copy: inside the back buffer and the screen's clipping.
    int left = x < screen->cl ? screen->cl : x;
    int top = y < screen->ct ? screen->ct : y;
    left = left < 0 ? 0 : left;
    top = top < 0 ? 0 : top;
    int right = x + w > screen->cr ? screen->cr : x + w;
    int bottom = y + h > screen->cb ? screen->cb : y + h;
    right = right > back_buffer->w ? back_buffer->w : right;
    bottom = bottom > back_buffer->h ? back_buffer->h : bottom;
    for (int row = top; row < bottom && left < right; row++)
        if (memcmp(back_buffer->line[row] + left, screen->line[row] + left,
                   static_cast<size_t>(right - left)) != 0) {
            blit(back_buffer, screen, x, y, x, y, w, h);
            return;
        }
}

// Saves what lies under the marker over the current tank and draws it there.
static void place_marker() {
    BITMAP* marker = gfx_bitmap(GFX_MARKER);
    const Tank& t = tanks[current_player];
    int mx = t.x - camera_x - marker_save->w / 2;
    int my = t.y - camera_y - 100;
    blit(back_buffer, marker_save, mx, my, 0, 0, marker_save->w, marker_save->h);
    draw_sprite(back_buffer, marker, mx, my);
    marker_prev_y = t.y;
    marker_prev_x = mx;
}

void redraw_view() {
    blit(terrain_bitmap, back_buffer, camera_x, camera_y, 0, 0, SCREEN_W, SCREEN_H);
    forget_drawn_sparks();
    save_tank_backgrounds();
    redraw_tanks();
    // The marker's background is saved afresh: the patch taken before the
    // view moved shows another part of the world. It is taken before the
    // clouds are drawn, which come and go over the marker: a patch holding
    // a cloud would paste it back wherever the cloud had drifted on.
    if (turn_phase == TURN_AIMING && marker_save) place_marker();
    for (const Cloud& c : clouds)
        if (c.sprite)
            draw_sprite(back_buffer, c.sprite, c.x - camera_x, c.y - camera_y - c.sprite->h);
    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
        save_projectile_background(n->data);
    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
        draw_projectile(n->data);
    blit(back_buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
}

void draw_status_bar() {
    BITMAP* left = gfx_bitmap(GFX_STATUS_LEFT);
    BITMAP* right = gfx_bitmap(GFX_STATUS_RIGHT);
    BITMAP* top = gfx_bitmap(GFX_STATUS_TOP);
    BITMAP* bottom = gfx_bitmap(GFX_STATUS_BOTTOM);
    clear_to_color(status_bar, 162);
    blit(left, status_bar, 0, 0, 0, 0, left->w, left->h);
    blit(right, status_bar, 0, 0, SCREEN_W - right->w, 0, right->w, right->h);
    for (int x = left->w; x <= SCREEN_W - right->w - 1; x++) {
        blit(top, status_bar, 0, 0, x, 0, top->w, top->h);
        blit(bottom, status_bar, 0, 0, x, 50 - bottom->h, bottom->w, bottom->h);
    }
    for (int j = 0; j < player_count; j++)
        draw_sprite(status_bar, gfx_bitmap(GFX_STATUS_SLOT), status_slot_x(j) + 10, 10);
    if (player_count == 2) {
        BITMAP* ornament = gfx_bitmap(GFX_STATUS_ORNAMENT);
        draw_sprite(status_bar, ornament, SCREEN_W / 2 - ornament->w / 2, 25 - ornament->h / 2);
    }
}

// A cloud that has drifted out of the world comes back on the windward side
// at a random place. Clouds drift by each machine's own clock, so these draws
// come from the decorative generator: from the game's they would shift the
// battle's sequence differently on every machine of a network game.
static void bring_cloud_back(Cloud& c) {
    int w = c.sprite->w;
    int half = world_width / 2 > 0 ? world_width / 2 : 1;
    int32_t x = std::rand() % half;
    c.y = std::rand() % 300;
    c.x = wind > 0 ? -x - w : x + world_width;
    c.sprite = gfx_bitmap(GFX_CLOUD_FIRST + std::rand() % 6);
}

void update_marker_and_clouds() {
    // The sparks were drawn last of all, at the last pass's screen update.
    erase_sparks();
    // The clouds were drawn last, over the marker: they go first, so that
    // the marker's patch is put back and taken again without them.
    for (const Cloud& c : clouds) {
        if (!c.sprite) continue;
        int left = c.x - camera_x;
        int bottom = c.y - camera_y;
        rectfill(back_buffer, left, bottom - c.sprite->h, left + c.sprite->w, bottom, SKY);
    }
    if (turn_phase == TURN_AIMING && marker_save) {
        BITMAP* marker = gfx_bitmap(GFX_MARKER);
        const Tank& t = tanks[current_player];
        int mx = t.x - camera_x - marker_save->w / 2;
        int my = t.y - camera_y - 100;
        if (marker_prev_y != -1)
            blit(marker_save, back_buffer, 0, 0, marker_prev_x, marker_prev_y - camera_y - 100,
                 marker_save->w, marker_save->h);
        blit(back_buffer, marker_save, mx, my, 0, 0, marker_save->w, marker_save->h);
        draw_sprite(back_buffer, marker, mx, my);
        show_if_changed(mx - 2, my - 12, marker->w + 4, marker->h + 44);
        marker_prev_y = t.y;
        marker_prev_x = mx;
    }

    int strength = wind < 0 ? -wind : wind;
    if (cloud_ticks > 7 - strength) {
        cloud_ticks = 0;
        for (Cloud& c : clouds)
            c.x += wind > 0 ? 1 : -1;
    }
    for (Cloud& c : clouds) {
        if (!c.sprite) continue;
        if ((wind < 0 && c.x < -c.sprite->w) || (wind > 0 && c.x > world_width))
            bring_cloud_back(c);
    }

    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
        restore_projectile_background(n->data);
}

void update_screen() {
    // Every pass looks at F12, so a press seen once a tick by the tanks'
    // step counts once.
    if (!key[KEY_F12]) forget_screenshot_key();
    show_if_changed(0, 0, SCREEN_W, 50);
    // A cloud's box reaches one column further on either side: the column
    // it has just left, erased in the back buffer, must reach the screen too,
    // or every drifting cloud trails a smear.
    for (const Cloud& c : clouds) {
        if (!c.sprite) continue;
        int left = c.x - camera_x - 1;
        int top = c.y - camera_y - c.sprite->h;
        show_if_changed(left, top, c.sprite->w + 2, c.sprite->h + 1);
    }
    BITMAP* body = gfx_bitmap(GFX_TANK_BODY);
    for (int i = 0; i < player_count; i++) {
        const Tank& t = tanks[i];
        if (t.destroyed) continue;
        int left = t.x - camera_x - body->w / 2 - 20;
        int top = t.y - camera_y - body->h - 20;
        show_if_changed(left, top, body->w + 41, body->h + 42);
    }
    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
        flush_projectile_rects(n->data);
    update_sparks();
}

// Whether F12 has been seen up since the last picture, and the game tick
// at which it was last seen down.
static bool screenshot_key_seen_up = true;
static int32_t screenshot_key_down_at = 0;

void save_screenshot() {
    char name[32];
    snprintf(name, sizeof name, "scrshot%d.pcx", static_cast<int>(screenshot_number));
    screenshot_number++;
    BITMAP* whole = create_sub_bitmap(screen, 0, 0, SCREEN_W, SCREEN_H);
    if (!whole) return;
    save_bitmap(name, whole, nullptr);
    destroy_bitmap(whole);
    trace("screenshot %s", name);
}

void take_screenshot() {
    // A tap of F12 lasts a few game ticks, and the places that poll it look
    // once a tick or more: without this one tap saved two or three pictures.
    // Some places see the key only while it is down (the power gauge), so a
    // key seen down again within a few ticks is the same press held on.
    const int32_t now = game_ticks_elapsed();
    const bool held_on =
        !screenshot_key_seen_up && now - screenshot_key_down_at <= SCREENSHOT_KEY_GAP_TICKS;
    screenshot_key_seen_up = false;
    screenshot_key_down_at = now;
    if (!held_on) save_screenshot();
}

void poll_screenshot_key() {
    if (key[KEY_F12])
        take_screenshot();
    else
        screenshot_key_seen_up = true;
}

void forget_screenshot_key() {
    screenshot_key_seen_up = true;
    screenshot_key_down_at = 0;
}
