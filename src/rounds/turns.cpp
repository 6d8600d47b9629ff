#include "rounds/turns.h"

#include <allegro.h>

#include "armoury/selection.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "combat/tanks.h"
#include "combat/triggers.h"
#include "commands/command.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "rounds/match.h"
#include "rounds/round_end.h"
#include "shell/frame_loop.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

void (*weapon_selection_screen)() = run_weapon_selection;
void (*shot_leaving_hook)() = nullptr;

// ---- Weapons ----

ListNode<WeaponType>* first_owned_weapon(int player) {
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (n->data && n->data->owned[player] != 0) return n;
    return weapon_list.first();
}

static bool owns_current_weapon() {
    return current_weapon && current_weapon->data &&
           current_weapon->data->owned[current_player] != 0;
}

// ---- Firing ----

static void raise_pending_shield() {
    Tank& t = tanks[current_player];
    // Only a shield the player still owns goes up; the choice is used up
    // either way.
    if (pending_shield->owned[current_player] != 0) raise_shield(t, pending_shield);
    pending_shield = nullptr;
    clear_weapon_window(current_player);
    t.selected_weapon = current_weapon = first_owned_weapon(current_player);
}

// The marker comes off where update_marker_and_clouds drew it: the tank may
// have moved a column since, and with no marker drawn there is nothing to
// take off.
void take_marker_off() {
    if (!marker_save || marker_prev_y == -1) return;
    int x = marker_prev_x;
    int y = marker_prev_y - camera_y - 100;
    blit(marker_save, back_buffer, 0, 0, x, y, marker_save->w, marker_save->h);
    blit(back_buffer, screen, x, y - 10, x, y - 10, marker_save->w, marker_save->h + 10);
}

static void fire_first_shot(const Command& c) {
    Tank& t = tanks[current_player];
    take_marker_off();
    // Where the shooter stood and aimed: the same here, or another
    // machine's word for it.
    if (c.a < world_width) {
        t.x = c.a;
        t.y = c.b;
    }
    t.turret_angle = c.c;
    t.tilt_degrees = c.d;
    firing_power = static_cast<float>(c.e);
    command_applied(c);
    trace("player %d fires %s at %d degrees with power %d", static_cast<int>(current_player) + 1,
          current_weapon->data->name ? current_weapon->data->name : "?",
          static_cast<int>(t.turret_angle), static_cast<int>(firing_power));
    if (shot_leaving_hook) shot_leaving_hook();
    note_shot(current_player, static_cast<int32_t>(firing_power));
    // Triggers scheduled for an earlier volley name ticks of that one.
    forget_space_triggers();
    launch_shot();
    current_weapon->data->owned[current_player]--;
    turn_phase = TURN_SHOT_UNDER_WAY;
    shots_fired = 1;
    proximity_armed = false;
    marker_prev_y = -1;
    clear_weapon_window(current_player);
}

static void fire(const Command& c) {
    if (turn_phase != TURN_AIMING) return;
    // Moves still waiting for a step are older than the shot, which sets
    // the place itself; they are applied first for the facing.
    catch_up_placed_tank();
    // The shooter raised this shield before firing, and the word that said
    // so was lost: it goes up here too, and the shot still leaves.
    if (pending_shield) raise_pending_shield();
    // A player who owns no weapon at all has nothing to fire.
    if (!owns_current_weapon()) return;
    fire_first_shot(c);
}

void apply_command_now(const Command& c) {
    switch (c.kind) {
    case CMD_OPEN_GRID:
        if (turn_phase != TURN_AIMING) return;
        keep_an_owned_weapon();
        command_applied(c);
        weapon_selection_screen();
        return;
    case CMD_RAISE_SHIELD:
        // Without a chosen shield here (its selection was lost) there is
        // nothing to raise.
        if (turn_phase != TURN_AIMING || !pending_shield) return;
        command_applied(c);
        raise_pending_shield();
        return;
    case CMD_FIRE:
        fire(c);
        return;
    case CMD_DEPART:
        // The player's machine has gone: its tank goes, where it stood.
        if (c.player >= player_count || tanks[c.player].destroyed) return;
        if (c.player == current_player) catch_up_placed_tank();
        command_applied(c);
        destroy_tank(c.player);
        return;
    case CMD_PASS_TURN:
        // Only before the turn's first shot: afterwards the volley ends it.
        if (turn_phase != TURN_AIMING || tanks[current_player].destroyed) return;
        catch_up_placed_tank();
        command_applied(c);
        trace("player %d's turn passes without a shot", static_cast<int>(current_player) + 1);
        pending_shield = nullptr;
        next_turn();
        return;
    case CMD_SELF_DESTRUCT:
        // The tank's own shot may have destroyed it while the shot is still
        // under way: then it changes nothing.
        if (tanks[current_player].destroyed) return;
        catch_up_placed_tank();
        // Told before the blast: the round may end in it.
        command_applied(c);
        destroy_tank(current_player);
        return;
    default:
        return;
    }
}

void apply_pass_commands() {
    if (turn_phase == TURN_AIMING) keep_an_owned_weapon();
    Command c;
    while (!frame_restart_requested() && take_due_command(POINT_PASS, &c))
        apply_command_now(c);
}
