/*
 * Supplies the colour and shading helpers the picture makers draw with. Ramps are lists of palette
 * indices; palette_ramp builds them without the kept body colours, and ramps() gathers them once.
 * ramp_pick maps a position from 0 to 1 onto a ramp with 4x4 ordered dithering, and the gradient,
 * disc and mask painters all take their colours through it. Masks count any non-zero pixel as set,
 * and 0 doubles as the transparent colour.
 */
#include "paint.h"

#include <algorithm>
#include <cmath>

#include "palette_layout.h"

// Each index is checked against every kept body colour and dropped if it is listed. reverse only
// flips the result, so palette_ramp(1, 6, true) runs from 6 down to 1, less any kept ones.
std::vector<int> palette_ramp(int first, int last, bool reverse) {
    std::vector<int> r;
    for (int i = first; i <= last; i++) {
        bool kept = false;
        for (int k : respal::kept_body_colours)
            kept = kept || k == i;
        if (!kept) r.push_back(i);
    }
    if (reverse) std::reverse(r.begin(), r.end());
    return r;
}

const Ramps& ramps() {
    static Ramps r;
    static bool made = false;
    // The ramps are built on the first call, and later calls return the same object.
    if (!made) {
        made = true;
        r.fire = palette_ramp(respal::FIRE, 75);
        r.smoke = palette_ramp(77, 96, true);
        r.earth = palette_ramp(respal::EARTH, 58, true);
        r.cloud = palette_ramp(respal::CLOUD, 145);
        r.greys = palette_ramp(respal::GREYS, 27);
        r.outline = palette_ramp(1, 6, true);
        r.title = palette_ramp(respal::TITLE, 177);
        r.metal = palette_ramp(respal::STATUS_METAL, 167);
        r.blues = palette_ramp(97, 122, true);
        r.pale = palette_ramp(123, 134, true);
        r.ground = palette_ramp(respal::GROUND_SHADES, 151);
        r.stone = palette_ramp(156, 160);
        r.player = palette_ramp(respal::PLAYER_RAMP, respal::PLAYER_RAMP + 11, true);
        r.violet = palette_ramp(respal::PLAYER_RAMP + 48, respal::PLAYER_RAMP + 59, true);
        r.kept = {121, 111, 95, 94, 90, 83, 76, 59, 31};
    }
    return r;
}

BITMAP* new_picture(int w, int h, int fill) {
    BITMAP* b = create_bitmap(w, h);
    clear_to_color(b, fill);
    return b;
}

int bayer(int x, int y) {
    static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return m[y & 3][x & 3];
}

// t is scaled to a fractional ramp position, and the fraction, compared with the Bayer threshold,
// decides whether this pixel steps to the next entry. Example: 5 entries and t 0.6 give 2.4, and
// frac*16 = 6.4 beats thresholds 0 to 5, so 6 of every 16 pixels take ramp[3] and the rest
// ramp[2]. i < n - 1 keeps t = 1 on the last entry.
int ramp_pick(const std::vector<int>& ramp, double t, int x, int y) {
    int n = static_cast<int>(ramp.size());
    if (n == 0) return 0;
    t = std::clamp(t, 0.0, 1.0) * (n - 1);
    int i = static_cast<int>(t);
    double frac = t - i;
    if (i < n - 1 && frac * 16 > bayer(x, y) + 0.5) i++;
    return ramp[i];
}

void vertical_gradient(BITMAP* b, int x0, int y0, int x1, int y1, const std::vector<int>& ramp) {
    // max(1, ...) lets a one-row gradient use ramp[0] instead of dividing by zero.
    int span = std::max(1, y1 - y0);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            putpixel(b, x, y, ramp_pick(ramp, static_cast<double>(y - y0) / span, x, y));
}

void shaded_disc(BITMAP* b, int cx, int cy, int r, const std::vector<int>& ramp,
                 double light_from) {
    double lx = -0.55, ly = -0.65, lz = 0.52;
    for (int y = -r; y <= r; y++)
        for (int x = -r; x <= r; x++) {
            double d2 = x * x + y * y;
            if (d2 > (r + 0.35) * (r + 0.35)) continue;
            // This is the pixel's normal on a hemisphere of radius r + 0.5. lit is its dot product
            // with the fixed light direction, and t = (1 - lit) / 2 puts full light at 0.
            double nx = x / (r + 0.5), ny = y / (r + 0.5);
            double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
            double lit = nx * lx + ny * ly + nz * lz; // -1..1
            double t = (1 - lit) / 2;
            // light_from does not turn the light; subtracting 0.3 * light_from and rescaling
            // widens the lightest area. At the centre lit is 0.52 and t is 0.24; with the default
            // 0.35 this becomes (0.24 - 0.105) / 0.895 ≈ 0.15.
            t = std::clamp((t - light_from * 0.3) / (1 - light_from * 0.3), 0.0, 1.0);
            putpixel(b, cx + x, cy + y, ramp_pick(ramp, t, cx + x, cy + y));
        }
}

void paint_shaded_mask(BITMAP* b, BITMAP* mask, int ox, int oy, const std::vector<int>& ramp,
                       double top_t, double bottom_t) {
    int top = mask->h, bottom = -1;
    for (int y = 0; y < mask->h; y++)
        for (int x = 0; x < mask->w; x++)
            if (getpixel(mask, x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (bottom < 0) return;
    auto set = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < mask->w && y < mask->h && getpixel(mask, x, y) != 0;
    };
    int span = std::max(1, bottom - top);
    for (int y = top; y <= bottom; y++)
        for (int x = 0; x < mask->w; x++) {
            if (!set(x, y)) continue;
            double t = top_t + (bottom_t - top_t) * (y - top) / span;
            // The top row gets 0 and the row under it at most 0.08. An underside gets 1, and
            // because it is tested after the top, a one-pixel-thick row ends dark. Left and right
            // edges add 0.1 and 0.2 only off the underside.
            if (!set(x, y - 1))
                t = 0; // lit top edge
            else if (!set(x, y - 2))
                t = std::min(t, 0.08);
            if (!set(x, y + 1))
                t = 1; // shaded underside
            else if (!set(x - 1, y) && y > top)
                t = std::min(1.0, t + 0.1);
            else if (!set(x + 1, y))
                t = std::min(1.0, t + 0.2);
            putpixel(b, ox + x, oy + y, ramp_pick(ramp, t, ox + x, oy + y));
        }
}

void outline_opaque(BITMAP* b, int colour, bool diagonal) {
    // The copy keeps outline pixels already painted from counting as opaque, so the outline stays
    // one pixel wide. Only 0 pixels change, and pixels outside the bitmap count as transparent.
    BITMAP* copy = create_bitmap(b->w, b->h);
    blit(b, copy, 0, 0, 0, 0, b->w, b->h);
    auto opaque = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < b->w && y < b->h && getpixel(copy, x, y) != 0;
    };
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++) {
            if (getpixel(copy, x, y)) continue;
            bool touch =
                opaque(x - 1, y) || opaque(x + 1, y) || opaque(x, y - 1) || opaque(x, y + 1);
            if (diagonal)
                touch = touch || opaque(x - 1, y - 1) || opaque(x + 1, y - 1) ||
                        opaque(x - 1, y + 1) || opaque(x + 1, y + 1);
            if (touch) putpixel(b, x, y, colour);
        }
    destroy_bitmap(copy);
}

void fill_polygon(BITMAP* b, std::initializer_list<int> xy, int colour) {
    std::vector<int> p(xy);
    polygon(b, static_cast<int>(p.size() / 2), p.data(), colour);
}

void pixel_art(BITMAP* b, int x, int y, std::initializer_list<const char*> rows,
               std::initializer_list<PixelKey> legend) {
    int row = 0;
    for (const char* r : rows) {
        for (int col = 0; r[col]; col++)
            for (const PixelKey& k : legend)
                if (k.c == r[col]) putpixel(b, x + col, y + row, k.colour);
        row++;
    }
}

void draw_big_tank(BITMAP* b, const BigTank& t) {
    const Ramps& R = ramps();
    double s = t.scale;
    // At scale 1: len 48, tracks 9, hull 8 and dome radius 8 give a 96x71 scratch picture with
    // left 24, bottom 69, deck 53 and the dome centred at (46, 54).
    int len = static_cast<int>(48 * s), track_h = std::max(3, static_cast<int>(9 * s));
    int hull_h = std::max(3, static_cast<int>(8 * s)),
        dome_r = std::max(2, static_cast<int>(8 * s));
    int w = len + static_cast<int>(40 * s) + 8,
        h = track_h + hull_h + dome_r * 2 + static_cast<int>(30 * s) + 8;
    // Drawn facing right into a scratch picture, then mirrored if needed.
    BITMAP* pic = new_picture(w, h);
    int left = w / 2 - len / 2, bottom = h - 2;
    int deck = bottom - track_h - hull_h + 1;
    int dome_cx = left + len / 2 - static_cast<int>(2 * s), dome_cy = deck + 1;

    BITMAP* mask = new_picture(w, h);
    // Each part is drawn into mask and painted onto pic, shaded or flat in the silhouette colour,
    // and then the mask is cleared. Later parts therefore cover earlier ones.
    auto shade = [&](const std::vector<int>& ramp, double a, double c) {
        if (t.silhouette >= 0) {
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    if (getpixel(mask, x, y)) putpixel(pic, x, y, t.silhouette);
        } else {
            paint_shaded_mask(pic, mask, 0, 0, ramp, a, c);
        }
        clear_bitmap(mask);
    };

    // Barrel first: the dome covers its root.
    double a = t.barrel_degrees * M_PI / 180;
    double bl = 30 * s, bw = std::max(1.0, 2.2 * s);
    double ex = dome_cx + std::cos(a) * bl, ey = dome_cy - std::sin(a) * bl;
    double nx = std::sin(a) * bw, ny = std::cos(a) * bw;
    int barrel[8] = {static_cast<int>(dome_cx + nx), static_cast<int>(dome_cy + ny),
                     static_cast<int>(ex + nx),      static_cast<int>(ey + ny),
                     static_cast<int>(ex - nx),      static_cast<int>(ey - ny),
                     static_cast<int>(dome_cx - nx), static_cast<int>(dome_cy - ny)};
    polygon(mask, 4, barrel, 1);
    circlefill(mask, static_cast<int>(ex), static_cast<int>(ey), static_cast<int>(bw * 1.3), 1);
    shade(R.kept, 0.2, 0.8);

    // Tracks: a long rounded band.
    int tr = track_h / 2;
    rectfill(mask, left + tr, bottom - track_h + 1, left + len - tr, bottom, 1);
    circlefill(mask, left + tr, bottom - tr, tr, 1);
    circlefill(mask, left + len - tr, bottom - tr, tr, 1);
    shade(std::vector<int>(R.kept.begin() + 4, R.kept.end()), 0.3, 1.0);

    // Hull: a sloped glacis at the front, a short slope at the back.
    int slope = static_cast<int>(7 * s);
    fill_polygon(mask,
                 {left - static_cast<int>(2 * s), bottom - track_h + 1, left + slope / 2, deck,
                  left + len - slope - static_cast<int>(4 * s), deck,
                  left + len + static_cast<int>(3 * s), bottom - track_h - static_cast<int>(2 * s),
                  left + len + static_cast<int>(3 * s), bottom - track_h + 1},
                 1);
    shade(R.player, 0.1, 0.85);

    // Dome.
    circlefill(mask, dome_cx, dome_cy, dome_r, 1);
    // Rows below the dome's centre row plus one are cleared to leave the upper half. Then a
    // two-row strip across the diameter restores a flat base.
    rectfill(mask, 0, dome_cy + 1, w - 1, h - 1, 0);
    rectfill(mask, dome_cx - dome_r, dome_cy, dome_cx + dome_r, dome_cy + 1, 1);
    shade(R.player, 0.0, 0.7);

    // Road wheels.
    int wheels = 5, wr = std::max(1, tr - static_cast<int>(1.5 * s));
    for (int i = 0; i < wheels; i++) {
        // The wheels are spread evenly from left + tr to left + len - tr; a silhouette tank skips
        // them.
        int wx = left + tr + (len - 2 * tr) * i / (wheels - 1);
        if (t.silhouette >= 0) continue;
        shaded_disc(pic, wx, bottom - tr, wr, {111, 95, 94, 90, 83, 76});
        putpixel(pic, wx, bottom - tr, 31);
    }
    if (t.silhouette < 0) outline_opaque(pic, 1);
    destroy_bitmap(mask);

    // These offsets put pic's bottom row on base_y and its horizontal centre on cx. Mirroring the
    // whole picture keeps that centre, and draw_sprite leaves colour 0 transparent.
    int dx = t.cx - w / 2, dy = t.base_y - bottom;
    if (t.facing_right)
        draw_sprite(b, pic, dx, dy);
    else
        draw_sprite_h_flip(b, pic, dx, dy);
    destroy_bitmap(pic);
}
