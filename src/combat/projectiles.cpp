#include "combat/projectiles.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "battlefield/deformation.h"
#include "battlefield/terrain.h"
#include "combat/impacts.h"
#include "combat/rehearsal.h"
#include "combat/sparks.h"
#include "combat/rotation.h"
#include "combat/triggers.h"
#include "definitions/weapons.h"
#include "shell/startup.h"
#include "shell/view.h"

ObjectList<Projectile> projectile_list;
bool proximity_armed = false;
int32_t volley_ticks = 0;

void count_volley_tick() {
    volley_ticks = turn_phase == TURN_AIMING ? 0 : volley_ticks + 1;
}

bool volley_expired() {
    return volley_ticks >= MAX_VOLLEY_TICKS;
}

int pick_int(IntRange range) {
    if (range.vary == 0) return range.base;
    return range.base - range.vary + next_random() % (2 * range.vary);
}

int32_t variation_steps(float vary, float per_unit) {
    float steps = vary * per_unit;
    if (!(std::fabs(steps) < 2147483520.0f)) return steps > 0 ? INT_MAX : INT_MIN + 1;
    return static_cast<int32_t>(steps);
}

float pick_float(FloatRange range) {
    if (range.vary == 0.0f) return range.base;
    // A variation too small for a single hundredth step varies nothing.
    int32_t steps = variation_steps(range.vary, 200.0f);
    if (steps == 0) return range.base;
    return (range.base - range.vary) + static_cast<float>(next_random() % steps) / 100.0f;
}

int frame_width(const WeaponType* t) {
    int sheet = t->bitmap ? t->bitmap->w : 1;
    return t->width >= 1 && t->width <= sheet ? t->width : sheet;
}

int frame_height(const WeaponType* t) {
    int sheet = t->bitmap ? t->bitmap->h : 1;
    return t->height >= 1 && t->height <= sheet ? t->height : sheet;
}

// Frames across and down the sheet as the cut sees them: a frame that fills
// the sheet makes it one frame.
static int sheet_columns(const WeaponType* t) {
    if (!t->bitmap) return 1;
    int step = frame_width(t) + std::max<int>(t->border, 0);
    return std::max(1, t->bitmap->w / step);
}

static int sheet_rows(const WeaponType* t) {
    if (!t->bitmap) return 1;
    int step = frame_height(t) + std::max<int>(t->border, 0);
    return std::max(1, t->bitmap->h / step);
}

// A square bigger than the screen's diagonal saves nothing more.
enum { MAX_SAVE_SIZE = 1004, MAX_FRAME_SIZE = 2048 };

int projectile_save_size(int w, int h, float scale) {
    double l = std::max(w, h);
    double s = std::min(w, h);
    if (l <= 0) return 4;
    double r = std::atan(s / l);
    double side = (l * std::cos(r) + s * std::sin(r)) * scale;
    if (!(side < MAX_SAVE_SIZE)) return MAX_SAVE_SIZE;
    return static_cast<int>(side) + 4;
}

// Scaled frame size, truncated as the drawing cuts it.
static int scaled(int size, float scale) {
    float v = size * scale;
    return v < MAX_FRAME_SIZE ? static_cast<int>(v) : MAX_FRAME_SIZE;
}

void play_weapon_sound(SAMPLE* sample) {
    if (sound_on && sample && !rehearsing) play_sample(sample, 255, 128, 1000, 0);
}

Projectile* create_projectile(int x, int y, int angle, float speed, WeaponType* type,
                              int generation) {
    if (!type || projectile_list.count >= MAX_PROJECTILES) return nullptr;
    Projectile* p = new Projectile{};
    p->x = static_cast<float>(x);
    p->y = static_cast<float>(y);
    p->angle = angle;
    p->speed = speed;
    p->rise = std::sin(angle * DEG_TO_RAD) * speed;
    p->type = type;
    p->frame_row = next_random() % sheet_rows(type);
    p->fuse = type->init;
    p->generation = generation;
    p->bursts = 0;
    p->frame_column = 0;
    p->start = static_cast<int16_t>(pick_int(type->start));
    p->loop = static_cast<int16_t>(pick_int(type->loop));
    p->mass = pick_float(type->mass);
    p->scale = pick_float(type->scale);
    // Nothing shows below a hundredth, and a sprite sixteen times its size
    // already fills the view.
    if (!(p->scale > MIN_SCALE)) p->scale = MIN_SCALE;
    if (p->scale > MAX_SCALE) p->scale = MAX_SCALE;
    p->spinrate = static_cast<int16_t>(pick_int(type->spinrate));
    p->animrate = static_cast<int16_t>(pick_int(type->animrate));
    p->frame_countdown = static_cast<int8_t>(p->animrate);
    p->spin = 0;
    p->fuse_cycles = 0;
    p->age = 0;
    p->old_screen_x = x - camera_x;
    p->old_screen_y = y - camera_y;
    // A rehearsed shot is never drawn: it keeps no save-under square.
    if (!rehearsing) {
        int side = projectile_save_size(frame_width(type), frame_height(type), p->scale);
        p->save = create_bitmap(side, side);
        save_projectile_background(p);
    }
    projectile_list.add(p);
    return p;
}

static float distance(float x, float y, int tx, int ty) {
    float dx = tx - x;
    float dy = ty - y;
    return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

Tank* nearest_enemy(const Projectile* p) {
    Tank* best = nullptr;
    float best_distance = 0;
    for (int i = 0; i < player_count; i++) {
        Tank& t = tanks[i];
        if (t.destroyed || i == current_player) continue;
        float d = distance(p->x, p->y, t.x, t.y);
        if (!best || static_cast<int>(best_distance) > d) {
            best = &t;
            best_distance = d;
        }
    }
    return best;
}

int heading_degrees(int angle) {
    int r = angle % 360; // never overflows, whatever the angle
    return r < 0 ? r + 360 : r;
}

bool heads_right(int angle) {
    int r = heading_degrees(angle);
    return r < 90 || r > 270;
}

// Direction from the projectile to a point, in 256ths of a turn or degrees,
// counter-clockwise on the screen.
static double bearing(const Projectile* p, const Tank* t) {
    return std::atan2(static_cast<double>(t->y - p->y), static_cast<double>(t->x - p->x));
}

static void steer_home(Projectile* p) {
    Tank* t = nearest_enemy(p);
    // With no enemy left there is nothing to steer for: fly straight on.
    if (!t) return;
    int g = (256 - static_cast<int>(bearing(p, t) * 128 / 3.142)) & 255;
    int c = heading_degrees(p->angle) * 256 / 360;
    int d = g - c;
    if (d == 0) return;
    int size = d < 0 ? -d : d;
    int e = 256 - size;
    int turn = ((d > 0 && e >= size) || (d < 0 && e < size)) ? 1 : -1;
    // Reduced fully, not by one wrap: a turn rate of thousands of degrees
    // would otherwise carry the angle further each tick until it overflows.
    p->angle = heading_degrees(p->angle + turn * heading_degrees(p->type->turnrate));
}

// Returns false when a play-once animation has ended and taken the
// projectile with it.
static bool animate(Projectile* p) {
    const WeaponType* t = p->type;
    p->frame_countdown--;
    if (p->frame_countdown >= 0) return true;
    int columns = sheet_columns(t);
    if (t->animtype == 2) {
        p->frame_column = next_random() % columns;
    } else {
        p->frame_column++;
        if (p->frame_column >= columns) {
            if (t->animtype == 1) {
                if (rehearsing) return end_rehearsed_projectile(p, STRIKE_VANISHED, -1);
                turn_phase = TURN_SETTLING;
                take_out_projectile(p);
                restore_projectile_background(p);
                flush_projectile_rects(p);
                delete_projectile(p);
                return false;
            }
            // Holding the last frame is animtype 3's; every other kind loops,
            // as the default does.
            p->frame_column = t->animtype == 3 ? columns - 1 : 0;
        }
    }
    p->frame_countdown = static_cast<int8_t>(p->animrate);
    return true;
}

static bool any_tank_within(const Projectile* p, float reach) {
    for (int i = 0; i < player_count; i++)
        if (distance(p->x, p->y, tanks[i].x, tanks[i].y) < reach) return true;
    return false;
}

// The base angle of a burst's fan and its width.
static int fan_range(const WeaponType* t) {
    int r = 2 * t->warhead_spread;
    return r < 1 ? 1 : r;
}

static int fan_base(const Projectile* p, const Tank* target) {
    const WeaponType* t = p->type;
    int s = t->warhead_spread;
    // Aimed at the target when there is one; with no enemy left the fan is
    // an absolute one.
    if (t->relative == 2 && target)
        return (360 - static_cast<int>(bearing(p, target) * 180 / 3.142)) - s / 2;
    return (t->relative != 0 && t->relative != 2 ? p->angle : 0) + t->warhead_angle - s / 2;
}

// Leaves the field over an edge, or after flying too long.
static bool gone_from_field(const Projectile* p) {
    if (p->x > world_width - 1 || p->x < 0) return true;
    if (p->y - frame_height(p->type) * p->scale / 2 >= SCREEN_H) return true;
    return p->age >= MAX_FLIGHT_TICKS;
}

bool update_projectile(Projectile* p) {
    const WeaponType* t = p->type;
    p->age++;
    // 1. Spin.
    p->spin =
        static_cast<int8_t>(heads_right(p->angle) ? p->spin + p->spinrate : p->spin - p->spinrate);
    // 2. Homing.
    if (t->homing != 0) steer_home(p);
    // 3. Animation.
    if (!animate(p)) return false;
    // 4. Move; the wind plays no part.
    p->old_screen_x = static_cast<int>(p->x) - camera_x;
    p->old_screen_y = static_cast<int>(p->y) - camera_y;
    p->x += std::cos(p->angle * DEG_TO_RAD) * p->speed;
    p->y -= p->rise;
    p->rise -= p->mass;
    // 5. Proximity.
    bool near = false;
    if (t->time < 0) {
        near = any_tank_within(p, static_cast<float>(-t->time));
        if (!near) proximity_armed = true;
    }
    // 6. Fuse.
    if (p->fuse > 0) p->fuse--;
    // 7. Target ahead.
    Tank* target = nullptr;
    float ahead = 0;
    if (t->time == 3 || t->relative == 2) {
        target = nearest_enemy(p);
        if (target) ahead = heads_right(p->angle) ? target->x - p->x : p->x - target->x;
    }
    // 8. Triggers.
    bool lit = (t->time == 1 && static_cast<int>(p->rise) == 0) ||
               (t->time == 0 && space_trigger) || (t->time < 0 && near && proximity_armed) ||
               (p->fuse == 0 && (t->count == 0 || p->fuse_cycles < t->count)) ||
               (t->time == 3 && target && ahead <= 1.0f);
    // 9. What the trigger does.
    if (lit) {
        if (t->init == -1 && p->fuse == -1) p->fuse = p->start;
        if (t->action == 1 || p->fuse == 0) {
            if (t->times == -1 || p->bursts < t->times) {
                bool spawned = spawn_warheads(p, fan_range(t), fan_base(p, target));
                p->bursts++;
                play_weapon_sound(t->hitsound);
                if (t->continue_flight == 0 && spawned) {
                    delete_projectile(p);
                    return false;
                }
            }
        } else if (t->action == 2) {
            bounce(p, false);
            if (static_cast<int>(p->speed) == 0) {
                if (rehearsing) return end_rehearsed_projectile(p, STRIKE_GROUND, -1);
                turn_phase = TURN_SETTLING;
                explode_projectile(p);
                take_out_projectile(p);
                play_weapon_sound(t->hitsound);
                delete_projectile(p);
                return false;
            }
        }
        if (p->fuse == 0) {
            p->fuse = p->loop != 0 ? p->loop : -2;
            p->fuse_cycles++;
        }
    }
    // 10. Leaving the field; above the top it keeps flying.
    if (gone_from_field(p)) {
        if (rehearsing) return end_rehearsed_projectile(p, STRIKE_LEFT, -1);
        // Through the bottom of a shaft dug down to the world's last row: it
        // has left the field all the same (no blast, no crater; the rule
        // every machine and every recorded battle plays). A few sparks,
        // decoration only, show where it went.
        if (p->x >= 0 && p->x <= world_width - 1 && p->age < MAX_FLIGHT_TICKS &&
            p->y >= world_height)
            burst_sparks_at(static_cast<int>(p->x));
        take_out_projectile(p);
        flush_previous_area(p);
        delete_projectile(p);
        return false;
    }
    // 11. Shields, tanks and the ground.
    return test_impacts(p);
}

void update_projectiles() {
    int budget = MAX_UPDATES_PER_TICK;
    // A projectile may remove itself, so the next node is taken first.
    for (ListNode<Projectile>* n = projectile_list.first(); n && budget > 0; budget--) {
        ListNode<Projectile>* next = n->next;
        update_projectile(n->data);
        n = next;
    }
}

void bounce(Projectile* p, bool type_angle_applies) {
    int a = static_cast<int>(
        std::atan2(static_cast<double>(-p->rise), static_cast<double>(p->speed)) * 180 / 3.142);
    // Mirrored for a projectile moving leftward (straight up counts as
    // rightward, straight down as leftward, as they always have).
    int heading = heading_degrees(p->angle);
    if (heading > 90 && heading <= 270) a = 180 - a;
    p->speed = p->speed / 2;
    p->rise = p->speed;
    const WeaponType* t = p->type;
    if (type_angle_applies && t->angle != -1)
        p->angle = pick_int(IntRange{t->angle, t->spread});
    else
        p->angle = a;
    p->y = static_cast<float>(p->old_screen_y + camera_y);
    p->x += std::cos(p->angle * DEG_TO_RAD) * p->speed;
    p->y -= std::sin(p->angle * DEG_TO_RAD) * p->rise;
    save_projectile_background(p);
}

bool spawn_warheads(Projectile* p, int r, int b) {
    const WeaponType* t = p->type;
    if (t->generations != 0 && p->generation >= t->generations) return false;
    // Past its shot's time it is about to leave: no more warheads from it.
    if (p->age >= MAX_FLIGHT_TICKS) return false;
    // A record that names no weapon has no warheads to release.
    if (!t->warhead) return false;
    if (r < 1) r = 1;
    int n = pick_int(t->number);
    for (int i = 0; i < n && projectile_list.count < MAX_PROJECTILES; i++) {
        float v = static_cast<float>(next_random() % 160) / 10.0f;
        int angle = b + next_random() % r;
        Projectile* w = create_projectile(static_cast<int>(p->x), static_cast<int>(p->y), angle, v,
                                          t->warhead, p->generation + 1);
        // A warhead's flight time goes on from its parent's, so that a shot
        // whose warheads split into themselves still ends in time.
        if (w) w->age = p->age;
    }
    if (t->continue_flight != 0) return true;
    take_out_projectile(p);
    flush_previous_area(p);
    return true;
}

void save_projectile_background(Projectile* p) {
    if (!p->save) return;
    int w = p->save->w;
    blit(back_buffer, p->save, static_cast<int>(p->x) - camera_x - w / 2,
         static_cast<int>(p->y) - camera_y - w / 2, 0, 0, w, w);
}

void restore_projectile_background(Projectile* p) {
    if (!p->save) return;
    int w = p->save->w;
    blit(p->save, back_buffer, 0, 0, static_cast<int>(p->x) - camera_x - w / 2,
         static_cast<int>(p->y) - camera_y - w / 2, w, w);
}

void erase_projectile(Projectile* p) {
    if (!p->save) return;
    int w = p->save->w;
    int left = p->old_screen_x - w / 2;
    int top = p->old_screen_y - w / 2;
    blit(p->save, back_buffer, 0, 0, left, top, w, w);
    blit(back_buffer, screen, left, top, left, top, w, w);
}

void flush_projectile_rects(Projectile* p) {
    if (!p->save) return;
    int w = p->save->w;
    int left = static_cast<int>(p->x) - camera_x - w / 2;
    int top = static_cast<int>(p->y) - camera_y - w / 2;
    blit(back_buffer, screen, left, top, left, top, w, w);
    int old_left = p->old_screen_x - w / 2;
    int old_top = p->old_screen_y - w / 2;
    blit(back_buffer, screen, old_left, old_top, old_left, old_top, w, w);
}

void flush_previous_area(Projectile* p) {
    if (rehearsing) return;
    int fw = scaled(frame_width(p->type), p->scale);
    int fh = scaled(frame_height(p->type), p->scale);
    int left = p->old_screen_x - fw / 2 - 2;
    int top = p->old_screen_y - fh / 2 - 2;
    blit(back_buffer, screen, left, top, left, top, fw + 4, fh + 4);
}

void draw_projectile(Projectile* p) {
    const WeaponType* t = p->type;
    if (!t || !t->bitmap) return;
    BITMAP* sheet = t->bitmap;
    int width = frame_width(t);
    int height = frame_height(t);
    int fw = scaled(width, p->scale);
    int fh = scaled(height, p->scale);
    if (fw < 1 || fh < 1) return; // smaller than a pixel: nothing to show
    int left = static_cast<int>(p->x) - camera_x - fw / 2;
    int top = static_cast<int>(p->y) - camera_y - fh / 2;

    bool rotating = t->rotating > 0;
    bool directional = t->directional > 0;
    fixed q = 0;
    if (rotating || directional) // the sheet's frames face left
        q = angle_to_fixed(128 -
                           static_cast<int>(std::atan2(static_cast<double>(p->rise),
                                                       std::cos(p->angle * DEG_TO_RAD) * p->speed) *
                                            128 / 3.142));
    if (p->spinrate != 0) q = angle_to_fixed(p->spin);

    // The cut never leaves the sheet: stretch_blit does not clip its source.
    int border = std::max<int>(t->border, 0);
    int column = std::clamp<int>(p->frame_column, 0, sheet_columns(t) - 1);
    int row = std::clamp<int>(p->frame_row, 0, sheet_rows(t) - 1);
    int cut_x = std::min(column * (width + border), sheet->w - width);
    int cut_y = std::min(row * (height + border), sheet->h - height);

    BITMAP* frame = create_bitmap(fw, fh);
    if (!frame) return;
    clear_to_color(frame, 0);
    stretch_blit(sheet, frame, cut_x, cut_y, width, height, 0, 0, fw, fh);
    if (directional && q > itofix(64) && q < itofix(192)) {
        // Moving rightward: the left-facing frame is mirrored.
        draw_rotated_sprite(back_buffer, frame, left, top, rotating ? q : itofix(128), true);
    } else {
        if (directional && !rotating) q = 0;
        draw_rotated_sprite(back_buffer, frame, left, top, q, false);
    }
    destroy_bitmap(frame);
}

void take_out_projectile(Projectile* p) {
    projectile_list.remove(p);
    // A rehearsed shot's list is its own: the battle's volley goes on.
    if (!rehearsing) volley_check_after_removal();
}

void delete_projectile(Projectile* p) {
    if (p->save) destroy_bitmap(p->save);
    delete p;
}

void clear_projectiles() {
    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next) {
        if (n->data->save) destroy_bitmap(n->data->save);
        n->data->save = nullptr;
    }
    projectile_list.clear_and_delete();
}
