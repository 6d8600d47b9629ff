#include "shell/frame_loop.h"

#include "feed/turn_input.h"
#include "battlefield/deformation.h"
#include "battlefield/terrain.h"
#include "combat/tanks.h"
#include "combat/impacts.h"
#include "net/network.h"
#include "rounds/match.h"
#include "rounds/readouts.h"
#include "rounds/turns.h"
#include "shell/platform.h"
#include "shell/view.h"
#include "feed/replay.h"
#include "feed/save.h"
#include "feed/keyboard.h"

static bool restart_requested = false;

void request_frame_restart() {
    restart_requested = true;
}
bool frame_restart_requested() {
    return restart_requested;
}

// The order of a pass; each step may end the pass by asking for a restart.
static void (*const frame_steps[])() = {
    keep_turn_autosave, // a turn's first pass: the match as it stands, before anyone acts
    feed_turn_commands, // a computer player's or a replay's commands for the pass
    scroll_camera,      // follow the mouse or glide after the projectiles
    step_network,       // receive this frame's message, relay on the host
    handle_turn_input,  // weapon selection, firing, self-destruct, menu
    update_marker_and_clouds,
    feed_step_commands, // the person's drive, turret and trigger for the tick
    update_tanks_tick,  // the tick's commands and the simulation step, once per game tick
    draw_combat_frame,  // projectiles, clouds, debris, status figures
    draw_readouts,      // what the current player aims with, under the slots
    after_frame_checks, // tank deaths, end of turn, falling tanks
    update_screen,
    settle_terrain,
    present_turn_start, // a hot-seat game names the player whose turn begins
    trace_resting_tanks,
};

bool run_frame_pass() {
    for (auto step : frame_steps) {
        step();
        if (restart_requested) return false;
    }
    return true;
}

void begin_frame_round() {
    restart_requested = false;
    // A key typed in the round before is not an answer to this one's
    // questions.
    if (key_waiting()) readkey();
    // A match begins with its first round: its replay starts here, or the
    // replay being played puts the match's start in place.
    // (A saved match taken up again goes on with its own.)
    if (match_round == 0 && !resume_pending()) start_recording_match();
    set_up_round();
    note_round_begun();
    if (resume_pending()) {
        std::string reason;
        if (!finish_resume(&reason)) {
            // Nothing of the save was put in place: the player is told in
            // the main menu, and the round set up for it is not played.
            trace("resume: %s", reason.c_str());
            leave_game_for_main_menu();
            return;
        }
    }
    // The round's first player may stand anywhere in a wide world: the view
    // goes there, as it does at every turn's start.
    glide_to_world_x(tanks[current_player].x);
    note_turn_began();
    // A round's first turn is a turn of its own: nothing of the round before
    // is acted on in it, and its player waits until every machine is in it.
    if (network_game) network_turn_began();
}

void run_frame_loop() {
    // A restart goes back round this loop, never one call deeper.
    for (;;) {
        begin_frame_round();
        while (run_frame_pass())
            if (!replay_wants_another_pass()) rest_until_tick_due();
    }
}
