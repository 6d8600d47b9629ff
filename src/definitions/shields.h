// Shield records and the .shl format.
#pragma once

#include <allegro.h>
#include <cstdint>

#include "definitions/reader.h"
#include "shell/state.h"

struct ShieldType {
    char* name; // owned texts, null when unset
    char* description;
    int32_t cost;
    int32_t initial;
    BITMAP* icon;
    FloatRange ratio;
    IntRange effect;
    int32_t duration;
    uint8_t colour;
    SAMPLE* hitsound;
    IntRange spark_number;
    int32_t spark_width;
    int32_t spark_height;
    FloatRange spark_mass;
    BITMAP* spark_bitmap;
    FloatRange spark_scale;
    int32_t spark_animtype;
    IntRange spark_animrate;
    int32_t owned[MAX_PLAYERS]; // sized for the largest game, as for weapons
    int32_t owned_at_round_start[MAX_PLAYERS];
};

enum { SHIELD_GENERAL = 0, SHIELD_SHIELD = 1, SHIELD_SPARKS = 2 };

// The ring colour of a shield whose file names none: the ice-blue triple.
enum { DEFAULT_SHIELD_COLOUR = 253 };

extern ShieldType* loading_shield;

ShieldType* new_shield_type();
void load_shield_file(const char* path);
void handle_shield_line(char* line);
void apply_shield_defaults(ShieldType* shield);

// Where each shield was read from, for the checker's warnings.
const char* shield_file_of(const ShieldType* shield);
// The line of "section.key" in that file; 0 when the file does not set it.
int32_t shield_key_line(const ShieldType* shield, const char* section_and_key);

// Frees every shield record with its texts, pictures and sound.
void free_shield_records();
