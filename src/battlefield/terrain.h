// Round set-up and terrain generation: the landscape, the tanks in their
// places, the wind and the clouds. Every machine of a network game builds the
// same battlefield from the same seed, so the order of the draws is fixed.
#pragma once

#include <allegro.h>
#include <cstdint>

#include "shell/state.h"

// Ground height of every column counted from the bottom of the world, and the
// smoothed steepness there (positive where the ground rises to the right).
// world_width + 1 entries each; none between a round's end and the next set-up.
extern int32_t* heights;
extern float* slopes;
// The landscape, world_width by world_height: SKY is empty, anything else ground.
extern BITMAP* terrain_bitmap;

// Set by the shop so that the next round fades in from white.
extern uint8_t shop_fade_in;

// Degrees to radians, the same factor everywhere in the game (3.142 / 180).
constexpr double DEG_TO_RAD = 0.017455555555555554;

// Tries at placing one buried object before it is left out of the landscape.
enum { BURIED_OBJECT_TRIES = 100 };

// Starts a round: terrain, wind, clouds and the tanks in their places.
void set_up_round();
// With the trace on, names again every tank that has come to rest somewhere
// other than where the trace last placed it, as "tank N at X,Y": a tank
// slides off a steep start and falls after the ground goes.
void trace_resting_tanks();
// Fills heights, slopes and terrain_bitmap and places the tanks across the world.
void generate_terrain();
void reset_tank_for_round(Tank& tank);
// Tilts a tank's body to the slope of the column it stands on.
void compute_tilt(Tank& tank);
// The round is over: heights and slopes go (the bitmap stays until the next
// set-up replaces it).
void release_round_terrain();
