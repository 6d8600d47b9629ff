// Drawing helpers for the generated pictures: colour ramps of the game
// palette, ordered dithering, shaded shapes and outlines.
#pragma once

#include <allegro.h>
#include <initializer_list>
#include <vector>

// Palette indices from first to last (inclusive), without the metal indices
// that keep their colour for every player, in the order asked for.
std::vector<int> palette_ramp(int first, int last, bool reverse = false);

// Named ramps, always from light to dark.
struct Ramps {
    std::vector<int> fire;    // white-yellow to ember
    std::vector<int> smoke;   // pale to dark grey
    std::vector<int> earth;   // bone to dark brown
    std::vector<int> cloud;   // white to blue-grey
    std::vector<int> greys;   // light to dark neutral
    std::vector<int> outline; // 6 dark shades, light to dark
    std::vector<int> title;   // cream through orange to rust
    std::vector<int> metal;   // status bar steel, light to dark
    std::vector<int> blues;   // sky blue to navy
    std::vector<int> pale;    // white-blue to pale blue
    std::vector<int> ground;  // ground browns, light to dark
    std::vector<int> stone;   // ground greys, light to dark
    std::vector<int> player;  // player ramp 0, light to dark
    std::vector<int> violet;  // player ramp 4, light to dark
    std::vector<int> kept;    // tank metals, light to dark
};
const Ramps& ramps();

BITMAP* new_picture(int w, int h, int fill = 0);

// 4x4 ordered dither threshold, 0..15.
int bayer(int x, int y);
// The ramp colour at position t (0 first, 1 last), dithered at (x, y).
int ramp_pick(const std::vector<int>& ramp, double t, int x, int y);

// Rows y0..y1 from ramp[0] at the top to the ramp's end at the bottom.
void vertical_gradient(BITMAP* b, int x0, int y0, int x1, int y1, const std::vector<int>& ramp);

// A ball lit from the upper left.
void shaded_disc(BITMAP* b, int cx, int cy, int r, const std::vector<int>& ramp,
                 double light_from = 0.35);

// Paints every pixel set in mask (non-zero) at offset (ox, oy) of b with a
// rounded, lit-from-above look: lighter along top edges and towards the top,
// darker along bottom edges.
void paint_shaded_mask(BITMAP* b, BITMAP* mask, int ox, int oy, const std::vector<int>& ramp,
                       double top_t = 0.15, double bottom_t = 0.75);

// Paints transparent pixels that touch an opaque one (4-neighbours, or
// 8 with diagonal) in the given colour.
void outline_opaque(BITMAP* b, int colour, bool diagonal = false);

void fill_polygon(BITMAP* b, std::initializer_list<int> xy, int colour);

// Draws a small picture given as rows of characters; legend maps a character
// to a palette index ('.' and unknown characters are left alone).
struct PixelKey {
    char c;
    int colour;
};
void pixel_art(BITMAP* b, int x, int y, std::initializer_list<const char*> rows,
               std::initializer_list<PixelKey> legend);

// A side-on tank of any size: hull, dome, barrel, tracks and wheels.
// silhouette >= 0 draws the whole tank in that one colour.
struct BigTank {
    int cx, base_y; // centre of the tracks' bottom
    double scale;   // 1.0 is about 48 pixels long
    bool facing_right;
    double barrel_degrees; // from the facing direction, upward
    int silhouette;
};
void draw_big_tank(BITMAP* b, const BigTank& t);
