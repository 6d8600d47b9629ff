#include "shell/frame_loop.h"

#include "feed/turn_input.h"
#include "battlefield/deformation.h"
#include "battlefield/terrain.h"
#include "combat/tanks.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/sparks.h"
#include "net/network.h"
#include "net/seat_keeping.h"
#include "net/watchers.h"
#include "rounds/match.h"
#include "rounds/readouts.h"
#include "rounds/turns.h"
#include "shell/platform.h"
#include "shell/state.h"
#include "shell/view.h"
#include "feed/replay.h"
#include "feed/save.h"
#include "feed/keyboard.h"

#include <allegro.h>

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
    show_kept_seats,   // over the view: a departed player's seat chosen for or waited for
    show_watcher_line, // a watcher's machine says so
    settle_terrain,
    present_turn_start, // a hot-seat game names the player whose turn begins
    trace_resting_tanks,
};

// Where the pointer was, and its buttons, at the last pass that looked.
static int last_pointer[4] = {-1, -1, -1, -1};

static bool pointer_still() {
    const int now[4] = {mouse_x, mouse_y, mouse_z, mouse_b};
    bool still = true;
    for (int i = 0; i < 4; i++) {
        still = still && now[i] == last_pointer[i];
        last_pointer[i] = now[i];
    }
    return still;
}

static bool any_key_down() {
    for (int k = 0; k < KEY_MAX; k++)
        if (key[k]) return true;
    return false;
}

// Whether the rest of this pass would draw the very picture the last pass
// drew: no game tick due, a person's turn at this machine with nothing
// moving on the field or in the view, no key down and the pointer still, and
// no key or pointer event in the window since the last pass (a tap between
// two passes; the keyboard buffer keeps keys the battle never reads).
// A battle waiting for a person woke 95 times a second to redraw the marker,
// the clouds, the readouts and the status figures and to compare them with
// the screen; between game ticks none of them moves. A key or the pointer
// lets the pass go on as ever, so nothing is answered later than before.
static bool pass_would_change_nothing() {
    static int32_t inputs_seen = -1;
    const bool no_input = window_inputs() == inputs_seen;
    inputs_seen = window_inputs();
    const bool still = pointer_still() && no_input;
    return still && game_ticks == 0 && !network_game && !replay_playing() &&
           turn_phase == TURN_AIMING && turn_source() == SOURCE_KEYBOARD &&
           (!camera_can_move() || scroll_direction == 0) && !projectile_list.first() &&
           !explosion_list.first() && sparks_flying() == 0 && field_at_rest() && !any_key_down();
}

// Whether the last pass ended with nothing to show.
static bool last_pass_idle = false;

bool run_frame_pass() {
    last_pass_idle = false;
    for (auto step : frame_steps) {
        // From the turn input on, a pass with nothing to show may end.
        if (step == handle_turn_input && pass_would_change_nothing()) {
            last_pass_idle = true;
            return true;
        }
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
        while (run_frame_pass()) {
            // After a pass with nothing to show the scroll ticks do not wake
            // the game: nothing moves before the next game tick unless a key
            // or the pointer does, and either ends the rest at once.
            if (last_pass_idle)
                rest_until_game_tick_or_input();
            else if (!replay_wants_another_pass())
                rest_until_tick_due();
        }
    }
}
