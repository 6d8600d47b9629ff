#include "battlefield/deformation.h"

#include <algorithm>
#include <cmath>

#include "battlefield/terrain.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "combat/tanks.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

ObjectList<Explosion> explosion_list;
ObjectList<SettleSpan> settle_list;
int32_t debris_count = 0;
bool debris_step_due = false;
bool settle_step_due = false;
bool drop_step_due = false;

int dirt_colour() { return makecol(150, 125, 0); }

Explosion* create_explosion(int x, int y, int r) {
    // A radius pick below 0 is no crater at all, like 0.
    if (r <= 0) return nullptr;
    int n = static_cast<int>(r * 3.142 * r / 13.0);
    n = std::max(std::min(n, MAX_DEBRIS - debris_count), 0);

    erase_tanks();
    circlefill(back_buffer, x - camera_x, y - camera_y, r, SKY);
    circlefill(terrain_bitmap, x, y, r, SKY);
    save_tank_backgrounds();
    draw_tanks();
    blit(back_buffer, screen, x - r - camera_x, y - r - camera_y, x - r - camera_x, y - r - camera_y,
         2 * r, 2 * r);

    Explosion* e = new Explosion;
    e->x = x;
    e->y = y;
    e->radius = r;
    e->particle_count = n;
    e->particles.resize(n);
    for (DebrisParticle& p : e->particles) {
        debris_count++;
        int d1 = next_random() % r;
        int d2 = next_random() % 360;
        p.x = x + std::cos(d2 * DEG_TO_RAD) * d1;
        int d3 = next_random() % r;
        int d4 = next_random() % 360;
        p.y = y + std::sin(d4 * DEG_TO_RAD) * d3;
        p.angle = (next_random() % 800) / 10.0 + 50.0;
        p.up = (next_random() % 50) / 10.0;
        p.across = p.up;
        p.dead = 0;
        p.drawn = 0;
    }

    SettleSpan* span = new SettleSpan;
    span->first = std::max(x - r - 2, 0);
    span->end = std::min(x + r + 2, world_width - 1);
    span->top = -1;
    settle_list.add(span);
    explosion_list.add(e);
    return e;
}

void erase_debris(Explosion* e) {
    for (const DebrisParticle& p : e->particles)
        if (!p.dead && p.drawn)
            putpixel(back_buffer, static_cast<int>(p.x) - camera_x, static_cast<int>(p.y) - camera_y, SKY);
}

// Dirt stops on the ground and on the tanks of the world itself, never on
// what one machine happens to show (its scrolled view, the clouds, the
// marker): how long debris lives decides how many particles the next
// explosion gets, and so the draws that follow, on every machine alike.
static bool debris_blocked(int px, int py) {
    if (getpixel(terrain_bitmap, px, py) != SKY) return true;
    for (int i = 0; i < player_count; i++) {
        const Tank& t = tanks[i];
        if (t.destroyed || !t.body_sprite) continue;
        int half = t.body_sprite->w / 2;
        if (px >= t.x - half && px < t.x + half && py > t.y - t.body_sprite->h && py <= t.y) return true;
    }
    return false;
}

void update_debris(Explosion* e) {
    int r = e->radius;
    int min_x = e->x - r, max_x = e->x + r;
    int min_y = e->y - r, max_y = e->y + r;
    auto widen = [&](int px, int py) {
        min_x = std::min(min_x, px);
        max_x = std::max(max_x, px);
        min_y = std::min(min_y, py);
        max_y = std::max(max_y, py);
    };
    for (DebrisParticle& p : e->particles) {
        if (p.dead) continue;
        p.drawn = 1;
        widen(static_cast<int>(p.x), static_cast<int>(p.y));
        p.x += std::cos(p.angle * DEG_TO_RAD) * p.across;
        p.y -= std::sin(p.angle * DEG_TO_RAD) * p.up;
        p.up -= 0.2;
    }
    int dirt = dirt_colour();
    bool survivor = false;
    for (DebrisParticle& p : e->particles) {
        if (p.dead) continue;
        int px = static_cast<int>(p.x);
        int py = static_cast<int>(p.y);
        bool dies = p.x < 0 || p.x > world_width || p.y < 0 || p.y > world_height ||
                    (static_cast<int>(p.across) == 0 && static_cast<int>(p.up) == 0) ||
                    debris_blocked(px, py);
        if (dies) {
            p.dead = 1;
            debris_count--;
            continue;
        }
        survivor = true;
        putpixel(back_buffer, px - camera_x, py - camera_y, dirt);
        widen(px, py);
    }
    draw_tanks();
    blit(back_buffer, screen, min_x - camera_x, min_y - camera_y, min_x - camera_x, min_y - camera_y,
         max_x - min_x, max_y - min_y);
    if (!survivor) {
        explosion_list.remove(e);
        delete e;
    }
}

void clear_explosions() { explosion_list.clear_and_delete(); }

// Drops column i of a span by one pixel if it has a hole; otherwise brings
// its height down to the first empty row. Returns whether it moved.
static bool settle_column(SettleSpan* span, int i) {
    const int H = world_height;
    int h = heights[i];
    span->top = std::max(span->top, h);
    bool moved = false;
    for (int j = 0; j < h; j++) {
        // Row H is below the bitmap and reads -1, never SKY.
        if (getpixel(terrain_bitmap, i, H - j) != SKY || getpixel(terrain_bitmap, i, H - j - 1) == SKY)
            continue;
        // The lowest hole is filled from above, with 15 rows of sky over the
        // old surface following it down.
        blit(terrain_bitmap, terrain_bitmap, i, H - h - 15, i, H - h - 14, 1, h - j + 15);
        blit(terrain_bitmap, back_buffer, i, H - h - 15, i - camera_x, H - camera_y - h - 15, 1, h - j + 16);
        heights[i] = h - 1;
        moved = true;
        break;
    }
    if (!moved) {
        for (int j = 0; j < h; j++)
            if (getpixel(terrain_bitmap, i, H - j) == SKY) {
                heights[i] = j;
                break;
            }
    }
    if (i > 0 && i < world_width - 1) slopes[i] = static_cast<float>((heights[i + 1] - heights[i - 1]) / 2.0);
    return moved;
}

bool settle_pass() {
    if (!heights || !slopes || !terrain_bitmap) return false;
    const int H = world_height;
    for (ListNode<SettleSpan>* node = settle_list.first(); node;) {
        // The node goes with its span, so the next one is taken first.
        ListNode<SettleSpan>* next = node->next;
        SettleSpan* span = node->data;
        // A span from a wider world of an earlier game stays inside this one.
        int first = std::max(span->first, 0);
        int end = std::min(span->end, world_width - 1);
        span->top = -1;
        bool moved = false;
        erase_tanks();
        for (int i = first; i < end; i++) moved = settle_column(span, i) || moved;
        save_tank_backgrounds();
        draw_tanks();
        if (end > first)
            blit(back_buffer, screen, first - camera_x, H - camera_y - span->top - 1, first - camera_x,
                 H - camera_y - span->top - 1, end - first, span->top + 2);
        if (!moved) {
            settle_list.remove(span);
            delete span;
        }
        node = next;
    }
    return settle_list.first() != nullptr;
}

void settle_terrain() {
    bool due = settle_step_due;
    settle_step_due = false;
    if (!due) return;
    if (projectile_list.first() || explosion_list.first()) return;
    for (int k = 0; k < SETTLE_PASSES_PER_TICK && settle_list.first(); k++) settle_pass();
}

static bool above_ground(const Tank& t) {
    return !t.destroyed && t.x >= 0 && t.x <= world_width && t.y < world_height - heights[t.x];
}

bool drop_tanks_pass() {
    if (!heights) return false;
    bool moved = false;
    for (int i = 0; i < player_count; i++) {
        Tank& t = tanks[i];
        if (!above_ground(t)) continue;
        erase_tanks();
        t.y += 1;
        move_shield(t);
        save_tank_backgrounds();
        draw_tanks();
        moved = true;
    }
    return moved;
}

void drop_tanks() {
    bool due = drop_step_due;
    drop_step_due = false;
    if (!due) return;
    for (int k = 0; k < DROP_PASSES_PER_TICK; k++)
        if (!drop_tanks_pass()) break;
}

bool field_at_rest() {
    if (settle_list.first()) return false;
    if (!heights) return true;
    for (int i = 0; i < player_count; i++)
        if (above_ground(tanks[i])) return false;
    return true;
}
