// Start-up: from the program's entry to the first frame of the first round,
// and the resources that live for the whole run.
#pragma once

#include <allegro.h>
#include <cstdint>

// graphics.dat entries, by index.
enum {
    GFX_EXIT_PICTURE = 0,
    GFX_CLOUD_FIRST = 1, // 1..6
    GFX_INTRO_PICTURE = 7,
    GFX_MOUSE_POINTER = 9,
    GFX_TANK_EXPLOSION_FIRST = 10, // 10..16
    GFX_FONT = 17,
    GFX_LARGE_FONT = 18,
    GFX_GAME_PALETTE = 19,
    GFX_UNLIMITED_MARK = 20,
    GFX_README_PICTURE = 21,
    GFX_MARKER = 22,
    GFX_INTRO_SPRITE = 23,
    GFX_SHOP_TITLE = 24,
    GFX_TANK_BODY = 25,
    GFX_EXIT_PALETTE = 26,
    GFX_EXIT_PICTURE_2 = 27,
    GFX_BURIED_FIRST = 28, // 28..34
    GFX_TITLE = 35,
    GFX_STATUS_BOTTOM = 36,
    GFX_STATUS_SLOT = 37,
    GFX_STATUS_LEFT = 38,
    GFX_STATUS_RIGHT = 39,
    GFX_STATUS_TOP = 40,
    GFX_STATUS_ORNAMENT = 41,
    GFX_TURRET = 42,
    GFX_ENTRY_COUNT = 43,
};

// loading.dat entries.
enum { LOAD_PIP = 0, LOAD_PALETTE = 1, LOAD_SPLASH = 2, LOAD_ENTRY_COUNT = 3 };

extern DATAFILE* graphics_data;
extern DATAFILE* loading_data;

extern BITMAP* back_buffer; // screen-sized; everything is drawn here first
extern BITMAP* status_bar;  // its top 50 rows
extern bool sound_on;
extern char* player_name;
extern int SKY;       // 135, sky and empty space
extern int GROUND;    // 146, ground fill
extern int CRUST;     // 28, surface crust
extern int HIGHLIGHT; // 161, text and details
extern PALETTE white_palette;
extern COLOR_MAP colour_map;
extern PALETTE game_palette;
extern int32_t load_counter;
extern bool windowed_display;

// Picture or palette of a loaded datafile entry.
inline BITMAP* gfx_bitmap(int index) {
    return static_cast<BITMAP*>(graphics_data[index].dat);
}
inline RGB* gfx_palette(int index) {
    return static_cast<RGB*>(graphics_data[index].dat);
}
inline FONT* gfx_font(int index) {
    return static_cast<FONT*>(graphics_data[index].dat);
}

// The whole start-up sequence; enters the frame loop and never returns.
int run_game(int argc, char** argv);

// True when an argument is exactly "window" after one leading '-' or '/'.
bool wants_window(int argc, char** argv);

// Loader callback: draws the pip for every 43 objects loaded so far.
void load_progress(DATAFILE* object);
void draw_loading_pip(int k);
// Screen position of loading pip k beside the splash.
void loading_pip_position(int k, int* x, int* y);

// Checks that a loaded datafile holds the entry types the game reads.
// Returns nullptr when it does, else a short description of the first fault.
const char* check_graphics_data(const DATAFILE* data);
const char* check_loading_data(const DATAFILE* data);

// Per-player recolouring of the body and turret templates (player 0 keeps the
// template's colours).
BITMAP* recolour_body(BITMAP* body_template, int player);
BITMAP* recolour_turret(BITMAP* turret_template, int player);
void build_tank_sprites();

void play_intro();
