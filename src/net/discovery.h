// Games found on the LAN: a host in its lobby answers a searcher's small
// question on the game's own port, and Join Game lists the games that
// answered beside "Type an address".
//
// The question ("seek") and the answer go outside the kit's envelopes, one
// bare datagram each, never sent again: a searcher simply asks again a
// second later. Everything a host tells is its lobby's players (the host's
// name first) and its free seats. A host answers only a well-formed seek of
// its own protocol version, and only so often: at most
// DISCOVERY_ANSWERS_PER_ADDRESS a second to one address and
// DISCOVERY_ANSWERS_PER_SECOND a second in all, so a flood of seeks (from
// one address or from many made-up ones) cannot make it answer strangers
// without limit. A seek is longer than most answers, so answering never
// multiplies what a sender with a forged address sends by much.
#pragma once

#include <cstdint>
#include <vector>

#include "net/kit.h"
#include "net/setup_messages.h"
#include "shell/state.h"

extern const char SEEK_KEYWORD[]; // "ORDNI_SEEK:" then 8 hex digits, ":", the version
extern const char GAME_KEYWORD[]; // "ORDNI_GAME:" then 8 hex digits, ":", the game
// A seek is padded to this length with dots.
enum { SEEK_BYTES = 64 };
enum { DISCOVERY_ANSWERS_PER_ADDRESS = 4, DISCOVERY_ANSWERS_PER_SECOND = 20 };
// Addresses whose answers of the last second a host keeps count of.
enum { DISCOVERY_ASKERS = 32 };

// What a host in its lobby offers: its players in seat order (the host
// first, computers under the names every machine shows) and the seats
// still free.
struct GameOffer {
    int players = 0;
    int free_seats = 0;
    char names[MAX_PLAYERS][NET_NAME_SIZE] = {};
};

// The searcher's nonce travels in the seek and comes back in the answer, so
// a sender who never saw the seek cannot plant a game in the list.
void build_seek(SetupMessage* m, uint32_t nonce, int version);
// A seek of exactly SEEK_BYTES bytes: keyword, 8 hex digits, ":", a version
// of 1 to 4 decimal digits, then dots only.
bool read_seek(const char* data, int n, uint32_t* nonce, int* version);
// "ORDNI_GAME:", 8 hex digits, ":", the players as one digit, the free
// seats as one digit, then each player's name as a length byte (1 to
// NET_NAME_LIMIT) and its bytes. Names must be 1 to 5 of them, with no
// control character, and the free seats no more than the players leave;
// nothing may follow the last name.
void build_game_answer(SetupMessage* m, uint32_t nonce, const GameOffer& offer);
bool read_game_answer(const char* data, int n, uint32_t* nonce, GameOffer* offer);

// ---- The host's side ----

// The lobby starts answering on its listening channel with what it
// offers, and changes the offer as people come and computers are seated;
// answering stops (and the channel forgets the answerer) at the lobby's
// end. A few channels of one process may answer at once (tests play
// several hosts); a channel must stop answering before it closes.
void start_answering_seeks(NetChannel* listen, const GameOffer& offer);
void change_offer(NetChannel* listen, const GameOffer& offer);
void stop_answering_seeks(NetChannel* listen);
void stop_every_answerer();

// What the answerer did, for tests and the trace.
struct DiscoveryStats {
    long answered = 0;
    long malformed = 0;    // not a seek of ours, or of another version
    long rate_limited = 0; // a seek past the limits
};
extern DiscoveryStats discovery_stats;

// The answerer's bookkeeping, free of sockets: whether a seek from that
// address (its a.b.c.d, any port) may be answered at that time, counting
// it when it may. A fresh record is the state of a new lobby.
struct SeekLimits {
    struct Asker {
        uint32_t ip = 0;
        int64_t window_start = 0;
        int answers = 0;
        bool used = false;
    };
    Asker askers[DISCOVERY_ASKERS];
    int64_t window_start = 0;
    int answers = 0;
    bool started = false;
};
bool may_answer_seek(SeekLimits* limits, const char* address, int64_t now_ms);

// ---- The searcher's side ----

// A game that answered: where to join it (the address its answer came
// from, the host's game port) and what it offers.
struct FoundGame {
    char address[NET_ADDRESS_SIZE] = "";
    GameOffer offer;
    int64_t first_heard = 0;
    int64_t last_heard = 0;
};

enum { FOUND_GAMES_LIMIT = 6, SEEK_TARGETS_LIMIT = 16 };
enum { SEEK_EVERY_MS = 1000, FOUND_GAME_KEPT_MS = 3500 };

struct GameSearch {
    int socket_fd = -1;
    uint32_t nonce = 0;
    int64_t asked_at = -1;
    std::vector<std::string> targets;
    std::vector<FoundGame> games; // newest first: by the time first heard
    long answers_dropped = 0;     // answers that were not well formed or not ours
};

// The places a seek goes to, from network.cfg's `discover` text (see
// NetConfig) with `port` for addresses without one: the text's addresses,
// none for "none", or, for an empty text, 255.255.255.255, the broadcast
// address of every network the machine is on and 127.0.0.1, all at `port`.
// At most SEEK_TARGETS_LIMIT; words that are no address are passed over.
std::vector<std::string> seek_targets(const std::string& discover, int port);

// Opens the searcher's socket (any free port, broadcasts allowed) with a
// nonce of its own. False when no socket could be had.
bool start_game_search(GameSearch* search, const std::vector<std::string>& targets);
// Reads every answer waiting, asks again once SEEK_EVERY_MS has passed and
// lets go of games not heard for FOUND_GAME_KEPT_MS. True when the list
// changed.
bool update_game_search(GameSearch* search);
// One answer, as update_game_search takes it: true when the list changed.
bool take_game_answer(GameSearch* search, const char* data, int n, const char* from,
                      int64_t now_ms);
void stop_game_search(GameSearch* search);
