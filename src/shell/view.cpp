#include "shell/view.h"

#include <cstdio>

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

// Camera movement arrives with the battlefield.
void scroll_camera() {}

void redraw_view() {}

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

// The marker and the clouds arrive with the battlefield.
void update_marker_and_clouds() {}

void update_screen() {
    blit(back_buffer, screen, 0, 0, 0, 0, SCREEN_W, 50);
}

void take_screenshot() {
    char name[32];
    snprintf(name, sizeof name, "scrshot%d.pcx", static_cast<int>(screenshot_number));
    screenshot_number++;
    BITMAP* whole = create_sub_bitmap(screen, 0, 0, SCREEN_W, SCREEN_H);
    if (!whole) return;
    save_bitmap(name, whole, nullptr);
    destroy_bitmap(whole);
}
