// Turn commands: every action that changes a battle travels as one small
// record. Whoever produces them (the person's keys, a computer player, the
// network, a replay file, a test's script) hands them to one queue; the
// battle takes them from it at fixed points of the frame and reads no keys
// and no datagrams itself. A command is stamped with the turn and the
// simulation step it applies at, so the same stream applied to the same
// seed and catalogue plays the same battle.
#pragma once

#include <cstdint>

enum CommandKind : uint8_t {
    CMD_NONE = 0,
    // Applied at a simulation step (the tick of the frame that moves tanks).
    CMD_DRIVE = 1,       // a: -1 left, +1 right; one column
    CMD_TURN_TURRET = 2, // a: +1 counter-clockwise, -1 clockwise; one degree
    CMD_PLACE = 3,       // a x, b y, c facing right, d turret: where another machine's tank is
    CMD_AIM = 4,         // a turret angle, as another machine turned it
    CMD_TRIGGER = 5,     // a: the tick of the volley at which the fire key sets the shell off
    // Applied once a pass, where the turn controller acts.
    CMD_OPEN_GRID = 6,     // the weapon selection opens
    CMD_RAISE_SHIELD = 7,  // the chosen shield goes up
    CMD_FIRE = 8,          // a x, b y, c turret, d tilt, e power (0 to 32)
    CMD_SELF_DESTRUCT = 9, // the tank blows itself up
    // Applied inside the weapon selection.
    // a column, b row; c the weapon in hand after it (its index in the
    // catalogue, -1 none, CELL_DECIDES: whatever the cell holds), d the shield
    // chosen (-1 none); e 1 for a choice that keeps what was chosen before.
    CMD_HIGHLIGHT = 10, // the highlight moves to the cell
    CMD_CHOOSE = 11,    // the cell is chosen and the selection closes
    // Applied where they are noted: between turns and in the shop.
    CMD_DEPART = 12, // the player's machine has gone: its tank goes
    CMD_TRADE = 13,  // a item (weapons in catalogue order, then shields), b 1 buy, 0 sell
    // Applied once a pass: the turn of a player whose machine has gone ends
    // without a shot (the seat is kept for a computer or the player's return).
    CMD_PASS_TURN = 14,
    CMD_KIND_COUNT
};

enum { CELL_DECIDES = -2 };

struct Command {
    int32_t turn; // turns of the game begun before it, from 0
    int32_t step; // simulation steps of that turn before it applies
    uint8_t kind;
    uint8_t player;
    int32_t a, b, c, d, e;
};

// The point of the frame that takes a kind.
enum CommandPoint { POINT_STEP, POINT_PASS, POINT_GRID, POINT_NOTED };
CommandPoint command_point(int kind);
const char* command_name(int kind);
// Whether the fields are in the range the battle can take (a damaged file
// or a foreign datagram is refused here before anything applies it).
bool command_fields_valid(const Command& c);

// Set while the battle is shared with other machines (a network game): its
// few rules that keep the machines in step apply.
extern bool shared_battle;

// ---- The clock the commands are stamped with ----

// The game's turns begun since the game started, and the simulation steps
// of the current turn. A game start puts both back to 0; the turn change
// and the round set-up begin a turn; update_tanks_tick counts the steps.
int32_t command_turn();
int32_t command_step();
void commands_game_started();
void commands_turn_began();
void commands_step_done();
// A saved match taken up again: the clock where it stood as its turn began.
void set_command_clock(int32_t turn, int32_t step);

// ---- The queue ----

// A command for the current turn, stamped now.
Command make_command(int kind, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0,
                     int32_t e = 0);
// Hands a command to the battle. One stamped for a turn that is over is
// dropped; one for a later turn or step waits.
void issue_command(const Command& c);
// The next command of that point that is due now (its turn, at or before
// this step), taken from the queue; false when none is.
bool take_due_command(CommandPoint point, Command* out);
// The same for a set of kinds (command_bit of each), in the order they came.
inline uint32_t command_bit(int kind) {
    return 1u << kind;
}
bool take_due_kinds(uint32_t kinds, Command* out);
// The first due command of a kind, left in the queue.
bool peek_due_kind(int kind, Command* out);
// Whether one of those kinds is due now, without taking it.
bool command_kinds_due(uint32_t kinds);
// Forgets every waiting command (a new game, a round left).
void clear_commands();
int waiting_commands();

// ---- Who sees what was applied ----

// Called once a command has acted on the battle, with the command as it
// acted (a drive that was blocked has not). The network tells the other
// machines from here; the replay recorder writes it down. At most four.
typedef void (*CommandWatcher)(const Command& c);
void watch_commands(CommandWatcher watcher);
void unwatch_commands(CommandWatcher watcher);
void command_applied(const Command& c);

// ---- The turns as they pass ----

// TURN_ENDING: a turn is over, before its digest is taken. TURN_PASSED: its
// digest is taken (battle_digest). TURN_BEGUN: the next player has the
// turn. TURN_OPENED: any turn begins, a round's first too (the command
// clock has moved on). The network compares and starts turns from here,
// the replay recorder keeps the digests. At most four.
enum TurnEvent { TURN_ENDING, TURN_PASSED, TURN_BEGUN, TURN_OPENED };
typedef void (*TurnWatcher)(TurnEvent event, uint64_t digest);
void watch_turns(TurnWatcher watcher);
void unwatch_turns(TurnWatcher watcher);
void turn_event(TurnEvent event, uint64_t digest);
