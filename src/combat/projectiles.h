// Shells and warheads in flight: the record, the live list and the drawing
// with a save-under square each.
#pragma once

#include <allegro.h>
#include <cstdint>

#include "shell/object_list.h"

struct WeaponType;

struct Projectile {
    float speed;  // pixels per tick; the horizontal step is speed * cos(angle)
    float rise;   // vertical speed, positive upward
    int32_t angle;  // degrees, counter-clockwise from pointing right
    BITMAP* save;   // square save-under, big enough for the frame in any rotation
    int32_t fuse;   // ticks left; -1 not lit, -2 burnt out
    int32_t fuse_cycles;
    int8_t spin;  // 256ths of a turn, wrapping
    int32_t frame_column;
    int8_t frame_countdown;
    int32_t frame_row;
    int32_t bursts;
    int16_t animrate;
    int16_t spinrate;
    int16_t start;
    int16_t loop;
    float mass;
    float x, y;  // world position of the sprite's centre
    int32_t old_screen_x, old_screen_y;
    WeaponType* type;
    int32_t generation;
    float scale;
};

extern ObjectList<Projectile> projectile_list;

// Side of the save square for a frame of w by h pixels at a scale: the
// scaled diagonal plus 4.
int projectile_save_size(int w, int h, float scale);

void save_projectile_background(Projectile* p);
void restore_projectile_background(Projectile* p);
void draw_projectile(Projectile* p);
// Copies the current and the previous square to the screen.
void flush_projectile_rects(Projectile* p);

// Frees a projectile that has left the list, with its save bitmap.
void delete_projectile(Projectile* p);
// Frees every live projectile (round set-up).
void clear_projectiles();
