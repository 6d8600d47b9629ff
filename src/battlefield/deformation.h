// Craters, debris and the settling of loose ground and tanks.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/object_list.h"

struct DebrisParticle {
    double x, y;   // world position
    double angle;  // degrees, 50.0 to 129.9: upward, leaning either way
    double across; // speed along the horizontal part of the direction; fixed
    double up;     // speed along the vertical part; loses 0.2 every step
    uint8_t dead;
    uint8_t drawn; // moved at least once, so it may be on the screen
};

struct Explosion {
    int32_t x, y; // world position of the crater's centre
    int32_t radius;
    int32_t particle_count;
    std::vector<DebrisParticle> particles;
};

// Columns first .. end - 1 that may hold unsupported ground.
struct SettleSpan {
    int32_t first;
    int32_t end;
    int32_t top; // greatest column height met in the current pass
};

enum { MAX_DEBRIS = 500 };

// Loose ground and falling tanks move a fixed number of pixels per game tick,
// so that every machine of a network game moves them alike however many
// frames it draws. Four pixels a tick is about 114 pixels a second.
enum { SETTLE_PASSES_PER_TICK = 4, DROP_PASSES_PER_TICK = 4 };

extern ObjectList<Explosion> explosion_list;
extern ObjectList<SettleSpan> settle_list;
extern int32_t debris_count; // live particles of all explosions
extern bool debris_step_due; // set every game tick, cleared by the debris step
// Set every game tick; spent by the settling and the dropping of that tick.
extern bool settle_step_due;
extern bool drop_step_due;

// The colour of flying dirt, makecol(150, 125, 0).
int dirt_colour();

// Carves a crater of radius r, throws its debris and marks its columns to
// settle. A radius of 0 or less does nothing and returns none.
Explosion* create_explosion(int x, int y, int r);
void erase_debris(Explosion* explosion);
// Moves and draws one explosion's debris, draws the tanks over it and shows
// its box; frees the explosion when none of it survives.
void update_debris(Explosion* explosion);
// The debris step of a pass: every explosion's debris, then the tanks over
// it once (after each explosion's while a shield is up), then the
// explosions' boxes shown.
void update_all_debris();
// Frees every explosion and its debris (round set-up).
void clear_explosions();

// Called on every pass of the frame loop; settles the ground once per game
// tick, SETTLE_PASSES_PER_TICK pixels, while nothing flies or explodes.
void settle_terrain();
// One settling pass: every column with a hole drops one pixel. Returns
// whether any span is still listed.
bool settle_pass();
// The passes of one tick, up to `passes` while any span is listed.
void settle_passes(int passes);
// Lets tanks whose ground has gone fall DROP_PASSES_PER_TICK pixels per tick.
void drop_tanks();
// One pixel of falling for every tank above its ground. Returns whether any
// tank moved.
bool drop_tanks_pass();
// True when no ground is left to settle and no tank is falling: the turn may
// pass once this holds and nothing flies or explodes.
bool field_at_rest();
