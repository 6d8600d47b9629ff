// Watchers: machines that follow a network game without a seat. A watcher
// asks the host's lobby or its running game (Watch Game in the network
// menu, with the games found on the LAN or an address typed), and at the
// next turn's start it is sent the players' names and seats, the turn, and
// the whole battle (state_transfer.h), as a returning player is; from then
// on it gets what the players' machines get (the relayed commands, the
// departures and seats, the shop's trades) and replays the battle from them
// as a client does. It never sends a command: it has no seat (own_player is
// -1), so every turn is another machine's. Nothing it sends counts: the
// host keeps watchers in a list of their own, apart from peer_list, so no
// turn's start, digest comparison, departure or shop waits for them or
// hears them. A watcher that leaves (Escape, at any moment, asks nothing)
// or falls silent is dropped with a line in the host's trace.
//
// Messages (set-up messages of our own, in the kit's envelopes):
//   ORDNI_WATCH_JOIN:V:DIGEST:NAME  watcher to the host's port: protocol
//                                   version in decimal, the weapon and
//                                   shield files' digest (16 hex digits),
//                                   the watcher's name
//   ORDNI_TOKEN:... (setup_messages.h), then
//   ORDNI_WATCH_OK:NAME             host to watcher: let in; the host's name
//   ORDNI_WATCH_SEAT:<k><name>      host to watcher: player k's name (one
//                                   digit 0 to 4), each person's seat
//   ORDNI_WATCH_RUNNING:T:P:S       host to watcher: it watches from network
//                                   turn T, P players, S shops played so far;
//                                   the battle of turn T's start follows
//   ORDNI_WATCH_LEAVING             watcher to host
//   ORDNI_WATCHING:<n>(<len><name>)*  host to the lobby's players: the
//                                   watchers, n one digit, each name as a
//                                   length byte (1 to 24) and its bytes
// The seats of computers and the match's length travel as in the lobby
// (ORDNI_SEATS, ORDNI_ROUNDS). A fifth watcher is refused with
// ORDNI_REFUSED:W.
#pragma once

#include <cstdint>
#include <string>

#include "net/setup.h"
#include "net/setup_messages.h"

enum { WATCHERS_LIMIT = 4 };

// ---- The messages ----

extern const char WATCH_JOIN_KEYWORD[];    // "ORDNI_WATCH_JOIN:"
extern const char WATCH_OK_KEYWORD[];      // "ORDNI_WATCH_OK:"
extern const char WATCH_SEAT_KEYWORD[];    // "ORDNI_WATCH_SEAT:"
extern const char WATCH_RUNNING_KEYWORD[]; // "ORDNI_WATCH_RUNNING:"
extern const char WATCH_LEAVING_TEXT[];    // "ORDNI_WATCH_LEAVING"
extern const char WATCHING_KEYWORD[];      // "ORDNI_WATCHING:"

struct WatchJoin {
    int version = 0;
    uint64_t digest = 0;
    char name[NET_NAME_SIZE] = "";
};
struct WatchRunning {
    int32_t turn = 0;
    int players = 0;
    int shops = 0;
};
// The watchers' names as the lobby shows them.
struct WatcherNames {
    int count = 0;
    char names[WATCHERS_LIMIT][NET_NAME_SIZE] = {};
};

void build_watch_join(SetupMessage* m, int version, uint64_t digest, const char* name);
void build_watch_ok(SetupMessage* m, const char* host_name);
void build_watch_seat(SetupMessage* m, int player, const char* name);
void build_watch_running(SetupMessage* m, const WatchRunning& r);
void build_watch_leaving(SetupMessage* m);
void build_watching(SetupMessage* m, const WatcherNames& w);

// Readers take the bytes and their count and believe nothing: a name is 1
// to NET_NAME_LIMIT bytes without control characters, numbers are decimal
// within their ranges, and nothing may follow the last field.
bool read_watch_join(const char* data, int n, WatchJoin* out);
bool read_watch_ok(const char* data, int n, char host_name[NET_NAME_SIZE]);
bool read_watch_seat(const char* data, int n, int* player, char name[NET_NAME_SIZE]);
bool read_watch_running(const char* data, int n, WatchRunning* out);
bool is_watch_leaving(const char* data, int n);
bool read_watching(const char* data, int n, WatcherNames* out);

// ---- The host ----

// A watcher's datagram in the lobby or the running game (a join to watch,
// a watcher leaving). True when it was one (taken, answered, or dropped).
bool take_watch_datagram(const char* bytes, int n, const char* from);
// What the host sends the players' machines goes to every watcher that
// has been taken in too.
void send_to_watchers(const char* bytes, int n, int32_t tag);
// At a turn's start, once the turn is let go and before anyone acts in
// it: every watcher not yet taken in is sent the names, the seats, the
// turn and the battle.
void take_in_watchers();
// Drops watchers silent for DEPARTURE_SILENCE_MS. The departures' watch
// calls it; so does the lobby.
void watch_watchers();
// Lobby: what changed since the last call goes out (the players' names to
// watchers waiting, the watchers' names to the players). True when the
// watchers changed, so the lobby shows them again.
bool tend_lobby_watchers();
// "Watching: NAME, NAME", or "" with nobody watching.
std::string watchers_line();
int watcher_count();
// The watcher's name at that place of the list (0 to watcher_count() - 1).
const char* watcher_name(int i);

// Lobby, on a player's machine: the host's latest word on who watches.
bool take_watching_message(const char* data, int n);
// The same line on a player's machine: "" when nobody watches.
std::string heard_watchers_line();

// ---- The watcher ----

// Join Game's twin: the games found or an address typed, then the host's
// lobby or game as a watcher. Started when the host has taken it in.
SetupOutcome watch_game();
// Whether this machine watches the network game it is in: watch_game sets
// watching_machine once the host has let it in (tests set it themselves).
extern bool watching_machine;
bool watching_game();
// The line a watcher shows over the battle; drawn every pass of the frame
// loop (nothing on any other machine).
extern const char WATCHING_STATUS[];
void show_watcher_line();
// A watcher's word that it leaves, for say_goodbye.
int build_watch_leaving_bytes(char* out, int room);

// Back to nobody watching, on any machine: a network game starts or is left.
void reset_watchers();
