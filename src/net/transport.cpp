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

// The envelope: "OV", its format, its kind, then four numbers of four bytes,
// lowest byte first: the sender's incarnation, the sequence number (data
// only), the acknowledgement and the tag. The payload follows.
enum : uint8_t { MAGIC_0 = 'O', MAGIC_1 = 'V', ENVELOPE_FORMAT = 1 };
enum : uint8_t { KIND_DATA = 1, KIND_ACK = 2 };
constexpr int DATAGRAM_ROOM = NET_ENVELOPE_BYTES + NET_PAYLOAD_LIMIT;

// Bounds, so that no sender, however broken or hostile, makes the kit
// hold without limit.
enum {
    LINKS_PER_CHANNEL = 16, // remote addresses a channel keeps
    EARLY_WINDOW = 1024,    // how far ahead of the next expected a message is kept
    UNACKED_LIMIT = 4096,   // messages kept for a machine that no longer answers
    INBOX_LIMIT = 4096,     // delivered messages nobody has taken
    RESEND_BATCH = 32,      // the oldest unacknowledged messages are the ones sent again
    READS_PER_PUMP = 256,   // datagrams read from one socket per pump
    DELAYED_LIMIT = 4096,   // datagrams the fault injection holds back
};

struct Delivered {
    std::string payload;
    char from[NET_ADDRESS_SIZE];
    int32_t tag;
};

struct Pending {
    uint32_t seq;
    std::string datagram; // the whole envelope, as first sent
    int64_t next_at;
    int interval;
};

// One remote address as one channel sees it.
struct Link {
    uint8_t ip[4];
    int port;
    char address[NET_ADDRESS_SIZE];
    uint32_t next_seq = 1;
    std::deque<Pending> unacked;
    uint32_t their_incarnation = 0;
    uint32_t delivered = 0; // the highest sequence number delivered in order
    std::map<uint32_t, Delivered> early;
    int64_t last_heard = -1;
    int64_t last_sent = -1;
    bool carried_data = false; // we sent it a message: it hears that we are alive
};

} // namespace

struct NetChannelState {
    std::vector<Link> links;
    std::deque<Delivered> inbox;
    bool reorder_held = false; // a datagram held back until the next has gone
    std::string held_datagram;
    sockaddr_in held_to{};
    int64_t held_since = 0;
};

namespace {

std::vector<NetChannel*> channels; // those in use, for the pump

uint32_t incarnation() {
    static uint32_t value = 0;
    while (value == 0)
        value = static_cast<uint32_t>(steady_ms() * 2654435761u) ^
                (static_cast<uint32_t>(getpid()) << 16) ^ static_cast<uint32_t>(std::rand());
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

Link* find_link(NetChannelState* s, const uint8_t ip[4], int port, bool create) {
    for (Link& l : s->links)
        if (l.port == port && std::memcmp(l.ip, ip, 4) == 0) return &l;
    if (!create || static_cast<int>(s->links.size()) >= LINKS_PER_CHANNEL) return nullptr;
    s->links.emplace_back();
    Link& l = s->links.back();
    std::memcpy(l.ip, ip, 4);
    l.port = port;
    format(l.address, ip, port);
    return &l;
}

sockaddr_in socket_address(const uint8_t ip[4], int port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, ip, 4);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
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
    const bool data = bytes.size() > static_cast<size_t>(NET_ENVELOPE_BYTES);
    NetFaultAction a =
        net_fault_hook(data ? bytes.data() + NET_ENVELOPE_BYTES : nullptr,
                       data ? static_cast<int>(bytes.size()) - NET_ENVELOPE_BYTES : 0);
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

// ---- Envelopes ----

std::string envelope(uint8_t kind, uint32_t seq, uint32_t ack, int32_t tag, const void* payload,
                     int length) {
    std::string d(NET_ENVELOPE_BYTES, '\0');
    d[0] = static_cast<char>(MAGIC_0);
    d[1] = static_cast<char>(MAGIC_1);
    d[2] = static_cast<char>(ENVELOPE_FORMAT);
    d[3] = static_cast<char>(kind);
    put32(&d[4], incarnation());
    put32(&d[8], seq);
    put32(&d[12], ack);
    put32(&d[16], static_cast<uint32_t>(tag));
    if (length > 0) d.append(static_cast<const char*>(payload), static_cast<size_t>(length));
    return d;
}

void send_ack(NetChannel* channel, Link& l) {
    send_datagram(channel, socket_address(l.ip, l.port),
                  envelope(KIND_ACK, 0, l.delivered, 0, nullptr, 0));
    l.last_sent = net_clock_hook();
}

void take_ack(Link& l, uint32_t ack) {
    while (!l.unacked.empty() && l.unacked.front().seq <= ack)
        l.unacked.pop_front();
}

void deliver(NetChannelState* s, Delivered&& d) {
    if (static_cast<int>(s->inbox.size()) >= INBOX_LIMIT) s->inbox.pop_front();
    s->inbox.push_back(std::move(d));
    net_stats.delivered++;
}

void take_datagram(NetChannel* channel, const char* bytes, int n, const sockaddr_in& sender) {
    if (n < NET_ENVELOPE_BYTES || static_cast<uint8_t>(bytes[0]) != MAGIC_0 ||
        static_cast<uint8_t>(bytes[1]) != MAGIC_1 ||
        static_cast<uint8_t>(bytes[2]) != ENVELOPE_FORMAT) {
        net_stats.foreign_dropped++;
        return;
    }
    uint8_t kind = static_cast<uint8_t>(bytes[3]);
    if (kind != KIND_DATA && kind != KIND_ACK) {
        net_stats.foreign_dropped++;
        return;
    }
    uint8_t ip[4];
    std::memcpy(ip, &sender.sin_addr.s_addr, 4);
    normalise(ip);
    NetChannelState* s = state_of(channel);
    Link* l = find_link(s, ip, ntohs(sender.sin_port), true);
    if (!l) {
        net_stats.foreign_dropped++;
        return;
    }
    l->last_heard = net_clock_hook();
    take_ack(*l, get32(bytes + 12));
    if (kind == KIND_ACK) return;

    uint32_t from_incarnation = get32(bytes + 4);
    if (l->their_incarnation != from_incarnation) {
        // A program that started again at this address counts from 1 again.
        if (l->their_incarnation != 0) {
            l->delivered = 0;
            l->early.clear();
        }
        l->their_incarnation = from_incarnation;
    }
    uint32_t seq = get32(bytes + 8);
    Delivered d;
    d.payload.assign(bytes + NET_ENVELOPE_BYTES, static_cast<size_t>(n - NET_ENVELOPE_BYTES));
    std::memcpy(d.from, l->address, NET_ADDRESS_SIZE);
    d.tag = static_cast<int32_t>(get32(bytes + 16));
    if (seq <= l->delivered) {
        net_stats.copies_dropped++;
    } else if (seq == l->delivered + 1) {
        deliver(s, std::move(d));
        l->delivered = seq;
        for (auto it = l->early.begin(); it != l->early.end() && it->first == l->delivered + 1;
             it = l->early.erase(it)) {
            deliver(s, std::move(it->second));
            l->delivered = it->first;
        }
    } else if (seq - l->delivered < EARLY_WINDOW) {
        if (!l->early.emplace(seq, std::move(d)).second) net_stats.copies_dropped++;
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
    for (Link& l : channel->state->links) {
        int sent = 0;
        for (Pending& p : l.unacked) {
            if (++sent > RESEND_BATCH) break;
            if (p.next_at > now) continue;
            Pending copy = p;
            // Carries the newest acknowledgement, not the one of its first sending.
            put32(&copy.datagram[12], l.delivered);
            send_datagram(channel, socket_address(l.ip, l.port), copy.datagram);
            net_stats.resent++;
            p.interval = std::min(p.interval * 2, NET_RESEND_LAST_MS);
            p.next_at = now + p.interval;
            l.last_sent = now;
        }
        if (l.carried_data && now - l.last_sent >= NET_ALIVE_MS) send_ack(channel, l);
    }
    flush_reorder(channel, false);
}

} // namespace

int net_send_tagged(NetChannel* channel, const void* data, int length, int32_t tag) {
    if (!channel || !channel->has_target || !data || length < 0 || length > NET_PAYLOAD_LIMIT)
        return -1;
    uint8_t ip[4];
    std::memcpy(ip, channel->target_ip, 4);
    normalise(ip);
    Link* l = find_link(state_of(channel), ip, channel->target_port, true);
    if (!l) return -1;
    const int64_t now = net_clock_hook();
    Pending p;
    p.seq = l->next_seq++;
    p.datagram = envelope(KIND_DATA, p.seq, l->delivered, tag, data, length);
    p.interval = NET_RESEND_FIRST_MS;
    p.next_at = now + p.interval;
    if (static_cast<int>(l->unacked.size()) >= UNACKED_LIMIT) l->unacked.pop_front();
    send_datagram(channel, socket_address(l->ip, l->port), p.datagram);
    l->unacked.push_back(std::move(p));
    l->last_sent = now;
    l->carried_data = true;
    net_stats.messages_sent++;
    return length;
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
    int64_t latest = -1;
    for (NetChannel* c : channels)
        for (const Link& l : c->state->links)
            if (l.port == port && std::memcmp(l.ip, ip, 4) == 0 && l.last_heard > latest)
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
    faults_on = f.drop > 0 || f.duplicate > 0 || f.delay > 0 || f.reorder > 0;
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
        if (key == "drop" || key == "dup" || key == "delay" || key == "reorder") {
            if (v > 1) return false;
            (key == "drop"    ? f.drop
             : key == "dup"   ? f.duplicate
             : key == "delay" ? f.delay
                              : f.reorder) = v;
        } else if (key == "delay_ms") {
            if (v > 10000) return false;
            f.delay_ms = static_cast<int>(v);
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
