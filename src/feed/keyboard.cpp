#include "feed/keyboard.h"

#include <allegro.h>

#include "ai/computer.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/tanks.h"
#include "combat/triggers.h"
#include "commands/command.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "frontend/key_panels.h"
#include "frontend/leaving.h"
#include "frontend/menus.h"
#include "frontend/screens.h"
#include "frontend/widgets.h"
#include "net/network.h"
#include "net/presence.h"
#include "rounds/match.h"
#include "rounds/readouts.h"
#include "rounds/turns.h"
#include "shell/frame_loop.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"
#include "feed/replay.h"
#include "feed/save.h"
#include "net/saved_game.h"

uint8_t tab_ready = 1;
uint8_t space_held = 1;
uint8_t space_spent = 0;
uint8_t d_ready = 1;
int32_t prev_mouse_buttons = 0;
void (*gauge_way_out)() = nullptr;

// Escape that cancelled a shot on the gauge opens no game menu until it has
// been let go.
static bool escape_spent = false;
// The exact-power key, F, fires at the power set with Up and Down. Not
// Enter: a second press of Enter on the set-up's "Start", or one that
// closed a question, would fire the first shot of the battle.
enum { EXACT_FIRE_KEY = KEY_F };
// F as the last screen-keys check saw it: it fires only when pressed anew,
// never when it is still down from closing the turn's banner.
static bool exact_key_was_down = false;

static bool exact_key_down() {
    return key[EXACT_FIRE_KEY] != 0;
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

// Escape while the gauge fills or drains: no shot, and the Escape opens no
// game menu.
static bool cancel_gauge(BITMAP* saved) {
    trace("power gauge: cancelled");
    escape_spent = true;
    close_gauge(saved);
    return false;
}

bool run_power_gauge(int* power) {
    BITMAP* saved = open_gauge();
    int s = 0;
    for (; s < GAUGE_STEPS && key[KEY_SPACE]; s++) {
        if (key[KEY_ESC]) return cancel_gauge(saved);
        fill_to_step(s);
        show_gauge_bar();
        if (key[KEY_F12]) take_screenshot();
        wait_ms(GAUGE_STEP_MS);
    }
    if (s == GAUGE_STEPS && key[KEY_SPACE]) {
        // Held past the full bar: the power runs back down a step at a time.
        for (; s >= 0 && key[KEY_SPACE]; s--) {
            if (key[KEY_ESC]) return cancel_gauge(saved);
            int end = 672 - (GAUGE_STEPS - s) * 550 / GAUGE_STEPS;
            rectfill(back_buffer, end, 428, 672, 472, gauge_inside());
            draw_gauge_readout(end - 1, s > 0 ? s - 1 : 0);
            show_gauge_bar();
            wait_ms(GAUGE_STEP_MS);
            if (key[KEY_F12]) take_screenshot();
        }
        if (s < 0) s = 0; // held through the whole drain
    } else if (s < GAUGE_LEAST_POWER) {
        // A tap of under GAUGE_LEAST_POWER steps is a slip of the finger,
        // not a shot at power 2 or 3 that lands on the shooter's own tank:
        // such a power is set exactly with Up and Down and fired with F.
        trace("power gauge: tap, no shot");
        close_gauge(saved);
        return false;
    }
    trace("power %d", s);
    *power = s;
    close_gauge(saved);
    return true;
}

bool replay_power_gauge(int power) {
    // The power comes from another machine: it is kept to the gauge's range.
    if (power < 0) power = 0;
    if (power > GAUGE_STEPS) power = GAUGE_STEPS;
    BITMAP* saved = open_gauge();
    for (int i = 0; i < power; i++) {
        // Escape here leaves the network game (or the replay): the shot is
        // not launched.
        if (gauge_way_out && key[KEY_ESC]) {
            gauge_way_out();
            close_gauge(saved);
            return false;
        }
        fill_to_step(i);
        show_gauge_bar();
        if (key[KEY_F12]) take_screenshot();
        wait_ms(GAUGE_STEP_MS);
    }
    close_gauge(saved);
    return true;
}

// ---- The in-game menu ----

static void wait_until_escape_up() {
    while (key[KEY_ESC])
        wait_a_moment();
}

void leave_game_for_main_menu() {
    finish_recording(false);
    stop_replay();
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
    // A local match, or a network game on its host, can be saved and taken
    // up again later (Resume in the main menu): then it is the first choice.
    const bool saving = match_can_be_saved();
    const char* with_save[] = {"Save and Leave", "Quit Game", "Main Menu", "Cancel", nullptr};
    const char* plain[] = {"Quit Game", "Main Menu", "Cancel", nullptr};
    enum { SAVE = -1, QUIT, MAIN_MENU, CANCEL };
    const int first = saving ? 1 : 0; // the items' index of QUIT
    Widget menu;
    // Wide enough for the longest item with the same margin at both sides.
    if (saving)
        create_widget(&menu, 320, 193, 160, 95, 24, 15, with_save, nullptr, nullptr, nullptr, -1);
    else
        create_widget(&menu, 340, 200, 120, 80, 24, 15, plain, nullptr, nullptr, nullptr, -1);
    // On "Cancel": an Enter pressed on the way never leaves the game.
    menu.selected = first + CANCEL;
    draw_widget_items(&menu);
    wait_until_escape_up();
    int result;
    while ((result = update_widget(&menu)) > WIDGET_ALTERNATE) {
        answer_close_button_in_game();
        wait_a_moment();
    }
    const int chosen = result == WIDGET_ACTIVATED ? menu.selected - first : CANCEL;
    // The menu folds away in every case, so its saved background is freed.
    close_widget(&menu);
    if (chosen == SAVE) {
        std::string path, reason;
        if (save_match_and_leave(&path, &reason)) {
            trace("in-game menu: saved and left");
            // The clients hear that the game was saved, not that it is over.
            leave_saved_network_game();
            leave_game_for_main_menu();
            return;
        }
        // Nothing is lost: the game goes on, and the player knows why.
        trace("in-game menu: the save failed: %s", reason.c_str());
        std::string line = "The match cannot be saved: " + reason + ". Enter or Escape";
        ask_yes_no(line.c_str());
        wait_until_escape_up();
        return;
    }
    bool leaving = chosen == QUIT || chosen == MAIN_MENU;
    if (leaving && !ask_yes_no(LEAVE_QUESTION)) leaving = false;
    if (!leaving) {
        trace("in-game menu: carry on");
        wait_until_escape_up();
        return;
    }
    // Left on purpose: nothing was interrupted.
    drop_autosave();
    // The other machines are told: a host that leaves ends the game for
    // all, a client's tank goes at the next turn's start.
    if (network_game) say_goodbye();
    if (chosen == MAIN_MENU) {
        trace("in-game menu: main menu");
        leave_game_for_main_menu();
    } else {
        trace("in-game menu: quit");
        leave_game_for_exit_screen();
    }
}

// ---- The person's commands ----

// The keys that act on the battle. One that is down when a turn begins
// acts only once it has been seen up: a key held through the end of the
// last turn (a computer's, another person's, another machine's) must not
// drive, aim or fire for the next player.
static const int TURN_KEYS[] = {KEY_COMMA, KEY_STOP, KEY_LEFT, KEY_RIGHT, KEY_SPACE,
                                KEY_TAB,   KEY_D,    KEY_UP,   KEY_DOWN,  KEY_F};
enum { TURN_KEY_COUNT = sizeof TURN_KEYS / sizeof TURN_KEYS[0] };
static bool held_over[TURN_KEY_COUNT] = {};

static void note_keys_held(TurnEvent event, uint64_t) {
    if (event != TURN_OPENED) return;
    for (int i = 0; i < TURN_KEY_COUNT; i++)
        held_over[i] = key[TURN_KEYS[i]] != 0;
}
static const bool keys_watched = (watch_turns(note_keys_held), true);

// The fine turret keys and the power keys as the last pass saw them, and
// the game ticks a power key has been held.
static bool fine_was_down[2] = {};
static bool power_key_was_down[2] = {};
static int32_t power_key_ticks[2] = {};
// The turn banners the keyboard has seen shown; -1 none yet.
static int32_t banners_seen = -1;

void forget_held_keys() {
    for (bool& h : held_over)
        h = false;
    escape_spent = exact_key_was_down = false;
    banners_seen = -1;
    for (int i = 0; i < 2; i++)
        fine_was_down[i] = power_key_was_down[i] = false;
}

static bool turn_key(int k) {
    for (int i = 0; i < TURN_KEY_COUNT; i++) {
        if (TURN_KEYS[i] != k) continue;
        if (held_over[i] && !key[k]) held_over[i] = false;
        return key[k] && !held_over[i];
    }
    return key[k] != 0;
}

static bool owns_current_weapon() {
    return current_weapon && current_weapon->data &&
           current_weapon->data->owned[current_player] != 0;
}

static bool opens_weapon_selection() {
    bool tab = turn_key(KEY_TAB) && tab_ready;
    // The right button opens it too, at one computer: in a network game the
    // pointer is the host's to look around with.
    if (!network_game) return tab || ((mouse_b & 2) && (prev_mouse_buttons & 2));
    return tab;
}

static void issue_now(const Command& c) {
    issue_command(c);
    apply_pass_commands();
}

static bool shift_down() {
    return key[KEY_LSHIFT] || key[KEY_RSHIFT];
}

// Shift with Left or Right: exactly one degree a press, however short or
// long (a plain arrow turns a degree a tick, so a tap turns 0 to 2).
static void fine_turret_keys() {
    const int keys[2] = {KEY_LEFT, KEY_RIGHT};
    const int way[2] = {1, -1};
    for (int i = 0; i < 2; i++) {
        const bool down = turn_key(keys[i]) && shift_down();
        if (down && !fine_was_down[i]) issue_command(make_command(CMD_TURN_TURRET, way[i]));
        fine_was_down[i] = down;
    }
}

// Up and Down set the power F fires with, a step a press; held, they run
// on after a moment. Counted in game ticks held, as the turret's keys are.
enum { POWER_REPEAT_AFTER = 12, POWER_REPEAT_EVERY = 3 };
static void power_keys() {
    const int keys[2] = {KEY_UP, KEY_DOWN};
    const int by[2] = {1, -1};
    for (int i = 0; i < 2; i++) {
        const bool down = turn_key(keys[i]);
        if (down && !power_key_was_down[i]) {
            change_power_to_fire_with(current_player, by[i]);
            power_key_ticks[i] = 0;
        } else if (down && game_ticks > 0) {
            const int32_t held = ++power_key_ticks[i] - POWER_REPEAT_AFTER;
            if (held >= 0 && held % POWER_REPEAT_EVERY == 0)
                change_power_to_fire_with(current_player, by[i]);
        }
        power_key_was_down[i] = down;
    }
}

void keyboard_pass() {
    fine_turret_keys();
    if (turn_phase == TURN_AIMING) {
        power_keys();
        // The weapon in hand is one the player owns before anything is
        // chosen or fired with it.
        keep_an_owned_weapon();
        if (opens_weapon_selection()) {
            issue_now(make_command(CMD_OPEN_GRID));
            tab_ready = 0;
            // A Space that confirmed the choice is not also a shot.
            if (key[KEY_SPACE]) space_held = space_spent = 1;
            exact_key_was_down = exact_key_down();
            if (frame_restart_requested()) return;
        }
        prev_mouse_buttons = mouse_b ^ 3;
        // At one computer a shot needs a fresh press of Space; in a network
        // game a held one fires once the turn is let go.
        bool fires = turn_key(KEY_SPACE) && !space_spent && (network_game || !space_held);
        // An F that closed the turn's banner is not also a shot.
        if (banners_seen != banners_shown && banners_seen >= 0)
            exact_key_was_down = exact_key_down();
        banners_seen = banners_shown;
        // F fires at exactly the power set with Up and Down.
        const bool exact = !fires && turn_key(EXACT_FIRE_KEY) && !exact_key_was_down;
        if (exact) exact_key_was_down = true;
        if ((fires || exact) && turn_phase == TURN_AIMING) {
            if (fires && key[KEY_SPACE]) space_held = 1;
            if (pending_shield) {
                issue_now(make_command(CMD_RAISE_SHIELD));
                // The press raised the shield; only a fresh one fires.
                if (key[KEY_SPACE]) space_spent = 1;
            } else if (owns_current_weapon()) {
                take_marker_off();
                int power = 0;
                bool shot = true;
                if (exact) {
                    power = power_to_fire_with(current_player);
                    trace("power %d, set", power);
                } else {
                    shot = run_power_gauge(&power);
                    // Cancelled with Space still down: a fresh press fires.
                    if (!shot && key[KEY_SPACE]) space_spent = 1;
                }
                // The same command as a gauge's shot: the battle, the other
                // machines and a replay cannot tell one from the other.
                if (shot) {
                    const Tank& t = tanks[current_player];
                    issue_now(
                        make_command(CMD_FIRE, t.x, t.y, t.turret_angle, t.tilt_degrees, power));
                }
            }
            if (frame_restart_requested()) return;
        }
    }
    // D acts once per press and asks first: held through the explosion it
    // never blows up the next player's tank too.
    const bool d_pressed = turn_key(KEY_D) && d_ready;
    if (key[KEY_D]) d_ready = 0;
    if (d_pressed && !tanks[current_player].destroyed && ask_yes_no(SELF_DESTRUCT_QUESTION))
        issue_now(make_command(CMD_SELF_DESTRUCT));
}

void keyboard_step() {
    const Tank& t = tanks[current_player];
    if (turn_phase == TURN_AIMING) {
        if (turn_key(KEY_COMMA) && t.x > 0)
            issue_command(make_command(CMD_DRIVE, -1));
        else if (turn_key(KEY_STOP) && t.x < world_width - 1)
            issue_command(make_command(CMD_DRIVE, 1));
    }
    // With Shift the arrows turn a degree a press (fine_turret_keys).
    if (!shift_down()) {
        if (turn_key(KEY_LEFT)) issue_command(make_command(CMD_TURN_TURRET, 1));
        if (turn_key(KEY_RIGHT)) issue_command(make_command(CMD_TURN_TURRET, -1));
    }
    // The fire key sets a shell off at once here; in a shared battle a few
    // ticks ahead, so that the word reaches every machine in time.
    if (turn_phase != TURN_AIMING && turn_key(KEY_SPACE) && trigger_weapon_in_flight())
        issue_command(
            make_command(CMD_TRIGGER, volley_ticks + (shared_battle ? TRIGGER_LEAD_TICKS : 0)));
}

void keyboard_latches() {
    if (!key[KEY_SPACE]) space_held = space_spent = 0;
    if (!key[KEY_TAB]) tab_ready = 1;
    if (!key[KEY_D]) d_ready = 1;
}

void screen_keys(bool escape_opens_menu) {
    // One picture a press: held, the key would fill the folder.
    static bool f12_down = false;
    if (key[KEY_F12] && !f12_down) take_screenshot();
    f12_down = key[KEY_F12] != 0;
    if (key[KEY_R]) redraw_view();
    if (key[KEY_F1]) show_key_panel(KEY_PANEL_BATTLE);
    if (!key[KEY_ESC]) escape_spent = false;
    if (escape_opens_menu && key[KEY_ESC] && !escape_spent) run_in_game_menu();
    answer_close_button_in_game();
    exact_key_was_down = exact_key_down();
}
