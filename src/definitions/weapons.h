// Weapon records and the .wep format: one file describes one weapon, its
// projectile, the warheads it releases and its fuse.
#pragma once

#include <allegro.h>
#include <cstdint>

#include "definitions/reader.h"
#include "shell/state.h"

// Texts are owned NUL-terminated copies (null when unset). -1 (or no handle)
// means unset until apply_weapon_defaults fills it in.
struct WeaponType {
    int32_t cost;
    char* name;
    char* class_name;
    char* description;
    IntRange radius;
    int32_t speed;
    IntRange damage;
    FloatRange scale;
    int16_t rotating;
    IntRange start;
    IntRange loop;
    int32_t init;
    int16_t count;
    int16_t angle;
    int16_t spread;
    int16_t time;
    int16_t animtype;
    IntRange animrate;
    int16_t times;
    int16_t width;
    int16_t height;
    int16_t border;
    int16_t rounds;
    int16_t delay;
    int16_t action;
    int16_t initial;
    int16_t continue_flight;
    int16_t directional;
    int16_t generations;
    int16_t homing;
    int16_t turnrate;
    FloatRange mass;
    IntRange spinrate;
    int16_t grid_row;
    int16_t grid_column;
    SAMPLE* firesound;
    SAMPLE* hitsound;
    BITMAP* bitmap;
    BITMAP* icon;
    // Sized for the largest game the set-up allows, so a later game with more
    // players than the first still finds a count for every player.
    int32_t owned[MAX_PLAYERS];
    int32_t owned_at_round_start[MAX_PLAYERS];
    IntRange number;
    int16_t warhead_angle;
    int16_t warhead_spread;
    int16_t relative;
    WeaponType* warhead; // shared, not owned, once taken over
};

// Section numbers of current_section while a .wep file is read.
enum { WEAPON_GENERAL = 0, WEAPON_PROJECTILE = 1, WEAPON_WARHEADS = 2, WEAPON_FUSE = 3 };

// The record that handle_weapon_line writes to; set by load_weapon_file.
extern WeaponType* loading_weapon;

// Where each main record's file was read from ("weapons/x.wep"), in
// weapon_list order; the checker names it in warnings about a weapon.
const char* weapon_file_of(const WeaponType* weapon);
// The line of a key in that file, named with its section as in
// "warheads.type"; 0 when the file does not set it.
int32_t weapon_key_line(const WeaponType* weapon, const char* section_and_key);

WeaponType* new_weapon_type();
void load_weapon_file(const char* path);
void handle_weapon_line(char* line);
void take_over_warhead_types();
void apply_weapon_defaults(WeaponType* weapon);

// Frames across and variants down the sprite sheet, never below 1, so a
// sheet smaller than one frame (or a frame size of 0) cannot divide by zero.
int frame_columns(const WeaponType* weapon);
int frame_rows(const WeaponType* weapon);

// Frees every main record with its own warhead record, their texts, and
// every distinct bitmap and sample they hold (tests and the checker rebuild
// the catalogue; the game never calls it).
void free_weapon_records();
