#include "rounds/turns.h"

#include <allegro.h>

#include "ai/computer.h"
#include "armoury/selection.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "combat/tanks.h"
#include "combat/triggers.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "frontend/leaving.h"
#include "frontend/menus.h"
#include "frontend/screens.h"
#include "frontend/widgets.h"
#include "net/network.h"
#include "frontend/key_panels.h"
#include "net/presence.h"
#include "rounds/match.h"
#include "rounds/readouts.h"
#include "rounds/round_end.h"
#include "shell/frame_loop.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

uint8_t tab_ready = 1;
uint8_t space_held = 1;
uint8_t space_spent = 0;
uint8_t d_ready = 1;
int32_t prev_mouse_buttons = 0;

void (*weapon_selection_screen)() = run_weapon_selection;
void (*shot_leaving_hook)() = nullptr;

// ---- Network messages ----

static void send_bare(int kind) {
    InGameMessage m;
    m.kind = kind;
    send_to_host(m);
}

void send_weapon_selection_opened() {
    send_bare(MESSAGE_WEAP_SEL);
}

void send_found_power(const Tank& t) {
    InGameMessage m;
    m.kind = MESSAGE_FIND_POWER;
    m.x = t.x;
    m.y = t.y;
    m.turret_angle = t.turret_angle;
    m.tilt_degrees = t.tilt_degrees;
    m.power = static_cast<int32_t>(firing_power);
    send_to_host(m);
}

void send_self_destruct() {
    // The tank's place goes first: a slide or a blocked move is never sent,
    // and the explosion must carve the same crater on every machine.
    send_tank_place(tanks[current_player]);
    send_bare(MESSAGE_EXPLODE);
}

void send_shield_raised() {
    send_bare(MESSAGE_RAISE_SHIELD);
}

bool received_weapon_selection() {
    return take_server_message(MESSAGE_WEAP_SEL, nullptr);
}

bool received_found_power(FoundPower* message) {
    InGameMessage m;
    if (!take_server_message(MESSAGE_FIND_POWER, &m)) return false;
    // Moves still waiting for a tick are older than the power message, which
    // sets the place itself; they are applied first for the facing.
    catch_up_remote_tank();
    message->x = m.x;
    message->y = m.y;
    message->turret_angle = m.turret_angle;
    message->tilt_degrees = m.tilt_degrees;
    message->power = m.power;
    return true;
}

bool received_self_destruct() {
    if (!take_server_message(MESSAGE_EXPLODE, nullptr)) return false;
    catch_up_remote_tank();
    return true;
}

bool received_shield_raised() {
    return take_server_message(MESSAGE_RAISE_SHIELD, nullptr);
}

void close_host_listening_channel() {
    close_listening_channel();
}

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

// ---- The power gauge ----

static constexpr float GAUGE_STEP_WIDTH = 550.0f / GAUGE_STEPS; // 17.1875

static int bar_colour() {
    return makecol(0, 0, 175);
}
static int gauge_inside() {
    return makecol(100, 100, 100);
}

static void show_gauge_bar() {
    blit(back_buffer, screen, GAUGE_X, GAUGE_Y, GAUGE_X, GAUGE_Y, 550, 50);
}

// The bar up to step s, and the power a release after this step gives
// written at its end.
static void fill_to_step(int s) {
    int end = static_cast<int>(s * GAUGE_STEP_WIDTH) + 128;
    rectfill(back_buffer, 128, 428, end, 472, bar_colour());
    draw_gauge_readout(end, s + 1);
}

static BITMAP* open_gauge() {
    BITMAP* saved = create_bitmap(GAUGE_W, GAUGE_H);
    blit(back_buffer, saved, GAUGE_X, GAUGE_Y, 0, 0, GAUGE_W, GAUGE_H);
    rectfill(back_buffer, 125, 425, 675, 475, makecol(150, 150, 150));
    rect(back_buffer, 126, 426, 674, 474, makecol(200, 200, 200));
    rectfill(back_buffer, 128, 428, 672, 472, gauge_inside());
    return saved;
}

static void close_gauge(BITMAP* saved) {
    blit(saved, back_buffer, 0, 0, GAUGE_X, GAUGE_Y, GAUGE_W, GAUGE_H);
    blit(back_buffer, screen, GAUGE_X, GAUGE_Y, GAUGE_X, GAUGE_Y, GAUGE_W, GAUGE_H);
    destroy_bitmap(saved);
}

bool run_power_gauge() {
    BITMAP* saved = open_gauge();
    int s = 0;
    for (; s < GAUGE_STEPS && key[KEY_SPACE]; s++) {
        fill_to_step(s);
        show_gauge_bar();
        if (key[KEY_F12]) take_screenshot();
        wait_ms(GAUGE_STEP_MS);
    }
    if (s == GAUGE_STEPS && key[KEY_SPACE]) {
        // Held past the full bar: the power runs back down a step at a time.
        for (; s >= 0 && key[KEY_SPACE]; s--) {
            int end = 672 - (GAUGE_STEPS - s) * 550 / GAUGE_STEPS;
            rectfill(back_buffer, end, 428, 672, 472, gauge_inside());
            draw_gauge_readout(end - 1, s > 0 ? s - 1 : 0);
            show_gauge_bar();
            wait_ms(GAUGE_STEP_MS);
            if (key[KEY_F12]) take_screenshot();
        }
        if (s < 0) s = 0; // held through the whole drain
    } else if (s < GAUGE_LEAST_POWER) {
        // Let go within the first step: a slip of the finger, not a shot at
        // power 1 that lands on the shooter's own tank.
        trace("power gauge: tap, no shot");
        close_gauge(saved);
        return false;
    }
    firing_power = static_cast<float>(s);
    trace("power %d", s);
    if (network_game) send_found_power(tanks[current_player]);
    close_gauge(saved);
    return true;
}

void replay_power_gauge(int power) {
    // The power comes from another machine: it is kept to the gauge's range.
    if (power < 0) power = 0;
    if (power > GAUGE_STEPS) power = GAUGE_STEPS;
    BITMAP* saved = open_gauge();
    for (int i = 0; i < power; i++) {
        // Escape here leaves the network game: the shot is not launched.
        if (network_game && key[KEY_ESC]) {
            request_network_exit();
            break;
        }
        fill_to_step(i);
        show_gauge_bar();
        if (key[KEY_F12]) take_screenshot();
        wait_ms(GAUGE_STEP_MS);
    }
    firing_power = static_cast<float>(power);
    close_gauge(saved);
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
static void take_marker_off() {
    if (!marker_save || marker_prev_y == -1) return;
    int x = marker_prev_x;
    int y = marker_prev_y - camera_y - 100;
    blit(marker_save, back_buffer, 0, 0, x, y, marker_save->w, marker_save->h);
    blit(back_buffer, screen, x, y - 10, x, y - 10, marker_save->w, marker_save->h + 10);
}

static void fire_first_shot(const FoundPower* received) {
    Tank& t = tanks[current_player];
    take_marker_off();
    if (received) {
        t.x = received->x;
        t.y = received->y;
        t.turret_angle = received->turret_angle;
        t.tilt_degrees = received->tilt_degrees;
        replay_power_gauge(received->power);
        if (network_exit_requested()) return;
    } else if (!run_power_gauge()) {
        return; // the marker comes back with the next pass
    }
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

static void fire(const FoundPower* received) {
    if (key[KEY_SPACE]) space_held = 1;
    if (pending_shield && received) {
        // The shooter raised this shield before firing, and the message that
        // said so was lost: it goes up here too, and the shot still leaves.
        raise_pending_shield();
    } else if (pending_shield) {
        if (network_game) send_shield_raised();
        raise_pending_shield();
        // The press raised the shield; only a fresh one fires, also in a
        // network game, where space_held is not looked at.
        if (key[KEY_SPACE]) space_spent = 1;
        return;
    }
    // A player who owns no weapon at all has nothing to fire.
    if (!owns_current_weapon()) return;
    fire_first_shot(received);
}

// ---- The in-game menu ----

static void wait_until_escape_up() {
    while (key[KEY_ESC])
        wait_a_moment();
}

void leave_game_for_main_menu() {
    set_clip_rect(back_buffer, 0, 0, SCREEN_W - 1, SCREEN_H - 1);
    return_to_main_menu();
    draw_status_bar();
    // Money 1000 and no saved backgrounds for every player of the new game,
    // a match with nothing won yet, and every player's stock back to the
    // catalogue's starting stock (a new game never keeps the old one's).
    begin_new_match();
    round_counter = 0;
    pending_shield = nullptr;
    clear_to_color(screen, HIGHLIGHT);
    request_frame_restart();
}

void run_in_game_menu() {
    const char* items[] = {"Quit Game", "Main Menu", "Cancel", nullptr};
    enum { QUIT, MAIN_MENU, CANCEL };
    Widget menu;
    // Wide enough for "Main Menu" with the same margin at both sides.
    create_widget(&menu, 340, 200, 120, 80, 24, 15, items, nullptr, nullptr, nullptr, -1);
    // On "Cancel": an Enter pressed on the way never leaves the game.
    menu.selected = CANCEL;
    draw_widget_items(&menu);
    wait_until_escape_up();
    int result;
    while ((result = update_widget(&menu)) > WIDGET_ALTERNATE) {
        answer_close_button_in_game();
        wait_a_moment();
    }
    bool leaving =
        result == WIDGET_ACTIVATED && (menu.selected == QUIT || menu.selected == MAIN_MENU);
    // The menu folds away in every case, so its saved background is freed.
    close_widget(&menu);
    if (leaving && !ask_yes_no(LEAVE_QUESTION)) leaving = false;
    if (!leaving) {
        trace("in-game menu: carry on");
        wait_until_escape_up();
        return;
    }
    // The other machines are told: a host that leaves ends the game for
    // all, a client's tank goes at the next turn's start.
    if (network_game) say_goodbye();
    if (menu.selected == MAIN_MENU) {
        trace("in-game menu: main menu");
        leave_game_for_main_menu();
    } else {
        trace("in-game menu: quit");
        leave_game_for_exit_screen();
    }
}

// ---- The turn's commands ----

static bool opens_weapon_selection(bool own_turn) {
    bool tab = key[KEY_TAB] && tab_ready;
    // A computer's turn is played by its own keys; the mouse is a person's.
    if (!network_game)
        return tab || ((mouse_b & 2) && (prev_mouse_buttons & 2) && !computer_has_turn());
    return (own_turn && tab) || received_weapon_selection();
}

void handle_turn_input() {
    // Departures, the host gone, a disagreement, or Escape in a wait.
    if (network_game && handle_presence()) return;
    const bool own_turn = local_player_has_turn();
    if (turn_phase == TURN_AIMING) {
        keep_an_owned_weapon();
        if (opens_weapon_selection(own_turn)) {
            if (network_game && own_turn) send_weapon_selection_opened();
            weapon_selection_screen();
            tab_ready = 0;
            // A Space that confirmed the choice is not also a shot.
            if (key[KEY_SPACE]) space_held = space_spent = 1;
            if (network_game && handle_presence()) return;
        }
        prev_mouse_buttons = mouse_b ^ 3;

        FoundPower message;
        bool received = network_game && received_found_power(&message);
        bool fires = network_game ? received || (own_turn && key[KEY_SPACE] && !space_spent)
                                  : key[KEY_SPACE] && !space_held && !space_spent;
        if (fires) {
            fire(received ? &message : nullptr);
            if (network_game && handle_presence()) return;
        } else if (network_game && received_shield_raised()) {
            // Without a chosen shield here (its selection was lost) there is
            // nothing to raise; the power gauge is never run for another
            // machine's player.
            if (pending_shield) raise_pending_shield();
        }
    }

    // D acts once per press and asks first: held through the explosion it
    // never blows up the next player's tank too.
    const bool d_pressed = key[KEY_D] && d_ready;
    if (key[KEY_D]) d_ready = 0;
    bool destructs = network_game ? received_self_destruct() || (own_turn && d_pressed) : d_pressed;
    const bool remote = network_game && !own_turn;
    // A computer means its D (it gives the round up): nobody is asked.
    const bool meant = remote || computer_has_turn();
    // The tank's own shot may have destroyed it while the shot is still
    // under way: then D changes nothing.
    if (destructs && !tanks[current_player].destroyed &&
        (meant || ask_yes_no(SELF_DESTRUCT_QUESTION))) {
        if (network_game && own_turn) send_self_destruct();
        destroy_tank(current_player);
        if (frame_restart_requested()) return;
    }

    if (!key[KEY_SPACE]) space_held = space_spent = 0;
    if (!key[KEY_TAB]) tab_ready = 1;
    if (!key[KEY_D]) d_ready = 1;
    if (key[KEY_R]) redraw_view();
    if (key[KEY_F1]) show_key_panel(KEY_PANEL_BATTLE);
    if (key[KEY_ESC]) run_in_game_menu();
    answer_close_button_in_game();
}
