#include "net/rejoin.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ai/computer.h"
#include "frontend/widgets.h"
#include "net/kit.h"
#include "net/lobby_seats.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/setup.h"
#include "net/setup_messages.h"
#include "net/state_transfer.h"
#include "rounds/match.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"

int32_t rejoin_turn = -1;
static bool awaiting = false;

bool awaiting_host_battle() {
    return awaiting;
}

const char RETURN_NOTICE[] = "Taking your seat back: waiting for the host's battle";
const char RETURN_WAY_OUT[] = "Escape leaves the game";

void show_return_notice() {
    if (!awaiting || !graphics_data || !back_buffer) return;
    // Drawn every pass: behind it is this machine's own start of a round,
    // not the battle, and the tanks and clouds drawn over it meanwhile must
    // not show through. The host's battle redraws the whole view.
    FONT* f = gfx_font(GFX_FONT);
    const int w = text_length(f, RETURN_NOTICE) + 40;
    const int h = 2 * text_height(f) + 30;
    const int x = (SCREEN_W - w) / 2, y = (SCREEN_H - h) / 2;
    rectfill(back_buffer, x, y, x + w, y + h, frame_grey());
    rectfill(back_buffer, x + 3, y + 3, x + w - 3, y + h - 3, inside_blue());
    textout_centre_ex(back_buffer, f, RETURN_NOTICE, SCREEN_W / 2, y + 12, text_white(), -1);
    textout_centre_ex(back_buffer, f, RETURN_WAY_OUT, SCREEN_W / 2, y + 18 + text_height(f),
                      text_white(), -1);
    blit(back_buffer, screen, x, y, x, y, w + 1, h + 1);
}

void host_battle_taken() {
    if (awaiting) trace("turn %d: back in the game", static_cast<int>(network_turn));
    awaiting = false;
}

// ---- The host ----

namespace {

// What a machine that is no player's has said so far: its join comes in
// three datagrams, in any order.
struct Asking {
    char address[NET_ADDRESS_SIZE];
    char name[NET_NAME_SIZE];
    bool has_name, has_digest;
    uint64_t digest;
    int version; // 0 until it says
};
enum { ASKING_SLOTS = 4 };
Asking asking[ASKING_SLOTS];
int asking_next = 0;

int returning = -1;      // the seat being given back
bool taken_in = false;   // "ORDNI_RUNNING:" has gone to it
uint64_t own_digest = 0; // the host's weapon and shield files
bool own_digest_known = false;

PeerRecord* peer_at(int k) {
    if (k < 0 || k >= peer_list.count) return nullptr;
    return peer_list.at(static_cast<uint16_t>(k));
}

int peer_with_address(const char* address) {
    for (int k = 0; k < peer_list.count; k++) {
        PeerRecord* p = peer_at(k);
        if (p && p->address && std::strcmp(p->address, address) == 0) return k;
    }
    return -1;
}

std::string machine_of(const char* address) {
    std::string text = address ? address : "";
    size_t colon = text.find(':');
    return colon == std::string::npos ? text : text.substr(0, colon);
}

void send_setup(NetChannel* channel, const SetupMessage& m) {
    if (channel) net_send(channel, m.bytes, m.length);
}

Asking* asking_for(const char* address) {
    for (Asking& a : asking)
        if ((a.has_name || a.has_digest || a.version) && std::strcmp(a.address, address) == 0)
            return &a;
    Asking* a = &asking[asking_next];
    asking_next = (asking_next + 1) % ASKING_SLOTS;
    std::memset(a, 0, sizeof *a);
    std::snprintf(a->address, sizeof a->address, "%s", address);
    return a;
}

// The people's seats come first; the computers the host seated follow.
int people_here() {
    int n = 0;
    while (n < peer_list.count && n < player_count && !computer_seat(n))
        n++;
    return n;
}

// A person's seat of that name whose machine was the asker's (players who
// kept the default name share it): one whose machine has been declared gone
// first, else the one silent longest, if it has missed its second's word
// twice over. A seat whose machine still speaks is nobody else's.
enum { RESTART_SILENCE_MS = 2500 };

int seat_for(const char* name, const char* address) {
    int best = -1;
    int64_t longest = -1;
    for (int k = 1; k < people_here(); k++) {
        PeerRecord* p = peer_at(k);
        if (!p || !p->name || std::strcmp(p->name, name) != 0 ||
            machine_of(p->address) != machine_of(address))
            continue;
        if (player_departed(k)) return k;
        const int64_t silence = p->address ? net_silence_ms(p->address) : -1;
        if (silence >= RESTART_SILENCE_MS && silence > longest) {
            best = k;
            longest = silence;
        }
    }
    return best;
}

void answer_list_request(int k) {
    PeerRecord* to = peer_at(k);
    SetupMessage m;
    for (int i = 1; i < k; i++) {
        PeerRecord* p = peer_at(i);
        build_list_entry(&m, i, p->name, p->address ? p->address : "");
        send_setup(to->channel, m);
    }
}

// The seat is the asker's: the host speaks to its new address from now on
// and tells it what a lobby would.
void give_seat(int k, const char* address) {
    PeerRecord* p = peer_at(k);
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    if (!channel || net_assign_target(channel, address) != 0) {
        net_close_channel(channel);
        return;
    }
    // Its old machine is gone: declared so now if its silence has not yet
    // told the host.
    note_machine_restarted(k);
    net_close_channel(p->channel);
    p->channel = channel;
    delete[] p->address;
    p->address = new char[std::strlen(address) + 1];
    std::strcpy(p->address, address);
    returning = k;
    taken_in = false;

    SetupMessage m;
    PeerRecord* host = peer_at(0);
    build_join_reply(&m, k, host && host->name ? host->name : "");
    send_setup(channel, m);
    const int people = people_here();
    for (int i = k + 1; i < people; i++) {
        PeerRecord* later = peer_at(i);
        build_announcement(&m, later->name, later->address ? later->address : "");
        send_setup(channel, m);
    }
    if (people < player_count) {
        LobbySeats table{};
        table.people = people;
        for (int i = people; i < player_count && i < MAX_PLAYERS; i++)
            table.levels[table.computers++] = seats[i].level;
        build_seats_message(&m, table);
        send_setup(channel, m);
    }
    build_rounds_message(&m, match_rounds);
    send_setup(channel, m);
    trace("turn %d: %s asks to come back as player %d from %s", static_cast<int>(network_turn),
          p->name, k + 1, address);
}

void consider(Asking* a) {
    if (!a->has_name || !a->has_digest) return;
    Asking asked = *a;
    std::memset(a, 0, sizeof *a);
    if (asked.version != 0 && asked.version != NET_PROTOCOL_VERSION) {
        trace("%s refused, it speaks version %d of the protocol", asked.address, asked.version);
        refuse_join(asked.address, REFUSED_VERSION);
        return;
    }
    if (!own_digest_known) {
        own_digest = catalogue_files_digest(setup_catalogue_folder);
        own_digest_known = true;
    }
    if (asked.digest != own_digest) {
        trace("%s refused, its weapon and shield files differ", asked.address);
        refuse_join(asked.address, REFUSED_CATALOGUE);
        return;
    }
    int k = seat_for(asked.name, asked.address);
    // One seat given back at a time; a seat whose returning machine is
    // already taken in is nobody else's.
    if (k < 1 || (returning >= 0 && (returning != k || taken_in))) {
        trace("%s refused: the game has started and no seat of %s is free", asked.address,
              asked.name);
        refuse_join(asked.address, REFUSED_RUNNING);
        return;
    }
    give_seat(k, asked.address);
}

} // namespace

int returning_player() {
    return returning;
}

bool take_rejoin_datagram(const char* bytes, int n, const char* from) {
    char name[NET_NAME_SIZE];
    uint64_t digest = 0;
    int version = 0;
    const bool join = read_join_request(bytes, n, name);
    const bool says_version = !join && read_version_message(bytes, n, &version);
    const bool says_digest = !join && !says_version && read_catalogue_message(bytes, n, &digest);
    const bool list = !join && !says_version && !says_digest && is_list_request(bytes, n);
    if (!join && !says_version && !says_digest && !list) return false;
    if (!network_game || !network_host || !from) return true;
    const int known = peer_with_address(from);
    if (known >= 0) {
        // Only the returning machine asks for its list in a running game.
        if (list && known == returning) answer_list_request(known);
        return true;
    }
    if (list) return true;
    Asking* a = asking_for(from);
    if (join) {
        std::snprintf(a->name, sizeof a->name, "%s", name);
        a->has_name = true;
    } else if (says_version) {
        a->version = version > 0 ? version : -1;
    } else {
        a->digest = digest;
        a->has_digest = true;
    }
    consider(a);
    return true;
}

bool take_in_returning_player() {
    if (!network_host || returning < 0) return false;
    const int k = returning;
    if (taken_in) {
        // Gone again before it began the turn: the turn goes on without it.
        if (player_departed(k)) returning = -1;
        return false;
    }
    // Its tank already gone here, as on every machine at this turn's start,
    // and a round that goes on: the others apply its return before anything
    // of the round can end it.
    if (!player_departed(k) || !tanks[k].destroyed) return false;
    int standing = 0;
    for (int p = 0; p < player_count && p < MAX_PLAYERS; p++) {
        const int32_t gone = departure_turn(p);
        if (p != k && !tanks[p].destroyed && !(gone >= 0 && gone <= network_turn)) standing++;
    }
    if (standing < 2) return false;
    PeerRecord* to = peer_at(k);
    if (!to || !to->channel) return false;
    SetupMessage m;
    build_running_message(&m, network_turn);
    send_setup(to->channel, m);
    // Who else has gone, for its own count of departures.
    for (int p = 1; p < player_count && p < MAX_PLAYERS; p++) {
        if (p == k || departure_turn(p) < 0) continue;
        char out[PRESENCE_MESSAGE_ROOM];
        int len = build_player_gone(p, departure_turn(p), out);
        net_send(to->channel, out, len);
    }
    bring_back_player(k);
    want_battle_state_for(k);
    taken_in = true;
    trace("turn %d: player %d is taken back in", static_cast<int>(network_turn), k + 1);
    return true;
}

void returning_player_settled() {
    if (!taken_in) return;
    returning = -1;
    taken_in = false;
}

void reset_rejoin() {
    rejoin_turn = -1;
    awaiting = false;
    returning = -1;
    taken_in = false;
    own_digest_known = false;
    for (Asking& a : asking)
        std::memset(&a, 0, sizeof a);
    asking_next = 0;
}

bool begin_returning_turn() {
    if (rejoin_turn < 0) return false;
    network_turn = rejoin_turn;
    rejoin_turn = -1;
    awaiting = true;
    trace("turn %d: waiting for the host's battle", static_cast<int>(network_turn));
    return true;
}
