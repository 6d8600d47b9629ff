#include "net/command_wire.h"

#include "combat/tanks.h"
#include "commands/command.h"
#include "net/network.h"
#include "shell/platform.h"
#include "shell/state.h"

Announcements announcements = {0, 0, 0};

static void send_place(const Tank& t) {
    InGameMessage m;
    m.kind = MESSAGE_MOVE_TANK;
    m.x = t.x;
    m.y = t.y;
    m.facing_right = t.facing_right;
    m.turret_angle = t.turret_angle;
    send_to_host(m);
}

static void send_bare(int kind) {
    InGameMessage m;
    m.kind = kind;
    send_to_host(m);
}

static void send_cell(int kind, const Command& c) {
    InGameMessage m;
    m.kind = kind;
    m.column = c.a;
    m.row = c.b;
    send_to_host(m);
}

void send_applied_command(const Command& c) {
    // Counted wherever a message is due, sent only in a network game while
    // this machine plays the turn.
    if (c.kind == CMD_DRIVE) announcements.moves++;
    if (c.kind == CMD_TURN_TURRET) announcements.turrets++;
    if (!network_game || !own_turn()) return;
    const Tank& t = tanks[current_player];
    InGameMessage m;
    switch (c.kind) {
    case CMD_DRIVE:
        send_place(t);
        break;
    case CMD_TURN_TURRET:
        m.kind = MESSAGE_ROTATE_TURRET;
        m.turret_angle = t.turret_angle;
        send_to_host(m);
        break;
    case CMD_OPEN_GRID:
        send_bare(MESSAGE_WEAP_SEL);
        break;
    case CMD_HIGHLIGHT:
        send_cell(MESSAGE_SEL_WEAP, c);
        break;
    case CMD_CHOOSE:
        send_cell(MESSAGE_WEAPSEL, c);
        break;
    case CMD_RAISE_SHIELD:
        send_bare(MESSAGE_RAISE_SHIELD);
        break;
    case CMD_PASS_TURN:
        send_bare(MESSAGE_PASS_TURN);
        break;
    case CMD_FIRE:
        m.kind = MESSAGE_FIND_POWER;
        m.x = t.x;
        m.y = t.y;
        m.turret_angle = t.turret_angle;
        m.tilt_degrees = t.tilt_degrees;
        m.power = static_cast<int32_t>(firing_power);
        send_to_host(m);
        break;
    case CMD_TRIGGER:
        m.kind = MESSAGE_TRIGGER;
        m.tick = c.a;
        send_to_host(m);
        break;
    case CMD_SELF_DESTRUCT:
        // The tank's place goes first: a slide or a blocked move is never
        // sent, and the explosion must carve the same crater on every
        // machine.
        send_place(t);
        send_bare(MESSAGE_EXPLODE);
        break;
    default:
        break;
    }
}

static void announce_further_round(const Tank& t) {
    announcements.fires++;
    if (!network_game || !own_turn()) return;
    InGameMessage m;
    m.kind = MESSAGE_FIRE;
    m.x = t.x;
    m.y = t.y;
    m.turret_angle = t.turret_angle;
    m.tilt_degrees = t.tilt_degrees;
    send_to_host(m);
}

void start_command_wire() {
    watch_commands(send_applied_command);
    further_round_hook = announce_further_round;
}

// The shooter's position with a further round. Every machine has launched
// that round itself at the same tick; a position that disagrees tells of
// machines that have drifted apart, and is left in the trace rather than
// applied at a tick the shooter never saw.
static void check_further_round(const InGameMessage& m) {
    const Tank& t = tanks[current_player];
    if (m.x != t.x || m.y != t.y || m.turret_angle != t.turret_angle ||
        m.tilt_degrees != t.tilt_degrees)
        trace("further round from %d,%d at %d degrees, tilt %d; here %d,%d at %d, tilt %d",
              static_cast<int>(m.x), static_cast<int>(m.y), static_cast<int>(m.turret_angle),
              static_cast<int>(m.tilt_degrees), static_cast<int>(t.x), static_cast<int>(t.y),
              static_cast<int>(t.turret_angle), static_cast<int>(t.tilt_degrees));
}

void translate_server_message() {
    if (!network_game || message_length < 1) return;
    InGameMessage m;
    // The buffer keeps the bytes for the rest of the frame; the next network
    // step empties it, so no message is turned into a command twice.
    if (!parse_message(message_buffer, message_length, SERVER_SIDE, &m)) return;
    if (plays_here(current_player)) return;
    switch (m.kind) {
    case MESSAGE_MOVE_TANK:
        issue_command(make_command(CMD_PLACE, m.x, m.y, m.facing_right, m.turret_angle));
        break;
    case MESSAGE_ROTATE_TURRET:
        issue_command(make_command(CMD_AIM, m.turret_angle));
        break;
    case MESSAGE_FIND_POWER:
        issue_command(make_command(CMD_FIRE, m.x, m.y, m.turret_angle, m.tilt_degrees, m.power));
        break;
    case MESSAGE_WEAP_SEL:
        issue_command(make_command(CMD_OPEN_GRID));
        break;
    case MESSAGE_SEL_WEAP:
        issue_command(make_command(CMD_HIGHLIGHT, m.column, m.row, CELL_DECIDES, -1));
        break;
    case MESSAGE_WEAPSEL:
        issue_command(make_command(CMD_CHOOSE, m.column, m.row, CELL_DECIDES, -1));
        break;
    case MESSAGE_EXPLODE:
        issue_command(make_command(CMD_SELF_DESTRUCT));
        break;
    case MESSAGE_PASS_TURN:
        issue_command(make_command(CMD_PASS_TURN));
        break;
    case MESSAGE_RAISE_SHIELD:
        issue_command(make_command(CMD_RAISE_SHIELD));
        break;
    case MESSAGE_TRIGGER:
        issue_command(make_command(CMD_TRIGGER, m.tick));
        break;
    case MESSAGE_FIRE:
        check_further_round(m);
        break;
    default:
        break;
    }
}
