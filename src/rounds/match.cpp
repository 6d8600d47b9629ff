#include "rounds/match.h"

#include <allegro.h>
#include <cstdio>
#include <cstring>

#include "ai/computer.h"
#include "definitions/catalogue.h"
#include "frontend/widgets.h"
#include "net/network.h"
#include "rounds/readouts.h"
#include "rounds/round_end.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/view.h"
#include "feed/replay.h"

int32_t match_rounds = MATCH_ROUNDS_DEFAULT;
int32_t match_round = 0;
int32_t round_begun_at = 0;
Standing standings[MAX_PLAYERS];
int32_t last_shot_power[MAX_PLAYERS] = {-1, -1, -1, -1, -1};
int32_t last_damaged_by[MAX_PLAYERS] = {-1, -1, -1, -1, -1};

// ---- The counts ----

int32_t clamp_match_rounds(int32_t rounds) {
    if (rounds < MATCH_ROUNDS_MIN) return MATCH_ROUNDS_MIN;
    if (rounds > MATCH_ROUNDS_MAX) return MATCH_ROUNDS_MAX;
    return rounds;
}

int32_t next_match_length(int32_t rounds) {
    static const int32_t steps[] = {1, 3, 5, 10, 15, 20, 30, 50};
    for (int32_t s : steps)
        if (s > rounds) return s;
    return steps[0];
}

static bool valid(int player) {
    return player >= 0 && player < MAX_PLAYERS;
}

void start_match() {
    match_round = 0;
    for (int i = 0; i < MAX_PLAYERS; i++) {
        standings[i] = Standing{0, 0, 0};
        last_shot_power[i] = -1;
        last_damaged_by[i] = -1;
    }
}

void begin_new_match() {
    start_new_game(); // the match's counts too
    give_starting_stocks();
    trace("a match of %d rounds begins", static_cast<int>(match_rounds));
}

void note_round_begun() {
    match_round++;
    round_begun_at = game_ticks_elapsed();
    for (int i = 0; i < MAX_PLAYERS; i++)
        last_damaged_by[i] = -1;
    begin_key_hint();
}

// The shooter is the player whose turn it is: every projectile in the air
// belongs to the current turn. Health a tank gains (a healing weapon) or
// takes from itself counts for nobody, and only the health the tank still
// had is counted, not what a hit would have taken beyond it.
void note_damage(int victim, int32_t before, int32_t after) {
    int shooter = current_player;
    if (!valid(victim) || !valid(shooter) || victim == shooter) return;
    if (before <= 0 || after >= before) return;
    int32_t lost = before - (after < 0 ? 0 : after);
    standings[shooter].damage_dealt += lost;
    last_damaged_by[victim] = shooter;
}

// A tank that its own player blew up, or that only its own shots hurt,
// counts for nobody; otherwise the last player who hurt it gets it.
void note_tank_destroyed(int victim) {
    if (!valid(victim)) return;
    if (tanks[victim].health >= 1) return; // self-destruct
    int by = last_damaged_by[victim];
    if (valid(by) && by != victim) standings[by].tanks_destroyed++;
}

void note_round_won(int winner) {
    if (valid(winner)) standings[winner].rounds_won++;
}

void note_shot(int player, int32_t power) {
    if (valid(player)) last_shot_power[player] = power;
}

bool match_over() {
    return match_round >= match_rounds;
}

static bool ranks_before(int a, int b) {
    const Standing& x = standings[a];
    const Standing& y = standings[b];
    if (x.rounds_won != y.rounds_won) return x.rounds_won > y.rounds_won;
    if (x.tanks_destroyed != y.tanks_destroyed) return x.tanks_destroyed > y.tanks_destroyed;
    return x.damage_dealt > y.damage_dealt;
}

void rank_players(int order[MAX_PLAYERS]) {
    int n = player_count < 0 ? 0 : player_count > MAX_PLAYERS ? MAX_PLAYERS : player_count;
    for (int i = 0; i < MAX_PLAYERS; i++)
        order[i] = i;
    // A stable insertion sort: equal players keep their seat order.
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && ranks_before(order[j], order[j - 1]); j--) {
            int t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
}

int match_winner() {
    int order[MAX_PLAYERS];
    rank_players(order);
    return order[0];
}

bool match_tied() {
    if (player_count < 2) return false;
    int order[MAX_PLAYERS];
    rank_players(order);
    return !ranks_before(order[0], order[1]);
}

// ---- Names and colours ----

const char* player_name_of(int player) {
    static char names[MAX_PLAYERS][40];
    if (!valid(player)) return "?";
    if (const char* replayed = replay_player_name(player)) return replayed;
    // A computer's seat is named by its level on every machine, the host's
    // own seats in a network game included.
    if (const char* computer = computer_label(player)) return computer;
    if (network_game && player < peer_list.count) {
        PeerRecord* peer = peer_list.at(static_cast<uint16_t>(player));
        if (peer && peer->name && peer->name[0]) return peer->name;
    }
    snprintf(names[player], sizeof names[player], "Player %d", player + 1);
    return names[player];
}

// The players' ramps in the game palette: twelve shades each from dark to
// light, the tank bodies' colours. Names stand on navy panels and the dark
// grey strip: the eleventh shade, two thirds of the way from the tank's own
// colour to the lightest, keeps its hue and reads there (the ninth left the
// blue player's name hard to make out on navy).
enum { PLAYER_RAMP_START = 180, PLAYER_RAMP_SIZE = 12, PLAYER_TEXT_SHADE = 10 };

int player_colour(int player) {
    if (!valid(player)) player = 0;
    return PLAYER_RAMP_START + PLAYER_RAMP_SIZE * player + PLAYER_TEXT_SHADE;
}

bool hand_over_banners = true;

bool hot_seat_game() {
    // A tool that plays battles without screens (ordnivan-sim) names nobody.
    if (network_game || !hand_over_banners || !round_end_screens) return false;
    int people = 0;
    for (int i = 0; i < player_count && i < MAX_PLAYERS; i++)
        if (!computer_seat(i)) people++;
    return people >= 2;
}

static bool is_person(int player) {
    return !computer_seat(player);
}

// ---- Waiting ----

static bool any_key_down() {
    for (int k = 1; k < KEY_MAX; k++)
        if (key[k]) return true;
    return false;
}

static bool before(int32_t deadline) {
    return deadline < 0 || game_ticks_elapsed() < deadline;
}

bool wait_for_fresh_key(int32_t limit_ticks) {
    int32_t deadline = limit_ticks < 0 ? -1 : game_ticks_elapsed() + limit_ticks;
    while (any_key_down() && before(deadline))
        wait_a_moment();
    clear_keybuf();
    while (before(deadline)) {
        // F12 saves a picture once a press (its key repeats in the buffer
        // would save more) and does not end the wait.
        poll_screenshot_key();
        if (key_waiting()) {
            int k = read_key();
            if ((k >> 8) != KEY_F12) {
                // The key that ended the screen acts nowhere else.
                int32_t until = game_ticks_elapsed() + 30;
                while (any_key_down() && game_ticks_elapsed() < until)
                    wait_a_moment();
                clear_keybuf();
                return true;
            }
        }
        wait_a_moment();
    }
    return false;
}

// ---- The banner ----

static FONT* game_font() {
    return gfx_font(GFX_FONT);
}

static int white() {
    return makecol(255, 255, 255);
}

// "NAME — your turn": the font has no long dash, so it is drawn.
static int banner_text_width(int player) {
    FONT* f = game_font();
    return text_length(f, player_name_of(player)) + 24 + text_length(f, "your turn");
}

static void draw_banner_text(BITMAP* b, int player, int left, int y) {
    FONT* f = game_font();
    const char* name = player_name_of(player);
    textout_ex(b, f, name, left, y, player_colour(player), -1);
    int x = left + text_length(f, name) + 6;
    int h = text_height(f);
    rectfill(b, x, y + h / 2, x + 11, y + h / 2 + 1, white());
    textout_ex(b, f, "your turn", x + 18, y, white(), -1);
}

enum { BANNER_TICKS = 30, BANNER_TOP = 110, BANNER_HEIGHT = 40 };

int32_t banners_shown = 0;

void show_turn_banner(int player, bool wait_for_release) {
    trace("banner: %s, your turn", player_name_of(player));
    banners_shown++;
    int w = banner_text_width(player) + 60;
    int x = SCREEN_W / 2 - w / 2;
    if (wait_for_release) {
        int32_t until = game_ticks_elapsed() + 2 * BANNER_TICKS;
        while (any_key_down() && game_ticks_elapsed() < until)
            wait_a_moment();
    }
    bool held[KEY_MAX];
    for (int k = 0; k < KEY_MAX; k++)
        held[k] = key[k] != 0;
    // The box appears and goes at once, without the panels' animation: a
    // key pressed to end it is still down when the game takes over again.
    Panel panel;
    panel.x = x;
    panel.y = BANNER_TOP;
    panel.w = w;
    panel.h = BANNER_HEIGHT;
    panel.saved_background = create_bitmap(w + 1, BANNER_HEIGHT + 1);
    blit(back_buffer, panel.saved_background, x, BANNER_TOP, 0, 0, w + 1, BANNER_HEIGHT + 1);
    redraw_panel(&panel, false);
    draw_banner_text(back_buffer, player, x + 30, BANNER_TOP + BANNER_HEIGHT / 2 - 5);
    blit(back_buffer, screen, x, BANNER_TOP, x, BANNER_TOP, w + 1, BANNER_HEIGHT + 1);
    int32_t until = game_ticks_elapsed() + BANNER_TICKS;
    bool pressed = false;
    while (!pressed && game_ticks_elapsed() < until) {
        wait_a_moment();
        // Only a key that goes down while the banner shows ends it.
        for (int k = 1; k < KEY_MAX && !pressed; k++) {
            if (!key[k])
                held[k] = false;
            else if (!held[k])
                pressed = true;
        }
    }
    if (pressed && wait_for_release) {
        int32_t release = game_ticks_elapsed() + 2 * BANNER_TICKS;
        while (any_key_down() && game_ticks_elapsed() < release)
            wait_a_moment();
    }
    blit(panel.saved_background, back_buffer, 0, 0, x, BANNER_TOP, w + 1, BANNER_HEIGHT + 1);
    blit(back_buffer, screen, x, BANNER_TOP, x, BANNER_TOP, w + 1, BANNER_HEIGHT + 1);
    destroy_bitmap(panel.saved_background);
    if (wait_for_release) clear_keybuf();
    trace("banner closed");
}

// ---- A turn's start ----

static bool turn_start_pending = false;
static int32_t turn_started_at = 0;

void note_turn_began() {
    turn_start_pending = true;
    turn_started_at = game_ticks_elapsed();
}

// Waits for the camera: the banner shows over the player's own tank. A glide
// that the mouse stopped, or one that takes long, does not hold it up.
void present_turn_start() {
    if (!turn_start_pending) return;
    if (turn_phase != TURN_AIMING) {
        turn_start_pending = false;
        return;
    }
    if (scroll_direction != 0 && game_ticks_elapsed() - turn_started_at < 60) return;
    turn_start_pending = false;
    if (hot_seat_game() && is_person(current_player)) show_turn_banner(current_player, false);
}
