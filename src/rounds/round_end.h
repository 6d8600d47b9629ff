// Tank destruction and the end of a round: the wreckage flying off a
// destroyed tank, the winner's message, the shop, and the next round.
#pragma once

#include <allegro.h>
#include <cstdint>

enum {
    FRAGMENT_COUNT = 35,
    FRAGMENT_BOX = 20, // each fragment saves and shows a 20 by 20 box
    EXPLOSION_BOX_W = 130,
    EXPLOSION_BOX_H = 85,
    EXPLOSION_FRAMES = 20, // three game ticks each; pictures during the first 7
    EXPLOSION_PICTURES = 7,
    DESTRUCTION_COST = 750,
};

// One piece of wreckage: a small polygon that spins while it flies up and
// falls back.
struct Fragment {
    float x, y;               // world position of the centre
    int32_t corner_count;     // 3..5
    int32_t corner_radius[5]; // 1..8
    int32_t corner_angle[5];  // degrees, ascending at the start
    int32_t direction;        // degrees, 40..139
    float speed;              // horizontal factor, constant
    float lift;               // vertical factor, loses 0.3 a tick
    int32_t prev_x, prev_y;   // screen box last drawn; prev_x -1000 for none
    BITMAP* save;             // what lay under that box
};

// Makes a fragment leaving a tank at (x, y). Draws 3 + 2 * corner_count
// values from the game's generator, in a fixed order, so that every machine
// of a network game stays in step. The save bitmap is left to the caller.
void make_fragment(Fragment* fragment, int32_t x, int32_t y);

// Destroys player p's tank: the player pays 750 and the tank bursts into
// wreckage. With more than one tank left the turn goes on, or passes when the
// tank was blown up while aiming; otherwise the survivor is announced, the
// shop opens and the frame loop is asked for a new round (the caller then
// returns at once: see request_frame_restart).
void destroy_tank(int player);

// The round is over; p's tank was the last destroyed and p opens the next
// round. with_screens: announce the winner, wait for a key and run the shop.
void finish_round(int player, bool with_screens);

// Whether destroy_tank shows the explosion, announces the winner, waits for a
// key and opens the shop. On in the game. A tool that plays battles without a
// display (ordnivan-sim) turns it off: the wreckage is still made, so the
// game's generator sees the same draws as in a game, and rounds still end
// and start anew, only without pictures, keys and the shop.
extern bool round_end_screens;

// The shop between rounds. The game runs the armoury's shop here; tests put
// their own in its place.
extern void (*shop_screen)();
