#include "feed/turn_input.h"

#include <allegro.h>

#include "ai/computer.h"
#include "commands/command.h"
#include "feed/keyboard.h"
#include "feed/replay.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/seat_keeping.h"
#include "rounds/turns.h"
#include "shell/frame_loop.h"
#include "shell/state.h"

bool scripted_turns = false;
bool shots_shown = true;

// The one place that says whose commands count this turn.
TurnSource turn_source() {
    if (replay_playing()) return SOURCE_REPLAY;
    if (scripted_turns) return SOURCE_SCRIPT;
    if (network_game && !plays_here(current_player)) return SOURCE_NETWORK;
    if (network_game && turn_on_hold()) return SOURCE_NONE;
    if (computer_seat(current_player)) return SOURCE_COMPUTER;
    return SOURCE_KEYBOARD;
}

void feed_turn_commands() {
    // The rules that keep the machines of a network game in step.
    shared_battle = network_game != 0;
    // The computers' generator follows the battle's seedings whoever plays.
    follow_battle_seedings();
    switch (turn_source()) {
    case SOURCE_COMPUTER:
        drive_computer_player();
        break;
    case SOURCE_REPLAY:
        feed_replay();
        break;
    default:
        break;
    }
}

static void leave_shown_gauge() {
    if (replay_playing())
        stop_replay();
    else
        request_network_exit();
}

// A shot given elsewhere (another machine, a computer, a replay) fills the
// gauge on the screen as the person's would, up to its power. Escape on the
// way leaves the network game or the replay, and the shot stays unfired.
static void show_gauge_of_due_shot(TurnSource source) {
    if (source == SOURCE_KEYBOARD || source == SOURCE_SCRIPT || !shots_shown) return;
    Command c;
    if (turn_phase != TURN_AIMING || !peek_due_kind(CMD_FIRE, &c)) return;
    take_marker_off();
    gauge_way_out = leave_shown_gauge;
    bool shown = replay_power_gauge(c.e);
    gauge_way_out = nullptr;
    if (!shown) take_due_kinds(command_bit(CMD_FIRE), nullptr);
}

void handle_turn_input() {
    // Departures, the host gone, a disagreement, or Escape in a wait.
    if (handle_presence()) return;
    // The host's choice for a departed player's seat.
    if (take_seat_keys()) return;
    const TurnSource source = turn_source();
    if (source == SOURCE_KEYBOARD) {
        keyboard_pass();
        if (frame_restart_requested()) return;
    }
    show_gauge_of_due_shot(source);
    if (handle_presence()) return;
    apply_pass_commands();
    if (frame_restart_requested()) return;
    if (handle_presence()) return;
    keyboard_latches();
    if (source == SOURCE_REPLAY && replay_keys()) {
        leave_game_for_main_menu();
        return;
    }
    screen_keys(source != SOURCE_REPLAY);
}

void feed_step_commands() {
    if (game_ticks == 0) return;
    shared_battle = network_game != 0;
    if (turn_source() == SOURCE_KEYBOARD) keyboard_step();
}

bool feed_grid_commands() {
    switch (turn_source()) {
    case SOURCE_NETWORK:
        network_step();
        return false;
    case SOURCE_REPLAY:
        feed_replay();
        return !command_kinds_due(command_bit(CMD_HIGHLIGHT) | command_bit(CMD_CHOOSE));
    case SOURCE_KEYBOARD:
        step_network();
        return false;
    default:
        step_network();
        return !command_kinds_due(command_bit(CMD_HIGHLIGHT) | command_bit(CMD_CHOOSE));
    }
}

bool leave_grid_wait(bool escape) {
    if (replay_playing()) {
        if (escape) stop_replay();
        return escape;
    }
    if (!network_game) return false;
    if (escape) request_network_exit();
    return escape || host_has_gone();
}
