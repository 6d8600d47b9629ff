#include "combat/shields.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "battlefield/terrain.h"
#include "definitions/shields.h"
#include "shell/startup.h"
#include "shell/view.h"

int tank_index(const Tank& tank) {
    return static_cast<int>(&tank - tanks);
}

int shield_ring_colour(const ShieldType* type) {
    return std::min<int>(type->colour, 253);
}

static void choose_flicker(ShieldInstance* s) {
    s->radius = 27 + std::rand() % 2;
    s->ring_offset = std::rand() % 3 + 1;
}

void raise_shield(Tank& tank, ShieldType* type) {
    if (tank.shield || !type) return;
    ShieldInstance* s = new ShieldInstance;
    s->centre_x = tank.x;
    s->centre_y = tank.y - tank.body_sprite->h / 2;
    s->type = type;
    s->flicker_ticks = 4;
    s->arc_start = s->arc_end = s->arc_centre = 0;
    s->arc_start_speed = std::rand() % 5 + 2;
    s->arc_end_speed = std::rand() % 5 + 2;
    s->arc_delay = (-std::rand()) % 5;
    // A type that does not count deflections leaves nothing to count down.
    s->hits_left = type->duration > 0 ? type->duration : 0;
    // Chosen now so the shield can be drawn at once; the first tick chooses again.
    choose_flicker(s);
    tank.shield = s;
}

void tick_shield(ShieldInstance* s) {
    s->flicker_ticks++;
    if (s->flicker_ticks >= 3) {
        s->flicker_ticks = 0;
        choose_flicker(s);
    }
    s->arc_delay++;
}

static bool open_sky(int world_x, int world_y) {
    return getpixel(terrain_bitmap, world_x, world_y) == SKY;
}

// The ring's sine and cosine of every whole degree. A shield is drawn again
// whenever the ground under any tank settles, several times a tick; the
// same expressions give the same values.
struct RingAngles {
    double sine[360], cosine[360];
};
static const RingAngles& ring_angles() {
    static const RingAngles angles = [] {
        RingAngles a;
        for (int i = 0; i < 360; i++) {
            a.sine[i] = std::sin(i * DEG_TO_RAD);
            a.cosine[i] = std::cos(i * DEG_TO_RAD);
        }
        return a;
    }();
    return angles;
}

// putpixel into an 8-bit memory bitmap, clipped as putpixel clips.
static inline void put_plain(BITMAP* b, int x, int y, int c) {
    if (b->clip ? (x < b->cl || x >= b->cr || y < b->ct || y >= b->cb)
                : (x < 0 || y < 0 || x >= b->w || y >= b->h))
        return;
    b->line[y][x] = static_cast<unsigned char>(c);
}

static void draw_shield_within_clip(ShieldInstance* s);

// The arc's jagged bolt may stray a few pixels past the ring; both are kept
// within the square the ring fills, which the tank's redrawn box holds.
void draw_shield(ShieldInstance* s) {
    if (!terrain_bitmap) return;
    int cx1, cy1, cx2, cy2;
    get_clip_rect(back_buffer, &cx1, &cy1, &cx2, &cy2);
    const int clipped = get_clip_state(back_buffer);
    const int reach = SHIELD_RING_REACH - 1;
    const int sx = s->centre_x - camera_x, sy = s->centre_y - camera_y;
    if (clipped)
        set_clip_rect(back_buffer, std::max(cx1, sx - reach), std::max(cy1, sy - reach),
                      std::min(cx2, sx + reach), std::min(cy2, sy + reach));
    else
        set_clip_rect(back_buffer, sx - reach, sy - reach, sx + reach, sy + reach);
    draw_shield_within_clip(s);
    set_clip_rect(back_buffer, cx1, cy1, cx2, cy2);
    set_clip_state(back_buffer, clipped);
}

static void draw_shield_within_clip(ShieldInstance* s) {
    const int c = shield_ring_colour(s->type);
    const RingAngles& a = ring_angles();
    BITMAP* const land = terrain_bitmap;
    const bool plain = is_memory_bitmap(land) && is_memory_bitmap(back_buffer) &&
                       bitmap_color_depth(land) == 8 && bitmap_color_depth(back_buffer) == 8;
    for (int i = 0; i < 360; i++) {
        for (int r = s->radius + s->ring_offset; r <= s->radius + 2; r++) {
            int px = static_cast<int>(s->centre_x + a.sine[i] * r);
            int py = static_cast<int>(s->centre_y + a.cosine[i] * r);
            // The ring never covers the ground.
            if (!plain) {
                if (open_sky(px, py))
                    putpixel(back_buffer, px - camera_x, py - camera_y, c + std::rand() % 3);
                continue;
            }
            if (px < 0 || py < 0 || px >= land->w || py >= land->h || land->line[py][px] != SKY)
                continue;
            put_plain(back_buffer, px - camera_x, py - camera_y, c + std::rand() % 3);
        }
    }
    if (s->arc_delay < 0) return;
    auto point_x = [&](int a) {
        return static_cast<int>(s->centre_x + std::sin(a * DEG_TO_RAD) * 28 - camera_x);
    };
    auto point_y = [&](int a) {
        return static_cast<int>(s->centre_y + std::cos(a * DEG_TO_RAD) * 28 - camera_y);
    };
    draw_bolt(point_x(s->arc_start), point_y(s->arc_start), point_x(s->arc_end),
              point_y(s->arc_end), c);
    s->arc_start -= s->arc_start_speed;
    s->arc_end += s->arc_end_speed;
    if (s->arc_start < s->arc_centre - 180 || s->arc_end > s->arc_centre + 180) {
        // Past half the circle on either side: the next arc waits a little.
        s->arc_centre = std::rand() % 360;
        s->arc_start = s->arc_end = s->arc_centre;
        s->arc_start_speed = std::rand() % 6 + 4;
        s->arc_end_speed = std::rand() % 6 + 4;
        s->arc_delay = (-std::rand()) % 30;
    }
}

void draw_bolt(int x1, int y1, int x2, int y2, int colour) {
    int sx = (x2 - x1) / 8;
    int sy = (y2 - y1) / 8;
    int g = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
    int j = std::clamp(g / 5, 1, 10);
    int px[10], py[10];
    px[0] = x1;
    py[0] = y1;
    px[9] = x2;
    py[9] = y2;
    for (int k = 1; k <= 8; k++) {
        px[k] = x1 + k * sx - j / 2 + std::rand() % j;
        py[k] = y1 + k * sy - j / 2 + std::rand() % j;
    }
    for (int k = 0; k <= 8; k++)
        do_line(back_buffer, px[k], py[k], px[k + 1], py[k + 1], colour, plot_bolt_point);
}

void plot_bolt_point(BITMAP* bitmap, int x, int y, int c) {
    if (!open_sky(x + camera_x, y + camera_y)) return;
    vline(bitmap, x, y - 2, y + 2, c + 2);
    hline(bitmap, x - 2, y, x + 2, c + 2);
    vline(bitmap, x, y - 1, y + 1, c);
    hline(bitmap, x - 1, y, x + 1, c);
    putpixel(bitmap, x, y, c + 1);
}

void move_shield(Tank& tank) {
    if (!tank.shield) return;
    tank.shield->centre_x = tank.x;
    tank.shield->centre_y = tank.y - tank.body_sprite->h / 2;
}

void discard_shield(Tank& tank) {
    delete tank.shield;
    tank.shield = nullptr;
}

void use_shield_hit(Tank& tank) {
    ShieldInstance* s = tank.shield;
    if (!s || s->hits_left <= 0) return;
    s->hits_left--;
    if (s->hits_left >= 1) return;
    // Used up: the owner pays for it, whoever fired the shot it stopped.
    s->type->owned[tank_index(tank)]--;
    discard_shield(tank);
}

void drop_shield(Tank& tank) {
    ShieldInstance* s = tank.shield;
    if (!s) return;
    if (s->type->duration == 0) s->type->owned[tank_index(tank)]--;
    discard_shield(tank);
}
