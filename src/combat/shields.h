// Raised shields: the record on a tank, its life until the owner's next turn,
// the spending of the owner's stock, and the flickering ring with its
// crackling arc. The ring and arc are decoration and draw only from
// std::rand, never from the game's generator.
#pragma once

#include <allegro.h>
#include <cstdint>

#include "shell/state.h"

struct ShieldType;

struct ShieldInstance {
    int32_t radius;      // 27 or 28, chosen again every third tick
    int32_t ring_offset; // 1..3: the ring covers radius + ring_offset .. radius + 2
    int32_t flicker_ticks;
    int32_t arc_start, arc_end; // degrees
    int32_t arc_centre;         // where the current arc began
    int32_t arc_start_speed, arc_end_speed;
    int32_t arc_delay;          // negative while the next arc waits
    int32_t centre_x, centre_y; // world position: the tank's x, its y less half the body
    int32_t hits_left;          // deflections left; 0 when the type does not count them
    ShieldType* type;
};

// Distance from a tank's base point within which a deflecting shield turns a
// projectile away.
constexpr double SHIELD_REACH = 27.0;
// The farthest pixel a raised shield draws from its centre: the ring reaches
// radius 28 plus 2, the arc's crosses 28 plus 2; one more for rounding.
constexpr int SHIELD_RING_REACH = 31;

// Raises a shield of the type on the tank, unless it already has one.
void raise_shield(Tank& tank, ShieldType* type);
void tick_shield(ShieldInstance* shield);
void draw_shield(ShieldInstance* shield);
// Keeps the centre on a tank that falls.
void move_shield(Tank& tank);
// The tank's shield has turned a projectile away.
void use_shield_hit(Tank& tank);
// The owner's next turn begins: the shield goes.
void drop_shield(Tank& tank);
// Takes a shield off without spending anything (round set-up, tests).
void discard_shield(Tank& tank);

// A jagged line of nine segments between two screen points.
void draw_bolt(int x1, int y1, int x2, int y2, int colour);
// One glowing cross of the bolt, only over open sky; do_line's plotter.
void plot_bolt_point(BITMAP* bitmap, int x, int y, int colour);

// The first of the ring's three palette indices: the type's colour, moved
// down so that colour + 2 stays within the palette.
int shield_ring_colour(const ShieldType* type);

// Index of a tank in tanks[].
int tank_index(const Tank& tank);
