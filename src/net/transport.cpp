// The kit's reliable delivery and its fault injection (see kit.h).
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "net/kit.h"

NetStats net_stats;
NetFaultAction (*net_fault_hook)(const char* payload, int length) = nullptr;

static int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
int64_t (*net_clock_hook)() = steady_ms;

namespace {

// The envelope: "OV", its form, its kind, then (bound form only) the
// link's token in eight bytes, then four numbers of four bytes: the
// sender's incarnation, the sequence number (data only), the
// acknowledgement and the tag; all lowest byte first. The payload follows.
enum : uint8_t { MAGIC_0 = 'O', MAGIC_1 = 'V', FORM_OPEN = 1, FORM_BOUND = 2 };
constexpr int DATAGRAM_ROOM = NET_ENVELOPE_BYTES + NET_PAYLOAD_LIMIT;

// Bounds, so that no sender, however broken or hostile, makes the kit
// hold without limit.
enum {
    EARLY_WINDOW = 1024,   // how far ahead of the next expected a message is kept
    STRANGER_WINDOW = 16,  // the same for a stranger
    UNACKED_LIMIT = 4096,  // messages kept for a machine that no longer answers
    INBOX_LIMIT = 4096,    // delivered messages nobody has taken
    RESEND_BATCH = 32,     // the oldest unacknowledged messages are the ones sent again
    READS_PER_PUMP = 256,  // datagrams read from one socket per pump
    DELAYED_LIMIT = 4096,  // datagrams the fault injection holds back
    FLOOD_LIMIT = 1000,    // flood envelopes a channel sends in one second
    FLOOD_EVERY_MS = 1000, // how often the flood comes
};

struct Delivered {
    std::string payload;
    char from[NET_ADDRESS_SIZE];
    int32_t tag;
    bool stranger;
};

struct Pending {
    uint32_t seq;
    int32_t tag;
    std::string payload;
    int64_t next_at;
    int interval;
};

// One remote address as one channel sees it.
struct Link {
    uint8_t ip[4];
    int port;
    char address[NET_ADDRESS_SIZE];
    uint64_t token = 0; // bound to the game by it; 0 for none
    uint32_t next_seq = 1;
    std::deque<Pending> unacked;
    uint32_t their_incarnation = 0;
    uint32_t delivered = 0; // the highest sequence number delivered in order
    std::map<uint32_t, Delivered> early;
    int64_t last_heard = -1;
    int64_t last_sent = -1;
    int64_t touched = 0;       // made or last heard
    bool carried_data = false; // we sent it a message: it hears that we are alive
};

} // namespace

struct NetChannelState {
    std::vector<Link> links;
    std::deque<Delivered> inbox;
    int strangers_waiting = 0; // strangers' messages in the inbox
    bool reorder_held = false; // a datagram held back until the next has gone
    std::string held_datagram;
    sockaddr_in held_to{};
    int64_t held_since = 0;
    int64_t flooded_at = -1;
};

namespace {

std::vector<NetChannel*> channels; // those in use, for the pump

// The system's random source: the game's generators are never touched, and
// a token must not be guessable from anything a stranger can see.
uint64_t system_random() {
    uint64_t v = 0;
    ssize_t got = getrandom(&v, sizeof v, GRND_NONBLOCK);
    if (got != static_cast<ssize_t>(sizeof v)) {
        if (FILE* f = std::fopen("/dev/urandom", "rb")) {
            got = static_cast<ssize_t>(std::fread(&v, 1, sizeof v, f));
            std::fclose(f);
        }
    }
    if (got != static_cast<ssize_t>(sizeof v)) {
        // No random source at all: the clock and the process, mixed.
        static uint64_t counter = 0;
        uint64_t z = static_cast<uint64_t>(
                         std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
                     (static_cast<uint64_t>(getpid()) << 32) ^ (++counter * 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        v = z ^ (z >> 31);
    }
    return v;
}

uint32_t incarnation() {
    static uint32_t value = 0;
    while (value == 0)
        value = static_cast<uint32_t>(system_random());
    return value;
}

void put32(char* out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
uint32_t get32(const char* in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(in[i])) << (8 * i);
    return v;
}

void format(char* out, const uint8_t ip[4], int port) {
    snprintf(out, NET_ADDRESS_SIZE, "%d.%d.%d.%d:%d", ip[0], ip[1], ip[2], ip[3], port);
}

// A channel targeted at 0.0.0.0 reaches this machine, whose answers come from
// 127.0.0.1: both are one link.
void normalise(uint8_t ip[4]) {
    if (ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] == 0) {
        ip[0] = 127;
        ip[3] = 1;
    }
}

bool parse_address(const char* text, uint8_t ip[4], int* port) {
    unsigned a, b, c, d;
    int p;
    char tail;
    if (!text || sscanf(text, "%u.%u.%u.%u:%d%c", &a, &b, &c, &d, &p, &tail) != 5) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255 || p < 0 || p > 65535) return false;
    ip[0] = static_cast<uint8_t>(a);
    ip[1] = static_cast<uint8_t>(b);
    ip[2] = static_cast<uint8_t>(c);
    ip[3] = static_cast<uint8_t>(d);
    *port = p;
    normalise(ip);
    return true;
}

NetChannelState* state_of(NetChannel* channel) {
    if (!channel->state) {
        channel->state = new NetChannelState();
        channels.push_back(channel);
    }
    return channel->state;
}

bool same_place(const Link& l, const uint8_t ip[4], int port) {
    return l.port == port && std::memcmp(l.ip, ip, 4) == 0;
}

Link* find_link(NetChannelState* s, const uint8_t ip[4], int port) {
    for (Link& l : s->links)
        if (same_place(l, ip, port)) return &l;
    return nullptr;
}

Link* add_link(NetChannelState* s, const uint8_t ip[4], int port) {
    s->links.emplace_back();
    Link& l = s->links.back();
    std::memcpy(l.ip, ip, 4);
    l.port = port;
    format(l.address, ip, port);
    l.touched = net_clock_hook();
    return &l;
}

bool is_target(const NetChannel* channel, const Link& l) {
    if (!channel->has_target) return false;
    uint8_t ip[4];
    std::memcpy(ip, channel->target_ip, 4);
    normalise(ip);
    return same_place(l, ip, channel->target_port);
}

// The game's own links: bound, or where the channel sends.
bool kept(const NetChannel* channel, const Link& l) {
    return l.token != 0 || is_target(channel, l);
}

// Whether some channel of this process has a link to that place bound to a
// token: then nothing from there is a stranger's to believe.
bool bound_anywhere(const uint8_t ip[4], int port) {
    for (NetChannel* c : channels)
        for (const Link& l : c->state->links)
            if (l.token != 0 && same_place(l, ip, port)) return true;
    return false;
}

int strangers_of(const NetChannel* channel) {
    int n = 0;
    for (const Link& l : channel->state->links)
        if (!kept(channel, l)) n++;
    return n;
}

// Room for one more stranger: below the limit, or the stranger silent the
// longest gives its room once it has been silent for a moment. Someone who
// is sending right now keeps their link.
bool room_for_stranger(NetChannel* channel, int64_t now) {
    NetChannelState* s = channel->state;
    if (strangers_of(channel) < NET_STRANGER_LIMIT) return true;
    int oldest = -1;
    for (int i = 0; i < static_cast<int>(s->links.size()); i++) {
        const Link& l = s->links[static_cast<size_t>(i)];
        if (kept(channel, l)) continue;
        if (oldest < 0 || l.touched < s->links[static_cast<size_t>(oldest)].touched) oldest = i;
    }
    if (oldest < 0 || now - s->links[static_cast<size_t>(oldest)].touched < NET_STRANGER_YIELD_MS)
        return false;
    s->links.erase(s->links.begin() + oldest);
    return true;
}

void forget_silent_strangers(NetChannel* channel, int64_t now) {
    std::vector<Link>& links = channel->state->links;
    links.erase(std::remove_if(links.begin(), links.end(),
                               [&](const Link& l) {
                                   return !kept(channel, l) &&
                                          now - l.touched >= NET_STRANGER_FORGET_MS;
                               }),
                links.end());
}

sockaddr_in socket_address(const uint8_t ip[4], int port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, ip, 4);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// ---- Envelopes ----

std::string envelope(const Link& l, uint8_t kind, uint32_t seq, int32_t tag,
                     const std::string& payload) {
    NetEnvelope e;
    e.kind = kind;
    e.token = l.token;
    e.incarnation = incarnation();
    e.seq = seq;
    e.ack = l.delivered;
    e.tag = tag;
    std::string d(DATAGRAM_ROOM, '\0');
    int n = net_write_envelope(e, payload.data(), static_cast<int>(payload.size()), &d[0],
                               DATAGRAM_ROOM);
    d.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return d;
}

// ---- Faults ----

NetFaults faults;
bool faults_on = false;
uint64_t fault_state = 1;

double fault_roll() {
    // xorshift64*: the faults never touch the game's generators.
    fault_state ^= fault_state >> 12;
    fault_state ^= fault_state << 25;
    fault_state ^= fault_state >> 27;
    return static_cast<double>((fault_state * 2685821657736338717ull) >> 11) /
           static_cast<double>(1ull << 53);
}

uint64_t fault_bits() {
    fault_roll();
    return fault_state * 2685821657736338717ull;
}

struct DelayedDatagram {
    int fd;
    sockaddr_in to;
    std::string bytes;
    int64_t due;
};
std::deque<DelayedDatagram> delayed;

void raw_send(int fd, const sockaddr_in& to, const std::string& bytes) {
    sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
}

// A forged envelope from this socket to the same address, as a sender off
// the path might make one up: the receiver must drop it without a trace.
void forge_after(NetChannel* channel, const sockaddr_in& to, const std::string& bytes) {
    NetEnvelope real;
    const int header = net_read_envelope(bytes.data(), static_cast<int>(bytes.size()), &real);
    if (header < 0) return;
    NetEnvelope e = real;
    std::string payload = bytes.substr(static_cast<size_t>(header));
    const int what = static_cast<int>(fault_roll() * 4);
    if (what == 0) {
        // Another token, the real numbers and payload.
        e.token = fault_bits() | 1;
        if (e.token == real.token) e.token ^= 2;
    } else if (what == 1) {
        // No token: a new incarnation starting a new sequence.
        e.token = 0;
        e.kind = NET_KIND_DATA;
        e.incarnation = static_cast<uint32_t>(fault_bits()) | 1;
        if (e.incarnation == real.incarnation) e.incarnation ^= 2;
        e.seq = 1;
        if (payload.empty()) payload = "CLN_EXPLODE";
    } else if (what == 2) {
        // A new incarnation starting a new sequence under a made-up token.
        e.token = fault_bits() | 1;
        if (e.token == real.token) e.token ^= 2;
        e.kind = NET_KIND_DATA;
        e.incarnation = real.incarnation ^ (static_cast<uint32_t>(fault_bits()) | 1);
        e.seq = 1;
        if (payload.empty()) payload = "CLN_EXPLODE";
    } else {
        // An acknowledgement far ahead of anything the far side has sent,
        // under the link's own token.
        e.kind = NET_KIND_ACK;
        e.seq = 0;
        e.ack = real.ack + 100000 + static_cast<uint32_t>(fault_roll() * 100000);
        payload.clear();
    }
    std::string d(DATAGRAM_ROOM, '\0');
    int n = net_write_envelope(e, payload.data(), static_cast<int>(payload.size()), &d[0],
                               DATAGRAM_ROOM);
    if (n <= 0) return;
    d.resize(static_cast<size_t>(n));
    net_stats.fault_forgeries++;
    raw_send(channel->socket_fd, to, d);
}

// Once a second: envelopes from many addresses that are no machine of the
// game, to every address this channel keeps a link for.
void flood_from(NetChannel* channel, int64_t now) {
    NetChannelState* s = channel->state;
    if (faults.flood <= 0 || (s->flooded_at >= 0 && now - s->flooded_at < FLOOD_EVERY_MS)) return;
    s->flooded_at = now;
    std::vector<sockaddr_in> targets;
    for (const Link& l : s->links)
        if (kept(channel, l)) targets.push_back(socket_address(l.ip, l.port));
    const int count = std::min(faults.flood, static_cast<int>(FLOOD_LIMIT));
    static const char* payloads[] = {"CLN_EXPLODE", "OD_GETPLAYERS", "{Stranger", "ORDNI_START:1"};
    for (int i = 0; i < count; i++) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) return;
        NetEnvelope e;
        e.incarnation = static_cast<uint32_t>(fault_bits()) | 1;
        e.seq = 1 + static_cast<uint32_t>(fault_roll() * 4);
        e.ack = static_cast<uint32_t>(fault_roll() * 8);
        e.kind = i % 3 == 0 ? NET_KIND_ACK : NET_KIND_DATA;
        if (i % 3 == 2) e.token = fault_bits() | 1;
        const char* p = e.kind == NET_KIND_ACK ? "" : payloads[i % 4];
        char d[NET_ENVELOPE_BYTES + 32];
        int n = net_write_envelope(e, p, static_cast<int>(std::strlen(p)), d, sizeof d);
        for (const sockaddr_in& to : targets)
            if (n > 0) {
                sendto(fd, d, static_cast<size_t>(n), MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
                net_stats.fault_flood++;
            }
        close(fd);
    }
}

void flush_reorder(NetChannel* channel, bool force) {
    NetChannelState* s = channel->state;
    if (!s || !s->reorder_held) return;
    if (!force && net_clock_hook() - s->held_since < faults.delay_ms) return;
    s->reorder_held = false;
    raw_send(channel->socket_fd, s->held_to, s->held_datagram);
}

void hold_back(NetChannel* channel, const sockaddr_in& to, const std::string& bytes) {
    NetChannelState* s = state_of(channel);
    flush_reorder(channel, true); // one held at a time
    net_stats.fault_reorders++;
    s->reorder_held = true;
    s->held_datagram = bytes;
    s->held_to = to;
    s->held_since = net_clock_hook();
}

// A test's choice of fault for this datagram.
void send_chosen(NetChannel* channel, const sockaddr_in& to, const std::string& bytes) {
    NetEnvelope e;
    const int header = net_read_envelope(bytes.data(), static_cast<int>(bytes.size()), &e);
    const bool data = header > 0 && static_cast<int>(bytes.size()) > header;
    NetFaultAction a = net_fault_hook(data ? bytes.data() + header : nullptr,
                                      data ? static_cast<int>(bytes.size()) - header : 0);
    if (a == NET_FAULT_DROP) {
        net_stats.fault_drops++;
    } else if (a == NET_FAULT_HOLD) {
        hold_back(channel, to, bytes);
    } else {
        raw_send(channel->socket_fd, to, bytes);
        if (a == NET_FAULT_DUPLICATE) {
            net_stats.fault_copies++;
            raw_send(channel->socket_fd, to, bytes);
        }
        flush_reorder(channel, true);
    }
}

// Every datagram the kit sends passes here.
void send_datagram(NetChannel* channel, const sockaddr_in& to, const std::string& bytes) {
    if (net_fault_hook) {
        send_chosen(channel, to, bytes);
        return;
    }
    if (!faults_on) {
        raw_send(channel->socket_fd, to, bytes);
        return;
    }
    // Only a game's links, bound to a token, are guarded against forgery:
    // before a join is answered the two ends speak in the open, and
    // someone who knew both their addresses (who sees the traffic) could
    // speak for either.
    if (faults.forge > 0 && bytes.size() > 2 && static_cast<uint8_t>(bytes[2]) == FORM_BOUND &&
        fault_roll() < faults.forge)
        forge_after(channel, to, bytes);
    if (fault_roll() < faults.drop) {
        net_stats.fault_drops++;
        return;
    }
    int copies = fault_roll() < faults.duplicate ? 2 : 1;
    if (copies == 2) net_stats.fault_copies++;
    NetChannelState* s = state_of(channel);
    for (int i = 0; i < copies; i++) {
        if (fault_roll() < faults.delay && static_cast<int>(delayed.size()) < DELAYED_LIMIT) {
            net_stats.fault_delays++;
            int64_t wait = 1 + static_cast<int64_t>(fault_roll() * std::max(1, faults.delay_ms));
            delayed.push_back({channel->socket_fd, to, bytes, net_clock_hook() + wait});
        } else if (!s->reorder_held && fault_roll() < faults.reorder) {
            hold_back(channel, to, bytes);
        } else {
            raw_send(channel->socket_fd, to, bytes);
            flush_reorder(channel, true); // the held one goes after this one
        }
    }
}

void send_delayed_due() {
    if (delayed.empty()) return;
    const int64_t now = net_clock_hook();
    for (size_t i = 0; i < delayed.size();) {
        if (delayed[i].due <= now) {
            raw_send(delayed[i].fd, delayed[i].to, delayed[i].bytes);
            delayed.erase(delayed.begin() + static_cast<long>(i));
        } else {
            i++;
        }
    }
}

// ---- Delivery ----

void send_ack(NetChannel* channel, Link& l) {
    send_datagram(channel, socket_address(l.ip, l.port),
                  envelope(l, NET_KIND_ACK, 0, 0, std::string()));
    l.last_sent = net_clock_hook();
}

void take_ack(Link& l, uint32_t ack) {
    // Nothing past the last message sent can have come: such a number is
    // made up, and believing it would drop what still waits for delivery.
    if (ack >= l.next_seq) {
        net_stats.acks_ignored++;
        return;
    }
    while (!l.unacked.empty() && l.unacked.front().seq <= ack)
        l.unacked.pop_front();
}

void deliver(NetChannelState* s, Delivered&& d) {
    if (static_cast<int>(s->inbox.size()) >= INBOX_LIMIT) {
        if (s->inbox.front().stranger) s->strangers_waiting--;
        s->inbox.pop_front();
    }
    if (d.stranger) s->strangers_waiting++;
    s->inbox.push_back(std::move(d));
    net_stats.delivered++;
}

void take_datagram(NetChannel* channel, const char* bytes, int n, const sockaddr_in& sender) {
    NetEnvelope e;
    const int header = net_read_envelope(bytes, n, &e);
    if (header < 0) {
        net_stats.foreign_dropped++;
        if (channel->on_foreign) {
            uint8_t from_ip[4];
            std::memcpy(from_ip, &sender.sin_addr.s_addr, 4);
            normalise(from_ip);
            char from[NET_ADDRESS_SIZE];
            format(from, from_ip, ntohs(sender.sin_port));
            channel->on_foreign(channel, bytes, n, from);
        }
        return;
    }
    uint8_t ip[4];
    std::memcpy(ip, &sender.sin_addr.s_addr, 4);
    normalise(ip);
    const int port = ntohs(sender.sin_port);
    NetChannelState* s = state_of(channel);
    const int64_t now = net_clock_hook();
    Link* l = find_link(s, ip, port);
    if (!l) {
        // A bare acknowledgement from an address we never sent to tells
        // nothing: no link is made for it.
        if (e.kind == NET_KIND_ACK) {
            net_stats.strangers_ignored++;
            return;
        }
        // An address bound elsewhere in this process is one of the game's
        // machines, which speaks only on its bound links.
        if (bound_anywhere(ip, port)) {
            net_stats.forged_dropped++;
            return;
        }
        if (!room_for_stranger(channel, now)) {
            net_stats.strangers_refused++;
            return;
        }
        l = add_link(s, ip, port);
    }
    const bool stranger = !kept(channel, *l);
    if (l->token != 0) {
        if (e.token != l->token ||
            (l->their_incarnation != 0 && e.incarnation != l->their_incarnation)) {
            net_stats.forged_dropped++;
            return;
        }
        l->their_incarnation = e.incarnation;
    } else if (stranger && bound_anywhere(ip, port)) {
        net_stats.forged_dropped++;
        return;
    } else if (l->their_incarnation != 0 && e.incarnation != l->their_incarnation) {
        // Another program than the one heard so far at this address. While
        // that one speaks, this is someone else using its address (who
        // would otherwise set its count back and hold its next messages as
        // early for ever); once it has been silent for a moment, this may
        // be the same machine started again, and it starts afresh.
        if (now - l->touched < NET_STRANGER_YIELD_MS) {
            net_stats.forged_dropped++;
            return;
        }
        l->delivered = 0;
        l->early.clear();
        l->their_incarnation = 0;
    }
    if (stranger && e.kind == NET_KIND_DATA && s->strangers_waiting >= NET_STRANGER_INBOX) {
        // Not acknowledged: its sender sends it again, when there may be room.
        net_stats.strangers_refused++;
        return;
    }
    l->last_heard = now;
    l->touched = now;
    if (l->their_incarnation == 0) l->their_incarnation = e.incarnation;
    take_ack(*l, e.ack);
    if (e.kind == NET_KIND_ACK) return;

    Delivered d;
    d.payload.assign(bytes + header, static_cast<size_t>(n - header));
    std::memcpy(d.from, l->address, NET_ADDRESS_SIZE);
    d.tag = e.tag;
    d.stranger = stranger;
    const uint32_t window = stranger ? STRANGER_WINDOW : EARLY_WINDOW;
    if (e.seq <= l->delivered) {
        net_stats.copies_dropped++;
    } else if (e.seq == l->delivered + 1) {
        deliver(s, std::move(d));
        l->delivered = e.seq;
        for (auto it = l->early.begin(); it != l->early.end() && it->first == l->delivered + 1;
             it = l->early.erase(it)) {
            deliver(s, std::move(it->second));
            l->delivered = it->first;
        }
    } else if (e.seq - l->delivered < window) {
        if (!l->early.emplace(e.seq, std::move(d)).second) net_stats.copies_dropped++;
    } else {
        // Too far ahead to keep: not acknowledged either.
        return;
    }
    // Everything is acknowledged, copies too: the acknowledgement of the
    // first may be the datagram that was lost.
    send_ack(channel, *l);
}

void read_socket(NetChannel* channel) {
    char bytes[DATAGRAM_ROOM + 1];
    for (int i = 0; i < READS_PER_PUMP; i++) {
        sockaddr_in sender;
        socklen_t size = sizeof sender;
        std::memset(&sender, 0, sizeof sender);
        ssize_t n = recvfrom(channel->socket_fd, bytes, sizeof bytes, MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&sender), &size);
        if (n < 0) return;
        take_datagram(channel, bytes, static_cast<int>(n), sender);
    }
}

void resend_and_say_alive(NetChannel* channel) {
    const int64_t now = net_clock_hook();
    forget_silent_strangers(channel, now);
    for (Link& l : channel->state->links) {
        int sent = 0;
        for (Pending& p : l.unacked) {
            if (++sent > RESEND_BATCH) break;
            if (p.next_at > now) continue;
            // Made anew: it carries the newest acknowledgement and the
            // link's token, which a join may have given it since.
            send_datagram(channel, socket_address(l.ip, l.port),
                          envelope(l, NET_KIND_DATA, p.seq, p.tag, p.payload));
            net_stats.resent++;
            p.interval = std::min(p.interval * 2, NET_RESEND_LAST_MS);
            p.next_at = now + p.interval;
            l.last_sent = now;
        }
        if (l.carried_data && now - l.last_sent >= NET_ALIVE_MS) send_ack(channel, l);
    }
    flush_reorder(channel, false);
    if (faults_on) flood_from(channel, now);
}

Link* link_at(NetChannel* channel, const char* address, bool make) {
    uint8_t ip[4];
    int port = 0;
    if (!channel) return nullptr;
    if (address) {
        if (!parse_address(address, ip, &port)) return nullptr;
    } else {
        if (!channel->has_target) return nullptr;
        std::memcpy(ip, channel->target_ip, 4);
        normalise(ip);
        port = channel->target_port;
    }
    NetChannelState* s = state_of(channel);
    Link* l = find_link(s, ip, port);
    if (!l && make) l = add_link(s, ip, port);
    return l;
}

} // namespace

int net_write_envelope(const NetEnvelope& e, const void* payload, int length, char* out, int room) {
    const int header = e.token != 0 ? NET_ENVELOPE_BYTES : NET_OPEN_ENVELOPE_BYTES;
    if (!out || length < 0 || length > NET_PAYLOAD_LIMIT || (length > 0 && !payload) ||
        room < header + length)
        return -1;
    out[0] = static_cast<char>(MAGIC_0);
    out[1] = static_cast<char>(MAGIC_1);
    out[2] = static_cast<char>(e.token != 0 ? FORM_BOUND : FORM_OPEN);
    out[3] = static_cast<char>(e.kind);
    char* p = out + 4;
    if (e.token != 0) {
        put32(p, static_cast<uint32_t>(e.token));
        put32(p + 4, static_cast<uint32_t>(e.token >> 32));
        p += 8;
    }
    put32(p, e.incarnation);
    put32(p + 4, e.seq);
    put32(p + 8, e.ack);
    put32(p + 12, static_cast<uint32_t>(e.tag));
    if (length > 0) std::memcpy(out + header, payload, static_cast<size_t>(length));
    return header + length;
}

int net_read_envelope(const char* bytes, int n, NetEnvelope* out) {
    if (!bytes || n < NET_OPEN_ENVELOPE_BYTES || static_cast<uint8_t>(bytes[0]) != MAGIC_0 ||
        static_cast<uint8_t>(bytes[1]) != MAGIC_1)
        return -1;
    const uint8_t form = static_cast<uint8_t>(bytes[2]);
    const uint8_t kind = static_cast<uint8_t>(bytes[3]);
    if ((form != FORM_OPEN && form != FORM_BOUND) ||
        (kind != NET_KIND_DATA && kind != NET_KIND_ACK))
        return -1;
    const int header = form == FORM_BOUND ? NET_ENVELOPE_BYTES : NET_OPEN_ENVELOPE_BYTES;
    if (n < header) return -1;
    NetEnvelope e;
    e.kind = kind;
    const char* p = bytes + 4;
    if (form == FORM_BOUND) {
        e.token = get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32;
        // The bound form always has a token: none is the open form.
        if (e.token == 0) return -1;
        p += 8;
    }
    e.incarnation = get32(p);
    e.seq = get32(p + 4);
    e.ack = get32(p + 8);
    e.tag = static_cast<int32_t>(get32(p + 12));
    if (out) *out = e;
    return header;
}

uint64_t net_new_token() {
    uint64_t t = 0;
    while (t == 0)
        t = system_random();
    return t;
}

uint32_t net_incarnation() {
    return incarnation();
}

int net_bind_link(NetChannel* channel, const char* address, uint64_t token) {
    if (!channel || token == 0) return -1;
    Link* existing = link_at(channel, address, false);
    if (!existing || existing->token == 0) {
        int bound = 0;
        if (channel->state)
            for (const Link& l : channel->state->links)
                if (l.token != 0) bound++;
        if (bound >= NET_BOUND_LIMIT) return -1;
    }
    Link* l = existing ? existing : link_at(channel, address, true);
    if (!l) return -1;
    if (l->token != 0 && l->token != token) {
        // Another join at this address: another machine, or the same one
        // started again. Nothing of the old link carries over.
        l->delivered = 0;
        l->early.clear();
        l->unacked.clear();
        l->next_seq = 1;
        l->carried_data = false;
    }
    // Only the machine told the token can send under it: the first envelope
    // that carries it names the incarnation for good. Whatever was heard
    // before, in the open, anyone could have made up.
    if (l->token != token) l->their_incarnation = 0;
    l->token = token;
    l->touched = net_clock_hook();
    return 0;
}

void net_unbind_link(NetChannel* channel, const char* address) {
    if (Link* l = link_at(channel, address, false)) {
        l->token = 0;
        l->touched = net_clock_hook();
    }
}

uint64_t net_link_token(const NetChannel* channel, const char* address) {
    Link* l = link_at(const_cast<NetChannel*>(channel), address, false);
    return l ? l->token : 0;
}

int net_link_count(const NetChannel* channel) {
    return channel && channel->state ? static_cast<int>(channel->state->links.size()) : 0;
}

int net_stranger_count(const NetChannel* channel) {
    return channel && channel->state ? strangers_of(channel) : 0;
}

int net_send_tagged(NetChannel* channel, const void* data, int length, int32_t tag) {
    if (!channel || !channel->has_target || !data || length < 0 || length > NET_PAYLOAD_LIMIT)
        return -1;
    Link* l = link_at(channel, nullptr, true);
    if (!l) return -1;
    const int64_t now = net_clock_hook();
    Pending p;
    p.seq = l->next_seq++;
    p.tag = tag;
    p.payload.assign(static_cast<const char*>(data), static_cast<size_t>(length));
    p.interval = NET_RESEND_FIRST_MS;
    p.next_at = now + p.interval;
    if (static_cast<int>(l->unacked.size()) >= UNACKED_LIMIT) l->unacked.pop_front();
    send_datagram(channel, socket_address(l->ip, l->port),
                  envelope(*l, NET_KIND_DATA, p.seq, p.tag, p.payload));
    l->unacked.push_back(std::move(p));
    l->last_sent = now;
    l->carried_data = true;
    net_stats.messages_sent++;
    return length;
}

int net_send_bare(NetChannel* channel, const char* address, const void* data, int length) {
    uint8_t ip[4];
    int port = 0;
    if (!channel || channel->socket_fd < 0 || !address || !parse_address(address, ip, &port) ||
        length < 1 || length > NET_PAYLOAD_LIMIT || !data)
        return -1;
    const sockaddr_in to = socket_address(ip, port);
    const ssize_t sent = sendto(channel->socket_fd, data, static_cast<size_t>(length), 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

int net_send(NetChannel* channel, const void* data, int length) {
    return net_send_tagged(channel, data, length, NET_NO_TAG);
}

int net_receive_tagged(NetChannel* channel, void* buffer, int max_length, char* from,
                       int32_t* tag) {
    if (!channel || !buffer || max_length < 2) return -1;
    NetChannelState* s = state_of(channel);
    if (s->inbox.empty()) net_pump();
    if (s->inbox.empty()) return 0;
    Delivered d = std::move(s->inbox.front());
    s->inbox.pop_front();
    if (d.stranger) s->strangers_waiting--;
    int n = std::min(static_cast<int>(d.payload.size()), max_length - 1);
    std::memcpy(buffer, d.payload.data(), static_cast<size_t>(n));
    if (from) std::memcpy(from, d.from, NET_ADDRESS_SIZE);
    if (tag) *tag = d.tag;
    return n;
}

int net_receive(NetChannel* channel, void* buffer, int max_length, char* from) {
    return net_receive_tagged(channel, buffer, max_length, from, nullptr);
}

void net_pump() {
    for (size_t i = 0; i < channels.size(); i++)
        read_socket(channels[i]);
    for (size_t i = 0; i < channels.size(); i++)
        resend_and_say_alive(channels[i]);
    send_delayed_due();
}

void net_flush(int ms) {
    const int64_t until = net_clock_hook() + ms;
    for (;;) {
        net_pump();
        bool waiting = !delayed.empty();
        for (NetChannel* c : channels) {
            if (c->state->reorder_held) waiting = true;
            for (const Link& l : c->state->links)
                if (!l.unacked.empty()) waiting = true;
        }
        if (!waiting || net_clock_hook() >= until) return;
        usleep(1000);
    }
}

int64_t net_silence_ms(const char* address) {
    uint8_t ip[4];
    int port = 0;
    if (!parse_address(address, ip, &port)) return -1;
    const bool bound = bound_anywhere(ip, port);
    int64_t latest = -1;
    for (NetChannel* c : channels)
        for (const Link& l : c->state->links)
            if (same_place(l, ip, port) && (!bound || l.token != 0) && l.last_heard > latest)
                latest = l.last_heard;
    return latest < 0 ? -1 : net_clock_hook() - latest;
}

int net_unacknowledged(const NetChannel* channel) {
    if (!channel || !channel->state) return 0;
    int n = 0;
    for (const Link& l : channel->state->links)
        n += static_cast<int>(l.unacked.size());
    return n;
}

void net_forget_channel(NetChannel* channel) {
    if (!channel || !channel->state) return;
    channels.erase(std::remove(channels.begin(), channels.end(), channel), channels.end());
    // Datagrams held back for this socket die with it.
    for (size_t i = 0; i < delayed.size();) {
        if (delayed[i].fd == channel->socket_fd)
            delayed.erase(delayed.begin() + static_cast<long>(i));
        else
            i++;
    }
    delete channel->state;
    channel->state = nullptr;
}

void net_set_faults(const NetFaults& f) {
    faults = f;
    if (faults.delay_ms < 1) faults.delay_ms = 1;
    faults_on =
        f.drop > 0 || f.duplicate > 0 || f.delay > 0 || f.reorder > 0 || f.forge > 0 || f.flood > 0;
    fault_state = 0x9e3779b97f4a7c15ull ^ (static_cast<uint64_t>(f.seed) * 0xbf58476d1ce4e5b9ull);
    if (fault_state == 0) fault_state = 1;
}

bool net_parse_faults(const char* text, NetFaults* out) {
    if (!text || !out) return false;
    NetFaults f;
    std::string all(text);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos) end = all.size();
        std::string item = all.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string::npos) return false;
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        char* rest = nullptr;
        double v = std::strtod(value.c_str(), &rest);
        if (value.empty() || *rest != '\0' || !(v >= 0)) return false;
        if (key == "drop" || key == "dup" || key == "delay" || key == "reorder" || key == "forge") {
            if (v > 1) return false;
            (key == "drop"      ? f.drop
             : key == "dup"     ? f.duplicate
             : key == "delay"   ? f.delay
             : key == "reorder" ? f.reorder
                                : f.forge) = v;
        } else if (key == "delay_ms") {
            if (v > 10000) return false;
            f.delay_ms = static_cast<int>(v);
        } else if (key == "flood") {
            if (v > FLOOD_LIMIT || v != static_cast<int>(v)) return false;
            f.flood = static_cast<int>(v);
        } else if (key == "seed") {
            if (v > 4294967295.0) return false;
            f.seed = static_cast<uint32_t>(v);
        } else {
            return false;
        }
    }
    *out = f;
    return true;
}
