// Shells and warheads in flight: the record, the live list, the flight step
// with its fuse, triggers and bursts, and the drawing with a save-under
// square each. Every value that shapes a flight comes from the game's
// generator, in a fixed order, so that every machine flies the same shots.
#pragma once

#include <allegro.h>
#include <cstdint>

#include "definitions/reader.h"
#include "shell/object_list.h"
#include "shell/state.h"

struct WeaponType;

struct Projectile {
    float speed;   // pixels per tick; the horizontal step is speed * cos(angle)
    float rise;    // vertical speed, positive upward
    int32_t angle; // degrees, counter-clockwise from pointing right
    BITMAP* save;  // square save-under, big enough for the frame in any rotation
    int32_t fuse;  // ticks left; -1 not lit, -2 burnt out
    int32_t fuse_cycles;
    int8_t spin;          // 256ths of a turn, wrapping
    int32_t frame_column; // kept inside the sheet
    int8_t frame_countdown;
    int32_t frame_row; // kept inside the sheet
    int32_t bursts;
    int16_t animrate;
    int16_t spinrate;
    int16_t start;
    int16_t loop;
    float mass;
    float x, y; // world position of the sprite's centre
    int32_t old_screen_x, old_screen_y;
    WeaponType* type;
    int32_t generation;
    float scale;
    int32_t age; // game ticks since the tank's shot that it comes from
};

extern ObjectList<Projectile> projectile_list;
// Set once a projectile with a proximity fuse has been clear of every tank;
// cleared by the first shot of every turn.
extern bool proximity_armed;

// A shot or warhead burst never takes the field past this many live
// projectiles, as the debris keeps to its own limit.
enum { MAX_PROJECTILES = 500 };
// A projectile whose shot left the tank this many game ticks ago (60
// seconds) is taken off as if it had left the field. That bounds every
// flight, however high it climbs: a slow shot that comes down within the
// minute lands where it falls. (Masses are kept within MAX_MASS as files are
// read, so a position stays far inside the whole numbers it is cut to.)
enum { MAX_FLIGHT_TICKS = 1715 };
// A volley fires its further rounds for at most as long: rounds still due
// after that are dropped, and the volley counts as fully fired.
enum { MAX_VOLLEY_TICKS = MAX_FLIGHT_TICKS };
extern int32_t volley_ticks; // game ticks since the turn's first shot
// Once per game tick, after the flights: counts the volley's ticks while a
// shot is under way, and starts again while aiming.
void count_volley_tick();
bool volley_expired();

// The drawing scale of a sprite stays within (MIN_SCALE, MAX_SCALE].
constexpr float MIN_SCALE = 0.01f;
constexpr float MAX_SCALE = 16.0f;

// Base and variation picks with the game's generator. A variation of 0 (or a
// float variation too small to give a single step) picks the base.
int pick_int(IntRange range);
float pick_float(FloatRange range);
// trunc(vary * per_unit), kept within the int range: the modulus of a float
// pick. 0 means the variation is too small to vary anything.
int32_t variation_steps(float vary, float per_unit);

// The size of one frame cut from the type's sheet: a size below one pixel or
// beyond the sheet takes the sheet's.
int frame_width(const WeaponType* type);
int frame_height(const WeaponType* type);

// Side of the save square for a frame of w by h pixels at a scale: the
// scaled diagonal plus 4.
int projectile_save_size(int w, int h, float scale);

// Builds a projectile, saves what lies under it and appends it to the list.
// Returns none when the field already holds MAX_PROJECTILES.
Projectile* create_projectile(int x, int y, int angle, float speed, WeaponType* type,
                              int generation);
// One game tick of flight for every projectile, in list order. Warheads
// join the end of the list and are updated in the same walk, except those of
// the last projectile; the walk stops after MAX_UPDATES_PER_TICK updates, so
// warheads that burst on their first tick cannot keep one tick going for ever.
enum { MAX_UPDATES_PER_TICK = 2 * MAX_PROJECTILES };
void update_projectiles();
// One game tick of flight. Returns false when the projectile was deleted.
bool update_projectile(Projectile* p);
// Bursts into warheads over angles b .. b + r - 1. Returns whether it burst.
bool spawn_warheads(Projectile* p, int r, int b);
// Halves the speed and turns the projectile away from what it met.
void bounce(Projectile* p, bool type_angle_applies);
// The nearest living tank other than the current player's; none if no such
// tank is left.
Tank* nearest_enemy(const Projectile* p);

// A shot's angle is the turret's plus the tank's lean, so a tank leaning
// right fires at 354..359 or past 360, and warheads fan out below 0. Every
// test of direction reads the angle reduced into 0..359 (the stored angle
// keeps its value: the flight's sines and cosines are taken of it as it is).
int heading_degrees(int angle);
// Moving rightward: the reduced angle below 90 or above 270.
bool heads_right(int angle);

void save_projectile_background(Projectile* p);
void restore_projectile_background(Projectile* p);
void draw_projectile(Projectile* p);
// Puts back what lay under the projectile at its previous place, on the
// screen too.
void erase_projectile(Projectile* p);
// Copies the current and the previous square to the screen.
void flush_projectile_rects(Projectile* p);
// Copies the projectile's previous frame area to the screen (it has gone).
void flush_previous_area(Projectile* p);

// Takes a projectile out of the list; the end of the volley is then checked.
void take_out_projectile(Projectile* p);
// Frees a projectile that has left the list, with its save bitmap.
void delete_projectile(Projectile* p);
// Frees every live projectile (round set-up).
void clear_projectiles();

// Plays a weapon's sound when sound is on.
void play_weapon_sound(SAMPLE* sample);
