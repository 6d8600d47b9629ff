/*
 * Holds the shared game globals and the game's own random generator, and resets them for a new
 * game. seed_random, next_random and exchange_random_state all read and write the one rng_state.
 * battle_digest hashes the ground heights, the tanks and that state, and format_turn prints a
 * TurnRecord with such a digest.
 */
#include "shell/state.h"

#include <cinttypes>
#include <cstdio>

#include "battlefield/terrain.h"
#include "rounds/match.h"

Tank tanks[MAX_PLAYERS];

int32_t player_count = 2;
int32_t world_width = 800;
int32_t world_height = 600;
int32_t tanks_left = 0;
int32_t current_player = 0;
int32_t turn_phase = TURN_AIMING;
int32_t round_counter = 0;
ListNode<WeaponType>* current_weapon = nullptr;
ShieldType* pending_shield = nullptr;
float firing_power = 10.0f;
int32_t shots_fired = 0;
int32_t ticks_since_shot = 0;
int32_t wind = 2;
int32_t turns_begun = 0;
volatile int32_t game_ticks = 0;
volatile int32_t scroll_ticks = 0;

static uint32_t rng_state = 1;
uint32_t battle_seed = 1;
int32_t battle_seedings = 0;

void seed_random(int32_t seed) {
    // A zero state would stay zero for ever, so it becomes 1; a seed of 0x80000000 masks to 0 and
    // starts at 1. battle_seed keeps the seed as given.
    uint32_t s = static_cast<uint32_t>(seed) & 0x7fffffffu;
    rng_state = s ? s : 1;
    battle_seed = static_cast<uint32_t>(seed);
    battle_seedings++;
}

// (16807 * state) mod (2^31 - 1) in 32-bit unsigned arithmetic, folding the
// high part back in twice.
int32_t next_random() {
    // The state is split into 16-bit halves so each product fits in 32 bits. Bit 31 is cleared and
    // 1 added because 2^31 leaves 1 modulo 2^31 - 1.
    uint32_t lo = 16807u * (rng_state & 0xffffu);
    uint32_t hi = 16807u * (rng_state >> 16);
    lo += (hi & 0x7fffu) << 16;
    if (lo > 0x7fffffffu) {
        lo &= 0x7fffffffu;
        lo += 1;
    }
    lo += hi >> 15;
    if (lo > 0x7fffffffu) {
        lo &= 0x7fffffffu;
        lo += 1;
    }
    rng_state = lo;
    return static_cast<int32_t>(lo);
}

uint32_t random_state() {
    return rng_state;
}

uint32_t exchange_random_state(uint32_t state) {
    uint32_t held = rng_state;
    // 0 and 2^31 - 1 would hold the generator at one value for ever.
    state %= 0x7fffffffu;
    rng_state = state ? state : 1;
    return held;
}

void start_new_game() {
    for (int i = 0; i < player_count; i++) {
        tanks[i].money = 1000;
        if (tanks[i].background_save) destroy_bitmap(tanks[i].background_save);
        tanks[i].background_save = nullptr;
    }
    // After player_count changes, the current player may lie outside the new game's seats.
    if (current_player < 0 || current_player >= player_count) current_player = 0;
    round_counter = 0;
    // Nothing won yet, and the match's rounds counted from the first again.
    start_match();
}

namespace {

struct Fnv {
    uint64_t h = 1469598103934665603ull;
    void add(int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        // Each value goes in byte by byte, low byte first.
        for (int i = 0; i < 4; i++) {
            h ^= (u >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
};

} // namespace

uint64_t battle_digest() {
    Fnv d;
    // Without a ground (heights null) the digest covers only the tanks and the generator.
    for (int i = 0; heights && i < world_width; i++)
        d.add(heights[i]);
    for (int i = 0; i < player_count; i++) {
        d.add(tanks[i].x);
        d.add(tanks[i].y);
        d.add(tanks[i].health);
        d.add(tanks[i].destroyed);
    }
    d.add(static_cast<int32_t>(random_state()));
    return d.h;
}

std::string format_turn(const TurnRecord& r) {
    // snprintf cuts the line at 199 characters when the weapon name is long.
    char line[200];
    snprintf(line, sizeof line, "turn %d player %d weapon \"%s\" power %d digest %016" PRIx64,
             r.turn, r.player, r.weapon.c_str(), r.power, r.digest);
    return line;
}
