// The datagrams of hosting and joining: how each is built and how a received
// one is read. Readers take the bytes and their count, never trust a length
// or index byte, and answer false for anything that is not a well-formed
// message of their kind.
#pragma once

#include <cstdint>

#include "net/kit.h"
#include "net/network.h"

// Names travel in every set-up message. The name entry cuts them to this
// length, and names received are cut again, so a message from any machine
// stays well inside the datagram and its length bytes.
enum { NET_NAME_LIMIT = 24 };
enum { NET_NAME_SIZE = NET_NAME_LIMIT + 1 };

// Bytes that open or are a set-up message.
enum : unsigned char {
    JOIN_REQUEST_MARK = '{',
    LIST_ENTRY_MARK = '|',
    ANNOUNCEMENT_MARK = '}',
};
extern const char LIST_REQUEST_TEXT[]; // "OD_GETPLAYERS"
extern const char START_KEYWORD[];     // "ORDNI_START"

// Messages of our own: the joiner's catalogue digest, which the host needs
// before it lets anyone in, and the host's refusal of a join.
extern const char CATALOGUE_KEYWORD[]; // "ORDNI_CATALOGUE:" then 16 hex digits
extern const char REFUSAL_KEYWORD[];   // "ORDNI_REFUSED:" then one reason letter
enum RefusalReason : char {
    REFUSED_FULL = 'F',      // five players are in already
    REFUSED_CATALOGUE = 'C', // weapon or shield files differ from the host's
    REFUSED_VERSION = 'V',   // the joiner speaks another version of the protocol
    REFUSED_RUNNING = 'R',   // the game has started and no seat of that name is free
    REFUSED_NOT_SAVED = 'S', // a saved game is taken up, and no seat of it has that name
    REFUSED_WATCHERS = 'W',  // four machines watch the game already (watchers.h)
};

// The version of the game's protocol. A joiner sends it before its join
// request, so the host can refuse a machine that would speak otherwise
// before letting it in. The bare datagrams of old were version 1; the kit's
// envelope and the messages of our own since make version 2. Version 3 adds
// the table of seats (lobby_seats.h): a machine of version 2 would not know
// of the host's computer players and would play another battle. Version 4
// sends a machine whose battle differs the host's own (state_transfer.h)
// and lets a machine that was restarted take its seat back (rejoin.h).
// Version 5 binds every machine's links to a token the host draws at its
// join (kit.h): envelopes on them have the bound form. Version 6 keeps a
// departed player's seat (seat_keeping.h): the turn passes without a shot
// and nobody's tank goes with its machine. Version 7 lets machines watch a
// game without a seat (watchers.h): the host sends them what it sends the
// players, and its messages to them begin "ORDNI_WATCH". It also lets the
// host save a network game and take it up again (saved_game.h): its
// clients hear "ORDNI_SAVED" rather than a departure, and rejoin the
// resumed game by name (a stranger refused with REFUSED_NOT_SAVED).
extern const char VERSION_KEYWORD[]; // "ORDNI_VERSION:" then the number in decimal
enum { NET_PROTOCOL_VERSION = 7 };

// A message being built: never holds a zero byte, so it is sent as text.
struct SetupMessage {
    char bytes[NET_MESSAGE_SIZE];
    int length;
};

// The name as it travels: at most NET_NAME_LIMIT bytes of it.
void cut_name(const char* name, char out[NET_NAME_SIZE]);

// Sends a message on a channel; nothing without one.
void send_setup(NetChannel* channel, const SetupMessage& m);

void build_join_request(SetupMessage* m, const char* name);
void build_join_reply(SetupMessage* m, int index, const char* host_name);
void build_list_request(SetupMessage* m);
void build_list_entry(SetupMessage* m, int index, const char* name, const char* address);
void build_announcement(SetupMessage* m, const char* name, const char* address);
void build_start(SetupMessage* m, int32_t seed);
void build_catalogue_message(SetupMessage* m, uint64_t digest);
void build_refusal(SetupMessage* m, RefusalReason reason);

// A join request's name (cut to the limit; it ends at the first zero byte
// if the datagram carries one).
bool read_join_request(const char* data, int n, char name[NET_NAME_SIZE]);
// A join reply gives the joiner's own index, which must be a client's
// position: 1 to 4.
bool read_join_reply(const char* data, int n, int* index, char host_name[NET_NAME_SIZE]);
bool is_list_request(const char* data, int n);
// A list entry names an earlier player: its index must be 1 to before_index
// - 1; the name must end inside the datagram with a space and be no longer
// than the limit; the address is the rest, at most NET_ADDRESS_SIZE - 1 bytes.
bool read_list_entry(const char* data, int n, int before_index, int* index,
                     char name[NET_NAME_SIZE], char address[NET_ADDRESS_SIZE]);
bool read_announcement(const char* data, int n, char name[NET_NAME_SIZE],
                       char address[NET_ADDRESS_SIZE]);
// "ORDNI_START:" and a decimal seed that fills the rest of the datagram.
bool read_start(const char* data, int n, int32_t* seed);
bool read_catalogue_message(const char* data, int n, uint64_t* digest);
bool read_refusal(const char* data, int n, RefusalReason* reason);

// The match's length, chosen by the host in its lobby: "ORDNI_ROUNDS:" and
// the number of rounds in decimal, 1 to 50. The host sends it whenever it
// changes, to every player who joins and just before the start message.
extern const char ROUNDS_KEYWORD[]; // "ORDNI_ROUNDS:"
void build_rounds_message(SetupMessage* m, int rounds);
bool read_rounds_message(const char* data, int n, int* rounds);
void build_version_message(SetupMessage* m, int version);
bool read_version_message(const char* data, int n, int* version);

// A game already running takes a returning player in where the start would
// have: "ORDNI_RUNNING:" and the network turn at whose start the host sends
// it the battle, in decimal (at most nine digits).
extern const char RUNNING_KEYWORD[]; // "ORDNI_RUNNING:"
void build_running_message(SetupMessage* m, int32_t turn);
bool read_running_message(const char* data, int n, int32_t* turn);

// The token the host drew for a joining machine, sent just before its join
// reply on the same channel: "ORDNI_TOKEN:" then 16 hex digits, never all
// zero. The joiner binds its links to the host with it (kit.h).
extern const char TOKEN_KEYWORD[]; // "ORDNI_TOKEN:"
void build_token_message(SetupMessage* m, uint64_t token);
bool read_token_message(const char* data, int n, uint64_t* token);
