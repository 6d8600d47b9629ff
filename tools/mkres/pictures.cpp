/*
 * Builds the game's palette-indexed pictures as Allegro bitmaps: the splash, clouds, the intro and
 * title art, small sprites, tank templates, exit-screen art, buried objects and status-bar pieces.
 * Each public make_ function creates a fresh bitmap, draws into it back to front and returns it.
 * Temporary masks and scaled text are freed before returning. Colours come from the palette ramps
 * returned by ramps() and from fixed palette constants. Pictures with random decoration first
 * reseed the shared std::rand state with a fixed seed, so their draws repeat exactly from build to
 * build.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lettering.h"
#include "paint.h"
#include "palette_layout.h"

using namespace respal;

namespace {

// Decoration noise for the tool: fixed seeds keep every build's pictures the same.
double frand() {
    // Dividing by RAND_MAX + 1.0 keeps the result in [0, 1). The sequence depends on the caller
    // having seeded std::rand.
    return std::rand() / (RAND_MAX + 1.0);
}

// A text in the game font enlarged smoothly and painted with a style,
// centred on cx with its top at y. Returns the painted width.
int big_text(BITMAP* b, const char* text, int factor, int cx, int y, const LetterStyle& st) {
    // Renders the text as a mask, scales it by factor, then frees the small mask. The scaled mask
    // is kept only until it has been painted.
    BITMAP* m = text_mask(text, true);
    BITMAP* big = smooth_scale(m, factor);
    destroy_bitmap(m);
    // Trailing blank columns of the last glyph would pull the text off centre.
    int right = 0;
    // Records the last column holding any nonzero pixel. If the rightmost set pixel is at x = 119,
    // the text is 120 wide and starts 60 left of cx. Blank columns on the left still count towards
    // the width.
    for (int x = 0; x < big->w; x++)
        for (int yy = 0; yy < big->h; yy++)
            if (getpixel(big, x, yy)) right = x;
    paint_lettering(b, big, cx - (right + 1) / 2, y, st);
    destroy_bitmap(big);
    // Callers use this width to place underlines and side decorations symmetrically about cx.
    return right + 1;
}

// Heights of a hill line: a sum of a few waves.
int hill(double x, double base, double amp, double f1, double f2, double phase) {
    // The phase is scaled by 1.7 for the second wave so that the two waves don't line up. Example
    // at x = 0 with base 86, amp 5, phase 1.0: 0.6·sin 1.0 + 0.4·sin 1.7 ≈ 0.902, so the result is
    // 86 − 4.51, truncated to 81. Smaller values are higher on screen.
    return static_cast<int>(
        base - amp * (0.6 * std::sin(x * f1 + phase) + 0.4 * std::sin(x * f2 + phase * 1.7)));
}

void fill_below(BITMAP* b, int x, int top, int colour) {
    // Paints the whole column from top to the bitmap's last row. A later, nearer range drawn this
    // way covers the farther ones beneath it.
    vline(b, x, top, b->h - 1, colour);
}

// An artillery shell lying along x, nose at the right (or left), for decorations.
void draw_shell(BITMAP* b, int x, int y, int len, int h, bool nose_right) {
    const Ramps& R = ramps();
    // Both bitmaps have a one-pixel margin on every side, so the outline drawn by outline_opaque
    // fits inside. The margin is also why the sprite is drawn at x − 1, y − 1.
    BITMAP* pic = new_picture(len + 2, h + 2);
    BITMAP* mask = new_picture(len + 2, h + 2);
    // The casing takes 55% of the length with integer rounding down: for len 72 it is 39 and the
    // nose is 33.
    int casing = len * 55 / 100;
    rectfill(mask, 1, 1, casing, h, 1);
    paint_shaded_mask(pic, mask, 0, 0, R.title, 0.0, 0.9);
    clear_bitmap(mask);
    int nose = len - casing;
    // The nose starts one column past the casing and narrows over its last two thirds to a point
    // at mid-height. With len 72 and h 12 the points are (40,1), (51,1), (72,7), (51,12) and
    // (40,12).
    fill_polygon(
        mask,
        {casing + 1, 1, casing + nose / 3, 1, len, h / 2 + 1, casing + nose / 3, h, casing + 1, h},
        1);
    paint_shaded_mask(pic, mask, 0, 0, R.kept, 0.0, 0.9);
    // Band lines are drawn after both shaded parts so that they stay on top of them.
    vline(pic, casing + 3, 1, h, 31);
    vline(pic, casing + 5, 2, h - 1, R.player[4]);
    vline(pic, 3, 1, h, R.title.back());
    outline_opaque(pic, 1);
    // draw_sprite_h_flip mirrors the picture so the nose points left. Both calls use the same
    // offset, so the shell covers the same box either way.
    if (nose_right)
        draw_sprite(b, pic, x - 1, y - 1);
    else
        draw_sprite_h_flip(b, pic, x - 1, y - 1);
    destroy_bitmap(pic);
    destroy_bitmap(mask);
}

// A five-pointed star.
void draw_star(BITMAP* b, int cx, int cy, double r, int colour) {
    std::vector<int> pts;
    // Ten vertices 36° apart, starting straight up at −π/2. Even k sits on the outer radius and
    // odd k on 0.42·r, which gives five points.
    for (int k = 0; k < 10; k++) {
        double a = -M_PI / 2 + k * M_PI / 5;
        double rr = k % 2 ? r * 0.42 : r;
        pts.push_back(static_cast<int>(std::lround(cx + std::cos(a) * rr)));
        pts.push_back(static_cast<int>(std::lround(cy + std::sin(a) * rr)));
    }
    polygon(b, 10, pts.data(), colour);
}

} // namespace

// ---------------------------------------------------------------- loading.dat

BITMAP* make_loading_pip() {
    const Ramps& R = ramps();
    BITMAP* b = new_picture(12, 12);
    // A soft halo, then the bead itself.
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            double d = std::hypot(x - 5.5, y - 5.5);
            // A dotted ring, 4.2 ≤ d < 6 around the pixel-centre (5.5, 5.5), using only pixels
            // where x + y is even.
            if (d < 6.0 && d >= 4.2 && (x + y) % 2 == 0) putpixel(b, x, y, R.fire[11]);
        }
    BITMAP* bead = new_picture(12, 12);
    // circlefill takes integer centres, so four radius-4 discs offset by one pixel together make a
    // bead centred on (5.5, 5.5), matching the halo.
    circlefill(bead, 5, 5, 4, 1);
    circlefill(bead, 6, 6, 4, 1);
    circlefill(bead, 5, 6, 4, 1);
    circlefill(bead, 6, 5, 4, 1);
    paint_shaded_mask(b, bead, 0, 0, R.fire, 0.05, 0.75);
    destroy_bitmap(bead);
    // Three white pixels at the upper left are drawn after shading, so they stay pure white.
    putpixel(b, 4, 3, WHITE);
    putpixel(b, 3, 4, WHITE);
    putpixel(b, 4, 4, WHITE);
    return b;
}

BITMAP* make_splash(const PictureFonts& f) {
    // The pips are drawn 1.5 h - 60 rows below the splash's top, right of
    // it; at this height they sit on the "Loading..." line.
    const Ramps& R = ramps();
    BITMAP* b = new_picture(400, 96);
    LetterStyle title{&R.title, 2, 2, 1, 3, 3, WHITE};
    big_text(b, "ORDNIVAN", 6, 200, 2, title);

    // A ridge with a tank, and its shell's dotted flight towards the text.
    for (int x = 0; x < 230; x++) {
        // Past x = 150 the ridge drops away quadratically: at x = 229, 79² / 400 = 15 rows lower
        // (integer division). This slope leaves the right side clear below the text.
        int top = hill(x, 86, 5, 0.03, 0.071, 1.0) + (x > 150 ? (x - 150) * (x - 150) / 400 : 0);
        for (int y = top; y < 96; y++)
            putpixel(b, x, y, ramp_pick(R.ground, (y - top) / 12.0, x, y));
        putpixel(b, x, top, CRUST);
    }
    // The tank's y repeats the ridge's hill call with identical arguments, plus one row, so it
    // stands on the drawn ground at x = 56.
    BigTank tank{56, hill(56, 86, 5, 0.03, 0.071, 1.0) + 1, 0.7, true, 38, -1};
    draw_big_tank(b, tank);
    for (int i = 0; i < 16; i++) {
        // Sixteen dots spaced 12 apart from x = 86. y follows a half sine arc that sinks 0.2 per
        // dot: at i = 8 it is 66 − 16 − 1.6 = 48.4. Every third dot, from i = 0, uses fire[2] and
        // the rest use fire[6].
        double x = 86 + i * 12.0, y = 66 - std::sin(i / 16.0 * M_PI) * 16 - i * 0.2;
        putpixel(b, static_cast<int>(x), static_cast<int>(y), i % 3 ? R.fire[6] : R.fire[2]);
    }
    LetterStyle plain{&R.fire, -1, 0, 1, 1, 1, -1};
    BITMAP* m = text_mask("Loading...", true);
    BITMAP* big = smooth_scale(m, 2);
    // The scaled text is right-aligned so that its right edge lands at column 396.
    paint_lettering(b, big, 396 - big->w, 76, plain);
    destroy_bitmap(m);
    destroy_bitmap(big);
    (void)f;
    return b;
}

// ---------------------------------------------------------------- clouds

BITMAP* make_cloud(int which) {
    // Width and height for each cloud. which must be 0 to 5 to index this table.
    static const int size[6][2] = {{72, 28}, {104, 40}, {140, 54}, {88, 34}, {122, 48}, {60, 26}};
    const Ramps& R = ramps();
    int w = size[which][0], h = size[which][1];
    BITMAP* b = new_picture(w, h);
    // Seeding per cloud keeps each of the six clouds the same across runs and different from the
    // others.
    std::srand(400 + which * 17);
    struct Puff {
        double x, y, r, z;
    };
    std::vector<Puff> puffs;
    int base = h - 2;
    // A flat-bottomed row of small puffs, and taller ones over the middle.
    int n = w / 16 + 2;
    for (int i = 0; i < n; i++) {
        double x = 8 + (w - 16) * (i + 0.5 * frand()) / n;
        double r = h * (0.22 + 0.1 * frand());
        // Each base puff's centre sits 0.55·r above the base row. Its lower part would hang below
        // the base, but rows past base are never drawn. For w = 72, n = 72/16 + 2 = 6 puffs.
        puffs.push_back({x, base - r * 0.55, r, 0});
    }
    // Clouds 0 to 5 get 2, 3, 4, 2, 3 and 4 tall puffs.
    int tall = 2 + which % 3;
    for (int i = 0; i < tall; i++) {
        double along = (i + 0.5) / tall;
        double x = w * (0.22 + 0.56 * along) + (frand() - 0.5) * w * 0.12;
        double bulge = 1 - std::fabs(along - 0.5) * 1.1;
        // The radius is capped at (h − 4)/2 so a tall puff stays within the bitmap's height.
        double r = std::min((h - 4) * 0.5, h * (0.3 + 0.22 * bulge) + frand() * 3);
        // A depth offset of 2 makes tall puffs win the per-pixel comparison below wherever they
        // overlap base puffs.
        puffs.push_back({x, base - r * 0.85 - h * 0.12 * bulge, r, 2});
    }
    // Stopping at row base is what flattens the cloud's bottom.
    for (int y = 0; y <= base; y++)
        for (int x = 0; x < w; x++) {
            double best = -1e9, nx = 0, ny = 0, nz = 1;
            for (const Puff& p : puffs) {
                double dx = x - p.x, dy = y - p.y, d2 = dx * dx + dy * dy;
                if (d2 > p.r * p.r) continue;
                double z = std::sqrt(p.r * p.r - d2);
                // For each pixel, the puff whose sphere surface (z plus the puff's depth offset)
                // is highest supplies the normal. Overlapping puffs therefore merge as the
                // frontmost surface.
                if (z + p.z > best) {
                    best = z + p.z;
                    nx = dx / p.r;
                    ny = dy / p.r;
                    nz = z / p.r;
                }
            }
            // best is still −1e9 when no puff covers the pixel, so the pixel stays empty.
            if (best < -1e8) continue;
            // The dot product of the sphere normal with a light coming from the upper left and
            // towards the viewer.
            double lit = (-0.35 * nx - 0.8 * ny + 0.5 * nz) / 1.0;
            // Lit pixels get a lower t. The row term adds about 0.35 from the top rows to the base
            // row: at y = base it is +0.175.
            double t = 0.55 - 0.55 * lit + (y - base + h * 0.5) / h * 0.35;
            putpixel(b, x, y, ramp_pick(R.cloud, t, x, y));
        }
    // Crop to the drawn part.
    int left = w, right = -1, top = h;
    // Finds the bounding box of nonzero pixels to trim empty columns and top rows.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (getpixel(b, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
            }
    // Only the left, right and top are trimmed. The crop runs to the last row h − 1, so every
    // cloud keeps its original bottom.
    BITMAP* c = new_picture(right - left + 1, h - top);
    blit(b, c, left, top, 0, 0, c->w, c->h);
    destroy_bitmap(b);
    return c;
}

// ---------------------------------------------------------------- intro

BITMAP* make_intro_picture() {
    const Ramps& R = ramps();
    const int W = 500, H = 200;
    BITMAP* b = new_picture(W, H);
    // Sixteen bands, from the darkest blues through violets to TITLE, spread down to row 150. It
    // assumes blues has at least four entries and violet at least twelve.
    std::vector<int> sky = {R.blues.back(),
                            R.blues[R.blues.size() - 2],
                            R.blues[R.blues.size() - 4],
                            R.violet[11],
                            R.violet[10],
                            R.violet[9],
                            R.violet[8],
                            TITLE + 8,
                            TITLE + 7,
                            TITLE + 6,
                            TITLE + 5,
                            TITLE + 4,
                            TITLE + 3,
                            TITLE + 2,
                            TITLE + 1,
                            TITLE};
    vertical_gradient(b, 0, 0, W - 1, 150, sky);
    // A fixed seed keeps the 40 stars in place. They fall only in the top 45 rows, and every fifth
    // star (i = 0, 5, …) is white.
    std::srand(7);
    for (int i = 0; i < 40; i++) {
        int x = std::rand() % W, y = std::rand() % 45;
        putpixel(b, x, y, i % 5 ? GREY200 : WHITE);
    }
    // The sun, low over the hills, with a glow.
    int sx = 340, sy = 132;
    for (int y = sy - 40; y < sy + 40; y++)
        for (int x = sx - 40; x < sx + 40; x++) {
            double d = std::hypot(x - sx, y - sy);
            // The glow ring runs from 24 to 38 pixels out. Its threshold (38 − d)·0.8 shrinks
            // outward, so fewer dithered pixels pass towards the rim.
            if (d < 38 && d > 24 && bayer(x, y) < (38 - d) * 0.8) putpixel(b, x, y, TITLE + 1);
        }
    // The inner disc is offset up-left by two pixels, leaving a brighter crescent at the lower
    // right.
    circlefill(b, sx, sy, 24, TITLE + 1);
    circlefill(b, sx - 2, sy - 2, 20, TITLE);
    // Five bars cross the sun's lower half, 4 rows apart. Their colours step TITLE+3, +3, +4, +4,
    // +5.
    for (int k = 0; k < 5; k++)
        hline(b, sx - 30, sy + 4 + k * 4, sx + 30, TITLE + 3 + k / 2);

    // Three ranges of hills, far to near.
    for (int x = 0; x < W; x++) {
        // The far range is filled first, and the middle and near ranges then overpaint everything
        // below their tops. Reordering these would hide the nearer hills.
        int far = hill(x, 138, 10, 0.013, 0.041, 0.5);
        for (int y = far; y < H; y++)
            putpixel(b, x, y, ramp_pick({R.violet[8], R.violet[10]}, (y - far) / 30.0, x, y));
        int mid = hill(x, 160, 14, 0.009, 0.027, 2.2);
        fill_below(b, x, mid, R.violet[11]);
        int near = hill(x, 176, 20, 0.011, 0.023, 4.0);
        fill_below(b, x, near, 2);
        putpixel(b, x, near, 4);
    }
    // Two tanks facing each other, silhouetted.
    int lx = 100, rx = 420;
    // Each tank's y repeats the near range's hill arguments plus two rows. If that range changes,
    // these calls must change with it.
    draw_big_tank(b, {lx, hill(lx, 176, 20, 0.011, 0.023, 4.0) + 2, 0.85, true, 36, 1});
    draw_big_tank(b, {rx, hill(rx, 176, 20, 0.011, 0.023, 4.0) + 2, 0.85, false, 42, 1});
    // A shell on its way from the left tank, trailing sparks.
    for (int i = 0; i < 60; i++) {
        double t = i / 60.0;
        // A parabola: x runs from 122 to about 348 and y = 148 − 231·t·(1.25 − t). It peaks near t
        // = 0.625, at y ≈ 57.8.
        double x = lx + 22 + t * 230, y = 148 - 105 * t * (1.25 - t) * 2.2;
        if (i % 2 == 0)
            putpixel(b, static_cast<int>(x), static_cast<int>(y), R.fire[std::min(15, 10 - i / 7)]);
    }
    circlefill(b, 252 + 22 + 100, 72, 2, R.fire[1]);
    // Smoke and fire where an earlier shot landed.
    int ex = 255, ey = hill(ex, 176, 20, 0.011, 0.023, 4.0);
    // Seven puffs climb 7 rows and move 3 columns right each step, with radii 7, 7, 6, 6, 5, 5 and
    // 4. The lowest two use colour 3 and the rest alternate between 4 and 5.
    for (int k = 0; k < 7; k++) {
        int r = 7 - k / 2;
        circlefill(b, ex + k * 3 - 6, ey - 8 - k * 7, r, k < 2 ? 3 : 4 + (k % 2));
    }
    shaded_disc(b, ex, ey - 3, 6, R.fire);
    return b;
}

BITMAP* make_intro_sprite(const PictureFonts& f) {
    const Ramps& R = ramps();
    BITMAP* b = new_picture(320, 52);
    LetterStyle st{&R.fire, 2, 1, 1, 2, 2, WHITE};
    // The measured width centres an underline of the same span under the title at row 36.
    int w = big_text(b, "ORDNIVAN", 4, 160, 1, st);
    int y = 40;
    hline(b, 160 - w / 2, 36, 160 + w / 2, R.fire[8]);
    textout_centre_ex(b, f.game, "tanks, hills and heavy weather", 160, y, CREAM, -1);
    return b;
}

// ---------------------------------------------------------------- small sprites

BITMAP* make_mouse_pointer() {
    BITMAP* b = new_picture(12, 16);
    // The arrow's tip is the top-left pixel. '#' is colour 1, 'W' is white and 'g' is GREY200.
    pixel_art(b, 0, 0,
              {"#...........", "##..........", "#W#.........", "#WW#........", "#WWW#.......",
               "#WWWW#......", "#WWWWW#.....", "#WWWWWg#....", "#WWWWggg#...", "#WWWgggggg#.",
               "#WW#ggg####.", "#W#.#gg#....", "##..#gg#....", "#....#gg#...", ".....#gg#...",
               "......##...."},
              {{'#', 1}, {'W', WHITE}, {'g', GREY200}});
    return b;
}

BITMAP* make_explosion_frame(int f) {
    // A fireball that swells for four frames and burns down, inside a ring
    // of smoke puffs that drift apart, rise and thin out.
    const Ramps& R = ramps();
    BITMAP* b = new_picture(60, 60);
    // The seven entries per table mean f must be 0 to 6. Frame 0 has no smoke and frame 6 has no
    // fire.
    static const double fire_radius[7] = {9, 16, 21, 22, 16, 8, 0};
    static const double fire_heat[7] = {1.0, 1.0, 0.95, 0.8, 0.6, 0.45, 0};
    static const double smoke_spread[7] = {0, 10, 14, 17, 19, 21, 22};
    static const double smoke_size[7] = {0, 6, 9, 11, 11, 10, 8};
    // The seed depends on the frame, so each frame's jitter is fixed but differs from its
    // neighbours'. The fire noise below continues the same sequence after the smoke.
    std::srand(900 + f);
    // At f = 6 the centre has risen to y = 23.8.
    double cx = 29.5, cy = 31 - f * 1.2; // the cloud rises as it cools
    if (smoke_size[f] > 0) {
        for (int k = 0; k < 12; k++) {
            // Ten puffs round the edge, then two over the middle once the fire sinks.
            bool middle = k >= 10;
            // The two middle puffs come last in k order, so breaking out skips only them before
            // frame 4.
            if (middle && f < 4) break;
            double a = k * 2 * M_PI / 10 + f * 0.15 + frand() * 0.4;
            double d = middle ? smoke_spread[f] * 0.3 : smoke_spread[f] * (0.8 + 0.3 * frand());
            double px = cx + std::cos(a) * d,
                   py = cy + std::sin(a) * d * 0.85 - (f > 3 ? (f - 3) * 1.5 : 0);
            double r = smoke_size[f] * (0.8 + 0.4 * frand());
            // The bounds start one pixel outside the puff. Pixels off the 60×60 bitmap are
            // rejected inside the loop.
            for (int y = static_cast<int>(py - r - 1); y <= py + r + 1; y++)
                for (int x = static_cast<int>(px - r - 1); x <= px + r + 1; x++) {
                    double dx = x - px, dy = y - py, dd = std::hypot(dx, dy);
                    if (dd > r || x < 0 || y < 0 || x >= 60 || y >= 60) continue;
                    // The last frames fray at the edges.
                    if (f >= 5 && dd > r - 1.5 && bayer(x, y) < (f - 4) * 4) continue;
                    // Each puff is shaded as a sphere lit from the upper left. t grows by 0.03 per
                    // frame, so later frames pick further along the smoke ramp.
                    double nz = std::sqrt(std::max(0.0, 1 - dd * dd / (r * r)));
                    double lit = (-0.5 * dx / r - 0.6 * dy / r + 0.6 * nz);
                    double t = 0.75 - 0.45 * lit - f * 0.03;
                    putpixel(b, x, y, ramp_pick(R.smoke, t, x, y));
                }
        }
    }
    double radius = fire_radius[f];
    // radius > 0 in the row condition skips the fire entirely on frame 6.
    for (int y = 0; y < 60 && radius > 0; y++)
        for (int x = 0; x < 60; x++) {
            double dx = x - cx, dy = y - cy;
            double d = std::hypot(dx, dy), a = std::atan2(dy, dx);
            // Three sine lobes (5, 11 and 17 per turn) vary the edge between 0.72 and 1.28 times
            // the radius, and their phases shift each frame.
            double edge =
                radius * (1 + 0.15 * std::sin(5 * a + f * 1.3) + 0.08 * std::sin(11 * a - f * 2.1) +
                          0.05 * std::sin(17 * a + f));
            if (d > edge) continue;
            double u = d / edge;
            // At the centre of frame 0, heat is 1.4 and t ≈ −0.23. At the edge heat falls to 0.4
            // and t ≈ 0.72, so the core and rim pick from opposite ends of the fire ramp.
            double heat = fire_heat[f] * (1.4 - u) + frand() * 0.1;
            putpixel(b, x, y, ramp_pick(R.fire, 1.1 - heat * 0.95, x, y));
        }
    return b;
}

BITMAP* make_unlimited_mark() {
    BITMAP* b = new_picture(16, 8);
    // The upper four rows use YELLOW and the next three fire[4]. The last row is empty.
    pixel_art(b, 0, 0,
              {"..####....####..", ".##..##..##..##.", "##....####....##", "##.....##.....##",
               "%%....%%%%....%%", ".%%..%%..%%..%%.", "..%%%%....%%%%..", "................"},
              {{'#', YELLOW}, {'%', ramps().fire[4]}});
    return b;
}

BITMAP* make_marker() {
    const Ramps& R = ramps();
    BITMAP* b = new_picture(16, 16);
    BITMAP* mask = new_picture(16, 16);
    // A block with a wedge under it narrows to a two-pixel point at row 14. The mask is shaded
    // with the six bright colours, then outlined in colour 1.
    rectfill(mask, 5, 1, 10, 7, 1);
    fill_polygon(mask, {1, 7, 14, 7, 8, 14, 7, 14}, 1);
    std::vector<int> bright = {WHITE, YELLOW, R.fire[2], R.fire[4], R.fire[6], ORANGE};
    paint_shaded_mask(b, mask, 0, 0, bright, 0.1, 0.9);
    outline_opaque(b, 1);
    destroy_bitmap(mask);
    return b;
}

// ---------------------------------------------------------------- tank templates

BITMAP* make_tank_body() {
    // Facing right. Hull in player ramp 0 (0 darkest .. b lightest), tracks
    // and wheels in the metal greys every player keeps, outline in 1..6.
    BITMAP* b = new_picture(24, 12);
    // The digit and letter keys map to PLAYER_RAMP + 0 … + 11, so this template carries only the
    // first ramp's entries. The letters c to h map to fixed palette indices.
    pixel_art(b, 0, 0,
              {".........#######........", "........#9abbba8#.......", ".......#89abbba976#.....",
               ".......#7899aa98765#....", ".......#67888887654#....", "..######34566665431#####",
               ".#bbbbbbbbbbbbbbbbbbbba#", "#9aaaaaaaaaaaaaaaaaaa98#", "#5666666666666666666543#",
               ".#dgdcdgdcdgdcdgdcdgdc#.", ".#fhfcfhfcfhfcfhfcfhfc#.", "..%####################."},
              {{'#', 1},
               {'%', 2},
               {'0', PLAYER_RAMP},
               {'1', PLAYER_RAMP + 1},
               {'2', PLAYER_RAMP + 2},
               {'3', PLAYER_RAMP + 3},
               {'4', PLAYER_RAMP + 4},
               {'5', PLAYER_RAMP + 5},
               {'6', PLAYER_RAMP + 6},
               {'7', PLAYER_RAMP + 7},
               {'8', PLAYER_RAMP + 8},
               {'9', PLAYER_RAMP + 9},
               {'a', PLAYER_RAMP + 10},
               {'b', PLAYER_RAMP + 11},
               {'c', 59},
               {'d', 83},
               {'f', 94},
               {'g', 90},
               {'h', 111}});
    return b;
}

BITMAP* make_turret() {
    // The barrel's root is at (0, 4), where the game pivots it.
    BITMAP* b = new_picture(16, 8);
    // Only the ramp offsets that appear in the rows are mapped.
    pixel_art(b, 0, 0,
              {"................", "................", "...........000..", "9aaaaaaaaaab9a0.",
               "7888888888889870", "3444444444445420", "...........000..", "................"},
              {{'0', PLAYER_RAMP},
               {'2', PLAYER_RAMP + 2},
               {'3', PLAYER_RAMP + 3},
               {'4', PLAYER_RAMP + 4},
               {'5', PLAYER_RAMP + 5},
               {'7', PLAYER_RAMP + 7},
               {'8', PLAYER_RAMP + 8},
               {'9', PLAYER_RAMP + 9},
               {'a', PLAYER_RAMP + 10},
               {'b', PLAYER_RAMP + 11}});
    return b;
}

// ---------------------------------------------------------------- readme, shop, title

BITMAP* make_readme_picture() {
    // The viewer shows only the 15 rows above its bottom edge: a strip.
    const Ramps& R = ramps();
    // The background comes from new_picture's fill argument.
    BITMAP* b = new_picture(96, 15, BLUE150);
    for (int x = 0; x < 96; x++) {
        // The surface top varies between rows 10 and 14. The ground index 2 + (y − top) reaches at
        // most ground[6].
        int top = 12 - static_cast<int>(2 * std::sin(x * 0.07));
        for (int y = top; y < 15; y++)
            putpixel(b, x, y, y == top ? CRUST : R.ground[2 + (y - top)]);
    }
    draw_big_tank(b, {14, 12, 0.3, true, 40, -1});
    draw_big_tank(b, {82, 12, 0.3, false, 40, -1});
    // Eleven dots from x ≈ 26 to 69 on an arc whose highest point is y = 1 at t = 0.5. Odd steps
    // are yellow.
    for (int i = 1; i < 12; i++) {
        double t = i / 12.0;
        putpixel(b, static_cast<int>(22 + t * 52), static_cast<int>(7 - 12 * t * (1 - t) * 2),
                 i % 2 ? YELLOW : WHITE);
    }
    return b;
}

BITMAP* make_shop_title() {
    const Ramps& R = ramps();
    BITMAP* b = new_picture(400, 44, MENU_BG);
    LetterStyle st{&R.title, 1, 2, 3, 3, 3, WHITE};
    int w = big_text(b, "ARMOURY", 4, 200, 5, st);
    // Each 72-long shell leaves a 24-pixel gap from the text: the left one starts 96 before the
    // text's left edge, and the right one is mirrored.
    draw_shell(b, 200 - w / 2 - 96, 14, 72, 12, true);
    draw_shell(b, 200 + w / 2 + 24, 14, 72, 12, false);
    return b;
}

BITMAP* make_title() {
    const Ramps& R = ramps();
    BITMAP* b = new_picture(600, 120, MENU_BG);
    // Night hills with two small tanks behind the name.
    const int land = R.blues[R.blues.size() - 4], crest = R.blues[R.blues.size() - 7];
    // The menu writes the version line over the picture's last rows, in the
    // dark highlight ink: the hills stand higher and melt into the background
    // above those rows so that the line stays readable.
    const double base = 98;
    for (int x = 0; x < 600; x++) {
        int fade = std::min(x, 599 - x);
        if (fade < 30 && bayer(x, 0) * 2 > fade) continue;
        int top = hill(x, base, 9, 0.012, 0.031, 0.3);
        for (int y = top; y < 114; y++) {
            if (fade < 30 && bayer(x, y) * 2 > fade) continue;
            // Rows 109 to 113 are thinned progressively: the skip threshold rises from 16/6 at row
            // 109 to 80/6 at row 113.
            if (y > 108 && bayer(x, y) * 6 < (y - 108) * 16) continue;
            putpixel(b, x, y, y == top ? crest : land);
        }
    }
    // Tanks sit one row below the hill surface at their x, using the same hill arguments as the
    // loop.
    draw_big_tank(b, {70, hill(70, base, 9, 0.012, 0.031, 0.3) + 1, 0.55, true, 30, land});
    draw_big_tank(b, {530, hill(530, base, 9, 0.012, 0.031, 0.3) + 1, 0.55, false, 34, land});
    std::srand(35);
    for (int i = 0; i < 30; i++)
        putpixel(b, std::rand() % 600, std::rand() % 70, i % 4 ? R.pale[6] : WHITE);
    LetterStyle st{&R.title, 1, 2, 3, 4, 4, WHITE};
    // The name is drawn last so that it sits over the hills, tanks and stars.
    big_text(b, "ORDNIVAN", 8, 300, 10, st);
    return b;
}

// ---------------------------------------------------------------- exit screen

BITMAP* make_exit_picture_top(const PictureFonts& f) {
    const Ramps& R = ramps();
    BITMAP* b = new_picture(300, 150);
    std::srand(27);
    // Fifty stars in the top 90 rows with a fixed seed. Every third star, from i = 0, is white.
    for (int i = 0; i < 50; i++)
        putpixel(b, std::rand() % 300, std::rand() % 90, i % 3 ? R.pale[4] : WHITE);
    // A grassy knoll, and a tank flying the white flag: the shelling is over.
    for (int x = 0; x < 300; x++) {
        double d = (x - 150) / 150.0;
        // A parabola 118 at the centre and 148 at both edges. The guard skips any column whose top
        // would fall off the bitmap.
        int top = static_cast<int>(118 + 30 * d * d);
        if (top >= 150) continue;
        for (int y = top; y < 150; y++) {
            // The surface row uses colour 29 and the next two rows use CRUST. Below them the
            // ground ramp starts 0.2 in and advances 1/30 per row.
            int c = y < top + 3 ? (y == top ? 29 : CRUST)
                                : ramp_pick(R.ground, (y - top) / 30.0 + 0.2, x, y);
            if (150 - y < 12 && bayer(x, y) > (150 - y)) continue; // fades into the night
            putpixel(b, x, y, c);
        }
    }
    draw_big_tank(b, {150, 120, 1.9, true, 28, -1});
    // Flag pole from the back of the hull.
    int px = 118, py = 104;
    // A two-column pole, 52 rows tall, ending at row 104.
    vline(b, px, py - 52, py, 95);
    vline(b, px + 1, py - 52, py, 90);
    for (int y = 0; y < 18; y++)
        for (int x = 0; x < 28; x++) {
            // The 28×18 flag extends left of the pole and is shifted up to two rows by a sine
            // wave. Its top row and every ninth column use GREY200.
            int wave = static_cast<int>(2 * std::sin(x * 0.35));
            putpixel(b, px - 2 - x, py - 50 + y + wave, (y == 0 || x % 9 == 8) ? GREY200 : WHITE);
        }
    (void)f;
    return b;
}

BITMAP* make_exit_picture_bottom(const PictureFonts& f) {
    // Rows 65..105 stay empty: the farewell lines are printed there.
    (void)f;
    const Ramps& R = ramps();
    BITMAP* b = new_picture(300, 200);
    // Consecutive player ramps start 12 entries apart.
    const int hue[5] = {PLAYER_RAMP, PLAYER_RAMP + 12, PLAYER_RAMP + 24, PLAYER_RAMP + 36,
                        PLAYER_RAMP + 48};
    for (int i = 0; i < 5; i++) {
        int cx = 30 + i * 60, cy = 26;
        BITMAP* star = new_picture(40, 40);
        draw_star(star, 20, 20, 17, 1);
        std::vector<int> ramp;
        // Entries 11 down to 2 of each player's ramp, lightest first, ten colours per star.
        for (int k = 11; k >= 2; k--)
            ramp.push_back(hue[i] + k);
        BITMAP* lit = new_picture(40, 40);
        paint_shaded_mask(lit, star, 0, 0, ramp, 0.1, 0.8);
        outline_opaque(lit, 1);
        draw_sprite(b, lit, cx - 20, cy - 20);
        destroy_bitmap(star);
        destroy_bitmap(lit);
    }
    // The road home.
    for (int x = 0; x < 300; x++) {
        // Stars occupy rows 6 to 45 and the road starts near row 160, leaving the band named above
        // empty.
        int top = hill(x, 170, 10, 0.021, 0.05, 1.3);
        int side = std::min(x, 299 - x);
        for (int y = top; y < 200; y++) {
            if (200 - y < 14 && bayer(x, y) > 200 - y) continue;
            // As in the title, both side edges dissolve over 32 columns and the bottom over 14
            // rows.
            if (side < 32 && bayer(x, y) * 2 > side) continue;
            putpixel(b, x, y, y == top ? R.violet[9] : R.violet[11]);
        }
    }
    draw_big_tank(b, {90, hill(90, 170, 10, 0.021, 0.05, 1.3) + 1, 0.6, true, 10, R.violet[11]});
    draw_big_tank(b, {200, hill(200, 170, 10, 0.021, 0.05, 1.3) + 1, 0.6, false, 10, R.violet[11]});
    // A last wreck still smoking on the skyline.
    int wy = hill(250, 170, 10, 0.021, 0.05, 1.3);
    // Drawn from the top puff down, so the smaller, lower puffs overlap the larger ones. Indexing
    // smoke[13 − k] needs at least 14 smoke entries.
    for (int k = 5; k >= 0; k--)
        circlefill(b, 250 + k * 4, wy - 4 - k * 8, 3 + k, R.smoke[13 - k]);
    shaded_disc(b, 250, wy - 1, 3, R.fire);
    return b;
}

// ---------------------------------------------------------------- buried objects

BITMAP* make_buried_object(int which) {
    const Ramps& R = ramps();
    const std::vector<int>& E = R.earth; // bone (0) .. dark brown (26)
    // Returns E[a] to E[z] inclusive. z must be below E.size().
    auto slice = [&](int a, int z) { return std::vector<int>(E.begin() + a, E.begin() + z + 1); };
    int dark = E.back();
    BITMAP* b = nullptr;
    // Values of which above 5, and negative ones, fall through to the skull. Every branch assigns
    // b before the shared outline.
    switch (which) {
    case 0: { // a boulder
        b = new_picture(32, 24);
        BITMAP* m = new_picture(32, 24);
        fill_polygon(m, {3, 14, 7, 5, 15, 1, 24, 3, 29, 10, 30, 18, 24, 22, 10, 22, 4, 19}, 1);
        paint_shaded_mask(b, m, 0, 0, slice(9, 24), 0.0, 0.85);
        line(b, 15, 3, 13, 10, E[22]);
        line(b, 13, 10, 17, 15, E[22]);
        line(b, 22, 6, 25, 12, E[20]);
        destroy_bitmap(m);
        break;
    }
    case 1: { // an ammonite
        b = new_picture(28, 28);
        shaded_disc(b, 13, 13, 12, slice(3, 18));
        // The spiral radius 12·e^(−0.13a) winds 2.6 turns, shrinking from 12 to about 1.4 pixels.
        for (double a = 0; a < 5.2 * M_PI; a += 0.05) {
            double r = 12 * std::exp(-a * 0.13);
            putpixel(b, static_cast<int>(13.5 + std::cos(a) * r),
                     static_cast<int>(13.5 + std::sin(a) * r), E[20]);
        }
        // Twenty ribs from radius 8 to radius 11, 18° apart.
        for (int k = 0; k < 20; k++) {
            double a = k * 2 * M_PI / 20;
            line(b, static_cast<int>(13.5 + std::cos(a) * 8),
                 static_cast<int>(13.5 + std::sin(a) * 8),
                 static_cast<int>(13.5 + std::cos(a) * 11),
                 static_cast<int>(13.5 + std::sin(a) * 11), E[14]);
        }
        break;
    }
    case 2: { // a bone
        b = new_picture(34, 14);
        BITMAP* m = new_picture(34, 14);
        rectfill(m, 6, 5, 27, 8, 1);
        circlefill(m, 4, 4, 3, 1);
        circlefill(m, 4, 9, 3, 1);
        circlefill(m, 29, 4, 3, 1);
        circlefill(m, 29, 9, 3, 1);
        paint_shaded_mask(b, m, 0, 0, slice(0, 10), 0.0, 0.8);
        destroy_bitmap(m);
        break;
    }
    case 3: { // an old shell casing, lying on its side, dented
        b = new_picture(32, 14);
        BITMAP* m = new_picture(32, 14);
        rectfill(m, 2, 2, 28, 11, 1);
        rectfill(m, 28, 1, 30, 12, 1);
        // Filling with 0 cuts a notch out of the mask's upper-left corner.
        fill_polygon(m, {2, 2, 8, 2, 5, 5, 2, 5}, 0); // the open, crumpled mouth
        paint_shaded_mask(b, m, 0, 0, slice(2, 14), 0.0, 0.9);
        vline(b, 27, 2, 11, E[18]);
        vline(b, 24, 2, 11, E[12]);
        putpixel(b, 29, 6, E[22]);
        putpixel(b, 29, 7, E[22]);
        destroy_bitmap(m);
        break;
    }
    case 4: { // a trilobite
        b = new_picture(22, 30);
        BITMAP* m = new_picture(22, 30);
        ellipsefill(m, 10, 15, 9, 13, 1);
        paint_shaded_mask(b, m, 0, 0, slice(4, 16), 0.0, 0.8);
        // Allegro angles use 256 units per turn, so 0 to 128 draws half a circle.
        arc(b, 10, 8, itofix(0), itofix(128), 8, E[20]);
        for (int y = 10; y < 27; y += 2)
            hline(b, 3, y, 17, E[15]);
        vline(b, 7, 4, 27, E[19]);
        vline(b, 13, 4, 27, E[19]);
        putpixel(b, 6, 5, dark);
        putpixel(b, 14, 5, dark);
        destroy_bitmap(m);
        break;
    }
    case 5: { // a fish skeleton
        b = new_picture(38, 18);
        fill_polygon(b, {1, 9, 9, 2, 10, 15}, E[3]); // skull
        circlefill(b, 6, 8, 1, dark);
        hline(b, 10, 9, 30, E[1]);
        hline(b, 10, 8, 30, E[5]);
        // Ribs at x = 13, 16, … 28 with lengths 6, 7, 7, 6, 5 and 4. They are longest near x = 18
        // and paired above and below the spine.
        for (int x = 13; x < 29; x += 3) {
            int r = 7 - std::abs(x - 18) / 3;
            line(b, x, 8, x + 2, 8 - r, E[2]);
            line(b, x, 9, x + 2, 9 + r, E[4]);
        }
        fill_polygon(b, {30, 9, 36, 3, 34, 9, 36, 15}, E[3]); // tail
        break;
    }
    default: { // the skull of something long extinct
        b = new_picture(34, 22);
        BITMAP* m = new_picture(34, 22);
        fill_polygon(m, {2, 10, 10, 3, 22, 2, 31, 6, 32, 13, 22, 15, 10, 17, 3, 15}, 1);
        paint_shaded_mask(b, m, 0, 0, slice(0, 12), 0.0, 0.8);
        circlefill(b, 22, 8, 3, E[22]);
        putpixel(b, 21, 7, dark);
        fill_polygon(b, {9, 9, 14, 7, 14, 11}, E[18]); // nostril
        for (int x = 4; x < 22; x += 3)
            fill_polygon(b, {x, 15, x + 2, 15, x + 1, 19}, E[0]); // teeth
        destroy_bitmap(m);
        break;
    }
    }
    // All six shapes receive the same dark outline, drawn after everything else.
    outline_opaque(b, dark);
    return b;
}

// ---------------------------------------------------------------- status bar

BITMAP* make_status_top_tile() {
    BITMAP* b = new_picture(1, 4);
    // Four rows use STATUS_METAL offsets 2, 0, 1 and 4. The bottom tile stacks 4, 1, 0 and 3.
    const int rows[4] = {STATUS_METAL + 2, STATUS_METAL, STATUS_METAL + 1, STATUS_METAL + 4};
    for (int y = 0; y < 4; y++)
        putpixel(b, 0, y, rows[y]);
    return b;
}

BITMAP* make_status_bottom_tile() {
    BITMAP* b = new_picture(1, 4);
    const int rows[4] = {STATUS_METAL + 4, STATUS_METAL + 1, STATUS_METAL, STATUS_METAL + 3};
    for (int y = 0; y < 4; y++)
        putpixel(b, 0, y, rows[y]);
    return b;
}

namespace {

// Builds a 10×50 cap. left selects which side is the outer face.
BITMAP* status_end(bool left) {
    const Ramps& R = ramps();
    BITMAP* b = new_picture(10, 50);
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 10; x++) {
            // lx mirrors the columns for the right end, so lx = 0 is always the outer column and
            // lx = 9 the inner one.
            int lx = left ? x : 9 - x;
            // Lit from the upper left: the outer face is bright, the inner edge shaded.
            double t = left ? 0.05 + lx * 0.08 : 0.3 + lx * 0.06;
            // The overrides run in order and later ones win: the inner column gets 1.0, the top
            // row is forced to 0.0 (even at the inner column), and the bottom row is forced to
            // 1.0.
            if (lx == 9) t = 1.0;
            if (y == 0 || (left && lx == 0)) t = 0.0;
            if (y == 49 || (!left && lx == 0)) t = 1.0;
            putpixel(b, x, y, ramp_pick(R.metal, t, x, y));
        }
    // Two rivets at rows 8 and 41, each with one STATUS_METAL + 4 pixel at its lower right.
    for (int y : {8, 41}) {
        shaded_disc(b, 4, y, 2, R.metal);
        putpixel(b, 5, y + 1, STATUS_METAL + 4);
    }
    return b;
}

// A sunken frame around an inner rectangle (inclusive corners).
void sunken(BITMAP* b, int x0, int y0, int x1, int y1) {
    // A border one pixel outside the rectangle, then a second ring two pixels out: STATUS_METAL on
    // the bottom and right, STATUS_METAL + 3 on the top and left. The frame needs a two-pixel
    // margin around the rectangle.
    rect(b, x0 - 1, y0 - 1, x1 + 1, y1 + 1, STATUS_METAL + 4);
    hline(b, x0 - 1, y1 + 2, x1 + 2, STATUS_METAL);
    vline(b, x1 + 2, y0 - 1, y1 + 2, STATUS_METAL);
    hline(b, x0 - 2, y0 - 2, x1 + 1, STATUS_METAL + 3);
    vline(b, x0 - 2, y0 - 2, y1 + 1, STATUS_METAL + 3);
}

} // namespace

BITMAP* make_status_left_end() {
    return status_end(true);
}
BITMAP* make_status_right_end() {
    return status_end(false);
}

BITMAP* make_status_slot() {
    // Weapon window at (5, 5) 21x21, health window at (45, 10) 50x16.
    const Ramps& R = ramps();
    BITMAP* b = new_picture(100, 30);
    BITMAP* m = new_picture(100, 30);
    // The two overlapping rectangles leave out only the four corner pixels, rounding the plate.
    rectfill(m, 1, 0, 98, 29, 1);
    rectfill(m, 0, 1, 99, 28, 1);
    paint_shaded_mask(b, m, 0, 0, R.metal, 0.15, 0.6);
    destroy_bitmap(m);
    sunken(b, 5, 5, 25, 25);
    sunken(b, 45, 10, 94, 25);
    // The windows are filled after their frames. The frames' innermost ring lies outside the
    // rectangle, so the fill doesn't cover it.
    rectfill(b, 5, 5, 25, 25, ORANGE);
    rectfill(b, 45, 10, 94, 25, ORANGE);
    // A small red cross: the window beside it is the tank's health.
    rectfill(b, 34, 14, 36, 22, WHITE);
    rectfill(b, 31, 17, 39, 19, WHITE);
    rectfill(b, 35, 15, 35, 21, PLAYER_RAMP + 6);
    rectfill(b, 32, 18, 38, 18, PLAYER_RAMP + 6);
    // Four screw heads, at columns 2 and 97 on rows 2 and 27.
    for (int x : {2, 97}) {
        putpixel(b, x, 2, STATUS_METAL);
        putpixel(b, x, 27, STATUS_METAL);
    }
    return b;
}

BITMAP* make_status_ornament() {
    const Ramps& R = ramps();
    BITMAP* b = new_picture(60, 30);
    // Two crossed barrels behind a roundel with a star.
    BITMAP* m = new_picture(60, 30);
    // Two mirrored diagonal barrels. The mask is cleared between them so that each one is shaded
    // separately.
    fill_polygon(m, {4, 3, 8, 1, 56, 26, 52, 28}, 1);
    paint_shaded_mask(b, m, 0, 0, R.kept, 0.1, 0.8);
    clear_bitmap(m);
    fill_polygon(m, {52, 1, 56, 3, 8, 28, 4, 26}, 1);
    paint_shaded_mask(b, m, 0, 0, R.kept, 0.1, 0.8);
    destroy_bitmap(m);
    // The colour-1 disc is one pixel larger than the shaded disc and shows as its rim.
    circlefill(b, 30, 15, 13, 1);
    shaded_disc(b, 30, 15, 12, R.metal);
    circle(b, 30, 15, 9, STATUS_METAL + 4);
    // The smaller yellow star is moved one pixel up and left over the larger one.
    draw_star(b, 30, 15, 8, R.fire[6]);
    draw_star(b, 29, 14, 5, YELLOW);
    outline_opaque(b, 1);
    return b;
}

BITMAP* make_spare_entry() {
    // Returns a 1×1 picture with nothing drawn in it.
    return new_picture(1, 1);
}
