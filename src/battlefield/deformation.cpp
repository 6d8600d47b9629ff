#include "battlefield/deformation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battlefield/terrain.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "combat/tanks.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

ObjectList<Explosion> explosion_list;
ObjectList<SettleSpan> settle_list;
int32_t debris_count = 0;
bool debris_step_due = false;
bool settle_step_due = false;
bool drop_step_due = false;

int dirt_colour() {
    return makecol(150, 125, 0);
}

Explosion* create_explosion(int x, int y, int r) {
    // A radius pick below 0 is no crater at all, like 0.
    if (r <= 0) return nullptr;
    int n = static_cast<int>(r * 3.142 * r / 13.0);
    n = std::max(std::min(n, MAX_DEBRIS - debris_count), 0);

    erase_tanks();
    circlefill(back_buffer, x - camera_x, y - camera_y, r, SKY);
    circlefill(terrain_bitmap, x, y, r, SKY);
    save_tank_backgrounds();
    draw_tanks();
    blit(back_buffer, screen, x - r - camera_x, y - r - camera_y, x - r - camera_x,
         y - r - camera_y, 2 * r, 2 * r);

    Explosion* e = new Explosion;
    e->x = x;
    e->y = y;
    e->radius = r;
    e->particle_count = n;
    e->particles.resize(n);
    for (DebrisParticle& p : e->particles) {
        debris_count++;
        int d1 = next_random() % r;
        int d2 = next_random() % 360;
        p.x = x + std::cos(d2 * DEG_TO_RAD) * d1;
        int d3 = next_random() % r;
        int d4 = next_random() % 360;
        p.y = y + std::sin(d4 * DEG_TO_RAD) * d3;
        p.angle = (next_random() % 800) / 10.0 + 50.0;
        p.up = (next_random() % 50) / 10.0;
        p.across = p.up;
        p.dead = 0;
        p.drawn = 0;
    }

    SettleSpan* span = new SettleSpan;
    span->first = std::max(x - r - 2, 0);
    span->end = std::min(x + r + 2, world_width - 1);
    span->top = -1;
    settle_list.add(span);
    explosion_list.add(e);
    return e;
}

// getpixel and putpixel of 8-bit memory bitmaps without the library's call
// through the bitmap's table and bank switch: 500 particles read and draw
// a pixel or more each every tick. Outside the bitmap a read gives -1, and
// a write stays inside the clipping, as the library's do.
static inline bool plain_bitmap(const BITMAP* b) {
    return is_memory_bitmap(const_cast<BITMAP*>(b)) &&
           bitmap_color_depth(const_cast<BITMAP*>(b)) == 8;
}

static inline int read_pixel(BITMAP* b, bool plain, int x, int y) {
    if (!plain) return getpixel(b, x, y);
    if (x < 0 || y < 0 || x >= b->w || y >= b->h) return -1;
    return b->line[y][x];
}

static inline void write_pixel(BITMAP* b, bool plain, int x, int y, int c) {
    if (!plain) {
        putpixel(b, x, y, c);
        return;
    }
    if (b->clip ? (x < b->cl || x >= b->cr || y < b->ct || y >= b->cb)
                : (x < 0 || y < 0 || x >= b->w || y >= b->h))
        return;
    b->line[y][x] = static_cast<unsigned char>(c);
}

void erase_debris(Explosion* e) {
    const bool plain = plain_bitmap(back_buffer);
    for (const DebrisParticle& p : e->particles)
        if (!p.dead && p.drawn)
            write_pixel(back_buffer, plain, static_cast<int>(p.x) - camera_x,
                        static_cast<int>(p.y) - camera_y, SKY);
}

// Dirt stops on the ground and on the tanks of the world itself, never on
// what one machine happens to show (its scrolled view, the clouds, the
// marker): how long debris lives decides how many particles the next
// explosion gets, and so the draws that follow, on every machine alike.
static bool debris_blocked(int px, int py, bool plain) {
    if (read_pixel(terrain_bitmap, plain, px, py) != SKY) return true;
    for (int i = 0; i < player_count; i++) {
        const Tank& t = tanks[i];
        if (t.destroyed || !t.body_sprite) continue;
        int half = t.body_sprite->w / 2;
        if (px >= t.x - half && px < t.x + half && py > t.y - t.body_sprite->h && py <= t.y)
            return true;
    }
    return false;
}

// A world rectangle of the back buffer that a debris step changed: what is
// copied to the screen.
struct DebrisBox {
    int x, y, w, h;
};

static bool inside(const DebrisBox& b, int px, int py) {
    return px >= b.x && py >= b.y && px < b.x + b.w && py < b.y + b.h;
}

// A particle's pixel held back from the back buffer until the pass's boxes
// are on the screen; `step` is the explosion's place in the pass.
struct HeldDirt {
    int x, y;
    size_t step;
};

// Moves one explosion's particles and draws them into the back buffer; the
// box to show is returned. A particle that lands just outside its own box
// (the box leaves out its right column and bottom row) on an earlier box of
// the pass goes to `held` instead, when that is given: drawn at once, the
// earlier box would show it, which it never did while every box was copied
// right after its own step.
static DebrisBox step_debris(Explosion* e, const std::vector<DebrisBox>* earlier,
                             std::vector<HeldDirt>* held) {
    int r = e->radius;
    int min_x = e->x - r, max_x = e->x + r;
    int min_y = e->y - r, max_y = e->y + r;
    auto widen = [&](int px, int py) {
        min_x = std::min(min_x, px);
        max_x = std::max(max_x, px);
        min_y = std::min(min_y, py);
        max_y = std::max(max_y, py);
    };
    for (DebrisParticle& p : e->particles) {
        if (p.dead) continue;
        p.drawn = 1;
        widen(static_cast<int>(p.x), static_cast<int>(p.y));
        p.x += std::cos(p.angle * DEG_TO_RAD) * p.across;
        p.y -= std::sin(p.angle * DEG_TO_RAD) * p.up;
        p.up -= 0.2;
    }
    // Who dies depends only on the landscape and the tanks' places, so the
    // box is known before any pixel is drawn.
    const bool plain_land = plain_bitmap(terrain_bitmap), plain_back = plain_bitmap(back_buffer);
    bool survivor = false;
    for (DebrisParticle& p : e->particles) {
        if (p.dead) continue;
        int px = static_cast<int>(p.x);
        int py = static_cast<int>(p.y);
        bool dies = p.x < 0 || p.x > world_width || p.y < 0 || p.y > world_height ||
                    (static_cast<int>(p.across) == 0 && static_cast<int>(p.up) == 0) ||
                    debris_blocked(px, py, plain_land);
        if (dies) {
            p.dead = 1;
            debris_count--;
            continue;
        }
        survivor = true;
        widen(px, py);
    }
    const DebrisBox box{min_x, min_y, max_x - min_x, max_y - min_y};
    int dirt = dirt_colour();
    for (const DebrisParticle& p : e->particles) {
        if (p.dead) continue;
        int px = static_cast<int>(p.x);
        int py = static_cast<int>(p.y);
        if (held && !inside(box, px, py)) {
            bool shown_before = false;
            for (size_t k = 0; k < earlier->size() && !shown_before; k++)
                shown_before = inside((*earlier)[k], px, py);
            if (shown_before) {
                held->push_back(HeldDirt{px, py, earlier->size()});
                continue;
            }
        }
        write_pixel(back_buffer, plain_back, px - camera_x, py - camera_y, dirt);
    }
    if (!survivor) {
        explosion_list.remove(e);
        delete e;
    }
    return box;
}

static void show_box(const DebrisBox& b) {
    blit(back_buffer, screen, b.x - camera_x, b.y - camera_y, b.x - camera_x, b.y - camera_y, b.w,
         b.h);
}

void update_debris(Explosion* e) {
    DebrisBox box = step_debris(e, nullptr, nullptr);
    draw_tanks();
    show_box(box);
}

static bool any_shield_raised() {
    for (int i = 0; i < player_count; i++)
        if (!tanks[i].destroyed && tanks[i].shield) return true;
    return false;
}

// The tanks go back over the dirt once after every explosion's step, and
// only then are the boxes shown, in the explosions' order: the screen shows
// what it did when each box was copied right after its own step and the
// tanks drawn after each. A box's pixels change later only inside a later
// box, which is copied after it, but for the held dirt above, which is drawn
// once the boxes are shown (and the tanks again over it, should any be
// held).
//
// While a shield is up the tanks are still drawn after every explosion's
// step: a ring takes its colours from the decoration's numbers at every
// drawing, and the rings' pictures and draws while dirt flies are pinned
// as they are.
void update_all_debris() {
    if (any_shield_raised()) {
        for (ListNode<Explosion>* n = explosion_list.first(); n;) {
            // A step may free its explosion, so the next node is taken first.
            ListNode<Explosion>* next = n->next;
            update_debris(n->data);
            n = next;
        }
        return;
    }
    static std::vector<DebrisBox> boxes;
    static std::vector<HeldDirt> held;
    boxes.clear();
    held.clear();
    for (ListNode<Explosion>* n = explosion_list.first(); n;) {
        // A step may free its explosion, so the next node is taken first.
        ListNode<Explosion>* next = n->next;
        boxes.push_back(step_debris(n->data, &boxes, &held));
        n = next;
    }
    if (boxes.empty()) return;
    const bool plain_back = plain_bitmap(back_buffer);
    const int dirt = dirt_colour();
    // Held dirt that a later box holds was on the screen once that box was.
    size_t left = 0;
    for (const HeldDirt& h : held) {
        bool later = false;
        for (size_t k = h.step + 1; k < boxes.size() && !later; k++)
            later = inside(boxes[k], h.x, h.y);
        if (later)
            write_pixel(back_buffer, plain_back, h.x - camera_x, h.y - camera_y, dirt);
        else
            held[left++] = h;
    }
    held.resize(left);
    draw_tanks();
    for (const DebrisBox& b : boxes)
        show_box(b);
    if (held.empty()) return;
    for (const HeldDirt& h : held)
        write_pixel(back_buffer, plain_back, h.x - camera_x, h.y - camera_y, dirt);
    draw_tanks();
}

void clear_explosions() {
    explosion_list.clear_and_delete();
}

// What a settling pass looks for in one column, counted in rows up from the
// world's bottom row H (which lies below the bitmap and is never sky), below
// the column's height: the lowest sky pixel with ground right above it (a
// hole to fill) and the lowest sky pixel at all. -1 where there is none.
struct ColumnScan {
    int32_t hole;
    int32_t first_sky;
};

// A pixel of the landscape as getpixel reads it: -1 outside the bitmap.
static inline int terrain_pixel(int x, int y) {
    const BITMAP* t = terrain_bitmap;
    if (x < 0 || y < 0 || x >= t->w || y >= t->h) return -1;
    return t->line[y][x];
}

// What the passes of one tick learn about a column for the next: nothing
// but settling touches the landscape between them, so a column that has come
// to rest stays at rest, and one whose lowest hole was just filled from above
// has its next hole right under it or none below that row. Scanning each
// column up from the world's bottom on every pass cost more than moving it.
enum : uint8_t { MEMO_NONE, MEMO_RESTING, MEMO_HOLE, MEMO_SOLID_BELOW };
struct ColumnMemo {
    uint64_t tick; // the memo holds only during the tick it was made in
    uint8_t kind;
    int32_t row; // MEMO_HOLE: the next hole; MEMO_SOLID_BELOW: rows under it are ground
};
static std::vector<ColumnMemo> column_memos;
static uint64_t memo_tick = 0;

static void forget_columns() {
    memo_tick++;
    if (column_memos.size() < static_cast<size_t>(std::max(world_width, 0)))
        column_memos.resize(static_cast<size_t>(world_width), ColumnMemo{0, MEMO_NONE, 0});
}

static const ColumnMemo* memo_of(int i) {
    if (i < 0 || static_cast<size_t>(i) >= column_memos.size()) return nullptr;
    const ColumnMemo& m = column_memos[static_cast<size_t>(i)];
    return m.tick == memo_tick && m.kind != MEMO_NONE ? &m : nullptr;
}

static void remember_column(int i, uint8_t kind, int row) {
    if (i < 0 || static_cast<size_t>(i) >= column_memos.size()) return;
    column_memos[static_cast<size_t>(i)] = ColumnMemo{memo_tick, kind, row};
}

// Eight columns of a scan, a byte's top bit each (see scan_columns).
struct ScanGroup {
    uint64_t looking, skyless;
    int32_t next_change;
};

// Up to eight pixels of a row, the first in the lowest byte; missing ones 0.
static inline uint64_t load_eight(const unsigned char* p, int count) {
    uint64_t w = 0;
    if (count == 8) {
        for (int b = 0; b < 8; b++)
            w |= static_cast<uint64_t>(p[b]) << (8 * b);
    } else {
        for (int b = 0; b < count; b++)
            w |= static_cast<uint64_t>(p[b]) << (8 * b);
    }
    return w;
}

// The top bit of every byte that is sky, exactly (no carries between bytes).
static inline uint64_t sky_bytes(uint64_t eight) {
    const uint64_t low7 = 0x7f7f7f7f7f7f7f7full;
    const uint64_t v = eight ^ (0x0101010101010101ull * static_cast<uint8_t>(SKY));
    return ~(((v & low7) + low7) | v | low7);
}

static void land_column(int i);

// Scans columns first .. end - 1 together, a row at a time from the bottom
// up: the landscape is stored by rows, and reading it down each column in
// turn costs a cache line per pixel. A column's scan only reads the column
// itself, so scanning them all before any moves finds what scanning each
// just before its own move would. Columns this tick already knows are not
// read again, or only from the row where their ground may end.
static void scan_columns(int first, int end, std::vector<ColumnScan>& scans,
                         std::vector<int32_t>& from) {
    const int H = world_height;
    const int n = end - first;
    scans.assign(static_cast<size_t>(n), ColumnScan{-1, -1});
    from.assign(static_cast<size_t>(n), 0);
    int deepest = 0, lowest = H;
    int open = 0;
    for (int i = first; i < end; i++) {
        const size_t k = static_cast<size_t>(i - first);
        const ColumnMemo* m = memo_of(i);
        // A column about to be read has its falls of this tick landed first.
        if (!m || (m->kind != MEMO_RESTING && m->kind != MEMO_HOLE)) land_column(i);
        if (m) {
            if (m->kind == MEMO_RESTING) {
                from[k] = INT32_MAX;
                continue;
            }
            if (m->kind == MEMO_HOLE) {
                scans[k] = ColumnScan{m->row, m->row};
                from[k] = INT32_MAX;
                continue;
            }
            from[k] = m->row;
        }
        if (from[k] >= heights[i]) continue; // nothing left under the column's height
        deepest = std::max(deepest, heights[i]);
        lowest = std::min(lowest, from[k]);
        open++;
    }
    // Eight columns at a time, as bits of one word: which are still looked
    // at (under their height, from their starting row, no hole found yet),
    // which have met no sky yet, and the next row at which either changes.
    const int lo = std::max(first, 0), hi = std::min(end, terrain_bitmap->w);
    const int group_count = hi > lo ? (hi - lo + 7) / 8 : 0;
    static std::vector<ScanGroup> groups;
    groups.assign(static_cast<size_t>(group_count), ScanGroup{0, 0, INT32_MIN});
    auto refresh = [&](ScanGroup& g, int base, int count, int j) {
        g = ScanGroup{0, 0, INT32_MAX};
        for (int b = 0; b < count; b++) {
            const int i = base + b;
            const size_t k = static_cast<size_t>(i - first);
            const int start = from[k], h = heights[i];
            if (scans[k].hole >= 0 || start >= h) continue;
            if (j < start) {
                g.next_change = std::min(g.next_change, start);
                continue;
            }
            if (j >= h) continue;
            const uint64_t bit = 0x80ull << (8 * b);
            g.looking |= bit;
            if (scans[k].first_sky < 0) g.skyless |= bit;
            g.next_change = std::min(g.next_change, h);
        }
    };
    for (int j = lowest; j < deepest && open > 0; j++) {
        const int y = H - j;
        const bool row_inside = y >= 0 && y < terrain_bitmap->h;
        const bool above_inside = y - 1 >= 0 && y - 1 < terrain_bitmap->h;
        if (!row_inside) continue; // reads -1 throughout: never sky
        const unsigned char* row = terrain_bitmap->line[y];
        const unsigned char* above = above_inside ? terrain_bitmap->line[y - 1] : nullptr;
        for (int n = 0; n < group_count; n++) {
            ScanGroup& g = groups[static_cast<size_t>(n)];
            const int base = lo + 8 * n, count = std::min(8, hi - base);
            if (j >= g.next_change) refresh(g, base, count, j);
            if (!g.looking) continue;
            const uint64_t sky = sky_bytes(load_eight(row + base, count)) & g.looking;
            if (!sky) continue;
            for (uint64_t f = sky & g.skyless; f; f &= f - 1)
                scans[static_cast<size_t>(base + __builtin_ctzll(f) / 8 - first)].first_sky = j;
            g.skyless &= ~sky;
            const uint64_t holes = above ? sky & ~sky_bytes(load_eight(above + base, count)) : sky;
            g.looking &= ~holes;
            for (uint64_t f = holes; f; f &= f - 1) {
                scans[static_cast<size_t>(base + __builtin_ctzll(f) / 8 - first)].hole = j;
                open--;
            }
        }
    }
}

// blit() of a one-pixel-wide column between 8-bit memory bitmaps, clipped
// as blit clips (the source's edges, the destination's clipping
// rectangle), without its cost per row: settling moves hundreds of columns
// a pass. A source and destination in the same bitmap may overlap.
static void blit_column(BITMAP* src, int sx, int sy, BITMAP* dst, int dx, int dy, int h) {
    if (!is_memory_bitmap(src) || !is_memory_bitmap(dst) || bitmap_color_depth(src) != 8 ||
        bitmap_color_depth(dst) != 8) {
        blit(src, dst, sx, sy, dx, dy, 1, h);
        return;
    }
    int w = 1;
    const int cl = dst->cl, ct = dst->ct, cr = dst->cr, cb = dst->cb;
    if (sx >= src->w || sy >= src->h || dx >= cr || dy >= cb) return;
    if (sx < 0) {
        w += sx;
        dx -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        dy -= sy;
        sy = 0;
    }
    if (sx + w > src->w) w = src->w - sx;
    if (sy + h > src->h) h = src->h - sy;
    if (dx < cl) {
        w -= cl - dx;
        sx += cl - dx;
        dx = cl;
    }
    if (dy < ct) {
        h -= ct - dy;
        sy += ct - dy;
        dy = ct;
    }
    if (dx + w > cr) w = cr - dx;
    if (dy + h > cb) h = cb - dy;
    if (w <= 0 || h <= 0) return;
    if (src == dst && dy > sy) {
        for (int k = h - 1; k >= 0; k--)
            dst->line[dy + k][dx] = src->line[sy + k][sx];
    } else {
        for (int k = 0; k < h; k++)
            dst->line[dy + k][dx] = src->line[sy + k][sx];
    }
}

// A column falling through a gap fills the gap's top row on every pass of
// the tick: the landscape is moved once, all those pixels at once, when the
// tick's passes are done or before anything reads the column again, and
// the back buffer takes the column's rows once at the tick's end. Filling
// k holes one under the other, each from above with the sky over the
// surface following it down, moves every row from the lowest filled hole up
// to the 15th over the old surface down by k and repeats that top row in
// the k rows over it.
struct PendingFall {
    uint64_t tick;                   // the record holds only during the tick it was made in
    int32_t k;                       // holes filled but not yet moved in the landscape
    int32_t top;                     // the first of them, rows up from the world's bottom
    int32_t h;                       // the column's height when it was filled
    int32_t shown_first, shown_last; // back buffer rows (of the landscape) to take, -1 for none
};
static std::vector<PendingFall> falls;
static std::vector<int32_t> fallen_columns; // whose back buffer rows are due
static bool falls_deferred = false;         // the landscape is a plain, unclipped 8-bit bitmap

static void begin_falls() {
    const BITMAP* t = terrain_bitmap;
    falls_deferred = is_memory_bitmap(terrain_bitmap) && bitmap_color_depth(terrain_bitmap) == 8 &&
                     t->cl == 0 && t->ct == 0 && t->cr == t->w && t->cb == t->h;
    if (falls.size() < static_cast<size_t>(std::max(world_width, 0)))
        falls.resize(static_cast<size_t>(world_width), PendingFall{0, 0, 0, 0, -1, -1});
    fallen_columns.clear();
}

static PendingFall* fall_of(int i) {
    if (i < 0 || static_cast<size_t>(i) >= falls.size()) return nullptr;
    PendingFall& f = falls[static_cast<size_t>(i)];
    if (f.tick != memo_tick) f = PendingFall{memo_tick, 0, 0, 0, -1, -1};
    return &f;
}

// Moves the landscape's column i as the holes noted for it would have.
static void land_column(int i) {
    PendingFall* f = fall_of(i);
    if (!f || f->k == 0) return;
    const int H = world_height, k = f->k;
    unsigned char* const* line = terrain_bitmap->line;
    const unsigned char over = line[H - f->h - 15][i];
    for (int r = f->top - k + 1; r <= f->h + 15 - k; r++)
        line[H - r][i] = line[H - r - k][i];
    for (int r = f->h + 16 - k; r < f->h + 15; r++)
        line[H - r][i] = over;
    f->k = 0;
}

// Fills the hole j of column i, height h, from above. Returns whether the
// hole's row now holds ground.
static bool move_column(int i, int h, int j) {
    const int H = world_height;
    PendingFall* f = fall_of(i);
    if (!f) {
        blit_column(terrain_bitmap, i, H - h - 15, terrain_bitmap, i, H - h - 14, h - j + 15);
        blit_column(terrain_bitmap, i, H - h - 15, back_buffer, i - camera_x, H - camera_y - h - 15,
                    h - j + 16);
        return terrain_pixel(i, H - j) != SKY;
    }
    if (f->shown_first < 0) fallen_columns.push_back(i);
    f->shown_first = f->shown_first < 0 ? H - h - 15 : std::min(f->shown_first, H - h - 15);
    f->shown_last = std::max(f->shown_last, H - j);
    if (f->k > 0 && j == f->top - f->k) {
        f->k++;
    } else {
        land_column(i);
        if (!falls_deferred || H - h - 15 < 0 || j < 1) {
            blit_column(terrain_bitmap, i, H - h - 15, terrain_bitmap, i, H - h - 14, h - j + 15);
            return terrain_pixel(i, H - j) != SKY;
        }
        *f = PendingFall{memo_tick, 1, j, h, f->shown_first, f->shown_last};
    }
    // The hole's row holds what lay over the first hole filled.
    return terrain_pixel(i, H - (f->top + 1)) != SKY;
}

// The tick's falls land in the landscape and show in the back buffer.
static void end_falls() {
    for (int32_t i : fallen_columns) {
        land_column(i);
        PendingFall* f = fall_of(i);
        blit_column(terrain_bitmap, i, f->shown_first, back_buffer, i - camera_x,
                    f->shown_first - camera_y, f->shown_last - f->shown_first + 1);
        f->shown_first = f->shown_last = -1;
    }
    fallen_columns.clear();
}

// Drops column i of a span by one pixel if it has a hole; otherwise brings
// its height down to the first empty row. Returns whether it moved.
static bool settle_column(SettleSpan* span, int i, const ColumnScan& scan) {
    const int H = world_height;
    int h = heights[i];
    span->top = std::max(span->top, h);
    bool moved = false;
    if (scan.hole >= 0) {
        const int j = scan.hole;
        const bool filled = move_column(i, h, j);
        heights[i] = h - 1;
        moved = true;
        // Nothing under the filled hole was a hole. Under it lies either
        // ground, all the way down, or the rest of the gap it topped, whose
        // next row is then the next hole.
        const bool gap_below = terrain_pixel(i, H - (j - 1)) == SKY;
        if (filled && gap_below)
            remember_column(i, MEMO_HOLE, j - 1);
        else if (!gap_below)
            remember_column(i, MEMO_SOLID_BELOW, j);
        else
            remember_column(i, MEMO_NONE, 0);
    } else {
        if (scan.first_sky >= 0) heights[i] = scan.first_sky;
        // No hole, and the height now ends at the lowest empty row.
        remember_column(i, MEMO_RESTING, 0);
    }
    if (i > 0 && i < world_width - 1)
        slopes[i] = static_cast<float>((heights[i + 1] - heights[i - 1]) / 2.0);
    return moved;
}

// A rectangle of the back buffer that a span's pass changed, to be shown.
struct ShownRect {
    int x, y, w, h;
};

static bool run_settle_pass(std::vector<ShownRect>& shown) {
    if (!heights || !slopes || !terrain_bitmap) return false;
    const int H = world_height;
    static std::vector<ColumnScan> scans;
    static std::vector<int32_t> from;
    for (ListNode<SettleSpan>* node = settle_list.first(); node;) {
        // The node goes with its span, so the next one is taken first.
        ListNode<SettleSpan>* next = node->next;
        SettleSpan* span = node->data;
        // A span from a wider world of an earlier game stays inside this one.
        int first = std::max(span->first, 0);
        int end = std::min(span->end, world_width - 1);
        span->top = -1;
        bool moved = false;
        // Spans may overlap: each is scanned after the one before has moved
        // its columns.
        if (end > first) scan_columns(first, end, scans, from);
        for (int i = first; i < end; i++)
            moved = settle_column(span, i, scans[static_cast<size_t>(i - first)]) || moved;
        if (end > first)
            shown.push_back(ShownRect{first - camera_x, H - camera_y - span->top - 1, end - first,
                                      span->top + 2});
        if (!moved) {
            settle_list.remove(span);
            delete span;
        }
        node = next;
    }
    return settle_list.first() != nullptr;
}

// The tanks come off the picture once before the tick's passes and go back
// on once after them, shields and all, and only then does what the passes
// changed go to the screen. A raised shield flickers and its arc crackles on
// with every drawing; drawn after every span of every pass, it spun dozens
// of times faster while the ground settled than at any other time.
//
// Every change a pass makes to the back buffer lies inside the rectangle it
// shows, but for the sky it copies over the 15 rows above a column, which
// an earlier move of that column has made sky already: so each rectangle
// shows at the tick's end what it showed when its own pass ended. A span's
// bottom edge never moves and its top only comes down, so its first
// rectangle of the tick holds all its later ones.
static bool run_settle_passes(int passes) {
    if (!heights || !slopes || !terrain_bitmap) return false;
    if (!settle_list.first()) return false;
    forget_columns();
    begin_falls();
    static std::vector<ShownRect> shown;
    shown.clear();
    erase_tanks();
    for (int k = 0; k < passes && settle_list.first(); k++)
        run_settle_pass(shown);
    end_falls();
    save_tank_backgrounds();
    draw_tanks();
    for (size_t n = 0; n < shown.size(); n++) {
        const ShownRect& r = shown[n];
        bool held = false;
        for (size_t m = 0; m < n && !held; m++) {
            const ShownRect& o = shown[m];
            held = o.x <= r.x && o.y <= r.y && o.x + o.w >= r.x + r.w && o.y + o.h >= r.y + r.h;
        }
        if (!held) blit(back_buffer, screen, r.x, r.y, r.x, r.y, r.w, r.h);
    }
    return settle_list.first() != nullptr;
}

bool settle_pass() {
    return run_settle_passes(1);
}

void settle_passes(int passes) {
    run_settle_passes(passes);
}

void settle_terrain() {
    bool due = settle_step_due;
    settle_step_due = false;
    if (!due) return;
    if (projectile_list.first() || explosion_list.first()) return;
    settle_passes(SETTLE_PASSES_PER_TICK);
}

static bool above_ground(const Tank& t) {
    return !t.destroyed && t.x >= 0 && t.x <= world_width && t.y < world_height - heights[t.x];
}

bool drop_tanks_pass() {
    if (!heights) return false;
    bool moved = false;
    for (int i = 0; i < player_count; i++) {
        Tank& t = tanks[i];
        if (!above_ground(t)) continue;
        erase_tanks();
        t.y += 1;
        move_shield(t);
        save_tank_backgrounds();
        draw_tanks();
        moved = true;
    }
    return moved;
}

static bool bodies_inside_backgrounds() {
    for (int i = 0; i < player_count; i++)
        if (!tank_body_inside_background(tanks[i])) return false;
    return true;
}

// The tanks fall the tick's pixels with one taking off and one drawing, so a
// raised shield flickers and crackles at its usual rate while its tank
// falls. Where a tank or turret reaches past its saved background, it is
// drawn after every pixel of falling as always: every drawing leaves its
// trace there.
void drop_tanks() {
    bool due = drop_step_due;
    drop_step_due = false;
    if (!due) return;
    if (!heights) return;
    if (!bodies_inside_backgrounds()) {
        for (int k = 0; k < DROP_PASSES_PER_TICK; k++)
            if (!drop_tanks_pass()) break;
        return;
    }
    bool off = false;
    for (int k = 0; k < DROP_PASSES_PER_TICK; k++) {
        bool moved = false;
        for (int i = 0; i < player_count; i++) {
            Tank& t = tanks[i];
            if (!above_ground(t)) continue;
            if (!off) erase_tanks();
            off = true;
            t.y += 1;
            move_shield(t);
            moved = true;
        }
        if (!moved) break;
    }
    if (off) {
        save_tank_backgrounds();
        draw_tanks();
    }
}

bool field_at_rest() {
    if (settle_list.first()) return false;
    if (!heights) return true;
    for (int i = 0; i < player_count; i++)
        if (above_ground(tanks[i])) return false;
    return true;
}
