// Lettering and fonts made from the library's built-in 8x8 glyphs: smooth
// enlargement (Scale2x / Scale3x), gradient fills, outlines and shadows.
#pragma once

#include <allegro.h>
#include <vector>

#include "datafile_writer.h"

// A mask (1 where ink) of text in the built-in font: 8 pixels a character,
// or each glyph only as wide as its ink when proportional.
BITMAP* text_mask(const char* text, bool proportional = false);
// Smooth enlargement of a mask by 2 or 3 (Scale2x / Scale3x); a new bitmap.
BITMAP* scale2x(BITMAP* m);
BITMAP* scale3x(BITMAP* m);
// Enlargement by 2, 3, 4, 6 or 8 through the two; frees nothing of m.
BITMAP* smooth_scale(BITMAP* m, int factor);

struct LetterStyle {
    const std::vector<int>* fill; // light to dark; spread over the letters' height
    int outline;                  // -1 for none
    int outline_width;            // 1 or 2
    int shadow;                   // -1 for none
    int shadow_dx, shadow_dy;
    int shine; // colour of the upper edges, -1 for none
};

// Paints an enlarged text mask at (x, y).
void paint_lettering(BITMAP* dst, BITMAP* mask, int x, int y, const LetterStyle& style);

// Size of a mask after painting with a style (outline and shadow included).
int lettering_margin(const LetterStyle& style);

// The two fonts of graphics.dat, as glyph ranges (printable ASCII and
// Latin-1). The bitmaps are owned by the ranges until free_glyphs.
std::vector<GlyphRange> make_game_font();
std::vector<GlyphRange> make_large_font();
void free_glyphs(std::vector<GlyphRange>& ranges);

// A FONT for drawing with the generated glyphs while making pictures.
FONT* font_from_glyphs(const std::vector<GlyphRange>& ranges);
