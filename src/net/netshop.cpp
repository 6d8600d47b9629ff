#include "net/netshop.h"

#include <allegro.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "armoury/shop.h"
#include "definitions/catalogue.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/setup.h"
#include "net/watchers.h"
#include "rounds/turns.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "feed/keyboard.h"

static const char ENTER_KEYWORD[] = "CLN_SHOP_ENTER";
static const char OPEN_KEYWORD[] = "SVR_SHOP_OPEN";
static const char CLIENT_TRADE_KEYWORD[] = "CLN_SHOP_TRADE";
static const char SERVER_TRADE_KEYWORD[] = "SVR_SHOP_TRADE";
static const char DONE_KEYWORD[] = "CLN_SHOP_DONE";
static const char CLOSE_KEYWORD[] = "SVR_SHOP_CLOSE";
static const char CLIENT_ALIVE_KEYWORD[] = "CLN_SHOP_ALIVE";
static const char SERVER_ALIVE_KEYWORD[] = "SVR_SHOP_ALIVE";

// Raw bytes before each keyword.
enum {
    ENTER_RAW = 3,
    OPEN_RAW = 2,
    TRADE_RAW = 8,
    DONE_RAW = 5,
    CLOSE_RAW = 2,
    CLIENT_ALIVE_RAW = 1,
    SERVER_ALIVE_RAW = 0
};

// Numbers travel as in the game's protocol: a single byte v + 1, or a pair
// in base 255 with 1 added to each byte, so no byte is ever zero.
enum { PAIR_RANGE = 255 * 255 };

// A client repeats its ENTER and DONE this often (in game ticks) until the
// host answers; the host repeats its CLOSE this many times.
enum { REPEAT_TICKS = 10, CLOSE_COPIES = 3 };

static int shop_session = 0;
static bool shop_opened = false;
static bool shop_closed = false;
static bool player_entered[MAX_PLAYERS];
static bool player_done[MAX_PLAYERS];
static int trades_applied[MAX_PLAYERS]; // own player: trades sent

// The waits give up on silence, not on slow shoppers: every machine says it
// is there about once a second (ALIVE_TICKS) from the winner's message to the
// shop's end, and a wait that has heard nothing from a machine it waits for
// for 20 seconds (a player's machine that quit, crashed or lost the
// network; no pause of a live one comes near it) leaves the network game.
enum { ALIVE_TICKS = (1000 + 34) / 35 };
static int32_t heard_at[MAX_PLAYERS]; // game ticks of each machine's last word
static int32_t alive_sent_at = 0;
static bool alive_ever_sent = false;
// Set when a wait has left the network game, until the shop that waited
// has finished: nobody shops any more in it.
static bool shop_abandoned = false;

void (*shop_way_out)() = leave_game_for_main_menu;

// ---------------------------------------------------------------------------
// Messages

static void put_single(char* out, int v) {
    out[0] = static_cast<char>(v + 1);
}
static void put_pair(char* out, int v) {
    v %= PAIR_RANGE;
    out[0] = static_cast<char>(v / 255 + 1);
    out[1] = static_cast<char>(v % 255 + 1);
}
static int get_single(const char* in) {
    return static_cast<unsigned char>(in[0]) - 1;
}
static int get_pair(const char* in) {
    int hi = static_cast<unsigned char>(in[0]) - 1, lo = static_cast<unsigned char>(in[1]) - 1;
    // A zero byte is never sent, and 255 is no digit of base 255.
    if (hi < 0 || lo < 0 || lo > 254) return -1;
    return hi * 255 + lo;
}

static void finish(ShopMessage* m, int raw, const char* keyword) {
    size_t k = strlen(keyword);
    memcpy(m->bytes + raw, keyword, k);
    m->length = raw + static_cast<int>(k);
    m->bytes[m->length] = '\0';
}

void build_shop_enter(ShopMessage* m, int session, int player) {
    put_pair(m->bytes, session);
    put_single(m->bytes + 2, player);
    finish(m, ENTER_RAW, ENTER_KEYWORD);
}

void build_shop_open(ShopMessage* m, int session) {
    put_pair(m->bytes, session);
    finish(m, OPEN_RAW, OPEN_KEYWORD);
}

void build_shop_trade(ShopMessage* m, bool from_host, int session, int player, int sequence,
                      int action, int item) {
    put_pair(m->bytes, session);
    put_single(m->bytes + 2, player);
    put_pair(m->bytes + 3, sequence);
    put_single(m->bytes + 5, action);
    put_pair(m->bytes + 6, item);
    finish(m, TRADE_RAW, from_host ? SERVER_TRADE_KEYWORD : CLIENT_TRADE_KEYWORD);
}

void build_shop_done(ShopMessage* m, int session, int player, int trades) {
    put_pair(m->bytes, session);
    put_single(m->bytes + 2, player);
    put_pair(m->bytes + 3, trades);
    finish(m, DONE_RAW, DONE_KEYWORD);
}

void build_shop_close(ShopMessage* m, int session) {
    put_pair(m->bytes, session);
    finish(m, CLOSE_RAW, CLOSE_KEYWORD);
}

void build_shop_alive(ShopMessage* m, bool from_host, int player) {
    if (from_host) {
        finish(m, SERVER_ALIVE_RAW, SERVER_ALIVE_KEYWORD);
    } else {
        put_single(m->bytes, player);
        finish(m, CLIENT_ALIVE_RAW, CLIENT_ALIVE_KEYWORD);
    }
}

// The whole datagram is exactly the raw bytes and then the keyword.
static bool is_message(const char* data, int n, int raw, const char* keyword) {
    int k = static_cast<int>(strlen(keyword));
    return n == raw + k && memcmp(data + raw, keyword, static_cast<size_t>(k)) == 0;
}

int network_shop_session() {
    return shop_session;
}

void follow_shop_session(int session) {
    if (session >= 0) shop_session = session;
}

static const char SHOP_COUNT_KEYWORD[] = "ORDNI_SHOPS:";

void build_shop_count(ShopMessage* m, int shops) {
    const int n = snprintf(m->bytes, sizeof m->bytes, "%s%d", SHOP_COUNT_KEYWORD, shops);
    m->length = n < 0 ? 0 : n >= static_cast<int>(sizeof m->bytes) ? sizeof m->bytes - 1 : n;
}

bool read_shop_count(const char* data, int n, int* shops) {
    const int k = static_cast<int>(strlen(SHOP_COUNT_KEYWORD));
    if (!data || n <= k || n > k + 9 || memcmp(data, SHOP_COUNT_KEYWORD, k) != 0) return false;
    int v = 0;
    for (int i = k; i < n; i++) {
        if (data[i] < '0' || data[i] > '9') return false;
        v = v * 10 + (data[i] - '0');
    }
    *shops = v;
    return true;
}

// A watcher only listens: it never enters, trades or finishes, and nobody
// waits for it.
static bool speaks_in_shop() {
    return !watching_game();
}

// ---------------------------------------------------------------------------
// Peers

// The client position whose machine sent from this address, or -1.
static int client_position(const char* address) {
    int i = 0;
    for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next, i++)
        if (i >= 1 && n->data->address && strcmp(n->data->address, address) == 0) return i;
    return -1;
}

static int players_in_game() {
    int n = peer_list.count < player_count ? peer_list.count : player_count;
    return n > MAX_PLAYERS ? MAX_PLAYERS : n;
}

static void send_to(int position, const ShopMessage& m) {
    PeerRecord* peer = peer_at(position);
    if (peer && peer->channel) net_send(peer->channel, m.bytes, m.length);
}

static void send_to_clients(const ShopMessage& m, int except) {
    for (int i = 1; i < players_in_game(); i++)
        if (i != except && !player_departed(i)) send_to(i, m);
    send_to_watchers(m.bytes, m.length, NET_NO_TAG);
}

// ---------------------------------------------------------------------------
// Trades

static bool item_of(int action, int index, ShopItem* item) {
    if (index < 0) return false;
    int i = 0;
    if (action == SHOP_BUY_WEAPON || action == SHOP_SELL_WEAPON) {
        for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next, i++)
            if (i == index) {
                *item = {n->data, nullptr};
                return true;
            }
    } else if (action == SHOP_BUY_SHIELD || action == SHOP_SELL_SHIELD) {
        for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next, i++)
            if (i == index) {
                *item = {nullptr, n->data};
                return true;
            }
    }
    return false;
}

static int index_of(ShopItem item) {
    int i = 0;
    if (item.weapon) {
        for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next, i++)
            if (n->data == item.weapon) return i;
    } else if (item.shield) {
        for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next, i++)
            if (n->data == item.shield) return i;
    }
    return -1;
}

// A trade of another machine's player, in that player's order. Anything
// out of order, for no such item or from an earlier shop, is not applied.
static bool apply_trade(const char* data, int* player_out) {
    int session = get_pair(data), player = get_single(data + 2), sequence = get_pair(data + 3);
    int action = get_single(data + 5), index = get_pair(data + 6);
    ShopItem item;
    if (session != shop_session % PAIR_RANGE || player < 0 || player >= players_in_game() ||
        plays_here(player) || sequence != trades_applied[player] % PAIR_RANGE ||
        !item_of(action, index, &item))
        return false;
    bool sale = action == SHOP_SELL_WEAPON || action == SHOP_SELL_SHIELD;
    bool done = sale ? shop_sell(player, item) : shop_buy(player, item);
    // Both machines ran the same rules on the same money; a trade refused
    // here means they no longer agree, which the trace shows.
    if (!done) trace("shop: player %d's trade %d was refused here", player + 1, sequence);
    trades_applied[player]++;
    *player_out = player;
    return true;
}

// ---------------------------------------------------------------------------
// Receiving

static void host_takes(const char* data, int n, const char* from) {
    int p = client_position(from);
    if (p < 1 || p >= players_in_game()) return; // only the players' own machines
    if (is_message(data, n, CLIENT_ALIVE_RAW, CLIENT_ALIVE_KEYWORD)) {
        if (get_single(data) == p) heard_at[p] = game_ticks_elapsed();
        return;
    }
    // Whatever shop message the player's machine sends tells it is there.
    if (is_message(data, n, ENTER_RAW, ENTER_KEYWORD) ||
        is_message(data, n, TRADE_RAW, CLIENT_TRADE_KEYWORD) ||
        is_message(data, n, DONE_RAW, DONE_KEYWORD))
        heard_at[p] = game_ticks_elapsed();
    if (is_message(data, n, ENTER_RAW, ENTER_KEYWORD)) {
        if (get_pair(data) != shop_session % PAIR_RANGE || get_single(data + 2) != p) return;
        player_entered[p] = true;
        if (shop_opened) { // its OPEN was lost
            ShopMessage m;
            build_shop_open(&m, shop_session);
            send_to(p, m);
        }
    } else if (is_message(data, n, TRADE_RAW, CLIENT_TRADE_KEYWORD)) {
        int player;
        if (get_single(data + 2) != p || !apply_trade(data, &player)) return;
        ShopMessage m;
        memcpy(m.bytes, data, TRADE_RAW);
        finish(&m, TRADE_RAW, SERVER_TRADE_KEYWORD);
        send_to_clients(m, p);
    } else if (is_message(data, n, DONE_RAW, DONE_KEYWORD)) {
        if (get_pair(data) != shop_session % PAIR_RANGE || get_single(data + 2) != p) return;
        if (!player_done[p] && get_pair(data + 3) != trades_applied[p] % PAIR_RANGE)
            trace("shop: player %d finished with %d trades, %d arrived", p + 1, get_pair(data + 3),
                  trades_applied[p]);
        player_done[p] = true;
    }
}

static void client_takes(const char* data, int n) {
    int player, shops;
    if (read_shop_count(data, n, &shops)) {
        trace("shop: %d shops played before this machine came back", shops);
        follow_shop_session(shops);
        return;
    }
    if (is_message(data, n, SERVER_ALIVE_RAW, SERVER_ALIVE_KEYWORD) ||
        is_message(data, n, OPEN_RAW, OPEN_KEYWORD) ||
        is_message(data, n, TRADE_RAW, SERVER_TRADE_KEYWORD) ||
        is_message(data, n, CLOSE_RAW, CLOSE_KEYWORD))
        heard_at[0] = game_ticks_elapsed();
    if (is_message(data, n, OPEN_RAW, OPEN_KEYWORD)) {
        if (get_pair(data) == shop_session % PAIR_RANGE) shop_opened = true;
    } else if (is_message(data, n, TRADE_RAW, SERVER_TRADE_KEYWORD)) {
        apply_trade(data, &player);
    } else if (is_message(data, n, CLOSE_RAW, CLOSE_KEYWORD)) {
        if (get_pair(data) == shop_session % PAIR_RANGE) shop_closed = true;
    }
}

// The host tells every client, a client tells the host: a client waits only
// ever for the host (its OPEN and CLOSE), and the host, which hears every
// client, stops speaking once it has left, so the clients' waits end too.
static void say_alive_when_due() {
    if (!speaks_in_shop()) return;
    if (alive_ever_sent && game_ticks_elapsed() - alive_sent_at < ALIVE_TICKS) return;
    alive_ever_sent = true;
    alive_sent_at = game_ticks_elapsed();
    ShopMessage m;
    build_shop_alive(&m, network_host != 0, own_player);
    if (network_host)
        send_to_clients(m, -1);
    else
        send_to(0, m);
}

void keep_alive_until_key() {
    if (!network_game) return;
    while (!key_waiting()) {
        say_alive_when_due();
        if (network_host) relay_what_waits();
        wait_a_moment();
    }
}

void poll_network_shop() {
    if (!network_game) return;
    say_alive_when_due();
    // Everything that arrives goes where it belongs: the shop's messages
    // come here, and anything else waits for the game rather than being lost.
    if (network_host)
        relay_what_waits();
    else
        route_arrivals();
    watch_departures();
}

void take_shop_datagram(const char* data, int n, const char* from) {
    if (network_host) {
        host_takes(data, n, from);
        return;
    }
    PeerRecord* host = peer_at(0);
    if (host && host->address && strcmp(host->address, from) == 0) client_takes(data, n);
}

// ---------------------------------------------------------------------------
// Waiting

static void show_waiting(bool shown) {
    if (!graphics_data || !back_buffer) return;
    const int y = 300, h = 20;
    rectfill(back_buffer, 180, y, 750, y + h, 168);
    if (shown)
        textprintf_centre_ex(
            back_buffer, gfx_font(GFX_FONT), 465, y + 4, makecol(255, 255, 255), -1, "%s",
            watching_game() ? "The players are shopping (Escape leaves the game)"
                            : "Waiting for the other players (Escape leaves the game)");
    blit(back_buffer, screen, 180, y, 180, y, 571, h + 1);
}

// A player whose machine has gone is waited for no more.
static bool all_clients(const bool* flags) {
    for (int i = 1; i < players_in_game(); i++)
        if (!flags[i] && !player_departed(i)) return false;
    return true;
}

// Everyone's money and a digest of everyone's stocks: the same line on every
// machine when the shop has kept them together.
static std::string shop_outcome() {
    std::string text = "money";
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](int32_t v) {
        for (int i = 0; i < 4; i++) {
            h ^= static_cast<uint8_t>(v >> (8 * i));
            h *= 1099511628211ull;
        }
    };
    for (int p = 0; p < player_count && p < MAX_PLAYERS; p++) {
        text += " " + std::to_string(tanks[p].money);
        for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
            mix(n->data->owned[p]);
        for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
            mix(n->data->owned[p]);
    }
    char digest[24];
    snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(h));
    return text + ", stocks " + digest;
}

// How a wait ends: on, the other machines are there, or it has left the
// network game.
enum WaitOutcome { WAIT_ON, WAIT_LEFT };

struct ShopWait {
    bool escape_was_up = false; // Escape counts once it is pressed in the wait
    int32_t started = 0;
};

static void begin_wait(ShopWait* w) {
    // The key that ended the shop's list, or the winner's message, may still
    // be down: it is no request to leave.
    w->escape_was_up = !key[KEY_ESC];
    w->started = game_ticks_elapsed();
    // Everyone gets the full time from the start of each wait, whatever was
    // last heard from them while this machine's player shopped.
    for (int i = 0; i < MAX_PLAYERS; i++)
        heard_at[i] = w->started;
}

static void leave_from_wait(const char* notice) {
    trace("shop %d: leaving the network game (%s)", shop_session, notice ? notice : "Escape");
    show_waiting(false);
    say_goodbye(); // the others hear that this machine leaves
    if (notice) show_network_notice(notice);
    if (shop_way_out) shop_way_out();
    shop_abandoned = true;
}

// One check of a wait for the machines that have not yet done what it
// waits for (their flag is clear; a client waits for the host alone).
static WaitOutcome check_wait(ShopWait* w, const bool* flags) {
    if (!key[KEY_ESC]) w->escape_was_up = true;
    if (key[KEY_ESC] && w->escape_was_up) {
        leave_from_wait(nullptr);
        return WAIT_LEFT;
    }
    const int32_t now = game_ticks_elapsed();
    if (!network_host) {
        if (host_has_gone()) {
            leave_from_wait(HOST_LEFT_NOTICE);
            return WAIT_LEFT;
        }
        if (now - heard_at[0] >= SHOP_SILENCE_TICKS) {
            leave_from_wait("The host has stopped answering. The network game is over.");
            return WAIT_LEFT;
        }
        return WAIT_ON;
    }
    for (int i = 1; i < players_in_game(); i++) {
        if (flags[i] || player_departed(i) || now - heard_at[i] < SHOP_SILENCE_TICKS) continue;
        char text[96];
        snprintf(text, sizeof text,
                 "Player %d's machine has stopped answering. The network game is over.", i + 1);
        leave_from_wait(text);
        return WAIT_LEFT;
    }
    return WAIT_ON;
}

bool shops_here(int player) {
    if (shop_abandoned) return false;
    return !network_game || plays_here(player);
}

// The host's computers are at the shop with it and finish when it does.
static void mark_host_played(bool* flags) {
    for (int i = 1; i < players_in_game(); i++)
        if (plays_here(i)) flags[i] = true;
}

void enter_network_shop() {
    shop_abandoned = false;
    if (!network_game) return;
    // A turn's hold that was still waiting when the round ended has nothing
    // left to wait for.
    forget_turn_hold();
    shop_session++;
    shop_opened = shop_closed = false;
    // With every other machine gone the game goes on all the same: their
    // seats are kept (seat_keeping.h), and their players may come back.
    memset(player_entered, 0, sizeof player_entered);
    memset(player_done, 0, sizeof player_done);
    memset(trades_applied, 0, sizeof trades_applied);
    if (network_host) mark_host_played(player_entered);
    trace("shop %d: waiting for every machine", shop_session);
    show_waiting(true);
    ShopWait wait;
    begin_wait(&wait);
    int32_t last_sent = game_ticks_elapsed() - REPEAT_TICKS;
    for (;;) {
        poll_network_shop();
        if (check_wait(&wait, player_entered) == WAIT_LEFT) return;
        if (network_host && all_clients(player_entered)) {
            ShopMessage m;
            build_shop_open(&m, shop_session);
            send_to_clients(m, -1);
            shop_opened = true;
        }
        if (shop_opened) break;
        if (!network_host && speaks_in_shop() && game_ticks_elapsed() - last_sent >= REPEAT_TICKS) {
            ShopMessage m;
            build_shop_enter(&m, shop_session, own_player);
            send_to(0, m);
            last_sent = game_ticks_elapsed();
        }
        wait_a_moment();
    }
    show_waiting(false);
    trace("shop %d: open", shop_session);
}

void report_shop_trade(int player, ShopItem item, bool sale) {
    if (!network_game || player < 0 || player >= MAX_PLAYERS || !plays_here(player)) return;
    int index = index_of(item);
    if (index < 0) return;
    int action = item.weapon ? (sale ? SHOP_SELL_WEAPON : SHOP_BUY_WEAPON)
                             : (sale ? SHOP_SELL_SHIELD : SHOP_BUY_SHIELD);
    ShopMessage m;
    build_shop_trade(&m, network_host != 0, shop_session, player, trades_applied[player], action,
                     index);
    trades_applied[player]++;
    if (network_host)
        send_to_clients(m, -1);
    else
        send_to(0, m);
}

void leave_network_shop() {
    if (shop_abandoned) {
        shop_abandoned = false;
        return;
    }
    if (!network_game) return;
    trace("shop %d: player %d has finished", shop_session, static_cast<int>(own_player) + 1);
    show_waiting(true);
    player_done[own_player >= 0 && own_player < MAX_PLAYERS ? own_player : 0] = true;
    if (network_host) mark_host_played(player_done);
    ShopWait wait;
    begin_wait(&wait);
    int32_t last_sent = game_ticks_elapsed() - REPEAT_TICKS;
    for (;;) {
        poll_network_shop();
        if (check_wait(&wait, player_done) == WAIT_LEFT) {
            shop_abandoned = false; // this was the shop's last wait
            return;
        }
        if (network_host && all_clients(player_done)) {
            ShopMessage m;
            build_shop_close(&m, shop_session);
            for (int copy = 0; copy < CLOSE_COPIES; copy++)
                send_to_clients(m, -1);
            shop_closed = true;
        }
        if (shop_closed) break;
        if (!network_host && speaks_in_shop() && game_ticks_elapsed() - last_sent >= REPEAT_TICKS) {
            ShopMessage m;
            build_shop_done(&m, shop_session, own_player, trades_applied[own_player]);
            send_to(0, m);
            last_sent = game_ticks_elapsed();
        }
        wait_a_moment();
    }
    show_waiting(false);
    trace("shop %d: every player has finished; %s", shop_session, shop_outcome().c_str());
}

void reset_network_shop() {
    alive_ever_sent = false;
    shop_session = 0;
    shop_opened = shop_closed = false;
    memset(player_entered, 0, sizeof player_entered);
    memset(player_done, 0, sizeof player_done);
    memset(trades_applied, 0, sizeof trades_applied);
}
