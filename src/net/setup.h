// Hosting and joining a network game: the lobby that builds the peer list
// and hands every machine the shared random seed.
#pragma once

#include <cstdint>
#include <string>

#include "net/kit.h"
#include "net/lobby_seats.h"
#include "net/setup_messages.h"

enum SetupOutcome { SETUP_STARTED, SETUP_CANCELLED, SETUP_FAILED };

// Both run their own screens and report how the set-up ended; only a
// started game leaves the network menu. A started game has its peer list,
// player_count, own_player, the seeded generator and current_player 0; the
// network menu then sets the network-game and host flags. A cancelled or
// failed one leaves nothing open behind it.
SetupOutcome host_game();
SetupOutcome join_game();

// What hosting a saved game (saved_game.h) shares with the lobby: the kit
// made ready (the peer list emptied when asked), a peer record with its
// own copies of the texts, and the host's computers seated after the
// people as records that nothing is sent to.
bool prepare_kit(bool empty_the_list);
struct PeerRecord;
PeerRecord* new_peer(const char* name, NetChannel* channel, const char* address);
struct LobbySeats;
void add_computer_peers(const LobbySeats& table);

// Closes every channel, empties the peer list and clears the network state,
// so the next game, local or network, starts clean. Safe to call at any time.
void leave_network_game();

// Host: tells a machine at that address why it may not join, from a
// channel of its own that the kit keeps sending on for a second at most
// (or until the words are acknowledged); the host does not wait for it.
// At most eight refusals are on their way at once; a machine refused
// beyond them is not told why.
void refuse_join(const char* address, RefusalReason reason);
// Refusals still on their way.
int refusals_on_their_way();

// A machine asking to join, in the lobby or a running game: its join comes
// in three datagrams (its name, its protocol version, the digest of its
// weapon and shield files) in any order, so each waits here for the others.
struct PendingJoin {
    char address[NET_ADDRESS_SIZE];
    char name[NET_NAME_SIZE];
    bool has_name;
    bool has_digest;
    uint64_t digest;
    int version;    // 0 until the joiner says; a joiner that never says is let in
    uint32_t since; // when it took its slot, in slots taken
};
enum { PENDING_JOINS = 16 };
struct PendingJoins {
    PendingJoin slot[PENDING_JOINS] = {};
    uint32_t taken = 0; // slots taken so far
};
// Whether a datagram is a join, a version or a digest of a joiner.
bool is_join_part(const char* data, int n);
// Host: a join, version or digest datagram goes into its machine's slot,
// which is returned; null for any other datagram.
PendingJoin* take_join_part(PendingJoins* joins, const char* data, int n, const char* from);
// Host: whether a join has come whole and may play. One of another
// version, or with weapon and shield files other than the host's (own
// digest), is refused and told why.
enum JoinVerdict { JOIN_PARTIAL, JOIN_FITS, JOIN_OTHER_VERSION, JOIN_OTHER_FILES };
JoinVerdict judge_join(PendingJoin* join, uint64_t own_digest);
// Host: the entries of the players before the asker, sent to it.
void send_players_before(int asker);
// What list entries and announcements carry for a seat without a machine.
constexpr const char* NO_MACHINE_ADDRESS = "0.0.0.0:0";
// The position in the peer list of the machine at that address, or -1.
int peer_position(const char* address);
// "a.b.c.d" of "a.b.c.d:port".
std::string address_host(const char* address);

// A short message in a box in the middle of the screen, kept about three
// seconds or until Enter or Escape: why a join or a network game ended.
void show_network_notice(const char* text);

// Where set-up reads network.cfg: null means beside the executable, the
// game's place for it. Tests point it at a file of their own.
extern const char* setup_config_path;
// The folder whose weapons/ and shields/ the catalogue digest covers: ""
// for the working folder, where the game loads them from.
extern const char* setup_catalogue_folder;

// A digest of every file in weapons/ and shields/ under the folder ("" for
// the working folder): names and bytes, in name order. Two machines whose
// digests differ would build different catalogues and play different
// battles, so a joiner must have the host's.
uint64_t catalogue_files_digest(const char* folder);

// What joining a game and watching one share (watchers.h): the kit made
// ready (emptying the peer list when asked), Join Game's first screen (the
// games found on the LAN, or an address typed; false when the player
// leaves), a peer record as set-up makes them, and a client's start from
// the seed, its own index (-1 for a watcher) and the host's table of seats.
bool prepare_kit(bool empty_the_list);
bool choose_host_address(std::string* address);
PeerRecord* new_peer(const char* name, NetChannel* channel, const char* address);
SetupOutcome start_as_client(int32_t seed, int own_index, const LobbySeats& table);

// The client's waits for the join reply and the player list give up after
// this many game ticks (10 seconds).
enum { JOIN_WAIT_TICKS = (10000 + 34) / 35 };
