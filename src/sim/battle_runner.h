// A battle played without a display or sound, turn after turn, by the
// game's own round set-up, tank, projectile, impact, shield and settling
// code. The players' choices come from a generator of their own seeded from
// the battle's seed, so the game's generator sees exactly the draws of a
// real game. ordnivan-sim prints it; tests record its digests.
#pragma once

#include <cstdint>
#include <string>

#include "shell/state.h"

struct BattleSettings {
    uint32_t seed = 1;
    int players = 2;
    int turns = 10;
    // With shopping the players start from the catalogue's stocks, fire only
    // what they own and shop between rounds through the shop's own rules;
    // without it every player has the whole arsenal, unlimited.
    bool shop = false;
    // Passes of the frame loop per game tick: the tick's pass, then passes
    // without one, as a fast machine's frame loop runs them.
    int passes_per_tick = 1;
    // With shopping: every player starts with this many of every item on
    // sale instead of the catalogue's stocks (0: the catalogue's), so that
    // a measure of the arsenal sees every item fired from the first round.
    int stock = 0;
    // Every seat a computer player of this level (LEVEL_*), or -1 for the
    // runner's own simulated players; a seat's own level, when not -1,
    // takes its place.
    int level = -1;
    int seat_levels[MAX_PLAYERS] = {-1, -1, -1, -1, -1};
    // Stops after this many rounds have ended (0: only the turns count).
    int rounds = 0;
    // Seats that never act: their turns pass at once to the next player (the
    // still target of ordnivan-sim --accuracy).
    bool still_seats[MAX_PLAYERS] = {};
};

struct BattleSummary {
    int turns_played = 0;
    int64_t ticks = 0; // game ticks simulated
    int rounds = 1;
    int weapons_fired = 0; // distinct weapons fired as a turn's first shot
    int weapon_count = 0;
    bool stalled = false;       // a turn that never ended
    int items_bought = 0;       // by the shopping steps between rounds
    int surrenders = 0;         // shopping players cut off from every enemy who blew up
    int wins[MAX_PLAYERS] = {}; // rounds each player ended as the last tank standing
};

// A turn that has not passed after this many game ticks is reported as
// stalled and ends the battle.
enum { MAX_TICKS_PER_TURN = 20000 };

// Loads the datafiles and the catalogue from a game folder, makes the
// drawing surfaces and the tank sprites. Allegro must run headless already.
// Returns false with a reason when the folder does not hold a game.
bool prepare_headless_battle(const char* folder, std::string* reason);
// Frees the catalogue and the palette selection made by the preparation.
void release_headless_battle();

// Watching a battle from outside (ordnivan-sim's item statistics): called as
// a turn's first shot leaves, with current_player, current_weapon and the
// shooter's raised shield in place, as a round is over, before the shop
// and the next round's set-up, with every tank as the round left it, and
// as a round has been set up, before its first turn (a tool may lay out
// a field of its own then). Null unless a tool sets it.
enum BattleMoment { BATTLE_SHOT_FIRED, BATTLE_ROUND_OVER, BATTLE_ROUND_BEGUN };
extern void (*battle_moment_hook)(BattleMoment moment);

// Plays the battle; on_turn is called once per turn as it passes.
BattleSummary run_battle(const BattleSettings& settings, void (*on_turn)(const TurnRecord&, void*),
                         void* context);
