// Computer players: seats that a level of skill plays instead of a person.
// A computer player decides its turn from what a person at its seat could
// see (the ground, the tanks, their health and shields, its own stock and
// money), works its shot out by rehearsing it through the game's own flight
// code, and then plays it by giving the commands a person's keys would. Every choice comes from a
// generator of its own, seeded from the battle's seed, so the game's generator sees exactly the
// draws of a game between people.
#pragma once

#include <cstdint>
#include <string>

#include "shell/object_list.h"
#include "shell/state.h"

struct WeaponType;
struct ShieldType;

// ---- Seats and levels ----

// Weakest first.
enum { LEVEL_NOVICE, LEVEL_GUNNER, LEVEL_VETERAN, LEVEL_EXPERT, LEVEL_COUNT };

struct Seat {
    bool computer;
    int32_t level; // LEVEL_*, for a computer seat
};
extern Seat seats[MAX_PLAYERS];

// "novice", "gunner", "veteran", "expert": the names the command line takes.
const char* level_name(int level);
// "Novice", ... as the game shows them.
const char* level_title(int level);
// A level from its name; -1 for none.
int level_from_name(const char* name);

// "person", "computer:expert", ... as a comma-separated list, into seats.
// Returns the number of seats, or 0 with a reason when the list is not one
// of 2 to 5 seats.
int parse_seat_list(const char* list, Seat* out, std::string* reason);
// Every seat a person again.
void seat_people_only();
bool computer_seat(int player);

// A person plays at this machine: always in a network game, and in a local
// game unless every seat is a computer.
bool person_at_this_machine();
// Shows what is on the screen for about `ticks` game ticks, or until a key
// is pressed: the pauses of a game of computers alone.
void watch_without_a_person(int ticks);
enum { WINNER_SHOWN_TICKS = 85 };
// The seats of the game about to start, in the trace ("seat 2: computer
// expert").
void trace_seats();

// "Computer 2 (Expert)" for a computer's seat; null for a person's.
const char* computer_label(int player);
// "person" or "computer expert", as the trace records a seat.
std::string seat_description(int player);

// ---- Aiming: trial flights that change nothing ----

// Where a shot is meant to go: a tank's centre, or a patch of ground
// (tank -1).
struct Mark {
    float x;
    float y;
    int tank;
};

struct ShotPlan {
    int angle = -1; // world degrees, turret and lean together; -1 for none
    int power = 0;
    float miss = 1.0e9f; // from the mark to the nearest end of a projectile
    // The damage (or healing) of the projectiles that strike the mark's
    // tank, added up; 0 when none does.
    int value = 0;
    // For a weapon the fire key sets off: the tick of the flight in which
    // to hold the key (1 is the first tick after the shot); 0 for none.
    int trigger = 0;
};

// The power gauge's full reading, the least power a held space bar fires
// with, and the elevations tried.
enum { MAX_AIM_POWER = 32, LEAST_AIM_POWER = 2, MIN_ELEVATION = 5, MAX_ELEVATION = 85 };
// Off the mark's centre by no more than this, the shell strikes the body.
constexpr float ON_TARGET = 6.0f;
// A trial flight that never comes near the mark.
constexpr float WIDE_MISS = 1.0e9f;

Mark tank_mark(int player);
// The tank's lean in degrees, counter-clockwise positive.
int tank_lean(const Tank& t);
bool weapon_heals(const WeaponType* type);
// The damage a weapon may bring, its whole volley and warheads together.
int weapon_value(const WeaponType* type);
// A new decision: its rehearsals are counted from 0 against the budget
// that keeps the deciding quick.
void begin_aiming();
int rehearsals_since_aiming_began();
// The shot of the type at this world angle and power, rehearsed: what it
// brings down on the mark, how near it comes, and for a weapon the fire key
// sets off, the tick at which pressing it does best. A shot that would
// strike or blast the shooter (unless meant for it) misses widely.
ShotPlan trial_shot(int player, const Mark& mark, int angle, int power, const WeaponType* type);
// The best power at this angle: the search closes in on the power whose
// projectiles end around the mark, starting from the plain shell's estimate.
ShotPlan best_power_at(int player, const Mark& mark, int angle, const WeaponType* type);
// Of the angles the turret can take, a shot that strikes nearest the
// favourite elevation (a bursting weapon: the one that brings the most
// down on the mark among a few near it), else the one that lands nearest.
ShotPlan plan_shot(int player, const Mark& mark, const WeaponType* type, int favourite);
// The ground a little way to one side, past the shell's own blast: where a
// shell opens a walled-in tank's road.
Mark ground_ahead(int player, bool right, const WeaponType* type);
// The living enemy nearest along the ground, or -1.
int nearest_living_enemy(int player);

// ---- Turns ----

// Every pass: a battle seeded anew starts the computers' generator from its
// seed (whoever has the turn).
void follow_battle_seedings();
// The computer's part of a frame pass while it has the turn: on its first
// pass it decides its turn, then it gives the commands of each stage (a
// column driven or a degree turned a step, the weapon chosen in the grid,
// the shield raised, the shot, the fire key as a trigger) until the stage
// is done.
void drive_computer_player();
// Forgets the turn in progress (a new game).
void reset_computer_players();

// What a computer player decided for one turn, for tests and the runner.
struct Decision {
    int32_t target; // tank aimed at, the player itself for healing, -1 for ground
    ListNode<WeaponType>* weapon;
    ShieldType* shield; // raised before the shot, or none
    int32_t drive;      // columns to drive, negative to the left
    int32_t angle;      // world degrees, -1 when none
    int32_t power;      // gauge steps
    int32_t trigger;    // tick of the flight to press the fire key in, 0 none
    bool self_destruct; // gives up a round it cannot win
};
// Decides the current player's turn at a level (draws from the computer
// players' generator). Changes nothing in the battle.
Decision decide_turn(int player, int level);
// The generator of the computer players' choices, seeded from the battle's
// seed: a Mersenne twister reduced by plain remainders.
void seed_computer_choices(uint32_t seed);
// Forgets every turn decided so far and what the computers remember of
// the players (a new program's state, for a test that starts anew).
void forget_computer_turns();
int computer_choice_below(int n);

// What the computer players carry from turn to turn (their generator, the
// rehearsals', the turns each has been stuck and last shielded), as bytes
// for a saved match; put back only when every value reads.
std::string capture_computer_memory();
bool restore_computer_memory(const std::string& bytes);

// ---- Shopping ----

// Between rounds: buys with the level's plan through the shop's own rules,
// never into debt. Returns the number of purchases.
int shop_for_computer(int player, int level);
