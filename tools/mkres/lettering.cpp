/*
 * Turns the library's built-in 8x8 font into lettering and into the game's two fonts. text_mask
 * renders text as a mask of 1 on 0, and the Scale2x and Scale3x passes enlarge masks.
 * paint_lettering colours a mask with a LetterStyle, taking its colours from ramp_pick. The font
 * makers return glyph bitmaps that belong to the ranges until free_glyphs. font_from_glyphs
 * encodes those ranges with the datafile writer and loads the result back as a FONT, so it must
 * run before the glyphs are freed.
 */
#include "lettering.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "paint.h"
#include "palette_layout.h"

// Each character gets an 8-pixel cell. max(1, ...) keeps an empty string from asking for a
// zero-width bitmap, and background -1 leaves every non-ink pixel at 0.
BITMAP* text_mask(const char* text, bool proportional) {
    int n = static_cast<int>(strlen(text));
    BITMAP* m = new_picture(std::max(1, n * 8), 8);
    if (!proportional) {
        textout_ex(m, font, text, 0, 0, 1, -1);
        return m;
    }
    // Each glyph's inked columns, one blank column between glyphs: a narrow
    // I no longer leaves a gap in a word.
    BITMAP* g = new_picture(8, 8);
    int x = 0;
    for (int i = 0; i < n; i++) {
        char s[2] = {text[i], 0};
        clear_bitmap(g);
        textout_ex(g, font, s, 0, 0, 1, -1);
        // These are sentinels: if no column is inked, last stays negative and the character counts
        // as a space.
        int first = 8, last = -1;
        for (int gx = 0; gx < 8; gx++)
            for (int gy = 0; gy < 8; gy++)
                if (getpixel(g, gx, gy)) {
                    first = std::min(first, gx);
                    last = std::max(last, gx);
                }
        if (last < 0) {
            x += 4; // a space
            continue;
        }
        blit(g, m, first, 0, x, 0, last - first + 1, 8);
        // The advance is the ink width plus one blank column: a glyph inked in columns 2..5 copies
        // 4 columns and moves x on by 5.
        x += last - first + 2;
    }
    destroy_bitmap(g);
    BITMAP* fitted = new_picture(std::max(1, x), 8);
    blit(m, fitted, 0, 0, 0, 0, fitted->w, 8);
    destroy_bitmap(m);
    return fitted;
}

namespace {

// Reads outside the bitmap return the nearest edge pixel, so the scalers see the border as
// continuing outward.
int at(BITMAP* m, int x, int y) {
    x = std::clamp(x, 0, m->w - 1);
    y = std::clamp(y, 0, m->h - 1);
    return getpixel(m, x, y);
}

} // namespace

// Each pixel becomes a 2x2 block. A corner takes the colour of its two adjoining neighbours when
// they match, but only where the left/right pair and the up/down pair both differ. Example: p=0
// with above 1, left 1, right 0 and below 0 makes only the top-left corner 1, which rounds the
// diagonal. Every output pixel is written, so the result needs no clearing; the caller frees it.
BITMAP* scale2x(BITMAP* m) {
    BITMAP* out = create_bitmap(m->w * 2, m->h * 2);
    for (int y = 0; y < m->h; y++)
        for (int x = 0; x < m->w; x++) {
            int p = at(m, x, y), a = at(m, x, y - 1), b = at(m, x + 1, y), c = at(m, x - 1, y),
                d = at(m, x, y + 1);
            int e0 = p, e1 = p, e2 = p, e3 = p;
            if (b != c && a != d) {
                if (c == a) e0 = a;
                if (a == b) e1 = b;
                if (d == c) e2 = c;
                if (b == d) e3 = d;
            }
            putpixel(out, 2 * x, 2 * y, e0);
            putpixel(out, 2 * x + 1, 2 * y, e1);
            putpixel(out, 2 * x, 2 * y + 1, e2);
            putpixel(out, 2 * x + 1, 2 * y + 1, e3);
        }
    return out;
}

BITMAP* scale3x(BITMAP* m) {
    BITMAP* out = create_bitmap(m->w * 3, m->h * 3);
    for (int y = 0; y < m->h; y++)
        for (int x = 0; x < m->w; x++) {
            int A = at(m, x - 1, y - 1), B = at(m, x, y - 1), C = at(m, x + 1, y - 1);
            int D = at(m, x - 1, y), E = at(m, x, y), F = at(m, x + 1, y);
            int G = at(m, x - 1, y + 1), H = at(m, x, y + 1), I = at(m, x + 1, y + 1);
            int e[9] = {E, E, E, E, E, E, E, E, E};
            // Corner and edge cells follow the neighbours only when B,H and D,F both differ; the
            // centre e[4] always stays E.
            if (B != H && D != F) {
                e[0] = D == B ? D : E;
                e[1] = (D == B && E != C) || (B == F && E != A) ? B : E;
                e[2] = B == F ? F : E;
                e[3] = (D == B && E != G) || (D == H && E != A) ? D : E;
                e[5] = (B == F && E != I) || (H == F && E != C) ? F : E;
                e[6] = D == H ? D : E;
                e[7] = (D == H && E != I) || (H == F && E != G) ? H : E;
                e[8] = H == F ? F : E;
            }
            for (int k = 0; k < 9; k++)
                putpixel(out, 3 * x + k % 3, 3 * y + k / 3, e[k]);
        }
    return out;
}

BITMAP* smooth_scale(BITMAP* m, int factor) {
    // m is copied first so step can always destroy cur without freeing the caller's bitmap.
    // Factors other than 2, 3, 4, 6 and 8 return that copy unenlarged.
    BITMAP* cur = create_bitmap(m->w, m->h);
    blit(m, cur, 0, 0, 0, 0, m->w, m->h);
    auto step = [&](BITMAP* (*f)(BITMAP*)) {
        BITMAP* next = f(cur);
        destroy_bitmap(cur);
        cur = next;
    };
    switch (factor) {
    case 2:
        step(scale2x);
        break;
    case 3:
        step(scale3x);
        break;
    case 4:
        step(scale2x);
        step(scale2x);
        break;
    case 6:
        step(scale2x);
        step(scale3x);
        break;
    case 8:
        step(scale2x);
        step(scale2x);
        step(scale2x);
        break;
    default:
        break;
    }
    return cur;
}

// With the large font's style (outline width 1, shadow offset 2,2) this gives max(1, 2 + 1) = 3.
int lettering_margin(const LetterStyle& s) {
    int m = s.outline >= 0 ? s.outline_width : 0;
    if (s.shadow >= 0)
        m = std::max(m,
                     std::max(s.shadow_dx, s.shadow_dy) + (s.outline >= 0 ? s.outline_width : 0));
    return m;
}

// The layers are painted shadow, then outline, then fill, and each covers the one before. The
// dither uses destination coordinates, so it lines up across the whole picture.
void paint_lettering(BITMAP* dst, BITMAP* mask, int x, int y, const LetterStyle& s) {
    auto ink = [&](int mx, int my) {
        return mx >= 0 && my >= 0 && mx < mask->w && my < mask->h && getpixel(mask, mx, my) != 0;
    };
    int ow = s.outline >= 0 ? s.outline_width : 0;
    auto near_ink = [&](int mx, int my) {
        for (int dy = -ow; dy <= ow; dy++)
            for (int dx = -ow; dx <= ow; dx++) {
                // Width 2 skips only the four corners of the 5x5 square, since 4 + 4 > 5. Width 0
                // tests just the pixel itself, so the shadow is then the bare mask.
                if (ow > 1 && dx * dx + dy * dy > ow * ow + 1) continue;
                if (ink(mx + dx, my + dy)) return true;
            }
        return false;
    };
    // The shadow is the outlined shape, offset.
    if (s.shadow >= 0)
        for (int my = -ow; my < mask->h + ow; my++)
            for (int mx = -ow; mx < mask->w + ow; mx++)
                if (near_ink(mx, my))
                    putpixel(dst, x + mx + s.shadow_dx, y + my + s.shadow_dy, s.shadow);
    if (ow > 0)
        for (int my = -ow; my < mask->h + ow; my++)
            for (int mx = -ow; mx < mask->w + ow; mx++)
                if (!ink(mx, my) && near_ink(mx, my)) putpixel(dst, x + mx, y + my, s.outline);
    // Ink rows: the gradient runs over the rows that hold ink.
    int top = mask->h, bottom = 0;
    for (int my = 0; my < mask->h; my++)
        for (int mx = 0; mx < mask->w; mx++)
            if (ink(mx, my)) {
                top = std::min(top, my);
                bottom = std::max(bottom, my);
            }
    // The top ink row gets t 0 and the bottom ink row t 1; max(1, ...) covers a mask with a single
    // ink row.
    int span = std::max(1, bottom - top);
    for (int my = 0; my < mask->h; my++)
        for (int mx = 0; mx < mask->w; mx++) {
            if (!ink(mx, my)) continue;
            int c = ramp_pick(*s.fill, static_cast<double>(my - top) / span, x + mx, y + my);
            // Shine goes only where there is ink neither above nor to the left, so a top-edge
            // pixel with ink on its left keeps its fill.
            if (s.shine >= 0 && !ink(mx, my - 1) && !ink(mx - 1, my)) c = s.shine;
            putpixel(dst, x + mx, y + my, c);
        }
}

namespace {

// The characters both fonts hold: printable ASCII and printable Latin-1.
const int FONT_RANGES[2][2] = {{0x20, 0x7E}, {0xA0, 0xFF}};

BITMAP* builtin_glyph(int ch) {
    char s[2] = {static_cast<char>(ch), 0};
    BITMAP* g = new_picture(8, 8);
    textout_ex(g, font, s, 0, 0, 1, -1);
    return g;
}

} // namespace

std::vector<GlyphRange> make_game_font() {
    // Two blank rows above each glyph: the status bar prints health figures
    // with their top two rows above the health window, so the ink starts on
    // the window's first row; in running text they space the lines.
    std::vector<GlyphRange> out;
    for (auto& r : FONT_RANGES) {
        GlyphRange range{true, r[0], r[1], {}};
        for (int ch = r[0]; ch <= r[1]; ch++) {
            BITMAP* src = builtin_glyph(ch);
            BITMAP* g = new_picture(8, 10);
            blit(src, g, 0, 0, 0, 2, 8, 8);
            destroy_bitmap(src);
            range.glyphs.push_back(g);
        }
        out.push_back(range);
    }
    return out;
}

std::vector<GlyphRange> make_large_font() {
    static const std::vector<int> fill = {respal::TITLE,    respal::TITLE + 1, respal::YELLOW,
                                          respal::FIRE + 3, respal::FIRE + 5,  respal::FIRE + 7,
                                          respal::FIRE + 8, respal::FIRE + 10};
    // Outline colour 2 at width 1, shadow colour 1 at (2, 2) and a white shine; the margin is 3,
    // and 24 + 3 gives the 27-pixel cell.
    LetterStyle style{&fill, 2, 1, 1, 2, 2, respal::WHITE};
    std::vector<GlyphRange> out;
    for (auto& r : FONT_RANGES) {
        GlyphRange range{false, r[0], r[1], {}};
        for (int ch = r[0]; ch <= r[1]; ch++) {
            BITMAP* src = builtin_glyph(ch);
            BITMAP* big = scale3x(src);
            destroy_bitmap(src);
            // 24x24 letters with a one-pixel outline and a two-pixel shadow.
            BITMAP* g = new_picture(27, 27);
            // Placed at (1, 1) so the outline above and to the left of the letter stays inside the
            // cell.
            paint_lettering(g, big, 1, 1, style);
            destroy_bitmap(big);
            range.glyphs.push_back(g);
        }
        out.push_back(range);
    }
    return out;
}

void free_glyphs(std::vector<GlyphRange>& ranges) {
    for (GlyphRange& r : ranges)
        for (BITMAP* g : r.glyphs)
            destroy_bitmap(g);
    ranges.clear();
}

FONT* font_from_glyphs(const std::vector<GlyphRange>& ranges) {
    // Goes through the datafile reader, so it is the same code path the game uses.
    DatObject obj = font_object("F", ranges);
    char name[] = "/tmp/ordnivan-mkres-fontXXXXXX";
    // The descriptor is closed at once because write_datafile opens the file by its path.
    int fd = mkstemp(name);
    if (fd < 0) return nullptr;
    close(fd);
    std::vector<DatObject> objs = {obj};
    write_datafile(name, objs);
    DATAFILE* d = load_datafile(name);
    // The file can go once it is loaded; a failed load returns nullptr.
    remove(name);
    if (!d) return nullptr;
    // The datafile stays loaded: the tool is short-lived.
    return static_cast<FONT*>(d[0].dat);
}
