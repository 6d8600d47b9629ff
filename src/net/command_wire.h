// Turn commands on the wire. The commands this machine's player gives go to
// the host as the game's client messages (CLN_*), and the server messages
// (SVR_*) of another machine's player come back as commands: the bytes of
// every message stay as they were; only this file turns one into the other.
#pragma once

#include <cstdint>

struct Command;

// The places where this machine told the host what its player did, counted
// so that tests can see where a message was due.
struct Announcements {
    int32_t moves;   // CLN_MOVE_TANK
    int32_t turrets; // CLN_ROTATE_TURRET
    int32_t fires;   // CLN_FIRE, with a volley's further round
};
extern Announcements announcements;

// Starts listening to the applied commands and the volley's further rounds
// (once; the program's start does it).
void start_command_wire();

// The message in message_buffer, if it is a valid server message of the
// current player's turn, as a command handed to the battle. The network
// step calls it once after receiving.
void translate_server_message();

// What a command applied here sends, when this machine plays the turn.
void send_applied_command(const Command& c);
