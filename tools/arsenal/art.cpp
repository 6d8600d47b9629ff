/*
 * Draws the game's small sprites and icons as 256-colour Allegro bitmaps, and saves them with the
 * game's palette. init_palette must run first: it fills game_colours, which index_of and shade use
 * to turn RGB colours into palette indices, and the 6-bit palette that save writes. new_sheet lays
 * out a grid of frames, and cell hands out one frame as a sub-bitmap with the same spacing. Each
 * drawing routine paints into the bitmap it is given and sizes its shapes from that bitmap's width
 * and height. index_of never picks index 0, which the sheets and icons are cleared to, so drawn
 * pixels always differ from the cleared background.
 */
#include "art.h"

#include <algorithm>
#include <cmath>

#include "palette_layout.h"

namespace art {

namespace {

// Full 8-bit palette that index_of searches. Until init_palette runs, every entry is zero, all
// distances tie, and index_of returns 1.
respal::Rgb game_colours[256];
// The same palette in Allegro's 0..63 range per channel; only save uses it.
PALETTE allegro_palette;

// Rounds to the nearest integer, then clamps to a channel byte; e.g. 200 * 1.4 = 280 gives 255.
int clamp8(float v) {
    return std::max(0, std::min(255, static_cast<int>(std::lround(v))));
}

int mid(BITMAP* b) {
    return b->w / 2;
}

} // namespace

// The shift by 2 maps 0..255 onto Allegro's 0..63 (255 becomes 63), the range save_bitmap expects.
void init_palette() {
    respal::build_game_palette(game_colours);
    for (int i = 0; i < 256; i++) {
        allegro_palette[i].r = game_colours[i].r >> 2;
        allegro_palette[i].g = game_colours[i].g >> 2;
        allegro_palette[i].b = game_colours[i].b >> 2;
    }
}

// Nearest palette entry by squared distance weighted 3:4:2 for red, green and blue, so a green
// mismatch costs most. The search starts at 1, so index 0 is never returned. On a tie the lower
// index wins, because only a strictly smaller distance replaces the best.
int index_of(Colour c) {
    int best = 1;
    long best_distance = -1;
    for (int i = 1; i < 256; i++) {
        long dr = game_colours[i].r - c.r, dg = game_colours[i].g - c.g,
             db = game_colours[i].b - c.b;
        long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (best_distance < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

int shade(Colour c, float k) {
    if (k <= 1.0f) return index_of({clamp8(c.r * k), clamp8(c.g * k), clamp8(c.b * k)});
    float t = k - 1.0f; // towards white
    return index_of({clamp8(c.r + (255 - c.r) * t), clamp8(c.g + (255 - c.g) * t),
                     clamp8(c.b + (255 - c.b) * t)});
}

// Cells sit frames across and rows down. With a border, each cell advances by one extra pixel, and
// a grey line fills that column or row. For example, w = 16, 4 frames and a border give a step of
// 17, a width of 68, and lines at x = 16, 33, 50 and 67.
BITMAP* new_sheet(int w, int h, int frames, int rows, bool border) {
    int step_x = w + (border ? 1 : 0), step_y = h + (border ? 1 : 0);
    BITMAP* sheet = create_bitmap(step_x * frames, step_y * rows);
    clear_to_color(sheet, 0);
    if (border) {
        int line = index_of({90, 90, 96});
        for (int f = 0; f < frames; f++)
            vline(sheet, f * step_x + w, 0, sheet->h - 1, line);
        for (int r = 0; r < rows; r++)
            hline(sheet, 0, r * step_y + h, sheet->w - 1, line);
    }
    return sheet;
}

// Must be given the same w, h and border as new_sheet, or the cells miss the grid. The sub-bitmap
// shares the sheet's memory, so it has to be destroyed before the sheet.
BITMAP* cell(BITMAP* sheet, int w, int h, bool border, int frame, int row) {
    int step_x = w + (border ? 1 : 0), step_y = h + (border ? 1 : 0);
    return create_sub_bitmap(sheet, frame * step_x, row * step_y, w, h);
}

// True only when save_bitmap returns 0. Allegro picks the file format from the path's extension.
bool save(const std::string& path, BITMAP* picture) {
    return save_bitmap(path.c_str(), picture, allegro_palette) == 0;
}

// The two overlapping rects leave the four corner pixels at 0, which gives rounded corners. The
// rim is one pixel thick, and its top row gets a lighter stroke.
BITMAP* new_icon(Colour rim) {
    BITMAP* icon = create_bitmap(20, 20);
    clear_to_color(icon, 0);
    int plate = index_of({34, 38, 52}), edge = index_of(rim), light = shade(rim, 1.4f);
    rectfill(icon, 1, 0, 18, 19, edge);
    rectfill(icon, 0, 1, 19, 18, edge);
    rectfill(icon, 1, 1, 18, 18, plate);
    hline(icon, 2, 0, 17, light);
    return icon;
}

// A 16x16 view starting at (2,2), which keeps a one-pixel band of plate between the picture and
// the rim.
BITMAP* icon_inside(BITMAP* icon) {
    return create_sub_bitmap(icon, 2, 2, 16, 16);
}

// A dark disc, then a lighter disc shifted up-left by r/4, then one highlight pixel. For 12x12, r
// = 5, the inner disc is centred at (5,5) with radius 3, and the highlight is at (4,4).
void ball(BITMAP* b, Colour c) {
    int r = std::min(b->w, b->h) / 2 - 1;
    int cx = mid(b), cy = b->h / 2;
    if (r < 1) r = 1;
    circlefill(b, cx, cy, r, shade(c, 0.55f));
    circlefill(b, cx - r / 4, cy - r / 4, std::max(1, r * 3 / 4), index_of(c));
    putpixel(b, cx - r / 2, cy - r / 2, shade(c, 1.6f));
}

// The body spans the middle half of the height, with a round nose centred at x = h/2. A very short
// bitmap (h = 1) makes bottom equal top, so the body takes the full height instead. The band sits
// a fifth of the width from the right end: w = 20 puts it at x = 15.
void shell(BITMAP* b, Colour body, Colour band) {
    int h = b->h, w = b->w, top = h / 4, bottom = h - 1 - h / 4;
    if (bottom <= top) top = 0, bottom = h - 1;
    int dark = shade(body, 0.55f), main = index_of(body), light = shade(body, 1.5f);
    rectfill(b, h / 2, top, w - 1, bottom, main);
    circlefill(b, h / 2, (top + bottom) / 2, (bottom - top) / 2, main);
    hline(b, h / 2, top, w - 2, light);
    hline(b, h / 2, bottom, w - 1, dark);
    vline(b, w - 1, top, bottom, dark);
    int band_x = w - 1 - std::max(1, w / 5);
    vline(b, band_x, top, bottom, index_of(band));
}

// The tail starts at w - max(3, w/4); for w = 16 that is 12. Subtracting 1 for even heights keeps
// the body symmetric about cy.
void missile(BITMAP* b, Colour body, Colour fins, int flame) {
    int w = b->w, h = b->h, cy = h / 2;
    int tail = w - std::max(3, w / 4);
    int main = index_of(body), dark = shade(body, 0.5f), light = shade(body, 1.5f);
    rectfill(b, h / 2, cy - h / 4, tail, cy + h / 4 - (h % 2 ? 0 : 1), main);
    triangle(b, 0, cy, h / 2, cy - h / 4, h / 2, cy + h / 4, shade(body, 0.8f));
    hline(b, h / 2, cy - h / 4, tail, light);
    int fin = index_of(fins);
    triangle(b, tail - w / 6, cy - h / 4, tail, cy - h / 4, tail, 0, fin);
    triangle(b, tail - w / 6, cy + h / 4, tail, cy + h / 4, tail, h - 1, fin);
    putpixel(b, h / 2 + 1, cy, dark);
    // The exhaust flickers between two lengths.
    int len = flame ? w - tail - 1 : (w - tail) / 2;
    if (len > 0) {
        hline(b, tail + 1, cy, tail + len, index_of({255, 210, 60}));
        if (h > 4) putpixel(b, tail + 1, cy - 1, index_of({255, 128, 0}));
        if (h > 4) putpixel(b, tail + 1, cy + 1, index_of({255, 128, 0}));
    }
}

// The body fills the upper two thirds. fins_open from 0 to 3 spreads the fins until, at 3, they
// reach about the bitmap's sides.
void bomb(BITMAP* b, Colour body, int fins_open) {
    int w = b->w, h = b->h, cx = mid(b);
    int body_h = h * 2 / 3;
    int main = index_of(body), dark = shade(body, 0.5f), light = shade(body, 1.5f);
    ellipsefill(b, cx, body_h / 2 + 1, std::max(1, w / 2 - 1), std::max(1, body_h / 2), main);
    vline(b, cx - w / 4, 2, body_h - 2, light);
    putpixel(b, cx, 0, dark);
    // Tail fins: closed against the body, then spreading out frame by frame.
    int fin = index_of({200, 200, 210});
    // Integer steps of a third: for w = 10, fins_open values 1, 2 and 3 spread 1, 2 and 4 pixels.
    int spread = fins_open * (w / 2 - 1) / 3;
    line(b, cx, body_h, cx - 1 - spread, h - 1, fin);
    line(b, cx, body_h, cx + 1 + spread, h - 1, fin);
    vline(b, cx, body_h, h - 1, dark);
}

void rock(BITMAP* b, int variant) {
    // Three 8-point outlines on a 0..11 grid. Each point is scaled by (size - 1) / 11, so 11 lands
    // on the last pixel. variant % 3 chooses the outline, and variant 1 is also browner.
    static const int shapes[3][8][2] = {
        {{2, 1}, {8, 0}, {11, 4}, {10, 9}, {6, 11}, {1, 10}, {0, 6}, {1, 3}},
        {{3, 0}, {9, 1}, {11, 6}, {9, 11}, {4, 10}, {0, 8}, {1, 4}, {2, 1}},
        {{1, 2}, {6, 0}, {10, 2}, {11, 8}, {8, 11}, {3, 11}, {0, 8}, {0, 4}},
    };
    int pts[16];
    for (int i = 0; i < 8; i++) {
        pts[2 * i] = shapes[variant % 3][i][0] * (b->w - 1) / 11;
        pts[2 * i + 1] = shapes[variant % 3][i][1] * (b->h - 1) / 11;
    }
    Colour stone = variant == 1 ? Colour{130, 110, 90} : Colour{120, 120, 116};
    polygon(b, 8, pts, shade(stone, 0.6f));
    circlefill(b, b->w / 2 - 1, b->h / 2 - 1, b->w / 3, index_of(stone));
    putpixel(b, b->w / 3, b->h / 3, shade(stone, 1.5f));
    putpixel(b, b->w * 2 / 3, b->h * 2 / 3, shade(stone, 0.4f));
}

// A cross of arm length r, with diagonal pixels added only when r > 1, and a core 1.6 times
// brighter.
void star(BITMAP* b, Colour c, float brightness) {
    int cx = mid(b), cy = b->h / 2, r = std::min(b->w, b->h) / 2;
    int main = shade(c, brightness), core = shade(c, brightness * 1.6f);
    hline(b, cx - r, cy, cx + r, main);
    vline(b, cx, cy - r, cy + r, main);
    if (r > 1) {
        putpixel(b, cx - 1, cy - 1, main);
        putpixel(b, cx + 1, cy + 1, main);
        putpixel(b, cx + 1, cy - 1, main);
        putpixel(b, cx - 1, cy + 1, main);
    }
    putpixel(b, cx, cy, core);
}

// variant rotates the four fire colours through the outer disc, the inner disc and the centre. For
// variants 0 to 3, the inner disc is shifted one pixel up-left, up-right, down-left and down-right
// in that order.
void fireball(BITMAP* b, int variant) {
    static const Colour fire[4] = {{255, 240, 160}, {255, 200, 50}, {255, 120, 0}, {200, 40, 10}};
    int cx = mid(b), cy = b->h / 2, r = std::min(b->w, b->h) / 2 - 1;
    circlefill(b, cx, cy, r, index_of(fire[(variant + 2) % 4]));
    circlefill(b, cx + (variant % 2 ? 1 : -1), cy + (variant / 2 ? 1 : -1), std::max(1, r - 1),
               index_of(fire[(variant + 1) % 4]));
    putpixel(b, cx, cy, index_of(fire[variant % 4]));
}

// Faces left. propeller 1 draws a blurred vertical blade; 0 draws only a hub pixel.
void plane(BITMAP* b, int propeller) {
    int w = b->w, h = b->h, cy = h / 2;
    Colour olive = {110, 120, 70};
    int main = index_of(olive), dark = shade(olive, 0.5f), light = shade(olive, 1.4f);
    ellipsefill(b, w / 2, cy, w / 2 - 2, std::max(1, h / 5), main); // fuselage, nose at left
    rectfill(b, w / 3, cy - 1, w / 2 + 1, cy + 1, dark);            // wing root
    line(b, w / 3, cy, w / 2 + 2, h - 1, dark);                     // wing
    triangle(b, w - 4, cy, w - 1, 0, w - 1, cy, main);              // tail fin
    hline(b, 3, cy - 1, w / 2, light);
    putpixel(b, w / 4, cy - 1, index_of({160, 210, 255})); // cockpit
    int prop = index_of({220, 220, 220});
    if (propeller)
        vline(b, 1, cy - h / 3, cy + h / 3, prop);
    else
        putpixel(b, 1, cy, prop);
}

// A round bottom of about half the width, with a triangle rising to a point at the top centre.
void drop(BITMAP* b, Colour c) {
    int cx = mid(b), w = b->w, h = b->h;
    int main = index_of(c);
    circlefill(b, cx, h - 1 - w / 2, std::max(1, w / 2 - 1 + (w % 2)), main);
    triangle(b, cx, 0, cx - w / 2 + 1, h - w / 2 - 1, cx + w / 2 - 1, h - w / 2 - 1, main);
    putpixel(b, cx - 1 + (w > 3 ? 0 : 1), h - w / 2 - 1, shade(c, 1.6f));
}

// Three grey puffs joined by a rectangle, a white highlight on the middle puff, and a dark base
// line.
void cloud(BITMAP* b) {
    int w = b->w, h = b->h;
    int grey = index_of({150, 156, 170}), white = index_of({235, 238, 245}),
        dark = index_of({100, 104, 120});
    circlefill(b, w / 4, h / 2 + 1, h / 3, grey);
    circlefill(b, w / 2, h / 2 - 1, h / 2 - 1, grey);
    circlefill(b, w * 3 / 4, h / 2 + 1, h / 3, grey);
    rectfill(b, w / 4, h / 2 + 1, w * 3 / 4, h - 2, grey);
    circlefill(b, w / 2 - 1, h / 2 - 2, h / 3, white);
    hline(b, w / 4, h - 2, w * 3 / 4, dark);
}

void medkit(BITMAP* b, bool lit) {
    int w = b->w, h = b->h;
    rectfill(b, 0, 1, w - 1, h - 2, index_of({236, 236, 230}));
    rect(b, 0, 1, w - 1, h - 2, index_of({150, 150, 150}));
    // lit picks the brighter red, so alternating frames blink.
    int red = lit ? index_of({255, 60, 50}) : index_of({180, 30, 30});
    // Each bar is 2t pixels thick: w = 12 gives t = 2 and the vertical bar covers x = 4 to 7.
    int t = std::max(1, w / 6);
    rectfill(b, w / 2 - t, 2, w / 2 + t - 1, h - 3, red);
    rectfill(b, 1, h / 2 - t, w - 2, h / 2 + t - 1, red);
}

void mine(BITMAP* b, bool lit) {
    int cx = mid(b), cy = b->h / 2, r = std::min(b->w, b->h) / 2 - 2;
    int body = index_of({90, 96, 88}), spike = index_of({170, 170, 160});
    // Eight spikes every 45 degrees, each r + 2 long. The body disc drawn afterwards covers their
    // inner parts.
    for (int a = 0; a < 8; a++) {
        double t = a * 3.14159265 / 4;
        line(b, cx, cy, cx + static_cast<int>(std::lround(std::cos(t) * (r + 2))),
             cy + static_cast<int>(std::lround(std::sin(t) * (r + 2))), spike);
    }
    circlefill(b, cx, cy, std::max(1, r), body);
    putpixel(b, cx, cy, lit ? index_of({255, 40, 30}) : index_of({90, 20, 20}));
}

void striped_ball(BITMAP* b, int turn) {
    int cx = mid(b), cy = b->h / 2, r = std::min(b->w, b->h) / 2 - 1;
    static const Colour stripes[2] = {{240, 60, 200}, {255, 230, 60}};
    circlefill(b, cx, cy, r, index_of(stripes[0]));
    // A yellow band that rolls round as the frames go by.
    for (int y = -r; y <= r; y++)
        for (int x = -r; x <= r; x++) {
            if (x * x + y * y > r * r) continue;
            // The second modulo keeps the band non-negative when x + y is negative: x + y = -3 at
            // turn 0 gives -3, then 1, which is yellow. Bands 0 and 1 are yellow, so the diagonal
            // stripes are two pixels wide, and each turn moves them half a period.
            int band = ((x + y + turn * 2) % 4 + 4) % 4;
            if (band < 2) putpixel(b, cx + x, cy + y, index_of(stripes[1]));
        }
    putpixel(b, cx - r / 2, cy - r / 2, index_of({255, 255, 255}));
}

// Faces left. legs 1 stretches the hind leg to the bottom-right corner; legs 0 folds it into a
// bent line along the bottom.
void hopper(BITMAP* b, int legs) {
    int w = b->w, h = b->h;
    Colour green = {80, 190, 60};
    int main = index_of(green), dark = shade(green, 0.5f);
    ellipsefill(b, w / 2, h / 3, w / 2 - 1, std::max(1, h / 4), main);        // body, head at left
    circlefill(b, 1 + w / 10, h / 3, std::max(1, h / 4), shade(green, 1.2f)); // head
    putpixel(b, 1, h / 3 - 1, index_of({20, 20, 20}));                        // eye
    // Hind legs folded or stretched.
    if (legs) {
        line(b, w * 2 / 3, h / 3, w - 1, h - 1, dark);
        line(b, w / 3, h / 3, w / 4, h - 1, dark);
    } else {
        line(b, w * 2 / 3, h / 3, w / 2, h - 2, dark);
        line(b, w / 2, h - 2, w - 2, h - 2, dark);
        line(b, w / 3, h / 3, w / 3, h - 2, dark);
    }
}

// A horizontal shaft with a bright tip at x = 0 and a red vertical flight at the right edge.
void dart(BITMAP* b, Colour c) {
    int w = b->w, h = b->h, cy = h / 2;
    hline(b, 1, cy, w - 1, index_of(c));
    putpixel(b, 0, cy, shade(c, 1.6f));
    vline(b, w - 1, 0, h - 1, index_of({200, 60, 40}));
}

// variant % 3 chooses one of three triangles, each spanning the whole bitmap.
void shard(BITMAP* b, Colour c, int variant) {
    int w = b->w - 1, h = b->h - 1;
    int pts[3][6] = {
        {0, 0, w, h / 2, w / 3, h}, {w, 0, 0, h / 3, w / 2, h}, {0, h, w / 2, 0, w, h}};
    triangle(b, pts[variant % 3][0], pts[variant % 3][1], pts[variant % 3][2], pts[variant % 3][3],
             pts[variant % 3][4], pts[variant % 3][5], index_of(c));
    putpixel(b, w / 2, h / 2, shade(c, 1.5f));
}

// Takes a palette index rather than a colour and also draws with the next two indices, so
// colour_index must be at most 253. The arc's angles use Allegro's fixed-point scale, where 256 is
// a full circle.
void ring(BITMAP* b, int colour_index) {
    int cx = mid(b), cy = b->h / 2, r = std::min(b->w, b->h) / 2 - 1;
    circle(b, cx, cy, r, colour_index + 2);
    circle(b, cx, cy, r - 1, colour_index);
    arc(b, cx, cy, itofix(20), itofix(70), r - 1, colour_index + 1);
}

} // namespace art
