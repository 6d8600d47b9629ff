/*
 * Builds and reads the in-game messages of the network protocol, each a fixed count of raw bytes
 * followed by a keyword, CLN_ from a client or SVR_ from the host. build_message checks that each
 * value fits its encoding, writes the raw bytes with the encoders below, then appends the side's
 * keyword and a zero. parse_message finds the kind by length and keyword through match_message,
 * decodes the raw bytes, and checks them against the game's ranges with message_values_valid.
 * Every encoder stores its value plus one, so a message built from checked values holds no zero
 * byte before its terminator.
 */
#include "net/protocol.h"

#include <cstring>

#include "definitions/catalogue.h"
#include "shell/state.h"

// Indexed by message kind, with row 0 standing for MESSAGE_NONE; the number is how many raw bytes
// precede the keyword, e.g. FIND_POWER's 9 are x and y as pairs, the turret angle as a single, the
// tilt as a pair and the power as two bytes.
static const MessageLayout layouts[MESSAGE_KINDS] = {
    {nullptr, nullptr, 0},
    {"CLN_FIND_POWER", "SVR_FIND_POWER", 9},
    {"CLN_MOVE_TANK", "SVR_MOVE_TANK", 6},
    {"CLN_SEL_WEAP", "SVR_SEL_WEAP", 2},
    {"CLN_WEAP_SEL", "SVR_WEAP_SEL", 0},
    {"CLN_EXPLODE", "SVR_EXPLODE", 0},
    {"CLN_ROTATE_TURRET", "SVR_ROTATE_TURRET", 1},
    {"CLN_FIRE", "SVR_FIRE", 7},
    {"CLN_WEAPSEL", "SVR_WEAPSEL", 2},
    {"CLN_RAISE_SHIELD", "SVR_RAISE_SHIELD", 0},
    {"CLN_TRIGGER", "SVR_TRIGGER", 2},
    {"CLN_PASS_TURN", "SVR_PASS_TURN", 0},
};

const MessageLayout* message_layout(int kind) {
    // Null for MESSAGE_NONE and anything outside the table, so every caller must check before
    // using the layout.
    if (kind <= MESSAGE_NONE || kind >= MESSAGE_KINDS) return nullptr;
    return &layouts[kind];
}

int message_total_length(int kind) {
    // Raw bytes plus keyword, without the terminating zero: MOVE_TANK is 6 + 13 = 19. An unknown
    // kind gives 0.
    const MessageLayout* l = message_layout(kind);
    // Both keywords of a kind have the same length.
    return l ? l->raw_bytes + static_cast<int>(std::strlen(l->client_keyword)) : 0;
}

static const char* keyword(const MessageLayout& l, MessageSide side) {
    return side == CLIENT_SIDE ? l.client_keyword : l.server_keyword;
}

// ---- Encodings ----

enum { SINGLE_MAX = 254, PAIR_MAX = 254 * 255 + 254 };

// One byte holding v + 1, so 0..254 become 1..255; decode_single takes the 1 off again.
void encode_single(int32_t v, uint8_t* out) {
    out[0] = static_cast<uint8_t>(v + 1);
}
int32_t decode_single(const uint8_t* in) {
    return static_cast<int32_t>(in[0]) - 1;
}

// Two base-255 digits, each plus one: 300 gives 300 / 255 = 1 and 300 % 255 = 45, written as 2 and
// 46, and decoded as 1 * 255 + 45 = 300.
void encode_pair(int32_t v, uint8_t* out) {
    out[0] = static_cast<uint8_t>(v / 255 + 1);
    out[1] = static_cast<uint8_t>(v % 255 + 1);
}
int32_t decode_pair(const uint8_t* in) {
    return (static_cast<int32_t>(in[0]) - 1) * 255 + (static_cast<int32_t>(in[1]) - 1);
}

// Right is written as 3 and left as 2; on reading, any byte other than 2 counts as facing right.
uint8_t encode_facing(int32_t facing_right) {
    return static_cast<uint8_t>(2 + (facing_right ? 1 : 0));
}
int32_t decode_facing(uint8_t byte) {
    return byte != 2 ? 1 : 0;
}

// Whole part plus one in the first byte, hundredths plus one in the second. build_message passes a
// whole-number power, so the second byte is 1: power 12 is written as 13, 1 and decodes to 12.
void encode_power(float power, uint8_t* out) {
    int whole = static_cast<int>(power);
    int hundredths = static_cast<int>((power - static_cast<float>(whole)) * 100.0f);
    out[0] = static_cast<uint8_t>(whole + 1);
    out[1] = static_cast<uint8_t>(hundredths + 1);
}
int32_t decode_power(const uint8_t* in) {
    return (static_cast<int32_t>(in[1]) - 1) * 100 + (static_cast<int32_t>(in[0]) - 1);
}

// ---- Building ----

static bool fits_single(int32_t v) {
    return v >= 0 && v <= SINGLE_MAX;
}
static bool fits_pair(int32_t v) {
    return v >= 0 && v <= PAIR_MAX;
}

// Returns the length written, or 0 when the kind is unknown, out is null, room cannot hold the
// message and its zero, or a value does not fit its encoding. These checks cover only what can be
// encoded; game ranges are checked on reading, so a power of 100 builds but will not parse.
int build_message(const InGameMessage& m, MessageSide side, char* out, int room) {
    const MessageLayout* l = message_layout(m.kind);
    int total = message_total_length(m.kind);
    if (!l || !out || room < total + 1) return 0;
    uint8_t raw[MESSAGE_ROOM];
    switch (m.kind) {
    case MESSAGE_FIND_POWER:
        if (!fits_pair(m.x) || !fits_pair(m.y) || !fits_single(m.turret_angle) ||
            !fits_pair(m.tilt_degrees) || m.power < 0 || m.power > SINGLE_MAX)
            return 0;
        encode_pair(m.x, raw);
        encode_pair(m.y, raw + 2);
        encode_single(m.turret_angle, raw + 4);
        encode_pair(m.tilt_degrees, raw + 5);
        encode_power(static_cast<float>(m.power), raw + 7);
        break;
    case MESSAGE_MOVE_TANK:
        if (!fits_pair(m.x) || !fits_pair(m.y) || !fits_single(m.turret_angle)) return 0;
        encode_pair(m.x, raw);
        encode_pair(m.y, raw + 2);
        raw[4] = encode_facing(m.facing_right);
        encode_single(m.turret_angle, raw + 5);
        break;
    case MESSAGE_ROTATE_TURRET:
        if (!fits_single(m.turret_angle)) return 0;
        encode_single(m.turret_angle, raw);
        break;
    case MESSAGE_FIRE:
        if (!fits_pair(m.x) || !fits_pair(m.y) || !fits_single(m.turret_angle) ||
            !fits_pair(m.tilt_degrees))
            return 0;
        encode_pair(m.x, raw);
        encode_pair(m.y, raw + 2);
        encode_single(m.turret_angle, raw + 4);
        encode_pair(m.tilt_degrees, raw + 5);
        break;
    case MESSAGE_SEL_WEAP:
    case MESSAGE_WEAPSEL:
        if (!fits_single(m.column) || !fits_single(m.row)) return 0;
        encode_single(m.column, raw);
        encode_single(m.row, raw + 1);
        break;
    case MESSAGE_TRIGGER:
        if (!fits_pair(m.tick)) return 0;
        encode_pair(m.tick, raw);
        break;
    // WEAP_SEL, EXPLODE, RAISE_SHIELD and PASS_TURN carry no raw bytes, so raw is left unfilled
    // and zero bytes of it are copied.
    default:
        break;
    }
    std::memcpy(out, raw, l->raw_bytes);
    // The keyword goes in without its own zero, which the next line adds after it.
    std::memcpy(out + l->raw_bytes, keyword(*l, side), total - l->raw_bytes);
    out[total] = 0;
    return total;
}

// ---- Reading ----

int match_message(const char* bytes, int n, MessageSide side) {
    if (!bytes || n <= 0) return MESSAGE_NONE;
    // The kind is chosen by total length first, then by the keyword at the tail; the raw bytes are
    // not looked at here, and side decides whether client or server keywords match.
    for (int kind = MESSAGE_NONE + 1; kind < MESSAGE_KINDS; kind++) {
        const MessageLayout& l = layouts[kind];
        if (n != message_total_length(kind)) continue;
        if (std::memcmp(bytes + l.raw_bytes, keyword(l, side), n - l.raw_bytes) == 0) return kind;
    }
    return MESSAGE_NONE;
}

bool message_values_valid(const InGameMessage& m) {
    // Each case falls through to the checks of the kinds with fewer fields: FIND_POWER checks
    // power 0..32, then like FIRE a tilt of 0..360, then like MOVE_TANK x inside the world width
    // and y 0..599, then like ROTATE_TURRET an angle of 0..180.
    switch (m.kind) {
    case MESSAGE_FIND_POWER:
        if (m.power < 0 || m.power > 32) return false;
        [[fallthrough]];
    case MESSAGE_FIRE:
        if (m.tilt_degrees < 0 || m.tilt_degrees > 360) return false;
        [[fallthrough]];
    case MESSAGE_MOVE_TANK:
        if (m.x < 0 || m.x >= world_width || m.y < 0 || m.y > 599) return false;
        [[fallthrough]];
    case MESSAGE_ROTATE_TURRET:
        return m.turret_angle >= 0 && m.turret_angle <= 180;
    case MESSAGE_SEL_WEAP:
    case MESSAGE_WEAPSEL:
        return m.column >= 0 && m.column < column_count && m.row >= 0 && m.row < category_count;
    case MESSAGE_WEAP_SEL:
    case MESSAGE_EXPLODE:
    case MESSAGE_RAISE_SHIELD:
    case MESSAGE_PASS_TURN:
        return true;
    case MESSAGE_TRIGGER:
        return m.tick >= 0 && m.tick <= MAX_TRIGGER_TICK;
    default:
        return false;
    }
}

bool parse_message(const char* bytes, int n, MessageSide side, InGameMessage* out) {
    InGameMessage m;
    m.kind = match_message(bytes, n, side);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(bytes);
    // Fields are decoded only for a matched kind, whose length ensures the raw bytes are there to
    // read.
    switch (m.kind) {
    case MESSAGE_FIND_POWER:
        m.x = decode_pair(raw);
        m.y = decode_pair(raw + 2);
        m.turret_angle = decode_single(raw + 4);
        m.tilt_degrees = decode_pair(raw + 5);
        m.power = decode_power(raw + 7);
        break;
    case MESSAGE_MOVE_TANK:
        m.x = decode_pair(raw);
        m.y = decode_pair(raw + 2);
        m.facing_right = decode_facing(raw[4]);
        m.turret_angle = decode_single(raw + 5);
        break;
    case MESSAGE_ROTATE_TURRET:
        m.turret_angle = decode_single(raw);
        break;
    case MESSAGE_FIRE:
        m.x = decode_pair(raw);
        m.y = decode_pair(raw + 2);
        m.turret_angle = decode_single(raw + 4);
        m.tilt_degrees = decode_pair(raw + 5);
        break;
    case MESSAGE_SEL_WEAP:
    case MESSAGE_WEAPSEL:
        m.column = decode_single(raw);
        m.row = decode_single(raw + 1);
        break;
    case MESSAGE_TRIGGER:
        m.tick = decode_pair(raw);
        break;
    default:
        break;
    }
    bool valid = m.kind != MESSAGE_NONE && message_values_valid(m);
    // On any failure out, when not null, receives a default message, so a caller never keeps
    // values that failed the checks.
    if (out) *out = valid ? m : InGameMessage();
    return valid;
}
