// Rehearsals: a shot flown through the game's own flight code on the side,
// so that a computer player sees where bouncers, homing missiles, bursts
// and fuses really take it. The flight step, the warheads, the bounces and
// the impact tests all run as in the battle, but wherever a projectile
// would act on the battle (a crater, damage, a shield used up, the turn
// passing, a sound, a picture) it ends and its strike is written down
// instead. Nothing of the battle changes, and the battle's generator is
// not drawn from: the rehearsal's draws come from a generator of its own,
// so a rehearsal never reads the warhead spreads or masses of the real shot
// to come.
#pragma once

#include <cstdint>
#include <vector>

struct WeaponType;
struct Projectile;

// Set only while a shot is rehearsed. The flight and impact code looks at
// it where a projectile would change the battle.
extern bool rehearsing;

// How a projectile of a rehearsed shot ended.
enum StrikeKind {
    STRIKE_TANK,     // struck a tank's body
    STRIKE_SPLASH,   // met the ground near enough a tank to catch it
    STRIKE_GROUND,   // exploded on the ground (or in the air) catching no tank
    STRIKE_SHIELD,   // turned away by a raised shield
    STRIKE_LEFT,     // left the field over an edge, at the bottom or in time
    STRIKE_VANISHED, // played its animation out and vanished in the air
};

struct Strike {
    int32_t kind; // StrikeKind
    int32_t tank; // the tank struck, caught or shielded; -1 for none
    float x, y;   // world position where it ended
    int32_t tick; // game ticks after the shot left
    const WeaponType* type;
    int32_t generation; // 0 for the shell itself, deeper for warheads
};

struct RehearsedShot {
    int player = 0;   // who fires: the muzzle, and the enemies of homing
    int angle = 90;   // world degrees, turret and lean together
    float power = 10; // the gauge's reading
    const WeaponType* type = nullptr;
    // For a weapon set off by the fire key: the tick of the flight (counted
    // from 1 for the first tick after the shot) in which the key is held;
    // 0 for never.
    int32_t trigger_tick = 0;
};

struct Rehearsal {
    std::vector<Strike> strikes; // in the order the projectiles ended
    // The shell's own place after each tick of its flight, from tick 1,
    // until it burst, struck or left.
    std::vector<float> shell_x, shell_y;
    int32_t ticks = 0; // until the last projectile ended
};

// Flies the shot through the game's own flight code and reports every
// projectile's end. The battle's projectiles, phase of the turn, volley
// count, fuse and trigger flags, current player and generator are as they
// were afterwards.
Rehearsal rehearse_shot(const RehearsedShot& shot);

// The rehearsals' own generator: seeded by whoever rehearses (a computer
// player from its own decisions), never from the battle's. Its state runs on
// from rehearsal to rehearsal.
void seed_rehearsals(uint32_t seed);
uint32_t rehearsal_random_state();

// Called by the flight and impact code while rehearsing, where the
// projectile would act on the battle: writes its strike down, takes it out
// of the (rehearsal's own) list and frees it. Returns false, as an update
// that deleted the projectile does.
bool end_rehearsed_projectile(Projectile* p, int kind, int tank);
