#include "net/setup.h"

#include <algorithm>
#include <allegro.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "frontend/leaving.h"
#include "frontend/menus.h"
#include "frontend/widgets.h"
#include "ai/computer.h"
#include "definitions/catalogue.h"
#include "net/discovery.h"
#include "net/kit.h"
#include "net/lobby_seats.h"
#include "net/netshop.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/rejoin.h"
#include "net/saved_game.h"
#include "net/setup_messages.h"
#include "net/watchers.h"
#include "rounds/match.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"

static_assert(static_cast<int>(NET_NAME_LIMIT) == static_cast<int>(PLAYER_NAME_LIMIT),
              "the name entry and the lobby messages must agree on the longest name");

const char* setup_config_path = nullptr;
const char* setup_catalogue_folder = "";

// ---------------------------------------------------------------------------
// The network state

static char* copy_text(const char* text) {
    if (!text) return nullptr;
    char* copy = new char[strlen(text) + 1];
    strcpy(copy, text);
    return copy;
}

static void free_peer(PeerRecord* peer) {
    if (!peer) return;
    net_close_channel(peer->channel);
    delete[] peer->name;
    delete[] peer->address;
    delete peer;
}

PeerRecord* new_peer(const char* name, NetChannel* channel, const char* address) {
    PeerRecord* peer = new PeerRecord;
    peer->name = copy_text(name);
    peer->channel = channel;
    peer->address = copy_text(address);
    return peer;
}

static void empty_peer_list() {
    for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next) {
        free_peer(n->data);
        n->data = nullptr;
    }
    peer_list.clear();
}

static void close_refusals(bool all);

void leave_network_game() {
    close_refusals(true);
    empty_peer_list();
    stop_answering_seeks(listen_channel);
    net_close_channel(listen_channel);
    listen_channel = nullptr;
    network_game = 0;
    network_host = 0;
    own_player = 0;
    host_address[0] = '\0';
    clear_message_buffer();
    forget_network_turns();
    reset_saved_game();
    reset_network_shop();
    reset_presence();
    reset_rejoin();
    reset_watchers();
}

// ---------------------------------------------------------------------------
// The catalogue digest

static void digest_bytes(uint64_t* h, const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; i++) {
        *h ^= p[i];
        *h *= 1099511628211ull; // FNV-1a, 64 bits
    }
}

static void digest_folder(uint64_t* h, const std::string& folder, const char* label) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string path = folder + "/" + entry->d_name;
            struct stat info;
            if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    digest_bytes(h, label, strlen(label) + 1);
    for (const std::string& name : names) {
        digest_bytes(h, name.c_str(), name.size() + 1);
        FILE* f = fopen((folder + "/" + name).c_str(), "rb");
        uint64_t size = 0;
        if (f) {
            char chunk[4096];
            size_t got;
            while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
                digest_bytes(h, chunk, got);
                size += got;
            }
            fclose(f);
        }
        // The size closes each file, so bytes cannot move from one file to
        // the next unnoticed.
        digest_bytes(h, &size, sizeof size);
    }
}

// Every file of both folders, pictures and sounds included: they are what
// the catalogue is built from, and a machine cannot tell which of their
// bytes shape a battle. The digest does not need the catalogue loaded, so
// it is the same before the first game and after any number of games.
uint64_t catalogue_files_digest(const char* folder) {
    std::string base = folder && folder[0] ? std::string(folder) + "/" : std::string();
    uint64_t h = 14695981039346656037ull;
    digest_folder(&h, base + "weapons", "weapons");
    digest_folder(&h, base + "shields", "shields");
    return h;
}

// ---------------------------------------------------------------------------
// Preparing the kit

bool prepare_kit(bool empty_the_list) {
    net_init();
    // Messages go on being acknowledged and sent again in every wait.
    background_work_hook = net_pump;
    char path[NET_PATH_SIZE];
    if (setup_config_path) {
        snprintf(path, sizeof path, "%s", setup_config_path);
    } else {
        net_config_path(path);
    }
    net_load_config(path);
    net_detect_drivers(net_driver_list_all());
    if (empty_the_list) empty_peer_list();
    NetDriverList* list = net_driver_list_create();
    net_driver_list_clear(list);
    net_driver_list_add(list, NET_DRIVER_WINSOCK_WIN);
    const NetDriverList* ready = net_init_drivers(list);
    net_driver_list_free(list);
    return ready != nullptr;
}

static void send_message(NetChannel* channel, const SetupMessage& m) {
    net_send(channel, m.bytes, m.length);
}

std::string address_host(const char* address) {
    std::string text = address ? address : "";
    size_t colon = text.find(':');
    return colon == std::string::npos ? text : text.substr(0, colon);
}

static int font_height() {
    return text_height(gfx_font(GFX_FONT));
}

// A line of text under the lobby, kept until the next one or until the
// lobby closes, when the picture under it comes back.
struct NoticeLine {
    BITMAP* saved = nullptr;
    int y = 0;
};

enum { NOTICE_HEIGHT = 16 };

static void open_notice_line(NoticeLine* line, int y) {
    line->y = y;
    line->saved = create_bitmap(SCREEN_W, NOTICE_HEIGHT);
    if (line->saved) blit(back_buffer, line->saved, 0, y, 0, 0, SCREEN_W, NOTICE_HEIGHT);
}

static void show_notice_line(NoticeLine* line, const char* text) {
    if (!line->saved) return;
    blit(line->saved, back_buffer, 0, 0, 0, line->y, SCREEN_W, NOTICE_HEIGHT);
    textprintf_centre_ex(back_buffer, gfx_font(GFX_FONT), SCREEN_W / 2, line->y + 2, text_white(),
                         -1, "%s", text);
    blit(back_buffer, screen, 0, line->y, 0, line->y, SCREEN_W, NOTICE_HEIGHT);
}

static void close_notice_line(NoticeLine* line) {
    if (!line->saved) return;
    blit(line->saved, back_buffer, 0, 0, 0, line->y, SCREEN_W, NOTICE_HEIGHT);
    blit(back_buffer, screen, 0, line->y, 0, line->y, SCREEN_W, NOTICE_HEIGHT);
    destroy_bitmap(line->saved);
    line->saved = nullptr;
}

// Why a join did not work, in a box the player can read: it stays about
// three seconds, or until Enter or Escape.
void show_network_notice(const char* text) {
    trace("notice: %s", text);
    Panel panel;
    int w = text_length(gfx_font(GFX_FONT), text) + 40;
    if (w > SCREEN_W - 20) w = SCREEN_W - 20;
    open_panel(&panel, SCREEN_W / 2 - w / 2, SCREEN_H / 2 - 20, w, 40);
    textprintf_centre_ex(back_buffer, gfx_font(GFX_FONT), SCREEN_W / 2,
                         SCREEN_H / 2 - font_height() / 2, text_white(), -1, "%s", text);
    blit(back_buffer, screen, panel.x, panel.y, panel.x, panel.y, panel.w + 1, panel.h + 1);
    while (key[KEY_ENTER] || key[KEY_ESC])
        wait_a_moment();
    int32_t until = game_ticks_elapsed() + 3000 / 35;
    while (game_ticks_elapsed() < until && !key[KEY_ENTER] && !key[KEY_ESC])
        wait_a_moment();
    close_panel(&panel);
}

// Every machine of a network game starts from the stocks a fresh catalogue
// gives. A machine that has played before keeps its last game's counts
// (leaving a game does not load the catalogue again), and those would make
// its battles differ from everyone else's.
static void start_stocks_afresh() {
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++)
            n->data->owned[p] = n->data->owned_at_round_start[p] = n->data->initial;
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++)
            n->data->owned[p] = n->data->owned_at_round_start[p] = n->data->initial;
}

// The computers' records after the people's: a name and nothing to send
// to, so nothing of the network ever waits for them or hears from them.
void add_computer_peers(const LobbySeats& table) {
    seat_lobby_table(table);
    for (int c = 0; c < table.computers && peer_list.count < MAX_PLAYERS; c++) {
        const char* label = computer_label(peer_list.count);
        peer_list.add(new_peer(label ? label : "Computer", nullptr, nullptr));
    }
}

// ---------------------------------------------------------------------------
// Hosting

struct HostLobby {
    Widget start_button;
    Widget name_panel;
    NoticeLine notice;
    uint64_t digest;
    PendingJoins joins;
    bool failed;
    bool listed[MAX_PLAYERS]; // that client has asked for its player list
    bool start_pressed;
    int32_t start_pressed_at;
    LobbySeats table;
    bool seats_told;   // a computer has been seated: the clients hear the table
    int add_level;     // the level "Add ..." seats
    bool arrow_was_up; // Left and Right step the level once per press
    char add_label[32];
    NoticeLine watching; // the watchers, apart from the players
};

enum { LOBBY_READS_PER_PASS = 256 };

int peer_position(const char* address) {
    int i = 0;
    for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next, i++)
        if (n->data->address && strcmp(n->data->address, address) == 0) return i;
    return -1;
}

static int parts_of(const PendingJoin& p) {
    return (p.has_name ? 1 : 0) + (p.has_digest ? 1 : 0) + (p.version != 0 ? 1 : 0);
}

// A new joiner takes a free slot, else the one that has come least far, the
// oldest of those: a flood of single parts from many addresses (a name and
// nothing more) churns among itself and leaves a real joiner, whose parts
// come together, its slot.
static PendingJoin* pending_for(PendingJoins* joins, const char* address) {
    for (PendingJoin& p : joins->slot)
        if (parts_of(p) > 0 && strcmp(p.address, address) == 0) return &p;
    PendingJoin* p = &joins->slot[0];
    for (PendingJoin& q : joins->slot)
        if (parts_of(q) < parts_of(*p) || (parts_of(q) == parts_of(*p) && q.since < p->since))
            p = &q;
    memset(p, 0, sizeof *p);
    snprintf(p->address, sizeof p->address, "%s", address);
    p->since = ++joins->taken;
    return p;
}

bool is_join_part(const char* data, int n) {
    char name[NET_NAME_SIZE];
    uint64_t digest;
    int version;
    return read_join_request(data, n, name) || read_version_message(data, n, &version) ||
           read_catalogue_message(data, n, &digest);
}

PendingJoin* take_join_part(PendingJoins* joins, const char* data, int n, const char* from) {
    char name[NET_NAME_SIZE];
    uint64_t digest;
    int version = 0;
    PendingJoin* p = nullptr;
    if (read_join_request(data, n, name)) {
        p = pending_for(joins, from);
        snprintf(p->name, sizeof p->name, "%s", name);
        p->has_name = true;
    } else if (read_version_message(data, n, &version)) {
        p = pending_for(joins, from);
        p->version = version > 0 ? version : -1;
    } else if (read_catalogue_message(data, n, &digest)) {
        p = pending_for(joins, from);
        p->digest = digest;
        p->has_digest = true;
    }
    return p;
}

JoinVerdict judge_join(PendingJoin* p, uint64_t own_digest) {
    if (!p->has_name || !p->has_digest) return JOIN_PARTIAL;
    JoinVerdict verdict = JOIN_FITS;
    if (p->version != 0 && p->version != NET_PROTOCOL_VERSION) {
        trace("%s refused, it speaks version %d of the protocol, this is %d", p->address,
              p->version, NET_PROTOCOL_VERSION);
        refuse_join(p->address, REFUSED_VERSION);
        verdict = JOIN_OTHER_VERSION;
    } else if (p->digest != own_digest) {
        trace("%s refused, its weapon and shield files differ", p->address);
        refuse_join(p->address, REFUSED_CATALOGUE);
        verdict = JOIN_OTHER_FILES;
    }
    return verdict;
}

void send_players_before(int asker) {
    if (asker < 1 || asker >= peer_list.count) return;
    PeerRecord* to = peer_list.at(static_cast<uint16_t>(asker));
    if (!to || !to->channel) return;
    int i = 0;
    SetupMessage m;
    for (ListNode<PeerRecord>* n = peer_list.first(); n && i < asker; n = n->next, i++) {
        if (i == 0) continue;
        // A seat of a saved game whose machine has not come has no
        // address; an entry must carry one, and it is never sent to.
        build_list_entry(&m, i, n->data->name,
                         n->data->address ? n->data->address : NO_MACHINE_ADDRESS);
        send_message(to->channel, m);
    }
}

// Refusals on their way: each on a channel of its own, which the kit sends
// again until it is acknowledged; closed once acknowledged or after a
// second. Only a few at a time, and the host never waits for one: a flood
// of joins that must be refused (from addresses that never answer) would
// otherwise hold the game up for a moment each.
enum { REFUSALS_AT_ONCE = 8, REFUSAL_KEPT_MS = 1000 };
struct Refusal {
    NetChannel* channel = nullptr;
    int64_t sent_at = 0;
};
static Refusal refusals[REFUSALS_AT_ONCE];

static void close_refusals(bool all) {
    const int64_t now = net_clock_hook();
    for (Refusal& r : refusals) {
        if (!r.channel) continue;
        if (all || net_unacknowledged(r.channel) == 0 || now - r.sent_at >= REFUSAL_KEPT_MS) {
            net_close_channel(r.channel);
            r.channel = nullptr;
        }
    }
}

int refusals_on_their_way() {
    close_refusals(false);
    int n = 0;
    for (const Refusal& r : refusals)
        n += r.channel != nullptr;
    return n;
}

void refuse_join(const char* address, RefusalReason reason) {
    close_refusals(false);
    Refusal* slot = nullptr;
    for (Refusal& r : refusals)
        if (!r.channel && !slot) slot = &r;
    if (!slot) {
        trace("%s is not told why: too many refusals at once", address);
        return;
    }
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    if (!channel) return;
    if (net_assign_target(channel, address) != 0) {
        net_close_channel(channel);
        return;
    }
    SetupMessage m;
    build_refusal(&m, reason);
    send_message(channel, m);
    slot->channel = channel;
    slot->sent_at = net_clock_hook();
}

static const char* own_name() {
    static char cut[NET_NAME_SIZE];
    cut_name(player_name, cut);
    return cut;
}

// The host's list of seats: the people who are in, then the computers,
// each under the name every machine will show. Wide enough for "Computer
// 5 (Veteran)" in the game font.
enum { HOST_NAMES_W = 200 };

// What a searcher on the LAN is told: the seats as the lobby shows them.
static GameOffer lobby_offer(const HostLobby* lobby) {
    GameOffer offer;
    for (ListNode<PeerRecord>* n = peer_list.first(); n && offer.players < MAX_PLAYERS; n = n->next)
        cut_name(n->data->name, offer.names[offer.players++]);
    for (int c = 0; c < lobby->table.computers && offer.players < MAX_PLAYERS; c++) {
        char label[40];
        snprintf(label, sizeof label, "Computer %d (%s)",
                 lobby_computer_player(lobby->table, c) + 1, level_title(lobby->table.levels[c]));
        cut_name(label, offer.names[offer.players++]);
    }
    offer.free_seats = MAX_PLAYERS - offer.players;
    return offer;
}

static void show_host_seats(HostLobby* lobby) {
    change_offer(listen_channel, lobby_offer(lobby));
    Panel* panel = &lobby->name_panel.panel;
    if (panel->saved_background) redraw_panel(panel, false);
    int row = 0;
    for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next, row++)
        textprintf_ex(back_buffer, gfx_font(GFX_FONT), SCREEN_W / 2 + 15,
                      320 + row * (font_height() + 5), text_white(), -1, "%s", n->data->name);
    for (int c = 0; c < lobby->table.computers; c++, row++) {
        char label[40];
        snprintf(label, sizeof label, "Computer %d (%s)",
                 lobby_computer_player(lobby->table, c) + 1, level_title(lobby->table.levels[c]));
        textprintf_ex(back_buffer, gfx_font(GFX_FONT), SCREEN_W / 2 + 15,
                      320 + row * (font_height() + 5), text_white(), -1, "%s", label);
    }
    blit(back_buffer, screen, SCREEN_W / 2, 300, SCREEN_W / 2, 300, HOST_NAMES_W + 1, 201);
}

// Lets the joiner in as player k: its record, the reply, its name in the
// lobby, and the news for those who joined before. True when someone new
// is in.
static bool admit(HostLobby* lobby, const char* address, const char* name) {
    int existing = peer_position(address);
    SetupMessage m;
    if (existing >= 1) {
        // The same machine asking again (its reply may have been lost): it
        // is answered again, not let in twice.
        NetChannel* channel = peer_list.at(static_cast<uint16_t>(existing))->channel;
        build_token_message(&m, net_link_token(channel, nullptr));
        send_message(channel, m);
        build_join_reply(&m, existing, own_name());
        send_message(channel, m);
        return false;
    }
    int k = peer_list.count;
    // The game has tanks for five players, computers included; a sixth is
    // told so at once rather than being left to wait.
    if (!lobby_has_room(lobby->table)) {
        trace("lobby: %s refused, the game is full", address);
        refuse_join(address, REFUSED_FULL);
        return false;
    }
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    // From now on only this machine, which hears the token, speaks on its
    // links: its channel here and its link to the listening channel.
    const uint64_t token = net_new_token();
    if (!channel || net_assign_target(channel, address) != 0 ||
        net_bind_link(channel, nullptr, token) != 0 ||
        net_bind_link(listen_channel, address, token) != 0) {
        net_close_channel(channel);
        lobby->failed = true;
        return false;
    }
    build_token_message(&m, token);
    send_message(channel, m);
    build_join_reply(&m, k, own_name());
    send_message(channel, m);
    build_announcement(&m, name, address);
    int i = 0;
    for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next, i++)
        if (i >= 1) send_message(n->data->channel, m);
    peer_list.add(new_peer(name, channel, address));
    lobby->table.people = peer_list.count;
    show_host_seats(lobby);
    trace("lobby: %s joined as player %d from %s", name, k + 1, address);
    return true;
}

// The match's length to every player in the lobby.
static void send_match_length() {
    SetupMessage m;
    build_rounds_message(&m, match_rounds);
    int i = 0;
    for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next, i++)
        if (i >= 1) send_message(n->data->channel, m);
}

// The table of seats to every client, once there is a computer to tell of.
static void send_seats(const HostLobby* lobby) {
    if (!lobby->seats_told) return;
    SetupMessage m;
    build_seats_message(&m, lobby->table);
    int i = 0;
    for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next, i++)
        if (i >= 1) send_message(n->data->channel, m);
}

static void show_add_label(HostLobby* lobby, int item) {
    snprintf(lobby->add_label, sizeof lobby->add_label, "Add %s", level_title(lobby->add_level));
    set_widget_item(&lobby->start_button, item, lobby->add_label);
    redraw_widget(&lobby->start_button);
}

// "Add <level>" seats a computer of that level (Left and Right choose the
// level); "Remove Computer" lets the last one go. The clients hear of it at
// once.
static void change_computers(HostLobby* lobby, bool add) {
    bool changed = add ? add_lobby_computer(&lobby->table, lobby->add_level)
                       : remove_lobby_computer(&lobby->table);
    if (!changed) {
        if (add) show_notice_line(&lobby->notice, "A game holds five players.");
        return;
    }
    lobby->seats_told = true;
    if (add)
        trace("lobby: computer %d (%s) seated",
              lobby_computer_player(lobby->table, lobby->table.computers - 1) + 1,
              level_name(lobby->add_level));
    else
        trace("lobby: a computer left its seat");
    show_host_seats(lobby);
    send_seats(lobby);
}

static void step_add_level(HostLobby* lobby, int item) {
    int step = key[KEY_RIGHT] ? 1 : key[KEY_LEFT] ? -1 : 0;
    if (step == 0 || lobby->start_button.selected != item) {
        lobby->arrow_was_up = true;
        return;
    }
    if (!lobby->arrow_was_up) return;
    lobby->arrow_was_up = false;
    lobby->add_level = (lobby->add_level + step + LEVEL_COUNT) % LEVEL_COUNT;
    show_add_label(lobby, item);
}

static void consider_pending(HostLobby* lobby, PendingJoin* p) {
    const JoinVerdict verdict = judge_join(p, lobby->digest);
    if (verdict == JOIN_PARTIAL) return;
    if (verdict == JOIN_FITS) {
        // The table only when someone new is in: a refusal changes no seat.
        if (admit(lobby, p->address, p->name)) send_seats(lobby);
        send_match_length();
    } else {
        char line[120];
        snprintf(line, sizeof line, "%s was refused: %s", p->name,
                 verdict == JOIN_OTHER_VERSION ? "another version of the game"
                                               : "other weapon and shield files");
        show_notice_line(&lobby->notice, line);
    }
    memset(p, 0, sizeof *p);
}

// Entries for every player before the one who asks, sent to that player.
// Answering the asker, not simply the newest player, keeps a request right
// when another player joined in between.
static void answer_list_request(HostLobby* lobby, const char* address) {
    int asker = peer_position(address);
    if (asker < 1 || asker >= MAX_PLAYERS) return;
    lobby->listed[asker] = true;
    send_players_before(asker);
}

static void handle_lobby_datagram(HostLobby* lobby, const char* data, int n, const char* from) {
    if (take_watch_datagram(data, n, from)) return;
    if (PendingJoin* p = take_join_part(&lobby->joins, data, n, from))
        consider_pending(lobby, p);
    else if (is_list_request(data, n))
        answer_list_request(lobby, from);
}

SetupOutcome host_game() {
    leave_network_game();
    int32_t t = static_cast<int32_t>(time(nullptr));
    seed_random(t);
    if (!prepare_kit(false)) return SETUP_FAILED;
    listen_channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, "");
    if (!listen_channel) {
        trace("hosting: the listening port cannot be opened");
        return SETUP_FAILED;
    }
    empty_peer_list();

    HostLobby* lobby = new HostLobby();
    lobby->digest = catalogue_files_digest(setup_catalogue_folder);
    // "Rounds: N" under "Start": the host chooses the match's length.
    match_rounds = clamp_match_rounds(match_rounds);
    char rounds_label[32];
    snprintf(rounds_label, sizeof rounds_label, "Rounds: %d", static_cast<int>(match_rounds));
    // The host may seat computer players too; by default every seat is a
    // person's.
    lobby->table = host_alone_seats();
    lobby->add_level = LEVEL_NOVICE;
    lobby->arrow_was_up = true;
    snprintf(lobby->add_label, sizeof lobby->add_label, "Add %s", level_title(lobby->add_level));
    const char* items[] = {"Start", rounds_label, lobby->add_label, "Remove Computer", nullptr};
    enum { ROUNDS_ITEM = 1, ADD_ITEM = 2, REMOVE_ITEM = 3 };
    create_widget(&lobby->start_button, SCREEN_W / 2 - 220, 300, 190, 105, 25, 18, items, nullptr,
                  nullptr, nullptr, -1);
    draw_widget_items(&lobby->start_button);
    create_widget(&lobby->name_panel, SCREEN_W / 2, 300, HOST_NAMES_W, 200, 50, 50, nullptr,
                  nullptr, nullptr, nullptr, -1);
    open_notice_line(&lobby->notice, 520);
    open_notice_line(&lobby->watching, 540);

    // The host's own record: whatever the host sends on its channel comes
    // back to it. The channel targets the loop-back address, which reaches
    // this machine whatever `ip` network.cfg gives; the record keeps that
    // address too, so the host knows its own datagrams when they arrive.
    NetChannel* own = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    char own_address[NET_ADDRESS_SIZE];
    snprintf(own_address, sizeof own_address, "127.0.0.1:%d", net_local_port(own));
    int result = 5;
    if (!own || net_assign_target(own, own_address) != 0 ||
        net_bind_link(own, nullptr, net_new_token()) != 0) {
        net_close_channel(own);
        result = 0;
    } else {
        peer_list.add(new_peer(own_name(), own, own_address));
        show_host_seats(lobby);
        trace("hosting on port %d", net_local_port(listen_channel));
    }

    // Searchers on the LAN hear of this lobby while it is open, never of
    // the game once it runs.
    if (result > 1) start_answering_seeks(listen_channel, lobby_offer(lobby));
    RoundsArrows arrows;
    int32_t rounds_sent_at = game_ticks_elapsed();
    while (result > 1 && !lobby->failed) {
        // Everything waiting, up to a bound: a pass comes once a tick, and a
        // lobby that took one datagram a pass would leave strangers' filling
        // the room the kit keeps for them, and a joiner's would find none.
        for (int i = 0; i < LOBBY_READS_PER_PASS && !lobby->failed; i++) {
            char data[NET_MESSAGE_SIZE];
            char from[NET_ADDRESS_SIZE] = "";
            int n = net_receive(listen_channel, data, NET_MESSAGE_SIZE, from);
            if (n < 1) break;
            data[n] = '\0';
            handle_lobby_datagram(lobby, data, n, from);
        }
        if (lobby->failed) break;
        if (tend_lobby_watchers()) show_notice_line(&lobby->watching, watchers_line().c_str());
        result = update_widget(&lobby->start_button);
        bool length_changed = step_match_length(&lobby->start_button, ROUNDS_ITEM, &arrows);
        if (result == WIDGET_ACTIVATED && lobby->start_button.selected == ROUNDS_ITEM) {
            match_rounds = next_match_length(match_rounds);
            show_match_length(&lobby->start_button, ROUNDS_ITEM);
            while (key[KEY_ENTER])
                wait_a_moment();
            length_changed = true;
            result = 5;
        }
        step_add_level(lobby, ADD_ITEM);
        if (result == WIDGET_ACTIVATED && (lobby->start_button.selected == ADD_ITEM ||
                                           lobby->start_button.selected == REMOVE_ITEM)) {
            change_computers(lobby, lobby->start_button.selected == ADD_ITEM);
            while (key[KEY_ENTER])
                wait_a_moment();
            result = 5;
        }
        // Told at every change, and again now and then in case a datagram
        // was lost.
        if (length_changed || game_ticks_elapsed() - rounds_sent_at >= 30) {
            send_match_length();
            rounds_sent_at = game_ticks_elapsed();
        }
        if (result != 0 && peer_list.count < 2) result = 5;
        // A client that joined a moment ago may not have its player list
        // yet, and once the game has started nobody would send it: "Start"
        // takes effect when every client has asked for its list (or, should
        // a request be lost, when a client would have given up waiting).
        if (result == 1 && !lobby->start_pressed) {
            lobby->start_pressed = true;
            lobby->start_pressed_at = game_ticks_elapsed();
        }
        if (result != 0 && lobby->start_pressed) {
            bool everyone_listed = true;
            for (int i = 1; i < peer_list.count && i < MAX_PLAYERS; i++)
                everyone_listed = everyone_listed && lobby->listed[i];
            bool too_long = game_ticks_elapsed() - lobby->start_pressed_at >= JOIN_WAIT_TICKS;
            result = everyone_listed || too_long ? 1 : 5;
        }
        if (result > 1) wait_a_moment();
    }

    stop_answering_seeks(listen_channel);
    if (discovery_stats.answered + discovery_stats.rate_limited + discovery_stats.malformed > 0)
        trace("lobby: answered %ld seeks, %ld past the limits, %ld malformed",
              discovery_stats.answered, discovery_stats.rate_limited, discovery_stats.malformed);
    close_notice_line(&lobby->watching);
    close_notice_line(&lobby->notice);
    close_widget(&lobby->name_panel);
    close_widget(&lobby->start_button);
    bool failed = lobby->failed;
    // The table goes just before the start, as the match's length does.
    LobbySeats table = lobby->table;
    if (!failed && result == 1) send_seats(lobby);
    delete lobby;
    if (failed || result != 1) {
        trace("hosting %s", failed ? "failed" : "cancelled");
        leave_network_game();
        return failed ? SETUP_FAILED : SETUP_CANCELLED;
    }

    // The length goes just before the start, which is never sent again.
    send_match_length();
    SetupMessage m;
    build_start(&m, t);
    int i = 0;
    for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next, i++)
        if (i >= 1) send_message(n->data->channel, m);
    add_computer_peers(table);
    player_count = peer_list.count;
    own_player = 0;
    current_player = 0;
    // A local game played before must not time the first volley differently.
    ticks_since_shot = 0;
    start_stocks_afresh();
    trace("network game starts with %d players, seed %d, %d rounds", static_cast<int>(player_count),
          static_cast<int>(t), static_cast<int>(match_rounds));
    return SETUP_STARTED;
}

// ---------------------------------------------------------------------------
// Joining

// The client's receive: only what comes from the host counts. Before the
// join reply that is any port of the typed address (the host answers from
// a channel of its own for each player); afterwards only the address the
// reply came from.
struct HostLink {
    NetChannel* channel;
    std::string host_ip;
    std::string host_address; // empty until the reply came
};

// Anyone else's messages are passed over in the same call (up to a bound),
// so that a flood of them does not stand between the host's and this
// machine, which takes one message a pass.
static int receive_from_host(HostLink* link, char data[NET_MESSAGE_SIZE],
                             char from[NET_ADDRESS_SIZE]) {
    for (int i = 0; i < LOBBY_READS_PER_PASS; i++) {
        from[0] = '\0';
        int n = net_receive(link->channel, data, NET_MESSAGE_SIZE, from);
        if (n < 1) return 0;
        data[n] = '\0';
        if (link->host_address.empty() ? address_host(from) == link->host_ip
                                       : link->host_address == from)
            return n;
    }
    return 0;
}

enum WaitEnd { WAIT_DONE, WAIT_ESCAPE, WAIT_TIMED_OUT, WAIT_REFUSED };

// How long and how far a wait may go: Escape ends it, and so do ten seconds.
static WaitEnd wait_stopped(int32_t started) {
    if (key[KEY_ESC]) return WAIT_ESCAPE;
    if (game_ticks_elapsed() - started >= JOIN_WAIT_TICKS) return WAIT_TIMED_OUT;
    return WAIT_DONE;
}

static const char* refusal_text(RefusalReason reason) {
    if (reason == REFUSED_VERSION) return "The host plays another version of the game.";
    if (reason == REFUSED_RUNNING) return "The game has already started.";
    if (reason == REFUSED_NOT_SAVED) return "Your name is none of the saved game's players.";
    if (reason == REFUSED_WATCHERS) return "Four machines are watching this game already.";
    return reason == REFUSED_FULL ? "The game is full."
                                  : "Your weapon and shield files differ from the host's.";
}

struct Announced {
    std::string name;
    std::string address;
};

// A player the host announced: a record with a channel targeted at that
// machine (the open and the target may fail; the game goes on without it,
// as this channel never carries anything).
static PeerRecord* announced_peer(const Announced& a) {
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    if (channel) net_assign_target(channel, a.address.c_str());
    return new_peer(a.name.c_str(), channel, a.address.c_str());
}

static void draw_lobby_name(int i, const char* name) {
    textprintf_centre_ex(back_buffer, gfx_font(GFX_FONT), SCREEN_W / 2,
                         SCREEN_H / 2 + 13 + i * (font_height() + 5), text_white(), -1, "%s", name);
}

// The client's lobby: wide enough for "Computer 5 (Veteran)".
enum { CLIENT_LOBBY_W = 200, CLIENT_LOBBY_H = 175 };

// Every seat the client knows of: the people in the peer list, then the
// computers of the host's latest table.
static void show_client_seats(Panel* panel, const LobbySeats& table) {
    redraw_panel(panel, false);
    int row = 0;
    for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next, row++)
        draw_lobby_name(row, n->data->name);
    for (int c = 0; c < table.computers && row < MAX_PLAYERS; c++, row++) {
        char label[40];
        snprintf(label, sizeof label, "Computer %d (%s)", row + 1, level_title(table.levels[c]));
        draw_lobby_name(row, label);
    }
    blit(back_buffer, screen, panel->x, panel->y, panel->x, panel->y, panel->w + 1, panel->h + 1);
}

static bool take_seats(const char* data, int n, LobbySeats* table) {
    LobbySeats heard;
    if (!read_seats_message(data, n, &heard)) return false;
    *table = heard;
    trace("lobby: %d people and %d computers", static_cast<int>(heard.people),
          static_cast<int>(heard.computers));
    return true;
}

static SetupOutcome give_up(const char* notice) {
    leave_network_game();
    if (notice) show_network_notice(notice);
    return notice ? SETUP_FAILED : SETUP_CANCELLED;
}

static bool take_match_length(const char* data, int n) {
    int rounds;
    if (!read_rounds_message(data, n, &rounds) || rounds == match_rounds) return false;
    match_rounds = rounds;
    trace("lobby: %d rounds", rounds);
    return true;
}

// The match's length at the foot of the client's lobby panel.
static void show_lobby_match_length() {
    const int x = SCREEN_W / 2 - 72, y = SCREEN_H / 2 + 175 - 22;
    rectfill(back_buffer, x, y, x + 144, y + 14, makecol(0, 0, 150));
    textprintf_centre_ex(back_buffer, gfx_font(GFX_FONT), SCREEN_W / 2, y + 2, makecol(255, 255, 0),
                         -1, "Rounds: %d", static_cast<int>(match_rounds));
    blit(back_buffer, screen, x, y, x, y, 145, 15);
}

SetupOutcome start_as_client(int32_t seed, int own_index, const LobbySeats& table) {
    seed_random(seed);
    // The host's computers take the seats after the people, here as there.
    if (table.computers > 0) add_computer_peers(table);
    player_count = peer_list.count;
    own_player = own_index;
    current_player = 0;
    ticks_since_shot = 0;
    start_stocks_afresh();
    if (own_index < 0)
        trace("network game starts with %d players, watched, %d rounds",
              static_cast<int>(player_count), static_cast<int>(match_rounds));
    else
        trace("network game starts with %d players as player %d, seed %d, %d rounds",
              static_cast<int>(player_count), own_index + 1, static_cast<int>(seed),
              static_cast<int>(match_rounds));
    return SETUP_STARTED;
}

// ---------------------------------------------------------------------------
// Choosing a host: the games found on the LAN, or an address typed

enum { FOUND_LIST_X = 400 - 190, FOUND_LIST_Y = 240, FOUND_LIST_W = 380, FOUND_DETAIL_H = 22 };

static std::string found_game_label(const FoundGame& g) {
    char label[80];
    snprintf(label, sizeof label, "%s (%d of %d seats free)", g.offer.names[0], g.offer.free_seats,
             static_cast<int>(MAX_PLAYERS));
    return label;
}

// The foot of the list's panel: who plays in the game chosen and where,
// or what the search has found.
static void show_found_detail(const Panel& panel, const GameSearch& search, int selected) {
    std::string text;
    if (selected >= 1 && selected <= static_cast<int>(search.games.size())) {
        const FoundGame& g = search.games[static_cast<size_t>(selected - 1)];
        for (int i = 0; i < g.offer.players; i++)
            text += std::string(i ? ", " : "") + g.offer.names[i];
        text += std::string(" at ") + g.address;
    } else if (search.targets.empty()) {
        text = "Games are not looked for (network.cfg).";
    } else if (search.games.empty()) {
        text = "Looking for games on the network...";
    } else {
        text = std::to_string(search.games.size()) +
               (search.games.size() == 1 ? " game found" : " games found");
    }
    const int y = panel.y + panel.h - FOUND_DETAIL_H;
    rectfill(back_buffer, panel.x + 4, y, panel.x + panel.w - 4, y + 14, inside_blue());
    FONT* f = gfx_font(GFX_FONT);
    // A long list of names is cut where the panel ends.
    while (text.size() > 4 && text_length(f, text.c_str()) > panel.w - 16)
        text = text.substr(0, text.size() - 4) + "...";
    textprintf_centre_ex(back_buffer, f, panel.x + panel.w / 2, y + 2, makecol(255, 255, 0), -1,
                         "%s", text.c_str());
    blit(back_buffer, screen, panel.x, y, panel.x, y, panel.w + 1, 15);
}

struct FoundList {
    Widget widget;
    std::vector<std::string> labels;
    std::vector<const char*> items;
    bool open = false;
};

// The list again, as the search now has it; the same game stays chosen
// wherever the newest games push it.
static void show_found_list(FoundList* list, const GameSearch& search, const char* chosen) {
    int selected = 0;
    list->labels.clear();
    list->labels.push_back("Type an address");
    for (size_t i = 0; i < search.games.size(); i++) {
        list->labels.push_back(found_game_label(search.games[i]));
        if (chosen && strcmp(search.games[i].address, chosen) == 0)
            selected = static_cast<int>(i) + 1;
    }
    list->items.clear();
    for (const std::string& l : list->labels)
        list->items.push_back(l.c_str());
    list->items.push_back(nullptr);
    if (list->open) {
        set_widget_items(&list->widget, list->items.data(), selected);
        return;
    }
    create_widget(&list->widget, FOUND_LIST_X, FOUND_LIST_Y, FOUND_LIST_W,
                  30 + (1 + FOUND_GAMES_LIMIT) * (font_height() + 5) + FOUND_DETAIL_H, 20, 15,
                  list->items.data(), nullptr, nullptr, nullptr, -1);
    list->widget.selected = selected;
    draw_widget_items(&list->widget);
    list->open = true;
}

// Join Game's first screen. True with the address of the host chosen
// (found, or typed as before); false when the player leaves with Escape or
// types nothing. Joining goes on from the address alone, whichever way it
// was chosen.
bool choose_host_address(std::string* address) {
    GameSearch search;
    bool searching = false;
    // The kit's set-up reads network.cfg, which says where to ask.
    if (prepare_kit(false))
        searching = start_game_search(&search, seek_targets(net_config.discover, net_config.port));
    trace("join: looking for games at %d addresses",
          searching ? static_cast<int>(search.targets.size()) : 0);
    FoundList list;
    show_found_list(&list, search, nullptr);
    show_found_detail(list.widget.panel, search, 0);
    bool chosen = false, typing = false;
    for (;;) {
        if (searching && update_game_search(&search)) {
            std::string kept;
            const int s = list.widget.selected;
            if (s >= 1 && s <= static_cast<int>(search.games.size()))
                kept = search.games[static_cast<size_t>(s - 1)].address;
            // The list as it was drawn: a game that is gone keeps nothing chosen.
            show_found_list(&list, search, kept.empty() ? nullptr : kept.c_str());
            trace("join: %d games found", static_cast<int>(search.games.size()));
            for (const FoundGame& g : search.games)
                trace("join: %s at %s, %d players, %d seats free", g.offer.names[0], g.address,
                      g.offer.players, g.offer.free_seats);
            show_found_detail(list.widget.panel, search, list.widget.selected);
        }
        const int result = update_widget(&list.widget);
        if (result == WIDGET_ESCAPE) break;
        if (result == WIDGET_MOVED)
            show_found_detail(list.widget.panel, search, list.widget.selected);
        if (result == WIDGET_ACTIVATED) {
            const int s = list.widget.selected;
            if (s >= 1 && s <= static_cast<int>(search.games.size())) {
                *address = search.games[static_cast<size_t>(s - 1)].address;
                trace("join: chose the game of %s at %s",
                      search.games[static_cast<size_t>(s - 1)].offer.names[0], address->c_str());
                chosen = true;
            } else {
                typing = true;
            }
            break;
        }
        answer_close_button_in_menu();
        wait_a_moment();
    }
    stop_game_search(&search);
    close_widget(&list.widget);
    // The field drops the Enter that chose it from the keys typed.
    if (!typing) return chosen;
    TextField field;
    char* typed = edit_text(&field, SCREEN_W / 2 - 100, SCREEN_H / 2 - 20, 200, 40,
                            "Server IP Address:", nullptr);
    // An empty text is no address either.
    if (!typed || !typed[0]) {
        delete[] typed;
        return false;
    }
    *address = typed;
    delete[] typed;
    return true;
}

SetupOutcome join_game() {
    leave_network_game();
    // The host's choice replaces it as soon as it is heard.
    match_rounds = MATCH_ROUNDS_DEFAULT;
    std::string address;
    if (!choose_host_address(&address)) return SETUP_CANCELLED;

    if (!prepare_kit(true)) {
        leave_network_game();
        return SETUP_FAILED;
    }
    HostLink link;
    link.channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    if (!link.channel || net_assign_target(link.channel, address.c_str()) != 0) {
        net_close_channel(link.channel);
        trace("joining: '%s' cannot be reached", address.c_str());
        return SETUP_FAILED;
    }
    link.host_ip = address_host(net_target_address(link.channel));

    SetupMessage m;
    // The version first: a host that cannot play with us says so before
    // anything else happens.
    build_version_message(&m, NET_PROTOCOL_VERSION);
    send_message(link.channel, m);
    build_join_request(&m, player_name);
    send_message(link.channel, m);
    build_catalogue_message(&m, catalogue_files_digest(setup_catalogue_folder));
    send_message(link.channel, m);
    trace("joining %s", net_target_address(link.channel));

    char data[NET_MESSAGE_SIZE];
    char from[NET_ADDRESS_SIZE];
    int own_index = 0;
    char host_name[NET_NAME_SIZE] = "";
    // The token comes just before the reply, from the same channel; a reply
    // without one is not the host's.
    uint64_t token = 0;
    std::string token_from;
    int32_t started = game_ticks_elapsed();
    for (;;) {
        int n = receive_from_host(&link, data, from);
        RefusalReason reason;
        uint64_t heard_token = 0;
        if (n >= 1 && read_token_message(data, n, &heard_token)) {
            token = heard_token;
            token_from = from;
        } else if (n >= 1 && read_join_reply(data, n, &own_index, host_name) && token != 0 &&
                   token_from == from) {
            break;
        }
        if (n >= 1 && read_refusal(data, n, &reason)) {
            net_close_channel(link.channel);
            return give_up(refusal_text(reason));
        }
        WaitEnd end = wait_stopped(started);
        if (end != WAIT_DONE) {
            net_close_channel(link.channel);
            return give_up(end == WAIT_ESCAPE ? nullptr : "No answer from the host.");
        }
        wait_a_moment();
    }
    link.host_address = from;
    snprintf(host_address, sizeof host_address, "%s", from);
    // Both of the host's channels that speak with this machine: the one
    // that answered and the listening one this machine sends to.
    if (net_bind_link(link.channel, from, token) != 0 ||
        net_bind_link(link.channel, nullptr, token) != 0) {
        net_close_channel(link.channel);
        return give_up("No answer from the host.");
    }
    // Position 0 keeps the address the host's datagrams come from: the one
    // thing a client may believe during the game.
    peer_list.add(new_peer(host_name, link.channel, link.host_address.c_str()));
    trace("joined as player %d", own_index + 1);

    // The players before us, filled in by the host's entries. Players
    // announced and a start that arrive meanwhile are kept, not lost.
    std::vector<PeerRecord*> earlier(static_cast<size_t>(own_index), nullptr);
    std::vector<Announced> later;
    // No table from the host: people alone.
    LobbySeats table{};
    bool start_seen = false;
    int32_t seed = 0;
    // A running game takes this machine back in where a lobby would start.
    int32_t running_turn = -1;
    build_list_request(&m);
    send_message(link.channel, m);
    int missing = own_index - 1;
    started = game_ticks_elapsed();
    while (missing > 0) {
        int n = receive_from_host(&link, data, from);
        int k;
        char name[NET_NAME_SIZE], peer_address[NET_ADDRESS_SIZE];
        if (n >= 1 && read_list_entry(data, n, own_index, &k, name, peer_address)) {
            if (!earlier[static_cast<size_t>(k)]) {
                earlier[static_cast<size_t>(k)] = announced_peer({name, peer_address});
                missing--;
            }
        } else if (n >= 1 && read_announcement(data, n, name, peer_address)) {
            later.push_back({name, peer_address});
        } else if (n >= 1 && read_start(data, n, &seed)) {
            start_seen = true;
        } else if (n >= 1 && read_running_message(data, n, &running_turn)) {
            start_seen = true;
        } else if (n >= 1 && !take_seats(data, n, &table) && !take_watching_message(data, n)) {
            take_match_length(data, n);
        }
        WaitEnd end = missing > 0 ? wait_stopped(started) : WAIT_DONE;
        if (end != WAIT_DONE) {
            for (PeerRecord* p : earlier)
                free_peer(p);
            return give_up(end == WAIT_ESCAPE ? nullptr : "The host did not send the player list.");
        }
        if (missing > 0) wait_a_moment();
    }
    for (int k = 1; k < own_index; k++)
        peer_list.add(earlier[static_cast<size_t>(k)]);
    peer_list.add(new_peer(own_name(), nullptr, nullptr));
    for (const Announced& a : later)
        if (peer_list.count < MAX_PLAYERS) peer_list.add(announced_peer(a));

    Panel panel;
    open_panel(&panel, SCREEN_W / 2 - CLIENT_LOBBY_W / 2, SCREEN_H / 2, CLIENT_LOBBY_W,
               CLIENT_LOBBY_H);
    show_client_seats(&panel, table);
    show_lobby_match_length();
    NoticeLine watching;
    open_notice_line(&watching, SCREEN_H / 2 + CLIENT_LOBBY_H + 10);
    // Who watched already, if the host said so while the list came.
    show_notice_line(&watching, heard_watchers_line().c_str());

    while (!start_seen) {
        int n = receive_from_host(&link, data, from);
        char name[NET_NAME_SIZE], peer_address[NET_ADDRESS_SIZE];
        if (n >= 1 && read_announcement(data, n, name, peer_address)) {
            // The host admits no more than five; an announcement past them
            // is not believed.
            if (peer_list.count < MAX_PLAYERS) {
                peer_list.add(announced_peer({name, peer_address}));
                show_client_seats(&panel, table);
                show_lobby_match_length();
                trace("lobby: %s joined", name);
            }
        } else if (n >= 1 && read_start(data, n, &seed)) {
            start_seen = true;
            break;
        } else if (n >= 1 && read_running_message(data, n, &running_turn)) {
            start_seen = true;
            break;
        } else if (n >= 1 && take_seats(data, n, &table)) {
            show_client_seats(&panel, table);
            show_lobby_match_length();
        } else if (n >= 1 && take_match_length(data, n)) {
            show_lobby_match_length();
        } else if (n >= 1 && take_watching_message(data, n)) {
            show_notice_line(&watching, heard_watchers_line().c_str());
        }
        if (key[KEY_ESC]) {
            close_notice_line(&watching);
            close_panel(&panel);
            return give_up(nullptr);
        }
        wait_a_moment();
    }
    // The lobby stays on the screen until the game paints over it; only the
    // pictures it kept are let go.
    if (watching.saved) destroy_bitmap(watching.saved);
    watching.saved = nullptr;
    if (panel.saved_background) destroy_bitmap(panel.saved_background);
    panel.saved_background = nullptr;
    // The host's table follows the people it announced; a table that does
    // not would seat the computers elsewhere than the host does, and the
    // machines would play different battles.
    if (table.computers > 0 && table.people != peer_list.count) {
        trace("lobby: the host's table has %d people, %d are here", static_cast<int>(table.people),
              static_cast<int>(peer_list.count));
        return give_up("The host's seats could not be followed.");
    }
    if (running_turn >= 0) {
        // Whatever round it sets up is replaced by the host's battle.
        seed = running_turn;
        trace("back in the running game at turn %d", static_cast<int>(running_turn));
    }
    SetupOutcome outcome = start_as_client(seed, own_index, table);
    rejoin_turn = running_turn;
    return outcome;
}
