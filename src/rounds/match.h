// A match: a game of a chosen number of rounds, the standings counted from
// the battle's own events (so every machine of a network game counts the
// same), the screens between rounds and at the end, the players' names in
// their tank colours and the hand-over banner of a hot-seat game.
#pragma once

#include <cstdint>

#include "shell/state.h"

enum {
    MATCH_ROUNDS_MIN = 1,
    MATCH_ROUNDS_MAX = 50,
    MATCH_ROUNDS_DEFAULT = 10,
};

// What a player achieved in this match.
struct Standing {
    int32_t rounds_won;
    int32_t tanks_destroyed; // other players' tanks, not the own
    int32_t damage_dealt;    // health taken from other players' tanks
};

extern int32_t match_rounds;   // the match's length, chosen at set-up
extern int32_t match_round;    // the round being played, from 1; 0 before the first
extern int32_t round_begun_at; // game_ticks_elapsed() when it began
extern Standing standings[MAX_PLAYERS];
// The power of each player's last shot in this match; -1 before the first.
extern int32_t last_shot_power[MAX_PLAYERS];
// Who last took health from each tank in this round; -1 for nobody.
extern int32_t last_damaged_by[MAX_PLAYERS];

// Keeps a chosen length inside 1..50.
int32_t clamp_match_rounds(int32_t rounds);
// Next and previous lengths for a menu: Enter steps through a few round
// numbers, the arrows by one.
int32_t next_match_length(int32_t rounds);

// A new game: nothing won, nothing shot, no round played.
void start_match();
// Everything a new game starts from: the money (start_new_game), the
// match's counts and the catalogue's starting stocks.
void begin_new_match();
// The battle's events, called where they happen on every machine.
void note_round_begun();
void note_damage(int victim, int32_t health_before, int32_t health_after);
void note_tank_destroyed(int victim);
void note_round_won(int winner);
void note_shot(int player, int32_t power);
// The last round of the match has been played.
bool match_over();

// The players from first to last: most rounds won, then most tanks
// destroyed, then most damage dealt; equal players keep their seat order.
void rank_players(int order[MAX_PLAYERS]);
// The match's winner (the first of rank_players).
int match_winner();
// Whether the first two places are equal on every count.
bool match_tied();

// A player's name as the screens show it: the network name of a person in
// a network game, else the seat's own label ("Player 2", "Computer 2
// (Expert)"). Valid until the next call for the same player.
const char* player_name_of(int player);
// A bright shade of the player's tank colour, readable on the dark panels
// and on the status bar.
int player_colour(int player);

// A hot-seat game: at one computer, with at least two people playing.
bool hot_seat_game();

// Whether the hand-over banners show at all (on in the game). Tests of
// other screens turn them off to keep their own timing.
extern bool hand_over_banners;

// "Player 2 — your turn", in the player's colour, in a box across the
// screen for about a second; a key pressed meanwhile ends it early. With
// wait_for_release the keys held when it opens must be let go first and the
// key that ends it is used up (between shop visits); otherwise the key goes
// on to the game (a turn's start, where Space then fires at once).
void show_turn_banner(int player, bool wait_for_release);
// Banners shown since the program started: a key that closed one is still
// down when the turn goes on (the keyboard takes F then as old).
extern int32_t banners_shown;

// The frame loop's step for a turn's start: once a new turn's glide has
// come to rest, a hot-seat game shows the banner.
void note_turn_began();
void present_turn_start();

// Between two rounds: the standings, for a few seconds or until a key.
void show_standings();
// After the last round: the final standings with the winner, until a key.
void show_final_standings();

// Waits for a key that is pressed while the screen waits (one held from
// before must be let go first), at most limit_ticks game ticks (negative:
// no limit). F12 saves a screenshot and does not count. True when a key
// ended the wait.
bool wait_for_fresh_key(int32_t limit_ticks);
