// Shared game state: the tank records, the round globals and the game's own
// random generator, which every machine of a network game must run in step.
#pragma once

#include <allegro.h>
#include <cstdint>
#include <string>

#include "shell/object_list.h"

struct ShieldInstance;
struct WeaponType;
struct ShieldType;

enum { MAX_PLAYERS = 5 };

struct Tank {
    ShieldInstance* shield;
    int32_t x;            // world column of the centre
    int32_t y;            // world row of the base
    int32_t turret_angle; // degrees, 0 right, counter-clockwise, 0..180
    fixed tilt;           // library angle units, 256 to a turn
    int32_t tilt_degrees;
    int32_t health;
    ListNode<WeaponType>* selected_weapon;
    int32_t money;
    uint8_t facing_right;
    uint8_t destroyed;
    BITMAP* body_sprite;
    BITMAP* turret_sprite;
    BITMAP* background_save; // (body w + 40) by (body h + 40), made on first use
};

extern Tank tanks[MAX_PLAYERS];

extern int32_t player_count;
extern int32_t world_width;
extern int32_t world_height;
extern int32_t tanks_left;
extern int32_t current_player;
// What the current turn is doing: the player aims, a shot is in the air, or
// the last projectile is gone and the field settles before the turn passes.
constexpr int32_t TURN_AIMING = 0;
constexpr int32_t TURN_SHOT_UNDER_WAY = 1;
constexpr int32_t TURN_SETTLING = 2;
extern int32_t turn_phase;
extern int32_t round_counter;
extern ListNode<WeaponType>* current_weapon;
extern ShieldType* pending_shield;
extern float firing_power;
extern int32_t shots_fired;
extern int32_t ticks_since_shot;
extern int32_t wind;
// Turns begun since the program started (each round's first turn and every
// turn passed), never reset: tells one turn from the next.
extern int32_t turns_begun;
extern volatile int32_t game_ticks;   // +1 every 35 ms
extern volatile int32_t scroll_ticks; // +1 every 15 ms

// Park-Miller minimal standard generator. Everything that shapes a battle
// draws from it, in the same order on every machine.
void seed_random(int32_t seed);
// The seed of the battle in progress, and how many times a battle has been
// seeded: what the computer players seed their own generator from.
extern uint32_t battle_seed;
extern int32_t battle_seedings;
int32_t next_random();
uint32_t random_state();
// Puts another state into the generator and hands back the one it held: a
// rehearsed shot draws from a generator of its own through next_random and
// puts the battle's back untouched. Kept within the generator's range.
uint32_t exchange_random_state(uint32_t state);

// Start of a game: money and saved backgrounds for every player, a
// current player that belongs to the new game and a match with nothing won.
void start_new_game();

// One turn as it passed, in the line the traces and ordnivan-sim print.
struct TurnRecord {
    int turn;           // from 1
    int player;         // who fired
    std::string weapon; // empty for a turn without a shot (a tank blown up or fallen)
    int power;
    uint64_t digest; // battle_digest() once the turn has passed
};

// FNV-1a over everything the machines of a network game must agree on: the
// ground heights, every tank's position, health and destroyed flag, and the
// game generator's state.
uint64_t battle_digest();

// "turn 3 player 1 weapon \"Pea Shooter\" power 17 digest 0123456789abcdef"
std::string format_turn(const TurnRecord& record);
