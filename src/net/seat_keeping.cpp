/*
 * Keeps the seat of each departed person on every machine, from seat 1 up, as a small state
 * machine: played, deciding, waiting, or played by a computer. On the host, a seat moves on
 * through the panel's keys, through watch_kept_seats when its time runs out, or through Escape,
 * and each step goes to the clients as SVR_SEAT_WAIT or SVR_SEAT_COMPUTER. Clients copy those
 * steps in take_seat_datagram. When a computer takes a seat, its entry in seats[] is swapped out
 * and the lobby's entry is kept in lobby_seat, which seat_given_back or reset_seat_keeping puts
 * back. Each pass, take_seat_keys runs before the person's keys and show_kept_seats runs after the
 * screen is drawn.
 */
#include "net/seat_keeping.h"

#include <allegro.h>
#include <cstdio>
#include <cstring>

#include "ai/computer.h"
#include "frontend/widgets.h"
#include "net/kit.h"
#include "net/network.h"
#include "net/protocol.h"
#include "rounds/match.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"

static const char WAIT_KEYWORD[] = "SVR_SEAT_WAIT";
static const char COMPUTER_KEYWORD[] = "SVR_SEAT_COMPUTER";
// The byte counts follow the offsets the builders write at. The wait message is a single for the
// player at byte 0 and a pair for the seconds at bytes 1 and 2. The computer message is two
// singles.
enum { WAIT_RAW = 3, COMPUTER_RAW = 2 };

namespace {

// until counts only while the seat is deciding or waiting. The level set in keep_departed_seat
// stays through a wait, so a wait that ends or runs out seats a computer at the default level.
struct KeptSeat {
    SeatKeeping state = SEAT_PLAYED;
    int64_t until = 0; // the kit's clock: the end of the choice's or the wait's time
    int level = LEVEL_GUNNER;
    // This flag is separate from SEAT_COMPUTER because the host chooses a computer during the
    // seat's own turn but seats it only when settle_kept_seats runs.
    bool standing_in = false; // seats[] holds the stand-in computer
};

KeptSeat kept[MAX_PLAYERS];
// The seats' table before any stand-in took a seat, put back when the
// network game ends.
Seat lobby_seat[MAX_PLAYERS];
bool shown = false;            // a notice is over the view
bool escape_swallowed = false; // the Escape that ended a wait is still held

// Player 0 is the host's seat, which is never kept. A seat at or past player_count has no tank.
bool valid(int player) {
    return player >= 1 && player < MAX_PLAYERS && player < player_count;
}

// The kit's clock, which also times the silence that declares a machine
// gone.
int64_t now_ms() {
    return net_clock_hook();
}

// Rounds up, so the notice shows 1 s until the time is over. For example, 1001 ms left gives (1001
// + 999) / 1000 = 2; zero or less gives 0.
int seconds_until(int64_t until) {
    const int64_t left = until - now_ms();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

const char* name_of(int player) {
    return player_name_of(player);
}

// Writes the keyword after the raw bytes and adds a terminating zero that the returned length
// leaves out. "SVR_SEAT_COMPUTER" after 2 raw bytes needs 20 bytes, which fits in
// SEAT_MESSAGE_ROOM.
int finish(char* out, int raw, const char* keyword) {
    const int k = static_cast<int>(std::strlen(keyword));
    std::memcpy(out + raw, keyword, k);
    out[raw + k] = 0;
    return raw + k;
}

// The length must match exactly, so a datagram with extra bytes, or one that is cut short, is not
// taken.
bool is_message(const char* bytes, int n, int raw, const char* keyword) {
    const int k = static_cast<int>(std::strlen(keyword));
    return n == raw + k && std::memcmp(bytes + raw, keyword, k) == 0;
}

// The computer plays the seat from now: on the host it gives the seat's
// commands, on a client the seat is labelled so.
void stand_in(int player) {
    KeptSeat& s = kept[player];
    if (!s.standing_in) lobby_seat[player] = seats[player];
    seats[player] = Seat{true, s.level};
    s.standing_in = true;
    trace("turn %d: a computer (%s) plays for player %d", static_cast<int>(network_turn),
          level_name(s.level), player + 1);
}

} // namespace

int default_stand_in_level() {
    return LEVEL_GUNNER;
}

SeatKeeping seat_keeping(int player) {
    return player >= 0 && player < MAX_PLAYERS ? kept[player].state : SEAT_PLAYED;
}

bool standing_in(int player) {
    return player >= 0 && player < MAX_PLAYERS && kept[player].standing_in;
}

bool seats_hold_turns() {
    if (!network_game) return false;
    for (const KeptSeat& s : kept)
        if (s.state == SEAT_DECIDING || s.state == SEAT_WAITING) return true;
    return false;
}

int seat_wait_seconds_left(int player) {
    if (player < 0 || player >= MAX_PLAYERS || kept[player].state != SEAT_WAITING) return -1;
    return seconds_until(kept[player].until);
}

void keep_departed_seat(int player) {
    if (!valid(player)) return;
    KeptSeat& s = kept[player];
    // A second report of the same departure leaves the running choice or wait and its timer as
    // they are.
    if (s.state == SEAT_DECIDING || s.state == SEAT_WAITING) return;
    s.state = SEAT_DECIDING;
    s.level = default_stand_in_level();
    s.until = now_ms() + SEAT_CHOICE_MS;
    trace("turn %d: %s has left; the seat of player %d is kept", static_cast<int>(network_turn),
          name_of(player), player + 1);
}

// A wait can start only from a choice, so it is never restarted. Clients are told the full
// SEAT_WAIT_MS / 1000 = 120 s.
void choose_wait_for(int player) {
    if (!network_host || !valid(player) || kept[player].state != SEAT_DECIDING) return;
    KeptSeat& s = kept[player];
    s.state = SEAT_WAITING;
    s.until = now_ms() + SEAT_WAIT_MS;
    trace("turn %d: waiting for player %d to come back", static_cast<int>(network_turn),
          player + 1);
    char out[SEAT_MESSAGE_ROOM];
    const int n = build_seat_wait(player, SEAT_WAIT_MS / 1000, out);
    send_to_players(out, n, 0, NET_NO_TAG);
}

void choose_stand_in(int player, int level) {
    if (!network_host || !valid(player) || level < 0 || level >= LEVEL_COUNT) return;
    KeptSeat& s = kept[player];
    // Both a choice and a wait may end here, which is how timeouts and Escape seat a computer. A
    // seat already at SEAT_COMPUTER is left alone.
    if (s.state != SEAT_DECIDING && s.state != SEAT_WAITING) return;
    s.state = SEAT_COMPUTER;
    s.level = level;
    trace("turn %d: a computer (%s) takes the seat of player %d", static_cast<int>(network_turn),
          level_name(level), player + 1);
    // In a turn of the seat's own, whatever it did before its machine went
    // may still be on its way here; the computer starts with the next turn.
    if (current_player != player) stand_in(player);
    char out[SEAT_MESSAGE_ROOM];
    const int n = build_seat_computer(player, level, out);
    send_to_players(out, n, 0, NET_NO_TAG);
}

void end_seat_waits() {
    for (int p = 0; p < MAX_PLAYERS; p++)
        if (kept[p].state == SEAT_WAITING) choose_stand_in(p, kept[p].level);
}

// Clients always return true, because only the host holds a turn. Seats whose computer was put off
// during their own turn are seated here before the next player moves.
bool settle_kept_seats() {
    if (!network_host) return true;
    bool hold = false;
    for (int p = 0; p < MAX_PLAYERS; p++) {
        KeptSeat& s = kept[p];
        if (s.state == SEAT_COMPUTER && !s.standing_in) stand_in(p);
        if (s.state == SEAT_DECIDING || s.state == SEAT_WAITING) hold = true;
    }
    return !hold;
}

void watch_kept_seats() {
    if (!network_game || !network_host) return;
    const int64_t now = now_ms();
    for (int p = 0; p < MAX_PLAYERS; p++) {
        KeptSeat& s = kept[p];
        // The difference is compared rather than the raw values, and the seat gives way at the
        // very millisecond until is reached.
        if ((s.state == SEAT_DECIDING || s.state == SEAT_WAITING) && now - s.until >= 0) {
            trace("turn %d: the %s for player %d is over", static_cast<int>(network_turn),
                  s.state == SEAT_DECIDING ? "choice" : "wait", p + 1);
            choose_stand_in(p, s.level);
        }
    }
}

// The lobby's seat comes back only if a computer had replaced it; the record then goes back to
// SEAT_PLAYED.
void seat_given_back(int player) {
    if (player < 0 || player >= MAX_PLAYERS) return;
    KeptSeat& s = kept[player];
    if (s.standing_in) seats[player] = lobby_seat[player];
    s = KeptSeat();
}

// Seats are put back before the records are cleared, because standing_in is the only record of
// which seats hold a computer.
void reset_seat_keeping() {
    for (int p = 0; p < MAX_PLAYERS; p++)
        if (kept[p].standing_in) seats[p] = lobby_seat[p];
    for (KeptSeat& s : kept)
        s = KeptSeat();
    shown = false;
    escape_swallowed = false;
}

// ---- Messages ----

int build_seat_wait(int player, int seconds, char* out) {
    // The seconds are clamped to the range 0 to 65024 before they are written as a pair.
    encode_single(player, reinterpret_cast<uint8_t*>(out));
    encode_pair(seconds < 0       ? 0
                : seconds > 65024 ? 65024
                                  : seconds,
                reinterpret_cast<uint8_t*>(out + 1));
    return finish(out, WAIT_RAW, WAIT_KEYWORD);
}

int build_seat_computer(int player, int level, char* out) {
    encode_single(player, reinterpret_cast<uint8_t*>(out));
    encode_single(level, reinterpret_cast<uint8_t*>(out + 1));
    return finish(out, COMPUTER_RAW, COMPUTER_KEYWORD);
}

// Returns true for any datagram of this module, even one it drops, so the caller passes it nowhere
// else. The host ignores these datagrams, and a client believes them only from host_address. A
// client never takes such news about its own seat.
bool take_seat_datagram(const char* bytes, int n, const char* from) {
    if (!bytes || n < 1) return false;
    const bool wait = is_message(bytes, n, WAIT_RAW, WAIT_KEYWORD);
    const bool computer = is_message(bytes, n, COMPUTER_RAW, COMPUTER_KEYWORD);
    if (!wait && !computer) return false;
    if (network_host || !from || !host_address[0] || std::strcmp(from, host_address) != 0)
        return true;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(bytes);
    const int player = decode_single(raw);
    if (!valid(player) || player == own_player) return true;
    KeptSeat& s = kept[player];
    if (wait) {
        const int seconds = decode_pair(raw + 1);
        // A wait longer than the host could send is dropped. A value of 45 sets until to now +
        // 45000 ms.
        if (seconds < 0 || seconds > SEAT_WAIT_MS / 1000) return true;
        s.state = SEAT_WAITING;
        s.until = now_ms() + seconds * 1000LL;
        trace("turn %d: waiting for player %d to come back", static_cast<int>(network_turn),
              player + 1);
        return true;
    }
    const int level = decode_single(raw + 1);
    if (level < 0 || level >= LEVEL_COUNT) return true;
    s.state = SEAT_COMPUTER;
    s.level = level;
    // A client stands the computer in at once. Only the host puts it off until the seat's turn has
    // ended.
    stand_in(player);
    return true;
}

// Brings a machine that returns up to date. Seats still being decided on are not sent, and a wait
// is sent as the seconds it has left, rounded up.
void tell_kept_seats(NetChannel* to, int except) {
    if (!network_host || !to) return;
    char out[SEAT_MESSAGE_ROOM];
    for (int p = 1; p < MAX_PLAYERS; p++) {
        if (p == except) continue;
        int n = 0;
        if (kept[p].state == SEAT_WAITING)
            n = build_seat_wait(p, seconds_until(kept[p].until), out);
        else if (kept[p].state == SEAT_COMPUTER)
            n = build_seat_computer(p, kept[p].level, out);
        if (n > 0) net_send(to, out, n);
    }
}

// ---- The notice ----

namespace {

enum { PANEL_W = 520, PANEL_Y = 60, PANEL_LINES = 4 };

// Each of the four lines takes the font's height plus 6, with 18 added for the margins. An 8-pixel
// font gives 4 × 14 + 18 = 74.
int panel_height(FONT* f) {
    return PANEL_LINES * (text_height(f) + 6) + 18;
}

// The panel was drawn on the screen only, so copying back_buffer over it restores the battle. The
// +1 matches rectfill's inclusive right and bottom edges.
void take_panel_off() {
    if (!shown) return;
    shown = false;
    if (!graphics_data || !back_buffer) return;
    FONT* f = gfx_font(GFX_FONT);
    const int x = (SCREEN_W - PANEL_W) / 2;
    blit(back_buffer, screen, x, PANEL_Y, x, PANEL_Y, PANEL_W + 1, panel_height(f) + 1);
}

// Drawn on the screen alone, every pass: the battle's picture behind it is
// left as it is, and goes back over it when nobody is waited for.
void draw_panel(const char* const lines[PANEL_LINES]) {
    if (!graphics_data || !back_buffer) return;
    FONT* f = gfx_font(GFX_FONT);
    const int x = (SCREEN_W - PANEL_W) / 2, h = panel_height(f);
    rectfill(screen, x, PANEL_Y, x + PANEL_W, PANEL_Y + h, frame_grey());
    rectfill(screen, x + 3, PANEL_Y + 3, x + PANEL_W - 3, PANEL_Y + h - 3, inside_blue());
    for (int i = 0; i < PANEL_LINES; i++)
        if (lines[i] && lines[i][0])
            textout_centre_ex(screen, f, lines[i], SCREEN_W / 2,
                              PANEL_Y + 10 + i * (text_height(f) + 6), text_white(), -1);
    shown = true;
}

// The host's keys while a seat is chosen for or waited for.
void host_keys(int player) {
    // Keys 1 to 4 pick levels 0 to 3 through LEVEL_KEYS, and the lowest one held wins. W counts
    // only while the seat is still being decided on.
    KeptSeat& s = kept[player];
    static const int LEVEL_KEYS[LEVEL_COUNT] = {KEY_1, KEY_2, KEY_3, KEY_4};
    bool chosen = false;
    for (int level = 0; level < LEVEL_COUNT && !chosen; level++)
        if (key[LEVEL_KEYS[level]]) {
            choose_stand_in(player, level);
            chosen = true;
        }
    if (!chosen && s.state == SEAT_DECIDING && key[KEY_W]) {
        choose_wait_for(player);
        chosen = true;
    }
    // The key's character is no answer to a later screen's question.
    if (chosen) clear_keybuf();
}

} // namespace

// The seat being chosen for or waited for, or -1.
static int seat_on_hold() {
    // Only the lowest seat on hold is shown and answered, so several departures are dealt with one
    // at a time.
    for (int p = 0; p < MAX_PLAYERS; p++)
        if (kept[p].state == SEAT_DECIDING || kept[p].state == SEAT_WAITING) return p;
    return -1;
}

bool take_seat_keys() {
    if (!network_game) return false;
    // Only the host sets escape_swallowed. While Escape stays down, the pass's keys are held back,
    // and the flag clears on the first pass after it is released.
    if (escape_swallowed) {
        if (key[KEY_ESC]) return true;
        escape_swallowed = false;
    }
    const int player = seat_on_hold();
    if (player < 0 || !network_host) return false;
    // Escape is taken only during a wait. While the seat is still being decided on, it falls
    // through and the pass's keys see it.
    if (kept[player].state == SEAT_WAITING && key[KEY_ESC]) {
        trace("turn %d: the host ends the wait", static_cast<int>(network_turn));
        end_seat_waits();
        escape_swallowed = true;
        clear_keybuf();
        return true;
    }
    host_keys(player);
    return false;
}

// On the host, a person's seat of a saved game whose machine never came:
// the one seat without an address.
static bool never_came(int player) {
    // A record without an address is a seat of a saved game whose machine has not joined.
    if (!network_host || player < 1 || player >= peer_list.count) return false;
    const PeerRecord* p = peer_list.at(static_cast<uint16_t>(player));
    return p && !p->address;
}

// The panel is drawn again every pass so its countdown stays current. Clients get the host's line
// while the seat is being decided on, and the host alone gets the key lines.
void show_kept_seats() {
    if (!network_game) {
        shown = false;
        return;
    }
    const int player = seat_on_hold();
    if (player < 0) {
        take_panel_off();
        return;
    }
    const KeptSeat& s = kept[player];
    char left[96], second[112], third[112], fourth[112];
    std::snprintf(left, sizeof left, "%s has %s", name_of(player),
                  never_came(player) ? "not come" : "left");
    second[0] = third[0] = fourth[0] = 0;
    if (s.state == SEAT_DECIDING) {
        if (network_host) {
            std::snprintf(second, sizeof second, "W: wait for %s to come back", name_of(player));
            std::snprintf(third, sizeof third, "1 to 4: a computer plays (Novice to Expert)");
            std::snprintf(fourth, sizeof fourth, "In %d s a computer (%s) plays",
                          seconds_until(s.until), level_title(s.level));
        } else {
            std::snprintf(second, sizeof second, "The host chooses who plays for %s",
                          name_of(player));
        }
    } else {
        std::snprintf(second, sizeof second, "Waiting for %s to come back: %d s left",
                      name_of(player), seconds_until(s.until));
        if (network_host) {
            std::snprintf(third, sizeof third, "Escape ends the wait");
            std::snprintf(fourth, sizeof fourth, "1 to 4: a computer plays (Novice to Expert)");
        }
    }
    const char* lines[PANEL_LINES] = {left, second, third, fourth};
    draw_panel(lines);
}
