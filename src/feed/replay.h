// Replays: every game writes down, as it goes, what it started from and the
// commands that acted on its battle; a replay gives them back to the battle
// at the turn and step they acted, so the battle plays again as it was.
//
// The file (little-endian, written aside and renamed into place at every
// turn's end, so a crash leaves the last whole turn):
//   "ORDNIVAN REPLAY\n"          16 bytes
//   format version               u32 (REPLAY_FORMAT)
//   protocol version             u32 (the network's, which games must share)
//   catalogue digest             u64 (the weapon and shield files)
//   started                      i64 (seconds since 1970)
//   generator state              u32 (the game's generator as the match began)
//   players, rounds, first player, network, own seat    u8 each
//   per player: computer, level, name length (at most 31), name
//   records until the end:
//     'C' kind, turn and step as unsigned varints (the turn's rise from the
//         last record, the step's from the last of the same turn), player
//         for CMD_DEPART and CMD_TRADE, then the kind's fields as zigzag
//         varints
//     'T' turn passed: turn rise (varint), digest (u64)
//     'S' the battle put in place whole at a turn's start (a network
//         machine that went astray or came back took the host's): turn
//         rise (varint), length (u32, bounded), the battle's bytes
//         (rounds/battle_state.h); format 2 on
//     'E' end of the match: rounds played, winner + 1 (0: none)  u8 each
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command.h"
#include "shell/player_files.h"
#include "shell/state.h"

// Format 1 (no 'S' records) is still read.
enum { REPLAY_FORMAT = 2, REPLAY_NAME_MAX = 31, REPLAYS_KEPT = 50 };

struct ReplayPlayer {
    bool computer = false;
    int level = 0;
    std::string name;
};

struct ReplayHeader {
    uint32_t format = REPLAY_FORMAT;
    uint32_t protocol = 0;
    uint64_t catalogue = 0;
    int64_t started = 0;
    uint32_t generator = 0;
    int players = 0;
    int rounds = 0;
    int first_player = 0;
    bool network = false;
    int own_seat = 0;
    ReplayPlayer player[MAX_PLAYERS];
};

struct ReplayTurn {
    int32_t turn;
    uint64_t digest;
};

struct ReplayState {
    int32_t turn;
    std::string battle;
};

struct Replay {
    ReplayHeader header;
    std::vector<Command> commands;
    std::vector<ReplayTurn> turns;
    std::vector<ReplayState> states;
    bool ended = false;
    int rounds_played = 0;
    int winner = -1;
};

// ---- The file ----

std::string encode_replay(const Replay& replay);
// Reads a replay. A file of another format, protocol or catalogue is
// refused with one line naming what differs (expected_catalogue 0 checks
// no catalogue); a damaged one is refused, or read up to the damage when
// its start is whole (then *reason says where it stopped and true is
// returned). Never reads past the bytes, never takes a count or a field
// it cannot use.
bool decode_replay(const std::string& bytes, uint64_t expected_catalogue, Replay* out,
                   std::string* reason);

// The player's replays folder: $XDG_DATA_HOME/ordnivan/replays, or
// ~/.local/share/ordnivan/replays; empty when neither can be named.
std::string replays_folder();

// ---- Recording ----

// The catalogue digest and protocol version replays are stamped with, set
// once the catalogue has been read (0 digest: replays are not written).
extern uint64_t replay_catalogue_digest;
// A match begins here (its first round is about to be set up): a new replay
// starts, with the game's generator as it stands.
void start_recording_match();
// The match is over (its final standings) or left.
void finish_recording(bool ended);
// A saved match is taken up again: its replay so far goes on being
// recorded, into the file of that name in the replays folder when the name
// is one the game gives (else into a new one).
void continue_recording(const Replay& so_far, const std::string& name);
// The recording so far, and the file it goes to ("" when none).
const Replay& recorded_replay();
const std::string& recording_path();
// Replays written to their folder (off for tools and tests that play many
// battles), or at least kept in memory for recorded_replay (tests).
extern bool replays_written;
extern bool replays_in_memory;

// ---- Playing back ----

// Starts playing a replay in place of the players: the header's players,
// seats, match length and generator are put in place for the frame loop's
// next round. False when the replay cannot be played here.
bool start_replay(const Replay& replay, std::string* reason);
bool replay_playing();
// Hands the battle every command of the replay that is due now.
void feed_replay();
// The trades recorded for the shop that follows the round now ending.
void apply_replay_trades();
// Leaves the replay (Escape, its end).
void stop_replay();
// The name a replay gives a player; null when no replay plays.
const char* replay_player_name(int player);
// The playing speed: 1, 2, 4, 8 or 0 for as fast as possible.
extern int replay_speed;
extern bool replay_paused;
// Every pass while a replay plays: Space pauses and goes on, + and - step
// the speed, Right goes on to the next turn at once; true when Escape
// leaves the replay.
bool replay_keys();
// The frame loop asks after each pass: true when the replay's speed wants
// another pass with a game tick before the next tick is due (or, paused,
// takes the tick that is due away).
bool replay_wants_another_pass();
// Playing reached the last command and the last turn it recorded.
bool replay_exhausted();

// A turn that has not passed after this many game ticks of checking.
enum { REPLAY_TICKS_PER_TURN = 20000 };
// Headless: plays the replay through the frame loop's passes without a
// display and gives each turn's digest as it passes. False with a reason
// when it cannot be played, or when a digest differs from the recorded one
// (the turn is named).
bool check_replay(const Replay& replay, void (*on_turn)(int turn, uint64_t digest, void*),
                  void* context, std::string* reason);
