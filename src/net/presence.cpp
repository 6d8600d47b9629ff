/*
 * Keeps track, for a network game, of which machines are still in it and whether they still agree
 * on the battle. Every machine stores its own digest of each passed turn in a ring of 256 turns.
 * Clients send theirs to the host, which compares them, re-sends its battle state to a machine
 * that differs and, once that is used up, tells everyone the machines disagree. The host notices a
 * client's departure by its silence or its leaving message, keeps its seat and broadcasts the turn
 * the seat is kept from; a client notices the host's silence the same way. handle_presence then
 * acts on these states by leaving, waiting or offering the player a way out.
 */
#include "net/presence.h"

#include <allegro.h>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/computer.h"
#include "frontend/leaving.h"
#include "frontend/widgets.h"
#include "net/kit.h"
#include "net/network.h"
#include "net/protocol.h"
#include "net/rejoin.h"
#include "net/seat_keeping.h"
#include "net/setup.h"
#include "net/state_transfer.h"
#include "net/watchers.h"
#include "combat/tanks.h"
#include "rounds/round_end.h"
#include "rounds/turns.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "commands/command.h"
#include "feed/keyboard.h"

// Shown when the host's machine falls silent or says it has left.
const char HOST_LEFT_NOTICE[] = "The host has left. The network game is over.";

// Called by leave_network_play after the goodbye and the notice; a null pointer skips it.
void (*network_way_out)() = leave_game_for_main_menu;
// Folder for the disagreement dump; when empty, the file name is used without any separator in
// front of it.
const char* disagreement_folder = "";
// When false, offer_to_leave draws nothing and answers "play on".
bool disagreement_screens = true;

static const char LEAVING_KEYWORD[] = "CLN_LEAVING";
static const char HOST_LEFT_KEYWORD[] = "SVR_HOST_LEFT";
static const char PLAYER_GONE_KEYWORD[] = "SVR_PLAYER_GONE";
static const char TURN_DIGEST_KEYWORD[] = "CLN_TURN_DIGEST";
static const char DISAGREE_KEYWORD[] = "SVR_DISAGREE";
static const char PLAYER_BACK_KEYWORD[] = "SVR_PLAYER_BACK";
// Count of raw bytes before each keyword. PLAYER_GONE has one single for the player and a two-byte
// turn pair. DIGEST has a pair, a single and 16 hex digits, 2 + 1 + 16 = 19.
enum {
    LEAVING_RAW = 1,
    HOST_LEFT_RAW = 0,
    PLAYER_GONE_RAW = 3,
    DIGEST_RAW = 19,
    DISAGREE_RAW = 2,
    PLAYER_BACK_RAW = 1
};

// ---- State ----

static int32_t departure_at[MAX_PLAYERS] = {-1, -1, -1, -1, -1};
// Host: set by CLN_LEAVING or a restart, so the next watch_departures announces the departure
// without waiting for silence.
static bool said_leaving[MAX_PLAYERS];
static bool host_gone = false;
// Set by request_network_exit; handle_presence leaves once it sees it.
static bool exit_requested = false;
// Notice shown on leaving; handle_presence passes it on only while host_gone is set.
static const char* pending_notice = nullptr;

// Digests by turn: the host keeps every machine's for the last DIGEST_TURNS
// turns (a client's may come before the host's own, or after).
enum { DIGEST_TURNS = 256 };
struct TurnDigest {
    int32_t turn = -1;
    uint64_t digest = 0;
};
// Slot turn % 256 per player. The stored turn tells whether the slot still holds that turn or an
// older one that shares it, as turns 44 and 300 share slot 44.
static TurnDigest digests[MAX_PLAYERS][DIGEST_TURNS];
// Earliest turn known to disagree, -1 for none.
static int32_t disagree_since = -1;
// Makes the dump and the offer to leave happen once per disagreement, however long disagree_since
// stays set.
static bool disagreement_handled = false;
// A machine whose digest differs gets the host's battle at the next turn's
// start, a few times in a game; one that still differs after it has been
// sent is a disagreement: every machine is told and may leave.
enum { STATE_SENDS_PER_PLAYER = 3 };
// Host: how many times each client has been given the host's battle after a differing digest.
static int state_sends[MAX_PLAYERS];

// Also resets the battle-state transfer and the kept seats, which depend on these departures and
// digests.
void reset_presence() {
    for (int p = 0; p < MAX_PLAYERS; p++) {
        departure_at[p] = -1;
        said_leaving[p] = false;
        for (TurnDigest& d : digests[p])
            d = TurnDigest();
    }
    host_gone = false;
    exit_requested = false;
    pending_notice = nullptr;
    disagree_since = -1;
    disagreement_handled = false;
    for (int& n : state_sends)
        n = 0;
    reset_state_transfer();
    reset_seat_keeping();
}

bool player_departed(int player) {
    return player >= 0 && player < MAX_PLAYERS && departure_at[player] >= 0;
}

int32_t departure_turn(int player) {
    return player >= 0 && player < MAX_PLAYERS ? departure_at[player] : -1;
}

void request_network_exit() {
    if (network_game) exit_requested = true;
}
bool network_exit_requested() {
    return exit_requested;
}
bool host_has_gone() {
    return host_gone;
}
const char* host_leaving_notice() {
    return host_gone ? pending_notice : nullptr;
}
// Ignored on the host and after the first call, so the first notice given is the one shown.
void host_ended_game(const char* notice) {
    if (network_host || host_gone) return;
    host_gone = true;
    pending_notice = notice;
}
int32_t disagreement_turn() {
    return disagree_since;
}

// ---- Messages ----

static int finish(char* out, int raw, const char* keyword) {
    int k = static_cast<int>(std::strlen(keyword));
    std::memcpy(out + raw, keyword, k);
    out[raw + k] = 0;
    return raw + k;
}

// The length must match exactly, so a datagram with extra or missing raw bytes is not taken as
// this message.
static bool is_message(const char* bytes, int n, int raw, const char* keyword) {
    int k = static_cast<int>(std::strlen(keyword));
    return n == raw + k && std::memcmp(bytes + raw, keyword, k) == 0;
}

int build_leaving(int player, char* out) {
    encode_single(player, reinterpret_cast<uint8_t*>(out));
    return finish(out, LEAVING_RAW, LEAVING_KEYWORD);
}

int build_host_left(char* out) {
    return finish(out, HOST_LEFT_RAW, HOST_LEFT_KEYWORD);
}

int build_player_gone(int player, int32_t turn, char* out) {
    encode_single(player, reinterpret_cast<uint8_t*>(out));
    write_turn(turn, out + 1);
    return finish(out, PLAYER_GONE_RAW, PLAYER_GONE_KEYWORD);
}

// The digest goes as 16 lowercase hex digits with leading zeros, the only form read_hex accepts.
int build_turn_digest(int32_t turn, int player, uint64_t digest, char* out) {
    write_turn(turn, out);
    encode_single(player, reinterpret_cast<uint8_t*>(out + 2));
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, digest);
    std::memcpy(out + 3, hex, 16);
    return finish(out, DIGEST_RAW, TURN_DIGEST_KEYWORD);
}

int build_disagree(int32_t turn, char* out) {
    write_turn(turn, out);
    return finish(out, DISAGREE_RAW, DISAGREE_KEYWORD);
}

int build_player_back(int player, char* out) {
    encode_single(player, reinterpret_cast<uint8_t*>(out));
    return finish(out, PLAYER_BACK_RAW, PLAYER_BACK_KEYWORD);
}

// Exactly 16 digits of 0-9 or a-f; an uppercase digit makes the whole digest unreadable.
static bool read_hex(const char* in, uint64_t* out) {
    uint64_t v = 0;
    for (int i = 0; i < 16; i++) {
        char c = in[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    *out = v;
    return true;
}

// The smaller of peer_list.count and player_count, capped at MAX_PLAYERS, so every loop over it
// stays inside the per-player arrays.
static int players_here() {
    int n = peer_list.count < player_count ? peer_list.count : player_count;
    return n > MAX_PLAYERS ? MAX_PLAYERS : n;
}

// The client position whose machine sent from this address, or -1.
static int client_at(const char* from) {
    for (int k = 1; k < players_here(); k++) {
        PeerRecord* p = peer_at(k);
        if (p && p->address && from && std::strcmp(p->address, from) == 0) return k;
    }
    return -1;
}

static void send_to_host_machine(const char* bytes, int n) {
    PeerRecord* host = peer_at(0);
    if (host && host->channel) net_send(host->channel, bytes, n);
}

// ---- Digests ----

static void host_compares(int32_t turn) {
    const TurnDigest& own = digests[0][turn % DIGEST_TURNS];
    if (own.turn != turn) return;
    for (int p = 1; p < players_here(); p++) {
        const TurnDigest& d = digests[p][turn % DIGEST_TURNS];
        if (d.turn != turn || d.digest == own.digest) continue;
        trace("turn %d: player %d's digest %016" PRIx64 " differs from the host's %016" PRIx64,
              static_cast<int>(turn), p + 1, d.digest, own.digest);
        if (battle_state_wanted_for(p)) continue;
        // A resend is allowed only while no battle has been sent yet, or when the differing turn
        // came before the last send. With a send at turn 40, a difference at 38 may get another
        // send (below three), but one at 41 is a disagreement.
        const int32_t sent = battle_state_sent_at(p);
        if ((sent < 0 || turn < sent) && state_sends[p] < STATE_SENDS_PER_PLAYER) {
            state_sends[p]++;
            want_battle_state_for(p);
            trace("turn %d: player %d gets the host's battle at the next turn's start",
                  static_cast<int>(turn), p + 1);
            continue;
        }
        // An earlier or equal turn has already been announced. Only the first disagreeing client
        // of a turn is acted on; the host learns of it through disagree_since, so the message
        // skips position 0.
        if (disagree_since >= 0 && disagree_since <= turn) return;
        disagree_since = turn;
        char out[PRESENCE_MESSAGE_ROOM];
        int n = build_disagree(turn, out);
        send_to_players(out, n, 0, NET_NO_TAG);
        return;
    }
}

// What the kit has turned away, once a turn, when there was any: a game
// played through a hostile network (or the kit's own forge and flood
// faults) shows it in the trace.
static void trace_turned_away(int32_t turn) {
    const NetStats& s = net_stats;
    if (s.forged_dropped + s.strangers_ignored + s.strangers_refused + s.acks_ignored +
            s.fault_forgeries + s.fault_flood ==
        0)
        return;
    trace("turn %d: kit dropped %ld forged, ignored %ld strangers' acknowledgements and %ld "
          "acknowledgements of nothing sent, refused %ld strangers' messages; sent %ld forged and "
          "%ld flood",
          static_cast<int>(turn), s.forged_dropped, s.strangers_ignored, s.acks_ignored,
          s.strangers_refused, s.fault_forgeries, s.fault_flood);
}

// Called with each passed turn's digest. A negative turn is ignored. An own_player outside the
// table files the digest under position 0.
void report_turn_digest(int32_t turn, uint64_t digest) {
    if (!network_game || turn < 0) return;
    trace_turned_away(turn);
    int own = own_player >= 0 && own_player < MAX_PLAYERS ? own_player : 0;
    digests[own][turn % DIGEST_TURNS] = TurnDigest{turn, digest};
    if (network_host) {
        host_compares(turn);
        return;
    }
    // A watcher's digest is nobody's business but its own trace's.
    if (watching_game()) return;
    char out[PRESENCE_MESSAGE_ROOM];
    int n = build_turn_digest(turn, own, digest, out);
    send_to_host_machine(out, n);
}

// ---- Departures ----

static void send_server_message(int kind, int32_t column, int32_t row, int except) {
    InGameMessage m;
    m.kind = kind;
    m.column = column;
    m.row = row;
    char bytes[MESSAGE_ROOM];
    int n = build_message(m, SERVER_SIDE, bytes, sizeof bytes);
    if (n > 0) send_to_players(bytes, n, except, network_turn);
}

// Host: player k's machine has gone.
static void announce_departure(int k) {
    const RelayedTurn& r = relayed_this_turn();
    const bool shot = r.turn == network_turn && r.shot;
    int32_t at;
    // The gone player has the turn, it has been let go, nothing has been fired yet and its tank
    // stands. The open weapon grid is closed at its last cell and the turn is passed in its name,
    // so the seat is kept from the next turn.
    if (k == current_player && turn_released() && !shot && !tanks[k].destroyed) {
        // The turn is the gone player's and it may have acted in it: the
        // turn ends in its name, after everything it did, without a shot.
        // Its seat and tank are kept for whoever plays them next.
        if (r.turn == network_turn && r.grid_open)
            send_server_message(MESSAGE_WEAPSEL, r.column, r.row, k);
        send_server_message(MESSAGE_PASS_TURN, 0, 0, k);
        at = network_turn + 1;
    } else {
        // Nobody has acted yet in a turn that is not released; otherwise the
        // next turn is the first nobody can have acted in.
        at = turn_released() ? network_turn + 1 : network_turn;
    }
    trace("turn %d: player %d's machine has gone; its seat is kept from turn %d",
          static_cast<int>(network_turn), k + 1, static_cast<int>(at));
    // Set before sending: send_to_players skips departed machines, so the gone machine is not sent
    // its own PLAYER_GONE.
    departure_at[k] = at;
    keep_departed_seat(k);
    char out[PRESENCE_MESSAGE_ROOM];
    int n = build_player_gone(k, at, out);
    send_to_players(out, n, 0, NET_NO_TAG);
}

void watch_departures() {
    if (!network_game) return;
    if (network_host) {
        // Host: a client departs once it has said it leaves or its address has been silent for
        // DEPARTURE_SILENCE_MS. A record without an address counts a silence of -1.
        for (int k = 1; k < players_here(); k++) {
            // A computer the host seated has no machine to fall silent.
            if (departure_at[k] >= 0 || computer_seat(k)) continue;
            PeerRecord* p = peer_at(k);
            int64_t silence = p && p->address ? net_silence_ms(p->address) : -1;
            if (said_leaving[k] || silence >= DEPARTURE_SILENCE_MS) announce_departure(k);
        }
        watch_watchers();
        watch_kept_seats();
        return;
    }
    // Client: nothing is checked until host_address is filled in, nor after the host is already
    // counted gone.
    if (host_gone || !host_address[0]) return;
    if (net_silence_ms(host_address) >= DEPARTURE_SILENCE_MS) {
        trace("the host has been silent for %d s", DEPARTURE_SILENCE_MS / 1000);
        host_gone = true;
        pending_notice = HOST_LEFT_NOTICE;
    }
}

// Unlike the network step's check, this needs host_address filled in. Presence messages that come
// before set-up has filled it in are ignored.
static bool from_host_machine(const char* from) {
    return from && host_address[0] && std::strcmp(from, host_address) == 0;
}

// True for every presence message recognised, even one dropped as not holding, so the router does
// not hand it on. The turn tag is not used.
bool take_presence_datagram(const char* bytes, int n, const char* from, int32_t) {
    if (!bytes || n < 1) return false;
    if (is_message(bytes, n, LEAVING_RAW, LEAVING_KEYWORD)) {
        int k = client_at(from);
        // The player byte must be the sender's own position, so one machine cannot announce
        // another's leaving.
        if (network_host && k >= 1 && decode_single(reinterpret_cast<const uint8_t*>(bytes)) == k) {
            trace("player %d leaves the game", k + 1);
            said_leaving[k] = true;
            watch_departures();
        }
        return true;
    }
    if (is_message(bytes, n, DIGEST_RAW, TURN_DIGEST_KEYWORD)) {
        int k = client_at(from);
        int32_t turn = read_turn(bytes);
        uint64_t digest;
        // The digest is stored only when its claimed player is the sender's position, its turn
        // pair reads and all 16 hex digits are valid.
        if (network_host && k >= 1 && turn >= 0 &&
            decode_single(reinterpret_cast<const uint8_t*>(bytes + 2)) == k &&
            read_hex(bytes + 3, &digest)) {
            digests[k][turn % DIGEST_TURNS] = TurnDigest{turn, digest};
            host_compares(turn);
        }
        return true;
    }
    if (is_message(bytes, n, HOST_LEFT_RAW, HOST_LEFT_KEYWORD)) {
        if (!network_host && from_host_machine(from) && !host_gone) {
            trace("the host leaves the game");
            host_gone = true;
            pending_notice = HOST_LEFT_NOTICE;
        }
        return true;
    }
    if (is_message(bytes, n, PLAYER_GONE_RAW, PLAYER_GONE_KEYWORD)) {
        int k = decode_single(reinterpret_cast<const uint8_t*>(bytes));
        int32_t turn = read_turn(bytes + 1);
        // Taken only on a client, from the host's address, for an existing client position and a
        // readable turn.
        if (network_host || !from_host_machine(from) || k < 1 || k >= players_here() || turn < 0)
            return true;
        // The host has dropped this machine itself: it leaves with a notice instead of keeping a
        // seat.
        if (k == own_player) {
            // The host no longer counts this machine in: the game goes on
            // without it.
            trace("the host has declared this machine gone");
            host_gone = true;
            pending_notice = "The host lost contact with this machine. The network game is over.";
            return true;
        }
        // Only the first notice sets the turn; a repeat keeps the one already stored.
        if (departure_at[k] < 0) {
            trace("turn %d: player %d's machine has gone; its seat is kept from turn %d",
                  static_cast<int>(network_turn), k + 1, static_cast<int>(turn));
            departure_at[k] = turn;
            keep_departed_seat(k);
        }
        return true;
    }
    if (is_message(bytes, n, PLAYER_BACK_RAW, PLAYER_BACK_KEYWORD)) {
        int k = decode_single(reinterpret_cast<const uint8_t*>(bytes));
        // Ignored for this machine's own position and for a player not marked departed.
        if (!network_host && from_host_machine(from) && k >= 1 && k < players_here() &&
            k != own_player && departure_at[k] >= 0) {
            trace("turn %d: player %d's machine is back", static_cast<int>(network_turn), k + 1);
            // Nothing of the battle hangs on it: the seat's commands come
            // from the host either way.
            departure_at[k] = -1;
            seat_given_back(k);
        }
        return true;
    }
    if (is_message(bytes, n, DISAGREE_RAW, DISAGREE_KEYWORD)) {
        int32_t turn = read_turn(bytes);
        // Keeps the earliest turn reported; handle_presence acts on it once.
        if (!network_host && from_host_machine(from) && turn >= 0 &&
            (disagree_since < 0 || turn < disagree_since))
            disagree_since = turn;
        return true;
    }
    return false;
}

// ---- Leaving ----

void say_goodbye() {
    if (!network_game) return;
    char out[PRESENCE_MESSAGE_ROOM];
    if (network_host) {
        int n = build_host_left(out);
        send_to_players(out, n, 0, NET_NO_TAG);
        net_flush(500);
    } else if (!host_gone) {
        int n = watching_game() ? build_watch_leaving_bytes(out, sizeof out)
                                : build_leaving(own_player, out);
        send_to_host_machine(out, n);
        net_flush(300);
    }
    trace("leaving the network game");
    leave_network_game();
}

void leave_network_play(const char* notice) {
    say_goodbye();
    if (notice) show_network_notice(notice);
    if (network_way_out) network_way_out();
}

// ---- Disagreement ----

static void write_state_dump() {
    char path[512];
    std::snprintf(path, sizeof path, "%s%sordnivan-disagreement-%d.txt", disagreement_folder,
                  disagreement_folder[0] ? "/" : "", static_cast<int>(own_player) + 1);
    FILE* f = std::fopen(path, "w");
    if (!f) return;
    std::fprintf(f, "Ordnivan: the machines disagree since turn %d\n",
                 static_cast<int>(disagree_since));
    std::fprintf(f, "player %d of %d (%s), turn %d, current player %d, phase %d\n",
                 static_cast<int>(own_player) + 1, static_cast<int>(player_count),
                 network_host ? "host" : "client", static_cast<int>(network_turn),
                 static_cast<int>(current_player) + 1, static_cast<int>(turn_phase));
    std::fprintf(f, "random state %08x, wind %d\n", random_state(), static_cast<int>(wind));
    for (int p = 0; p < player_count && p < MAX_PLAYERS; p++) {
        const Tank& t = tanks[p];
        std::fprintf(f, "tank %d: x %d y %d angle %d tilt %d health %d money %d%s\n", p + 1,
                     static_cast<int>(t.x), static_cast<int>(t.y), static_cast<int>(t.turret_angle),
                     static_cast<int>(t.tilt_degrees), static_cast<int>(t.health),
                     static_cast<int>(t.money), t.destroyed ? " destroyed" : "");
    }
    std::fprintf(f, "turn digests here (turn, digest):\n");
    int own = own_player >= 0 && own_player < MAX_PLAYERS ? own_player : 0;
    for (int32_t turn = network_turn - DIGEST_TURNS + 1; turn <= network_turn; turn++) {
        if (turn < 0) continue;
        const TurnDigest& d = digests[own][turn % DIGEST_TURNS];
        if (d.turn == turn)
            std::fprintf(f, "%d %016" PRIx64 "\n", static_cast<int>(turn), d.digest);
    }
    std::fclose(f);
    trace("the machines disagree since turn %d; state written to %s",
          static_cast<int>(disagree_since), path);
}

// The notice and its two choices; true when the player chose to leave.
static bool offer_to_leave() {
    if (!disagreement_screens || !graphics_data) return false;
    char text[96];
    std::snprintf(text, sizeof text, "The machines disagree since turn %d",
                  static_cast<int>(disagree_since));
    FONT* f = gfx_font(GFX_FONT);
    const int w = 420, h = 150, x = (SCREEN_W - w) / 2, y = 150;
    BITMAP* saved = create_bitmap(w, h);
    blit(screen, saved, x, y, 0, 0, w, h);
    rectfill(screen, x, y, x + w - 1, y + h - 1, makecol(60, 60, 60));
    rect(screen, x, y, x + w - 1, y + h - 1, makecol(200, 200, 200));
    textprintf_centre_ex(screen, f, SCREEN_W / 2, y + 15, makecol(255, 255, 255), -1, "%s", text);
    const char* items[] = {"Leave Game", "Play On", nullptr};
    Widget choice;
    // Wide enough for "Leave Game" with the same margin at both sides.
    create_widget(&choice, SCREEN_W / 2 - 64, y + 50, 128, 60, 24, 10, items, nullptr, nullptr,
                  nullptr, -1);
    draw_widget_items(&choice);
    while (key[KEY_ESC])
        wait_a_moment();
    int result;
    while ((result = update_widget(&choice)) > WIDGET_ALTERNATE)
        wait_a_moment();
    bool leave = result == WIDGET_ACTIVATED && choice.selected == 0;
    close_widget(&choice);
    blit(saved, screen, 0, 0, x, y, w, h);
    destroy_bitmap(saved);
    while (key[KEY_ESC])
        wait_a_moment();
    return leave;
}

// The checks run in order: a gone host or requested exit, a watcher's Escape, the wait for the
// host's battle, then a new disagreement. True means this frame is taken over: the game was left
// or the wait was shown.
bool handle_presence() {
    if (!network_game) return false;
    if (host_gone || exit_requested) {
        const char* notice = host_gone ? pending_notice : nullptr;
        leave_network_play(notice);
        return true;
    }
    // A watcher has nothing to lose: Escape leaves at once, whatever it
    // watches.
    if (watching_game() && key[KEY_ESC]) {
        trace("watching: Escape leaves");
        leave_network_play(nullptr);
        return true;
    }
    // Back in a running game: nothing of the round set up meanwhile is
    // played until the host's battle has come. Escape still leaves, as in
    // every other wait of a network game: a battle that never comes (every
    // copy lost) must not hold the player here.
    if (awaiting_host_battle()) {
        if (key[KEY_ESC]) {
            leave_network_play(nullptr);
            return true;
        }
        show_return_notice();
        answer_close_button_in_game();
        return true;
    }
    // The dump is written once per disagreement; choosing "Play On" returns false and the game
    // goes on.
    if (disagree_since >= 0 && !disagreement_handled) {
        disagreement_handled = true;
        write_state_dump();
        if (offer_to_leave()) {
            leave_network_play(nullptr);
            return true;
        }
    }
    return false;
}

// Host: a client's machine that starts again counts as leaving, so its seat is kept until it is
// taken back. A player already departed is left alone.
void note_machine_restarted(int player) {
    if (!network_host || player < 1 || player >= MAX_PLAYERS || departure_at[player] >= 0) return;
    trace("player %d's machine has started again", player + 1);
    said_leaving[player] = true;
    watch_departures();
}

// Host: clears the departure and the leaving word, so watch_departures no longer counts the player
// out, and gives the seat back.
void bring_back_player(int player) {
    if (!network_host || player < 1 || player >= MAX_PLAYERS) return;
    departure_at[player] = -1;
    said_leaving[player] = false;
    seat_given_back(player);
    char out[PRESENCE_MESSAGE_ROOM];
    int n = build_player_back(player, out);
    // Everyone but the returning machine, which learns its seat with the
    // battle.
    send_to_players(out, n, player, NET_NO_TAG);
    trace("turn %d: player %d is back and plays its seat again", static_cast<int>(network_turn),
          player + 1);
}
