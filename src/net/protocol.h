// The game's in-game datagrams: the number encodings and the messages that
// carry the current player's actions. A message is raw parameter bytes
// followed by its keyword, with no header and no terminating zero; no byte of
// a message is ever zero. The client form (CLN_...) goes to the host, which
// relays the same raw bytes under the server keyword (SVR_...).
#pragma once

#include <cstdint>

// In the order in which the host tests a client datagram; the first match
// wins.
enum MessageKind {
    MESSAGE_NONE = 0,
    MESSAGE_FIND_POWER,    // x, y (pairs), turret_angle (single), tilt_degrees (pair), power
    MESSAGE_MOVE_TANK,     // x, y (pairs), facing, turret_angle (single)
    MESSAGE_SEL_WEAP,      // column + 1, row + 1 (singles): the highlight moved
    MESSAGE_WEAP_SEL,      // no parameters: the weapon selection opens
    MESSAGE_EXPLODE,       // no parameters: self-destruct
    MESSAGE_ROTATE_TURRET, // turret_angle (single)
    MESSAGE_FIRE,          // x, y (pairs), turret_angle (single), tilt_degrees (pair)
    MESSAGE_WEAPSEL,       // column + 1, row + 1 (singles): the choice, the screen closes
    // Ours: a chosen shield goes up instead of a shot. Without it the other
    // machines never learn that the shield was raised, and the same fire
    // key's next press launches nothing there.
    MESSAGE_RAISE_SHIELD, // no parameters
    // Ours: the shooter's fire key sets off a Space-triggered burst at this
    // tick of the volley on every machine (the others' keys do nothing).
    MESSAGE_TRIGGER, // tick (pair)
    // Ours: the turn ends without a shot. The host sends it in the name of a
    // player whose machine has gone during its turn, so that the seat can be
    // kept (for a computer, or for the player's return) with its tank.
    MESSAGE_PASS_TURN, // no parameters
    MESSAGE_KINDS
};

enum MessageSide { CLIENT_SIDE, SERVER_SIDE };

// A volley lasts at most a minute of ticks; a trigger's tick beyond it
// names nothing.
enum { MAX_TRIGGER_TICK = 2000 };

struct MessageLayout {
    const char* client_keyword;
    const char* server_keyword;
    int raw_bytes; // parameter bytes before the keyword = the keyword's offset
};

// Longer than any in-game message, with room for a terminating zero.
enum { MESSAGE_ROOM = 32 };

// Null for MESSAGE_NONE or a number outside the kinds.
const MessageLayout* message_layout(int kind);
// Raw bytes plus keyword; 0 for no message.
int message_total_length(int kind);

// One in-game message decoded; only the fields of its kind mean anything.
struct InGameMessage {
    int kind = MESSAGE_NONE;
    int32_t x = 0, y = 0;
    int32_t facing_right = 0;
    int32_t turret_angle = 0;
    int32_t tilt_degrees = 0;
    int32_t power = 0;
    int32_t column = 0, row = 0; // the grid cell itself (not plus one)
    int32_t tick = 0;            // of the volley, for MESSAGE_TRIGGER
};

// The encodings. Every byte is read back as unsigned.
// single: v + 1, for 0..254.
void encode_single(int32_t v, uint8_t* out);
int32_t decode_single(const uint8_t* in);
// pair: v / 255 + 1, v % 255 + 1 (base 255, so neither byte is 0), for 0..65024.
void encode_pair(int32_t v, uint8_t* out);
int32_t decode_pair(const uint8_t* in);
// facing: 2 left, 3 right; any byte but 2 reads as right.
uint8_t encode_facing(int32_t facing_right);
int32_t decode_facing(uint8_t byte);
// power: whole part + 1, then the hundredths of the fraction + 1; the game
// only sends whole powers, so the second byte is 1.
void encode_power(float power, uint8_t* out);
int32_t decode_power(const uint8_t* in);

// Writes the message of m.kind into out (room bytes, zero-terminated) and
// returns its length; 0 when the kind is unknown, room is too small or a
// value does not fit its encoding (nothing that decodes as something else is
// ever sent).
int build_message(const InGameMessage& m, MessageSide side, char* out, int room);

// Which message these n bytes are: the keyword must start at its kind's
// offset and end the datagram, so n is exactly that message's length. Kinds
// are tried in MessageKind's order; MESSAGE_NONE when none matches.
int match_message(const char* bytes, int n, MessageSide side);

// Whether the values could belong to a tank of this battle: x inside the
// world, y 0..599, turret_angle 0..180, tilt_degrees 0..360, power 0..32, a
// grid cell inside the catalogue's grid.
bool message_values_valid(const InGameMessage& m);

// match_message, then decoding and message_values_valid. False, with out
// left as MESSAGE_NONE, for anything else.
bool parse_message(const char* bytes, int n, MessageSide side, InGameMessage* out);
