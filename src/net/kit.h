// The networking kit: UDP datagram channels over IPv4 on POSIX sockets, its
// driver lists and its configuration file network.cfg. The game sets up and
// plays network games through these operations only.
//
// Only one driver exists and works: number 3, "Winsock from Windows". The
// number and the name stay so that network.cfg files written for the game
// keep their meaning ([internet] and [winsock_win] both govern it).
#pragma once

#include <cstdint>

constexpr int NET_DRIVER_WINSOCK_WIN = 3;
constexpr int NET_DRIVER_SLOTS = 32;        // driver numbers are 0..31
constexpr int NET_DEFAULT_PORT = 24785;     // unless network.cfg sets another
constexpr int NET_ADDRESS_SIZE = 32;        // room for "255.255.255.255:65535" and its zero
constexpr int NET_TARGET_TEXT_LIMIT = 63;   // characters of a target text that are looked at
constexpr int NET_CONFIG_LINE_LIMIT = 1021; // longer lines of network.cfg are skipped whole
constexpr int NET_PATH_SIZE = 512;

// What network.cfg decided; the defaults until a file says otherwise.
struct NetConfig {
    int port = NET_DEFAULT_PORT;  // bindings "" and targets without a port
    int forceport = 0;            // SO_REUSEADDR for bindings "": 0 or 1
    uint8_t ip[4] = {0, 0, 0, 0}; // shown as the address of channels bound to all addresses
    bool internet_disabled = false;
    bool winsock_win_disabled = false;
    // Where Join Game asks for games: addresses ("a.b.c.d" or "a.b.c.d:port",
    // a missing port meaning `port`) separated by spaces or commas, or
    // "none"; empty for the broadcast addresses of every network the
    // machine is on and this machine itself (discovery.h).
    char discover[NET_CONFIG_LINE_LIMIT + 1] = "";
};
extern NetConfig net_config;

// A set of driver numbers.
struct NetDriverList {
    int count = 0;
    int drivers[NET_DRIVER_SLOTS] = {};
};

struct NetChannelState; // the reliable delivery's bookkeeping (transport.cpp)

// One UDP socket: where it is bound and where sends go.
struct NetChannel {
    int socket_fd = -1;
    int driver = NET_DRIVER_WINSOCK_WIN;
    int local_port = 0;
    char local_address[NET_ADDRESS_SIZE] = "";
    bool has_target = false;
    uint8_t target_ip[4] = {0, 0, 0, 0};
    int target_port = 0;
    char target_address[NET_ADDRESS_SIZE] = "";
    NetChannelState* state = nullptr; // owned; made on the channel's first use
    // Given every datagram that is no envelope of ours (null: they are
    // dropped, as before): the host's lobby answers searchers with it.
    void (*on_foreign)(NetChannel* channel, const char* bytes, int n, const char* from) = nullptr;
};

// Prepares the kit. Safe to call before every set-up: only the first call
// does anything, so a configuration loaded earlier stays.
void net_init();

// "network.cfg" beside the executable, into a buffer of NET_PATH_SIZE bytes.
void net_config_path(char* out);

// Reads network.cfg from path. Every value starts again from its default, so
// a file that is gone (or a null path) leaves the defaults. Values are not
// trusted: a port outside 0..65535 or an ip that is not four numbers 0..255
// leaves the default.
void net_load_config(const char* path);

// The driver names shown to people, or null for a number the kit lacks.
const char* net_driver_name(int driver);
const char* net_driver_description(int driver);

// Driver lists. Lists come from net_driver_list_create and go back through
// net_driver_list_free. Adding returns 0 when the driver is (now) in the
// list, non-zero for a number outside 0..31.
NetDriverList* net_driver_list_create();
void net_driver_list_clear(NetDriverList* list);
int net_driver_list_add(NetDriverList* list, int driver);
void net_driver_list_free(NetDriverList* list);

// Every driver the kit has (the kit owns this list).
const NetDriverList* net_driver_list_all();

// Which of the given drivers could work on this machine; the kit owns the
// list it returns.
const NetDriverList* net_detect_drivers(const NetDriverList* drivers);

// Makes the given drivers ready for channels. Returns the drivers that are
// ready (the kit owns that list), or null when none is: the kit was never
// initialised, or the driver is disabled in network.cfg or has no sockets.
const NetDriverList* net_init_drivers(const NetDriverList* drivers);

// Opens a non-blocking UDP channel on a ready driver. binding "" binds all
// local addresses on the default port (SO_REUSEADDR set to forceport);
// a null binding binds all local addresses on a port the system chooses.
// Null on any failure: driver not ready or disabled, port in use, no socket,
// or any other binding text.
NetChannel* net_open_channel(int driver, const char* binding);

// "%d.%d.%d.%d:%d": the configured ip (0.0.0.0 by default) and the bound port.
// "" for no channel.
const char* net_local_address(const NetChannel* channel);

// The port the channel is bound to, or 0 for no channel.
int net_local_port(const NetChannel* channel);

// Where sends go: four dotted decimal numbers 0..255, optionally ":port";
// no host names, and only the first 63 characters are looked at. A missing
// or zero port means the default port. Returns 0 on success; non-zero, with
// the old target kept, when the text does not parse.
int net_assign_target(NetChannel* channel, const char* address);

// The current target as "%d.%d.%d.%d:%d", or "" when none is assigned.
const char* net_target_address(const NetChannel* channel);

// ---- Reliable delivery ----
//
// A bare UDP datagram may be lost, doubled, delayed or overtaken, and a game
// whose machines replay the same battle cannot lose a single message. So
// every message a channel sends travels in an envelope of the kit's own:
// a sequence number per sending channel and receiving address, the
// sender's incarnation (a random number drawn when the process starts, so a
// restarted program at the same address starts a new sequence), the
// acknowledgement of what has come the other way and a tag the caller may
// attach (the game binds its in-game messages to their turn with it).
// The receiver acknowledges every envelope at once, delivers each message
// once and in the order sent, and drops copies and datagrams that are no
// envelope of ours. The sender keeps each message until it is acknowledged
// and sends it again after NET_RESEND_FIRST_MS, doubling the wait up to
// NET_RESEND_LAST_MS. A link (a channel and one remote address) that has
// carried a message and sent nothing for NET_ALIVE_MS sends a bare
// acknowledgement, so the far side hears that this machine is there.
//
// Links and strangers. A link becomes the game's own when the game binds
// it to a token (net_bind_link): the host draws one for each machine as it
// joins and tells it, and both ends bind their links to it. From then on
// every envelope on that link carries the token, and one that does not, or
// that carries another incarnation than the first envelope under the token
// did, is dropped
// unread: a sender off the path, who never sees the token, cannot reset,
// acknowledge or speak on a game's link. A bound link is kept until the game
// lets it go. Every other remote address is a stranger (the channel's own
// target excepted, which is kept while it is the target): a stranger gets a
// link only for a message, never for a bare acknowledgement; a channel
// keeps at most NET_STRANGER_LIMIT of them, a newcomer taking the room of
// one silent for NET_STRANGER_YIELD_MS; one silent for NET_STRANGER_FORGET_MS
// is forgotten; and their messages waiting to be taken are few
// (NET_STRANGER_INBOX), the rest left unacknowledged for their senders to
// send again later. An acknowledgement of a message never sent is ignored.
// An unbound link keeps to the incarnation it heard first while that one
// speaks; another is heard (and counts from 1) only after a moment's
// silence, as a program started again at the same address would be.
// The token is the usual guard against blind senders, not encryption: a
// machine that sees the game's datagrams can read and forge them.
//
// An envelope on a bound link has the bound form (NET_ENVELOPE_BYTES, with
// the token); every other envelope has the open form
// (NET_OPEN_ENVELOPE_BYTES, without), which a program of an older version
// reads too, so that a join of another version can still be refused in
// words.
//
// The kit has no thread: all of this happens when a channel is used and in
// net_pump, which a program calls from its waits.
constexpr int32_t NET_NO_TAG = -1;
constexpr int NET_RESEND_FIRST_MS = 30;
constexpr int NET_RESEND_LAST_MS = 320;
constexpr int NET_ALIVE_MS = 1000;
constexpr int NET_OPEN_ENVELOPE_BYTES = 20;
constexpr int NET_ENVELOPE_BYTES = 28;
constexpr int NET_STRANGER_LIMIT = 16;
constexpr int NET_STRANGER_YIELD_MS = 500;
constexpr int NET_STRANGER_FORGET_MS = 30000;
constexpr int NET_STRANGER_INBOX = 64;
constexpr int NET_BOUND_LIMIT = 16; // bound links a channel keeps
// The longest message: an envelope and this stay inside one Ethernet frame.
constexpr int NET_PAYLOAD_LIMIT = 1400;

// Sends one message of exactly these bytes to the target, in an envelope.
// Returns the number of payload bytes taken, or -1 (no target, no channel,
// too long). Delivery is the kit's business from then on.
int net_send(NetChannel* channel, const void* data, int length);
int net_send_tagged(NetChannel* channel, const void* data, int length, int32_t tag);

// One datagram of exactly these bytes, outside any envelope, from the
// channel's socket to that address: never sent again, never acknowledged.
// Returns the bytes sent, or -1 (no channel, no address, too long).
int net_send_bare(NetChannel* channel, const char* address, const void* data, int length);

// Takes the next message delivered to this channel and never waits. At most
// max_length - 1 bytes are written to buffer, so a caller's buffer of
// max_length bytes always has room for the terminating zero that the caller
// puts after them; the rest of a longer message is lost. Returns the number
// of bytes written, 0 when nothing was waiting (or the message was empty),
// negative on an error or a max_length below 2. When from is not null it
// receives the sender's address as "%d.%d.%d.%d:%d" and must hold
// NET_ADDRESS_SIZE bytes; tag, when not null, the sender's tag.
int net_receive(NetChannel* channel, void* buffer, int max_length, char* from);
int net_receive_tagged(NetChannel* channel, void* buffer, int max_length, char* from, int32_t* tag);

// A new token: 64 bits from the system's random source (never the game's
// generators), never 0.
uint64_t net_new_token();
// Binds the channel's link to that address (null: the channel's target) to
// the token: from now on envelopes both ways carry it and no other is
// heard. A link that was a stranger keeps what it has carried (the join
// that came over it); one bound to another token starts afresh, as a new
// machine at that address would (the only way its incarnation changes).
// Non-zero for a token of 0, an address that is none, or more than
// NET_BOUND_LIMIT bound links.
int net_bind_link(NetChannel* channel, const char* address, uint64_t token);
// The link to that address is no longer the game's: a stranger from now on,
// forgotten once silent (nothing when there is none).
void net_unbind_link(NetChannel* channel, const char* address);
// The token the link to that address is bound to, or 0.
uint64_t net_link_token(const NetChannel* channel, const char* address);
// Links the channel keeps, and how many of them are strangers.
int net_link_count(const NetChannel* channel);
int net_stranger_count(const NetChannel* channel);
// This process's incarnation.
uint32_t net_incarnation();

// An envelope's fields, for the fault injection and for tests that forge
// datagrams. A token of 0 writes the open form.
enum { NET_KIND_DATA = 1, NET_KIND_ACK = 2 };
struct NetEnvelope {
    uint8_t kind = NET_KIND_DATA;
    uint64_t token = 0;
    uint32_t incarnation = 0;
    uint32_t seq = 0;
    uint32_t ack = 0;
    int32_t tag = NET_NO_TAG;
};
// The envelope and the payload into out; the datagram's length, or -1 when
// room is too small or the payload too long.
int net_write_envelope(const NetEnvelope& e, const void* payload, int length, char* out, int room);
// The envelope at the start of a datagram; the header's length (the
// payload follows it), or -1 when the bytes are no envelope of ours.
int net_read_envelope(const char* bytes, int n, NetEnvelope* out);

// Reads what waits on every open channel that has been used, sends again
// what is due and says alive where due. Cheap when there is nothing to do.
void net_pump();

// Pumps for at most ms milliseconds, until every message sent has been
// acknowledged (a machine that leaves gives its last words this chance).
void net_flush(int ms);

// Milliseconds since any envelope came from this address on any channel, or
// -1 when none ever came (or the address is no address). Where the address
// is bound to a token on some channel, only bound links count: a stranger
// using a player's address does not make that player heard.
int64_t net_silence_ms(const char* address);

// Messages this channel has sent that are not acknowledged yet.
int net_unacknowledged(const NetChannel* channel);

// The kit's clock in milliseconds; a test may put its own in its place.
extern int64_t (*net_clock_hook)();

// Faults the kit puts into its own sending, for tests and for trying the
// game on a bad network by hand: each datagram (envelopes and
// acknowledgements alike) is dropped, doubled, delayed by up to delay_ms or
// held back until the next one has gone, with these probabilities, drawn
// from a generator of its own seeded with seed. All zero: no faults.
// Two more play a hostile neighbour: with a datagram on a bound link, with
// probability forge, a forged envelope goes from the same socket to the
// same address (another token, no token and a new incarnation, a made-up
// token and a new incarnation, or an acknowledgement ahead of anything
// sent); and once a second every channel sends flood
// envelopes (acknowledgements, messages in the open form and messages under
// a made-up token), each from a socket of its own, to each remote address
// it keeps a link for.
struct NetFaults {
    double drop = 0, duplicate = 0, delay = 0, reorder = 0, forge = 0;
    int delay_ms = 100;
    int flood = 0;
    uint32_t seed = 1;
};
void net_set_faults(const NetFaults& faults);
// "drop=0.1,dup=0.05,delay=0.1,reorder=0.1,forge=0.1,flood=50,delay_ms=80,
// seed=7"; keys may be left out. False (faults untouched) for any other
// text.
bool net_parse_faults(const char* text, NetFaults* out);
// A test's own fault for each datagram about to go (payload null and length
// 0 for a bare acknowledgement), in place of the random ones while set.
// HOLD keeps it back until the channel's next datagram has gone.
enum NetFaultAction { NET_FAULT_NONE, NET_FAULT_DROP, NET_FAULT_DUPLICATE, NET_FAULT_HOLD };
extern NetFaultAction (*net_fault_hook)(const char* payload, int length);
// net_init reads ORDNIVAN_NET_FAULTS from the environment with it.
constexpr const char* NET_FAULTS_VARIABLE = "ORDNIVAN_NET_FAULTS";

// What the kit has done, for tests and the trace.
struct NetStats {
    long messages_sent = 0, resent = 0, delivered = 0, copies_dropped = 0, foreign_dropped = 0;
    long forged_dropped = 0;    // a bound link's envelope without its token or incarnation
    long strangers_ignored = 0; // bare acknowledgements from addresses without a link
    long strangers_refused = 0; // strangers' messages left for later: no room
    long acks_ignored = 0;      // acknowledgements of messages never sent
    long fault_drops = 0, fault_copies = 0, fault_delays = 0, fault_reorders = 0;
    long fault_forgeries = 0, fault_flood = 0;
};
extern NetStats net_stats;

// The kit's own bookkeeping when a channel closes.
void net_forget_channel(NetChannel* channel);

// Closes the socket and frees the channel; null is allowed.
void net_close_channel(NetChannel* channel);
