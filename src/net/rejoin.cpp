#include "net/rejoin.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ai/computer.h"
#include "frontend/widgets.h"
#include "net/kit.h"
#include "net/lobby_seats.h"
#include "net/netshop.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/seat_keeping.h"
#include "net/setup.h"
#include "net/setup_messages.h"
#include "net/state_transfer.h"
#include "net/watchers.h"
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
const char WATCH_NOTICE[] = "Watching: waiting for the host's battle";

void show_return_notice() {
    if (!awaiting || !graphics_data || !back_buffer) return;
    // Drawn every pass: behind it is this machine's own start of a round,
    // not the battle, and the tanks and clouds drawn over it meanwhile must
    // not show through. The host's battle redraws the whole view.
    FONT* f = gfx_font(GFX_FONT);
    const char* notice = watching_game() ? WATCH_NOTICE : RETURN_NOTICE;
    const int w = text_length(f, RETURN_NOTICE) + 40;
    const int h = 2 * text_height(f) + 30;
    const int x = (SCREEN_W - w) / 2, y = (SCREEN_H - h) / 2;
    rectfill(back_buffer, x, y, x + w, y + h, frame_grey());
    rectfill(back_buffer, x + 3, y + 3, x + w - 3, y + h - 3, inside_blue());
    textout_centre_ex(back_buffer, f, notice, SCREEN_W / 2, y + 12, text_white(), -1);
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

// What the machines that are no player's have said of their joins.
PendingJoins asking;

int returning = -1;      // the seat being given back
bool taken_in = false;   // "ORDNI_RUNNING:" has gone to it
uint64_t own_digest = 0; // the host's weapon and shield files
bool own_digest_known = false;

// The people's seats come first; the computers the host seated follow. A
// computer standing in for a departed person keeps the person's seat.
int people_here() {
    int n = 0;
    while (n < peer_list.count && n < player_count && (!computer_seat(n) || standing_in(n)))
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
        // A seat of a saved game whose machine never came is the name's,
        // from any machine.
        if (!p || !p->name || std::strcmp(p->name, name) != 0 ||
            (p->address && address_host(p->address) != address_host(address)))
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

// The seat is the asker's: the host speaks to its new address from now on
// and tells it what a lobby would.
void give_seat(int k, const char* address) {
    PeerRecord* p = peer_at(k);
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    // A new token for the new machine: the old one's links are no player's
    // any more, forgotten once silent.
    const uint64_t token = net_new_token();
    if (!channel || net_assign_target(channel, address) != 0 ||
        net_bind_link(channel, nullptr, token) != 0 ||
        net_bind_link(listen_channel, address, token) != 0) {
        net_close_channel(channel);
        return;
    }
    // Its old machine is gone: declared so now if its silence has not yet
    // told the host.
    note_machine_restarted(k);
    if (p->address) net_unbind_link(listen_channel, p->address);
    net_close_channel(p->channel);
    p->channel = channel;
    delete[] p->address;
    p->address = new char[std::strlen(address) + 1];
    std::strcpy(p->address, address);
    returning = k;
    taken_in = false;

    SetupMessage m;
    build_token_message(&m, token);
    send_setup(channel, m);
    PeerRecord* host = peer_at(0);
    build_join_reply(&m, k, host && host->name ? host->name : "");
    send_setup(channel, m);
    const int people = people_here();
    for (int i = k + 1; i < people; i++) {
        PeerRecord* later = peer_at(i);
        build_announcement(&m, later->name, later->address ? later->address : NO_MACHINE_ADDRESS);
        send_setup(channel, m);
    }
    if (build_running_seats_message(&m, people)) send_setup(channel, m);
    build_rounds_message(&m, match_rounds);
    send_setup(channel, m);
    trace("turn %d: %s asks to come back as player %d from %s", static_cast<int>(network_turn),
          p->name, k + 1, address);
}

void consider(PendingJoin* a) {
    if (!own_digest_known) {
        own_digest = catalogue_files_digest(setup_catalogue_folder);
        own_digest_known = true;
    }
    const JoinVerdict verdict = judge_join(a, own_digest);
    if (verdict == JOIN_PARTIAL) return;
    PendingJoin asked = *a;
    std::memset(a, 0, sizeof *a);
    if (verdict != JOIN_FITS) return;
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
    const bool list = is_list_request(bytes, n);
    if (!list && !is_join_part(bytes, n)) return false;
    if (!network_game || !network_host || !from) return true;
    const int known = peer_position(from);
    if (known >= 0) {
        // Only the returning machine asks for its list in a running game.
        if (list && known == returning) send_players_before(known);
        return true;
    }
    if (list) return true;
    consider(take_join_part(&asking, bytes, n, from));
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
    // In a game of any size, whoever played the seat meanwhile (a computer,
    // or nobody while the game waited): nothing has been done in this turn.
    if (!player_departed(k)) return false;
    PeerRecord* to = peer_at(k);
    if (!to || !to->channel) return false;
    SetupMessage m;
    build_running_message(&m, network_turn);
    send_setup(to->channel, m);
    // Its shops count from the host's, or the next one would never open.
    ShopMessage shops;
    build_shop_count(&shops, network_shop_session());
    net_send(to->channel, shops.bytes, shops.length);
    // Who else has gone, for its own count of departures.
    for (int p = 1; p < player_count && p < MAX_PLAYERS; p++) {
        if (p == k || departure_turn(p) < 0) continue;
        char out[PRESENCE_MESSAGE_ROOM];
        int len = build_player_gone(p, departure_turn(p), out);
        net_send(to->channel, out, len);
    }
    tell_kept_seats(to->channel, k);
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
    asking = PendingJoins{};
}

bool begin_returning_turn() {
    if (rejoin_turn < 0) return false;
    network_turn = rejoin_turn;
    rejoin_turn = -1;
    awaiting = true;
    trace("turn %d: waiting for the host's battle", static_cast<int>(network_turn));
    return true;
}
