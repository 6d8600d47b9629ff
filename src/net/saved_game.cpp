#include "net/saved_game.h"

#include <allegro.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "ai/computer.h"
#include "frontend/leaving.h"
#include "frontend/widgets.h"
#include "net/discovery.h"
#include "net/kit.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/rejoin.h"
#include "net/seat_keeping.h"
#include "net/setup_messages.h"
#include "net/state_transfer.h"
#include "rounds/match.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"

const char SAVED_NOTICE[] = "The host saved the game.";
static const char SAVED_KEYWORD[] = "ORDNI_SAVED";

// ---- Saving ----

void mark_network_seats(SavedMatch* s) {
    s->network = network_game != 0;
    // The people come first: the host, then every client; a computer
    // standing in for a person who left keeps the person's seat, and the
    // person may come back to it.
    for (int p = 0; p < s->players && p < MAX_PLAYERS; p++) {
        s->person[p] = !computer_seat(p) || standing_in(p);
        if (s->person[p]) s->player[p].computer = false;
    }
}

int build_saved_message(char* out) {
    const int n = static_cast<int>(sizeof SAVED_KEYWORD) - 1;
    std::memcpy(out, SAVED_KEYWORD, n);
    out[n] = 0;
    return n;
}

void leave_saved_network_game() {
    if (!network_game || !network_host) return;
    char out[sizeof SAVED_KEYWORD];
    const int n = build_saved_message(out);
    send_to_players(out, n, 0, NET_NO_TAG);
    trace("the game is saved; the clients are told");
    // The host's leaving follows the word in the same stream, so every
    // client takes the word first; the flush waits for both.
    say_goodbye();
}

bool take_saved_game_datagram(const char* bytes, int n, const char* from) {
    const int k = static_cast<int>(sizeof SAVED_KEYWORD) - 1;
    if (!bytes || n != k || std::memcmp(bytes, SAVED_KEYWORD, k) != 0) return false;
    if (network_host || !from || !host_address[0] || std::strcmp(from, host_address) != 0)
        return true;
    if (!host_has_gone()) trace("the host saved the game");
    host_ended_game(SAVED_NOTICE);
    return true;
}

// ---- The lobby ----

bool saved_seats_of(const SavedMatch& save, SavedSeats* out) {
    *out = SavedSeats();
    if (!save.network || save.players < 2 || save.players > MAX_PLAYERS || !save.person[0])
        return false;
    out->players = save.players;
    while (out->people < save.players && save.person[out->people])
        out->people++;
    for (int p = 0; p < save.players; p++)
        cut_name(save.player[p].name.c_str(), out->name[p]);
    out->table.people = out->people;
    for (int p = out->people; p < save.players; p++) {
        // decode_save has checked that the people come first.
        if (save.person[p]) return false;
        out->table.levels[out->table.computers++] = save.player[p].level;
    }
    return true;
}

int saved_seat_for(const SavedSeats& seats, const bool taken[MAX_PLAYERS], const char* name) {
    for (int k = 1; k < seats.people && k < MAX_PLAYERS; k++)
        if (!taken[k] && std::strcmp(seats.name[k], name) == 0) return k;
    return -1;
}

namespace {

// People's seats whose machine did not come: counted gone at the first turn.
bool absent[MAX_PLAYERS] = {};
bool absent_to_declare = false;

struct SavedLobby {
    SavedSeats seats;
    bool taken[MAX_PLAYERS] = {}; // a machine plays that seat
    bool listed[MAX_PLAYERS] = {};
    uint64_t digest = 0;
    PendingJoins joins;
    bool failed = false;
    Widget start_button;
    Widget seat_panel;
    std::string notice;
    BITMAP* under_notice = nullptr; // the picture the notice line covers
};

enum { LOBBY_READS = 256, SEAT_PANEL_W = 240, NOTICE_Y = 520, NOTICE_H = 16 };

int line_height() {
    return text_height(gfx_font(GFX_FONT)) + 5;
}

// What a searcher on the LAN is told: the seats whose players are here
// (the host's computers among them) and the people's seats still free.
GameOffer saved_offer(const SavedLobby* lobby) {
    GameOffer offer;
    const SavedSeats& s = lobby->seats;
    for (int p = 0; p < s.players && p < MAX_PLAYERS; p++) {
        if (p > 0 && p < s.people && !lobby->taken[p]) {
            offer.free_seats++;
            continue;
        }
        // The computers under the names the save gives them.
        cut_name(s.name[p], offer.names[offer.players++]);
    }
    return offer;
}

void show_seats(SavedLobby* lobby) {
    if (!back_buffer || !graphics_data) return;
    Panel* panel = &lobby->seat_panel.panel;
    if (panel->saved_background) redraw_panel(panel, false);
    FONT* f = gfx_font(GFX_FONT);
    const SavedSeats& s = lobby->seats;
    for (int p = 0; p < s.players; p++) {
        char line[64];
        if (p >= s.people)
            std::snprintf(line, sizeof line, "Computer %d (%s)", p + 1,
                          level_title(s.table.levels[p - s.people]));
        else
            std::snprintf(line, sizeof line, "%s%s", s.name[p],
                          p == 0 || lobby->taken[p] ? "" : " (waited for)");
        textprintf_ex(back_buffer, f, SCREEN_W / 2 + 15, 320 + p * line_height(), text_white(), -1,
                      "%s", line);
    }
    blit(back_buffer, screen, SCREEN_W / 2, 300, SCREEN_W / 2, 300, SEAT_PANEL_W + 1, 201);
}

void show_notice(SavedLobby* lobby, const std::string& text) {
    lobby->notice = text;
    trace("lobby: %s", text.c_str());
    if (!back_buffer || !graphics_data) return;
    if (!lobby->under_notice) {
        lobby->under_notice = create_bitmap(SCREEN_W, NOTICE_H);
        if (!lobby->under_notice) return;
        blit(back_buffer, lobby->under_notice, 0, NOTICE_Y, 0, 0, SCREEN_W, NOTICE_H);
    }
    blit(lobby->under_notice, back_buffer, 0, 0, 0, NOTICE_Y, SCREEN_W, NOTICE_H);
    textprintf_centre_ex(back_buffer, gfx_font(GFX_FONT), SCREEN_W / 2, NOTICE_Y + 2, text_white(),
                         -1, "%s", text.c_str());
    blit(back_buffer, screen, 0, NOTICE_Y, 0, NOTICE_Y, SCREEN_W, NOTICE_H);
}

// The picture under the notice line back, as the lobby closes.
void close_notice(SavedLobby* lobby) {
    if (!lobby->under_notice) return;
    blit(lobby->under_notice, back_buffer, 0, 0, 0, NOTICE_Y, SCREEN_W, NOTICE_H);
    blit(back_buffer, screen, 0, NOTICE_Y, 0, NOTICE_Y, SCREEN_W, NOTICE_H);
    destroy_bitmap(lobby->under_notice);
    lobby->under_notice = nullptr;
}

// The seat is the joiner's: the host speaks to its machine from now on and
// tells it the seats as a lobby would, every seat already in its place.
bool admit(SavedLobby* lobby, int k, const char* address) {
    PeerRecord* p = peer_at(k);
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    const uint64_t token = net_new_token();
    if (!p || !channel || net_assign_target(channel, address) != 0 ||
        net_bind_link(channel, nullptr, token) != 0 ||
        net_bind_link(listen_channel, address, token) != 0) {
        net_close_channel(channel);
        lobby->failed = true;
        return false;
    }
    p->channel = channel;
    delete[] p->address;
    p->address = new char[std::strlen(address) + 1];
    std::strcpy(p->address, address);
    lobby->taken[k] = true;
    SetupMessage m;
    build_token_message(&m, token);
    send_setup(channel, m);
    PeerRecord* host = peer_at(0);
    build_join_reply(&m, k, host && host->name ? host->name : "");
    send_setup(channel, m);
    // The seats after it, whether their machines have come or not: a
    // client's records of other machines carry nothing, and an address
    // that reaches nobody does as well.
    for (int i = k + 1; i < lobby->seats.people; i++) {
        PeerRecord* later = peer_at(i);
        build_announcement(&m, later->name, later->address ? later->address : NO_MACHINE_ADDRESS);
        send_setup(channel, m);
    }
    if (lobby->seats.table.computers > 0) {
        build_seats_message(&m, lobby->seats.table);
        send_setup(channel, m);
    }
    build_rounds_message(&m, match_rounds);
    send_setup(channel, m);
    show_seats(lobby);
    change_offer(listen_channel, saved_offer(lobby));
    trace("lobby: %s takes the saved seat of player %d from %s", p->name, k + 1, address);
    return true;
}

void consider(SavedLobby* lobby, PendingJoin* j) {
    const JoinVerdict verdict = judge_join(j, lobby->digest);
    if (verdict == JOIN_PARTIAL) return;
    PendingJoin asked = *j;
    std::memset(j, 0, sizeof *j);
    if (verdict != JOIN_FITS) {
        show_notice(lobby, std::string(asked.name) + " was refused: " +
                               (verdict == JOIN_OTHER_VERSION ? "another version of the game"
                                                              : "other weapon and shield files"));
        return;
    }
    const int known = peer_position(asked.address);
    if (known >= 1) {
        // The same machine asking again (its reply may have been lost).
        PeerRecord* p = peer_at(known);
        SetupMessage m;
        build_token_message(&m, net_link_token(p->channel, nullptr));
        send_setup(p->channel, m);
        build_join_reply(&m, known, peer_at(0)->name);
        send_setup(p->channel, m);
        return;
    }
    const int k = saved_seat_for(lobby->seats, lobby->taken, asked.name);
    if (k < 1) {
        refuse_join(asked.address, REFUSED_NOT_SAVED);
        show_notice(lobby, std::string(asked.name) + " was refused: no seat of the saved game");
        return;
    }
    admit(lobby, k, asked.address);
}

void take_lobby_datagram(SavedLobby* lobby, const char* data, int n, const char* from) {
    if (PendingJoin* j = take_join_part(&lobby->joins, data, n, from)) {
        consider(lobby, j);
    } else if (is_list_request(data, n)) {
        const int asker = peer_position(from);
        if (asker < 1 || asker >= MAX_PLAYERS) return;
        lobby->listed[asker] = true;
        send_players_before(asker);
    }
}

// The peer list as the game will have it: every seat in its place, the
// host's with its loop-back channel, the others without a machine yet.
bool build_saved_peers(const SavedSeats& seats) {
    NetChannel* own = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    char own_address[NET_ADDRESS_SIZE];
    std::snprintf(own_address, sizeof own_address, "127.0.0.1:%d", net_local_port(own));
    if (!own || net_assign_target(own, own_address) != 0 ||
        net_bind_link(own, nullptr, net_new_token()) != 0) {
        net_close_channel(own);
        return false;
    }
    peer_list.add(new_peer(seats.name[0], own, own_address));
    for (int k = 1; k < seats.people; k++)
        peer_list.add(new_peer(seats.name[k], nullptr, nullptr));
    return true;
}

} // namespace

SetupOutcome host_saved_game(const SavedMatch& save) {
    leave_network_game();
    SavedLobby* lobby = new SavedLobby();
    if (!saved_seats_of(save, &lobby->seats)) {
        delete lobby;
        return SETUP_FAILED;
    }
    match_rounds = save.rounds;
    // The battle, generator and all, comes from the save; the round the
    // frame loop sets up before it is put in place draws from this.
    const int32_t t = static_cast<int32_t>(time(nullptr));
    seed_random(t);
    if (!prepare_kit(true)) {
        delete lobby;
        return SETUP_FAILED;
    }
    listen_channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, "");
    if (!listen_channel) {
        trace("hosting: the listening port cannot be opened");
        delete lobby;
        return SETUP_FAILED;
    }
    lobby->digest = catalogue_files_digest(setup_catalogue_folder);
    if (!build_saved_peers(lobby->seats)) {
        delete lobby;
        leave_network_game();
        return SETUP_CANCELLED;
    }
    const char* items[] = {"Start", nullptr};
    create_widget(&lobby->start_button, SCREEN_W / 2 - 220, 300, 190, 60, 25, 18, items, nullptr,
                  nullptr, nullptr, -1);
    draw_widget_items(&lobby->start_button);
    create_widget(&lobby->seat_panel, SCREEN_W / 2, 300, SEAT_PANEL_W, 200, 50, 50, nullptr,
                  nullptr, nullptr, nullptr, -1);
    show_seats(lobby);
    char title[80];
    std::snprintf(title, sizeof title, "The saved game, round %d of %d: its players join by name",
                  save.round, save.rounds);
    show_notice(lobby, title);
    trace("hosting the saved game on port %d, %d people and %d computers",
          net_local_port(listen_channel), lobby->seats.people, lobby->seats.table.computers);

    start_answering_seeks(listen_channel, saved_offer(lobby));
    int result = WIDGET_UNCHANGED;
    bool start_pressed = false;
    int32_t start_pressed_at = 0;
    while (!lobby->failed) {
        for (int i = 0; i < LOBBY_READS && !lobby->failed; i++) {
            char data[NET_MESSAGE_SIZE];
            char from[NET_ADDRESS_SIZE] = "";
            const int n = net_receive(listen_channel, data, NET_MESSAGE_SIZE, from);
            if (n < 1) break;
            data[n] = '\0';
            take_lobby_datagram(lobby, data, n, from);
        }
        if (lobby->failed) break;
        result = update_widget(&lobby->start_button);
        if (result == WIDGET_ESCAPE) {
            start_pressed = false;
            break;
        }
        if (result == WIDGET_ACTIVATED && !start_pressed) {
            start_pressed = true;
            start_pressed_at = game_ticks_elapsed();
        }
        // As in the lobby of a new game: a client that has not had its
        // list of players would never get it once the game runs.
        if (start_pressed) {
            bool everyone_listed = true;
            for (int k = 1; k < lobby->seats.people; k++)
                everyone_listed = everyone_listed && (!lobby->taken[k] || lobby->listed[k]);
            if (everyone_listed || game_ticks_elapsed() - start_pressed_at >= JOIN_WAIT_TICKS)
                break;
        }
        answer_close_button_in_menu();
        wait_a_moment();
    }
    stop_answering_seeks(listen_channel);
    close_notice(lobby);
    close_widget(&lobby->seat_panel);
    close_widget(&lobby->start_button);
    const bool failed = lobby->failed;
    if (failed || !start_pressed) {
        trace("hosting the saved game %s", failed ? "failed" : "cancelled");
        delete lobby;
        leave_network_game();
        return failed ? SETUP_FAILED : SETUP_CANCELLED;
    }

    // The game runs from its first turn on, where every machine that came
    // takes the host's battle.
    SetupMessage m;
    const int32_t first_turn = network_turn + 1;
    build_running_message(&m, first_turn);
    SetupMessage rounds;
    build_rounds_message(&rounds, match_rounds);
    absent_to_declare = false;
    for (int k = 1; k < lobby->seats.people; k++) {
        absent[k] = !lobby->taken[k];
        absent_to_declare = absent_to_declare || absent[k];
        if (absent[k]) continue;
        PeerRecord* p = peer_at(k);
        send_setup(p->channel, rounds);
        send_setup(p->channel, m);
        want_battle_state_for(k);
    }
    if (lobby->seats.table.computers > 0) add_computer_peers(lobby->seats.table);
    player_count = peer_list.count;
    own_player = 0;
    current_player = save.current;
    ticks_since_shot = 0;
    trace("the saved network game goes on with %d players, %d rounds",
          static_cast<int>(player_count), static_cast<int>(match_rounds));
    delete lobby;
    return SETUP_STARTED;
}

bool open_resumed_network_game() {
    const SavedMatch* save = pending_save();
    if (!save || !save->network) return true;
    const SavedMatch copy = *save;
    const SetupOutcome outcome = host_saved_game(copy);
    trace("hosting the saved game: %s", outcome == SETUP_STARTED     ? "started"
                                        : outcome == SETUP_CANCELLED ? "cancelled"
                                                                     : "failed");
    if (outcome != SETUP_STARTED) {
        cancel_resume();
        if (outcome == SETUP_FAILED) show_network_notice("The saved game cannot be hosted.");
        return false;
    }
    // The save says who plays each seat: leaving whatever game ran before
    // the lobby may have put another table in place.
    player_count = copy.players;
    for (int p = 0; p < MAX_PLAYERS; p++)
        seats[p] = p < copy.players ? Seat{copy.player[p].computer, copy.player[p].level}
                                    : Seat{false, LEVEL_NOVICE};
    network_game = 1;
    network_host = 1;
    return true;
}

void resumed_game_turn_began() {
    if (!network_host || !absent_to_declare) return;
    absent_to_declare = false;
    for (int k = 1; k < MAX_PLAYERS && k < player_count; k++) {
        if (!absent[k]) continue;
        absent[k] = false;
        trace("turn %d: player %d of the saved game has not come", static_cast<int>(network_turn),
              k + 1);
        // As a machine that has gone: the seat is kept, and the host
        // chooses who plays it.
        note_machine_restarted(k);
    }
}

void reset_saved_game() {
    absent_to_declare = false;
    for (bool& a : absent)
        a = false;
}
