// Senders who are not machines of the game: datagrams made up by someone
// off the path (another token, a new incarnation from a machine's address,
// an acknowledgement of nothing sent), a flood from many addresses, and
// links that are let go, forgotten and bound again. Real sockets on
// 127.0.0.1; every loop is bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/kit.h"
#include "net/setup.h"
#include "net/setup_messages.h"
#include "net_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Message {
    std::string text, from;
};

std::vector<Message> take_all(NetChannel* c) {
    std::vector<Message> all;
    char buffer[NET_MESSAGE_SIZE];
    char from[NET_ADDRESS_SIZE];
    int n;
    while ((n = net_receive(c, buffer, sizeof buffer, from)) > 0)
        all.push_back({std::string(buffer, static_cast<size_t>(n)), from});
    return all;
}

sockaddr_in loopback_to(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(0x7f000001);
    return a;
}

std::string envelope(const NetEnvelope& e, const std::string& payload) {
    char d[NET_ENVELOPE_BYTES + NET_PAYLOAD_LIMIT];
    int n = net_write_envelope(e, payload.data(), static_cast<int>(payload.size()), d, sizeof d);
    EXPECT_GT(n, 0);
    return n > 0 ? std::string(d, static_cast<size_t>(n)) : std::string();
}

void send_raw(int fd, int port, const std::string& d) {
    sockaddr_in to = loopback_to(port);
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// While set, every datagram the kit sends with a message is lost: messages
// wait unacknowledged, sent again once the hook is gone.
bool losing = false;
NetFaultAction lose_messages(const char* payload, int) {
    return losing && payload ? NET_FAULT_DROP : NET_FAULT_NONE;
}

// Two machines of one game: the host's side and a client, their links bound
// to one token both ways, as a join leaves them.
struct BoundPair {
    NetChannel* host = nullptr;
    NetChannel* client = nullptr;
    uint64_t token = 0;
    int sent_by_client = 0, sent_by_host = 0;
    std::vector<std::string> at_host, at_client; // from each other, in order

    BoundPair() {
        host = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
        client = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
        EXPECT_TRUE(host && client);
        if (!host || !client) return;
        EXPECT_EQ(net_assign_target(host, loopback_address(client).c_str()), 0);
        EXPECT_EQ(net_assign_target(client, loopback_address(host).c_str()), 0);
        token = net_new_token();
        EXPECT_EQ(net_bind_link(host, nullptr, token), 0);
        EXPECT_EQ(net_bind_link(client, nullptr, token), 0);
    }
    ~BoundPair() {
        net_close_channel(host);
        net_close_channel(client);
    }
    void client_says(int count) {
        for (int i = 0; i < count; i++, sent_by_client++) {
            std::string m = "client " + std::to_string(sent_by_client);
            net_send(client, m.data(), static_cast<int>(m.size()));
        }
    }
    void host_says(int count) {
        for (int i = 0; i < count; i++, sent_by_host++) {
            std::string m = "host " + std::to_string(sent_by_host);
            net_send(host, m.data(), static_cast<int>(m.size()));
        }
    }
    // Takes what has come from the other machine. A stranger's messages
    // come under the stranger's own address, which the game believes in
    // nothing; they are only counted.
    int from_strangers = 0;
    void collect() {
        for (const Message& m : take_all(host)) {
            if (m.from == loopback_address(client))
                at_host.push_back(m.text);
            else
                from_strangers++;
        }
        for (const Message& m : take_all(client)) {
            if (m.from == loopback_address(host))
                at_client.push_back(m.text);
            else
                from_strangers++;
        }
    }
    // Until everything sent has come and been acknowledged (at most the
    // given time).
    bool settle(int ms) {
        Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            net_pump();
            collect();
            if (static_cast<int>(at_host.size()) >= sent_by_client &&
                static_cast<int>(at_client.size()) >= sent_by_host &&
                net_unacknowledged(host) == 0 && net_unacknowledged(client) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    void expect_every_message_once_in_order() {
        ASSERT_EQ(static_cast<int>(at_host.size()), sent_by_client);
        ASSERT_EQ(static_cast<int>(at_client.size()), sent_by_host);
        for (int i = 0; i < sent_by_client; i++)
            EXPECT_EQ(at_host[static_cast<size_t>(i)], "client " + std::to_string(i));
        for (int i = 0; i < sent_by_host; i++)
            EXPECT_EQ(at_client[static_cast<size_t>(i)], "host " + std::to_string(i));
    }
};

struct HookGone {
    ~HookGone() {
        net_fault_hook = nullptr;
        losing = false;
    }
};

TEST(NetHostile, EnvelopesReadBackAsWritten) {
    struct Case {
        const char* what;
        NetEnvelope e;
        std::string payload;
        int header;
    };
    NetEnvelope open_data, bound_ack, bound_data;
    open_data.incarnation = 7;
    open_data.seq = 3;
    open_data.ack = 2;
    open_data.tag = 41;
    bound_ack.kind = NET_KIND_ACK;
    bound_ack.token = 0x0123456789abcdefull;
    bound_ack.incarnation = 0xfffffffful;
    bound_ack.ack = 99;
    bound_data = bound_ack;
    bound_data.kind = NET_KIND_DATA;
    bound_data.token = 0x8000000000000000ull;
    bound_data.seq = 0x80000001ul;
    bound_data.tag = NET_NO_TAG;
    const Case cases[] = {
        {"a message in the open form", open_data, "CLN_EXPLODE", NET_OPEN_ENVELOPE_BYTES},
        {"an acknowledgement in the bound form", bound_ack, "", NET_ENVELOPE_BYTES},
        {"a message in the bound form", bound_data, std::string(NET_PAYLOAD_LIMIT, 'x'),
         NET_ENVELOPE_BYTES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string d = envelope(c.e, c.payload);
        ASSERT_EQ(static_cast<int>(d.size()), c.header + static_cast<int>(c.payload.size()));
        NetEnvelope back;
        ASSERT_EQ(net_read_envelope(d.data(), static_cast<int>(d.size()), &back), c.header);
        EXPECT_EQ(back.kind, c.e.kind);
        EXPECT_EQ(back.token, c.e.token);
        EXPECT_EQ(back.incarnation, c.e.incarnation);
        EXPECT_EQ(back.seq, c.e.seq);
        EXPECT_EQ(back.ack, c.e.ack);
        EXPECT_EQ(back.tag, c.e.tag);
        EXPECT_EQ(d.substr(static_cast<size_t>(c.header)), c.payload);
        // Cut anywhere inside the header, it is no envelope.
        for (int n = 0; n < c.header; n++)
            EXPECT_EQ(net_read_envelope(d.data(), n, &back), -1) << n << " bytes";
    }
    // The bound form with a token of nothing, another form or kind: none.
    std::string d = envelope(bound_ack, "");
    for (int i = 4; i < 12; i++)
        d[static_cast<size_t>(i)] = 0;
    EXPECT_EQ(net_read_envelope(d.data(), static_cast<int>(d.size()), nullptr), -1);
    d = envelope(open_data, "");
    d[2] = 3;
    EXPECT_EQ(net_read_envelope(d.data(), static_cast<int>(d.size()), nullptr), -1);
    d = envelope(open_data, "");
    d[3] = 0;
    EXPECT_EQ(net_read_envelope(d.data(), static_cast<int>(d.size()), nullptr), -1);
    char small[NET_ENVELOPE_BYTES + 3];
    EXPECT_EQ(net_write_envelope(bound_ack, "abcd", 4, small, sizeof small), -1) << "no room";
}

TEST(NetHostile, TokensAreNeverNothingAndNeverRepeat) {
    std::vector<uint64_t> seen;
    for (int i = 0; i < 200; i++) {
        uint64_t t = net_new_token();
        EXPECT_NE(t, 0u);
        for (uint64_t s : seen)
            ASSERT_NE(s, t);
        seen.push_back(t);
    }
    EXPECT_NE(net_incarnation(), 0u);
}

// Each case is made up by someone who knows the client's address and what
// an envelope looks like, but not the token (or, for the last ones, a
// broken machine that has the token). Sent while the host's messages wait
// unacknowledged and between the client's messages, none of them may
// change what either side delivers.
TEST(NetHostile, MadeUpEnvelopesChangeNoDelivery) {
    ASSERT_TRUE(ready_kit());
    HookGone restore;
    struct Case {
        const char* what;
        // The forged datagrams, given the pair; sent from the client's own
        // socket (the known address) unless from_elsewhere.
        std::function<std::vector<std::string>(const BoundPair&)> forge;
        bool from_elsewhere;
        long NetStats::*counted; // where the kit counts what it dropped
    };
    const uint32_t real = net_incarnation();
    auto data = [](uint64_t token, uint32_t incarnation, uint32_t seq, const std::string& p) {
        NetEnvelope e;
        e.token = token;
        e.incarnation = incarnation;
        e.seq = seq;
        return envelope(e, p);
    };
    auto ack = [](uint64_t token, uint32_t incarnation, uint32_t number) {
        NetEnvelope e;
        e.kind = NET_KIND_ACK;
        e.token = token;
        e.incarnation = incarnation;
        e.ack = number;
        return envelope(e, "");
    };
    const std::vector<Case> cases = {
        {"another token, the next number",
         [&](const BoundPair& p) {
             return std::vector<std::string>{
                 data(p.token ^ 0x10, real, static_cast<uint32_t>(p.sent_by_client) + 1, "FORGED"),
                 data(p.token + 1, real, static_cast<uint32_t>(p.sent_by_client) + 2, "FORGED")};
         },
         false, &NetStats::forged_dropped},
        {"another token acknowledging everything",
         [&](const BoundPair& p) {
             return std::vector<std::string>{ack(p.token ^ 0x8000, real, 1000000)};
         },
         false, &NetStats::forged_dropped},
        {"a new incarnation from the client's address, open form",
         [&](const BoundPair&) {
             return std::vector<std::string>{data(0, real ^ 0x5a5a, 1, "FORGED"),
                                             data(0, real ^ 0x5a5a, 2, "FORGED")};
         },
         false, &NetStats::forged_dropped},
        {"a new incarnation under the right token",
         [&](const BoundPair& p) {
             return std::vector<std::string>{data(p.token, real ^ 0x77, 1, "FORGED"),
                                             ack(p.token, real ^ 0x77, 0)};
         },
         false, &NetStats::forged_dropped},
        {"an acknowledgement ahead of what was sent, right token",
         [&](const BoundPair& p) {
             return std::vector<std::string>{
                 ack(p.token, real, static_cast<uint32_t>(p.sent_by_host) + 1),
                 ack(p.token, real, 0xfffffff0u)};
         },
         false, &NetStats::acks_ignored},
        {"an acknowledgement ahead of what was sent, no token",
         [&](const BoundPair&) { return std::vector<std::string>{ack(0, real, 1000)}; }, false,
         &NetStats::forged_dropped},
        {"the right token from another address",
         [&](const BoundPair& p) {
             return std::vector<std::string>{
                 ack(p.token, real, 1000),
                 data(p.token, real, static_cast<uint32_t>(p.sent_by_client) + 1, "FORGED")};
         },
         true, &NetStats::strangers_ignored},
        {"not an envelope at all",
         [&](const BoundPair&) {
             return std::vector<std::string>{"CLN_EXPLODE", std::string("OV\x02\x01", 4),
                                             std::string(NET_ENVELOPE_BYTES, 'O')};
         },
         false, &NetStats::foreign_dropped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoundPair p;
        ASSERT_TRUE(p.host && p.client);
        // Both sides have spoken: each knows the other's incarnation.
        p.client_says(3);
        p.host_says(2);
        ASSERT_TRUE(p.settle(2000));
        // The host's next messages are lost for now: they wait, unacknowledged.
        net_fault_hook = lose_messages;
        losing = true;
        p.host_says(3);
        ASSERT_EQ(net_unacknowledged(p.host), 3);
        losing = false;
        net_fault_hook = nullptr;
        const long counted_before = net_stats.*c.counted;
        int elsewhere = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(elsewhere, 0);
        for (const std::string& d : c.forge(p)) {
            send_raw(c.from_elsewhere ? elsewhere : p.client->socket_fd, net_local_port(p.host), d);
            send_raw(c.from_elsewhere ? elsewhere : p.host->socket_fd, net_local_port(p.client), d);
        }
        close(elsewhere);
        // Nothing changed: the waiting messages are still waiting, and
        // every message goes on arriving once and in order.
        for (int i = 0; i < 20; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            net_pump();
        }
        p.collect();
        EXPECT_EQ(static_cast<int>(p.at_host.size()), 3);
        p.client_says(3);
        p.host_says(1);
        ASSERT_TRUE(p.settle(3000)) << "delivery stalled";
        p.expect_every_message_once_in_order();
        for (const std::string& m : p.at_host)
            EXPECT_NE(m, "FORGED");
        for (const std::string& m : p.at_client)
            EXPECT_NE(m, "FORGED");
        EXPECT_GT(net_stats.*c.counted, counted_before) << "the kit did not count it";
        EXPECT_EQ(net_link_token(p.host, loopback_address(p.client).c_str()), p.token);
    }
}

// A thousand addresses each send the host one envelope (an acknowledgement,
// a message in the open form, a message under a made-up token), all while
// the game's machines talk. The game's link keeps working and keeps its
// room; the strangers kept stay few; a machine that comes new (a
// restarted player) still gets its message through once the flood is over.
TEST(NetHostile, AFloodFromAThousandAddressesChangesNothingForThePlayers) {
    ASSERT_TRUE(ready_kit());
    BoundPair p;
    ASSERT_TRUE(p.host && p.client);
    p.client_says(2);
    p.host_says(2);
    ASSERT_TRUE(p.settle(2000));
    const int host_port = net_local_port(p.host);
    int stranger_messages = 0;
    for (int i = 0; i < 1000; i++) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        NetEnvelope e;
        e.incarnation = static_cast<uint32_t>(i) + 1;
        e.seq = 1;
        e.kind = i % 3 == 0 ? NET_KIND_ACK : NET_KIND_DATA;
        if (i % 3 == 2) e.token = net_new_token();
        if (e.kind == NET_KIND_DATA) stranger_messages++;
        send_raw(fd, host_port, envelope(e, e.kind == NET_KIND_DATA ? "CLN_EXPLODE" : ""));
        close(fd);
        // The game goes on meanwhile.
        if (i % 100 == 0) {
            p.client_says(1);
            p.host_says(1);
            net_pump();
            EXPECT_LE(net_stranger_count(p.host), NET_STRANGER_LIMIT);
        }
    }
    ASSERT_TRUE(p.settle(3000));
    p.expect_every_message_once_in_order();
    EXPECT_LE(net_stranger_count(p.host), NET_STRANGER_LIMIT);
    EXPECT_EQ(net_link_token(p.host, loopback_address(p.client).c_str()), p.token);
    EXPECT_LT(net_silence_ms(loopback_address(p.client).c_str()), 1000);
    EXPECT_GT(stranger_messages, NET_STRANGER_LIMIT + NET_STRANGER_INBOX);
    // A newcomer's message gets through, however full the strangers' room was.
    NetChannel* newcomer = channel_to(loopback_address(p.host));
    ASSERT_NE(newcomer, nullptr);
    net_send(newcomer, "{Bo", 3);
    bool heard = false;
    Clock::time_point until = Clock::now() + std::chrono::seconds(5);
    while (!heard && Clock::now() < until) {
        net_pump();
        for (const Message& m : take_all(p.host))
            heard = heard || (m.from == loopback_address(newcomer) && m.text == "{Bo");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(heard) << "the newcomer was locked out";
    EXPECT_LE(net_stranger_count(p.host), NET_STRANGER_LIMIT);
    net_close_channel(newcomer);
}

// The kit's own fault injection plays the hostile neighbour: forged
// envelopes after the real ones, and a flood once a second, on top of a
// lossy network. Every message still arrives once and in order.
TEST(NetHostile, TheKitsForgeriesAndFloodsChangeNoDelivery) {
    ASSERT_TRUE(ready_kit());
    struct FaultsGone {
        ~FaultsGone() { net_set_faults(NetFaults()); }
    } restore;
    for (const char* text : {"forge=0.5,seed=11", "flood=40,seed=12",
                             "forge=0.3,flood=25,drop=0.2,dup=0.1,reorder=0.1,seed=13"}) {
        SCOPED_TRACE(text);
        NetFaults f;
        ASSERT_TRUE(net_parse_faults(text, &f));
        BoundPair p;
        ASSERT_TRUE(p.host && p.client);
        net_set_faults(f);
        const NetStats before = net_stats;
        Clock::time_point until = Clock::now() + std::chrono::seconds(10);
        const int count = 80;
        while (p.sent_by_client < count && Clock::now() < until) {
            p.client_says(2);
            p.host_says(2);
            for (int i = 0; i < 30; i++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                net_pump();
            }
            p.collect();
        }
        ASSERT_TRUE(p.settle(5000))
            << p.at_host.size() << " of " << p.sent_by_client << " at the host, "
            << p.at_client.size() << " of " << p.sent_by_host << " at the client, unacknowledged "
            << net_unacknowledged(p.host) << " and " << net_unacknowledged(p.client);
        net_set_faults(NetFaults());
        p.expect_every_message_once_in_order();
        if (f.forge > 0) {
            EXPECT_GT(net_stats.fault_forgeries, before.fault_forgeries);
        }
        if (f.flood > 0) {
            EXPECT_GE(net_stats.fault_flood, before.fault_flood + f.flood);
        }
        EXPECT_LE(net_stranger_count(p.host), NET_STRANGER_LIMIT);
        EXPECT_LE(net_stranger_count(p.client), NET_STRANGER_LIMIT);
    }
}

// The kit's clock, moved by the test.
int64_t fake_now = 0;
int64_t fake_clock() {
    return fake_now;
}
struct KitClock {
    int64_t (*saved)() = net_clock_hook;
    KitClock() {
        fake_now = 5000000;
        net_clock_hook = fake_clock;
    }
    ~KitClock() { net_clock_hook = saved; }
};

void advance(int ms) {
    for (int t = 0; t < ms; t += 50) {
        fake_now += 50;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        net_pump();
    }
}

// Strangers are kept only so many and only so long: a bare acknowledgement
// makes no link, a newcomer takes the room of one silent for a moment, and
// silent ones are forgotten; bound links are never theirs to take.
TEST(NetHostile, StrangersAreFewAndForgotten) {
    ASSERT_TRUE(ready_kit());
    KitClock clock;
    BoundPair p;
    ASSERT_TRUE(p.host && p.client);
    p.client_says(1);
    advance(100);
    p.collect();
    ASSERT_EQ(p.at_host.size(), 1u);
    const int game_links = net_link_count(p.host);
    std::vector<NetChannel*> strangers;
    auto stranger_sends = [&](NetChannel* s, const char* text) {
        net_send(s, text, static_cast<int>(std::strlen(text)));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        net_pump();
    };
    // Acknowledgements alone: no link at all.
    int ack_only = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(ack_only, 0);
    for (int i = 0; i < 5; i++) {
        NetEnvelope e;
        e.kind = NET_KIND_ACK;
        e.incarnation = 9;
        send_raw(ack_only, net_local_port(p.host), envelope(e, ""));
    }
    close(ack_only);
    advance(50);
    EXPECT_EQ(net_stranger_count(p.host), 0);
    // Twice the room's worth of strangers at once: the room fills and the
    // rest wait (their messages are left for them to send again).
    for (int i = 0; i < 2 * NET_STRANGER_LIMIT; i++) {
        strangers.push_back(channel_to(loopback_address(p.host)));
        ASSERT_NE(strangers.back(), nullptr);
        stranger_sends(strangers.back(), "hello");
    }
    EXPECT_EQ(net_stranger_count(p.host), NET_STRANGER_LIMIT);
    // Once the first ones have been silent for a moment, the others' next
    // tries take their room; the game's link is never given up.
    advance(NET_STRANGER_YIELD_MS + 400);
    EXPECT_EQ(net_stranger_count(p.host), NET_STRANGER_LIMIT);
    EXPECT_EQ(net_link_count(p.host), game_links + NET_STRANGER_LIMIT);
    EXPECT_EQ(net_link_token(p.host, loopback_address(p.client).c_str()), p.token);
    std::vector<Message> heard = take_all(p.host);
    int hellos = 0;
    for (const Message& m : heard)
        hellos += m.text == "hello";
    EXPECT_GT(hellos, NET_STRANGER_LIMIT) << "the later strangers never got in";
    // The strangers fall silent: forgotten; the game's link is kept however
    // long its machine is silent.
    for (NetChannel* s : strangers)
        net_close_channel(s);
    advance(NET_STRANGER_FORGET_MS + 1000);
    EXPECT_EQ(net_stranger_count(p.host), 0);
    EXPECT_EQ(net_link_count(p.host), game_links);
    EXPECT_EQ(net_link_token(p.host, loopback_address(p.client).c_str()), p.token);
}

// Before its join is answered a machine speaks in the open: someone using
// its address with another incarnation does not set its count back while
// it speaks; after a moment's silence a new program there is heard afresh.
TEST(NetHostile, AnOpenLinkKeepsToItsIncarnationWhileItSpeaks) {
    ASSERT_TRUE(ready_kit());
    KitClock clock;
    NetChannel* host = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    NetChannel* joiner = channel_to(loopback_address(host));
    ASSERT_TRUE(host && joiner);
    auto open_data = [&](uint32_t incarnation, uint32_t seq, const std::string& text) {
        NetEnvelope e;
        e.incarnation = incarnation;
        e.seq = seq;
        send_raw(joiner->socket_fd, net_local_port(host), envelope(e, text));
    };
    auto texts = [&] {
        std::vector<std::string> all;
        for (const Message& m : take_all(host))
            all.push_back(m.text);
        return all;
    };
    net_send(joiner, "version", 7);
    advance(50);
    open_data(net_incarnation() ^ 0x99, 1, "FORGED");
    open_data(net_incarnation() ^ 0x99, 2, "FORGED");
    net_send(joiner, "name", 4);
    net_send(joiner, "digest", 6);
    advance(100);
    EXPECT_EQ(texts(), (std::vector<std::string>{"version", "name", "digest"}));
    // Silent for a while: a program started again at this address.
    advance(NET_STRANGER_YIELD_MS + 100);
    open_data(net_incarnation() ^ 0x42, 1, "again");
    advance(50);
    EXPECT_EQ(texts(), (std::vector<std::string>{"again"}));
    net_close_channel(joiner);
    net_close_channel(host);
}

// A join comes in three parts from one address; meanwhile many addresses
// send parts of joins that never come whole. The real joiner keeps its
// slot and is judged whole: its first part outlasts as many strangers as
// there are other slots, and once two parts are in, a flood of single
// parts of any length.
TEST(NetHostile, AFloodOfJoinPartsLeavesARealJoinerItsSlot) {
    struct Case {
        const char* what;
        int first_gap, second_gap; // strangers between the joiner's parts
        bool two_parts;            // each stranger sends a name and a version
    };
    const Case cases[] = {
        {"a name from each of many addresses", PENDING_JOINS - 1, 1000, false},
        {"a name and a version from each, the joiner's parts together", 0, 0, true},
    };
    const uint64_t digest = 0x1234abcd;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PendingJoins joins;
        int strangers = 0;
        auto flood = [&](int count) {
            for (int i = 0; i < count; i++, strangers++) {
                const std::string from = "10.0.0." + std::to_string(strangers % 250) + ":" +
                                         std::to_string(1000 + strangers);
                SetupMessage m;
                build_join_request(&m, "Stranger");
                take_join_part(&joins, m.bytes, m.length, from.c_str());
                if (c.two_parts) {
                    build_version_message(&m, NET_PROTOCOL_VERSION);
                    take_join_part(&joins, m.bytes, m.length, from.c_str());
                }
            }
        };
        const char* joiner = "192.168.1.7:40000";
        SetupMessage version, name, files;
        build_version_message(&version, NET_PROTOCOL_VERSION);
        build_join_request(&name, "Bo");
        build_catalogue_message(&files, digest);
        flood(50);
        take_join_part(&joins, version.bytes, version.length, joiner);
        flood(c.first_gap);
        take_join_part(&joins, name.bytes, name.length, joiner);
        flood(c.second_gap);
        PendingJoin* p = take_join_part(&joins, files.bytes, files.length, joiner);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->address, joiner);
        EXPECT_EQ(judge_join(p, digest), JOIN_FITS);
        EXPECT_STREQ(p->name, "Bo");
        flood(50);
    }
}

// A kit clock that moves a millisecond each time it is read: a wait on it
// shows as time passed.
int64_t ticking_clock() {
    return fake_now++;
}

// Joins that must be refused, from addresses that never acknowledge (a
// flood of them): the host never waits for a refusal to arrive, has only
// a few on their way at once, and refuses again once they are done.
TEST(NetHostile, RefusalsNeverHoldTheHostUp) {
    ASSERT_TRUE(ready_kit());
    KitClock clock;
    net_clock_hook = ticking_clock;
    std::vector<int> silent;
    for (int i = 0; i < 20; i++) {
        silent.push_back(socket(AF_INET, SOCK_DGRAM, 0));
        ASSERT_GE(silent.back(), 0);
        sockaddr_in a = loopback_to(0);
        ASSERT_EQ(bind(silent.back(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    auto address_of = [](int fd) {
        sockaddr_in a{};
        socklen_t size = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    };
    const int64_t started = fake_now;
    for (int fd : silent)
        refuse_join(address_of(fd).c_str(), REFUSED_RUNNING);
    EXPECT_LT(fake_now - started, 200) << "the host waited for refusals to arrive";
    EXPECT_EQ(refusals_on_their_way(), 8);
    // The first eight were told (once so far), the others not.
    for (size_t i = 0; i < silent.size(); i++) {
        char buffer[256];
        ssize_t n = recv(silent[i], buffer, sizeof buffer, MSG_DONTWAIT);
        if (i < 8) {
            ASSERT_GT(n, 0) << i;
            NetEnvelope e;
            const int header = net_read_envelope(buffer, static_cast<int>(n), &e);
            ASSERT_GT(header, 0);
            EXPECT_EQ(std::string(buffer + header, static_cast<size_t>(n - header)),
                      "ORDNI_REFUSED:R");
        } else {
            EXPECT_LT(n, 0) << i << " was told though eight were on their way";
        }
    }
    // A second on, they are given up; a machine that answers is told, and
    // once it has acknowledged, its refusal is done.
    fake_now += 1500;
    NetChannel* asker = channel_to("127.0.0.1:9");
    ASSERT_NE(asker, nullptr);
    refuse_join(loopback_address(asker).c_str(), REFUSED_FULL);
    EXPECT_EQ(refusals_on_their_way(), 1);
    std::string heard;
    for (int i = 0; i < 200 && heard.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (const Message& m : take_all(asker))
            heard = m.text;
    }
    EXPECT_EQ(heard, "ORDNI_REFUSED:F");
    for (int i = 0; i < 200 && refusals_on_their_way() > 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        net_pump();
    }
    EXPECT_EQ(refusals_on_their_way(), 0);
    net_close_channel(asker);
    for (int fd : silent)
        close(fd);
}

// A machine whose link the game let go (its seat went to another address)
// falls silent and is forgotten; when it joins again it is a stranger
// like any other, and bound anew it speaks both ways again.
TEST(NetHostile, AForgottenLinkComesBackWhenItsMachineJoinsAgain) {
    ASSERT_TRUE(ready_kit());
    KitClock clock;
    BoundPair p;
    ASSERT_TRUE(p.host && p.client);
    p.client_says(2);
    p.host_says(1);
    advance(200);
    p.collect();
    ASSERT_EQ(p.at_host.size(), 2u);
    ASSERT_EQ(p.at_client.size(), 1u);
    const std::string client = loopback_address(p.client);
    const int client_port = net_local_port(p.client);
    // Its program ends; the host lets its link go.
    net_close_channel(p.client);
    p.client = nullptr;
    net_unbind_link(p.host, client.c_str());
    EXPECT_EQ(net_link_token(p.host, client.c_str()), 0u);
    // The host's channel still sends to it (it is the target) until the
    // game sends elsewhere.
    NetChannel* elsewhere = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(elsewhere, nullptr);
    ASSERT_EQ(net_assign_target(p.host, loopback_address(elsewhere).c_str()), 0);
    advance(NET_STRANGER_FORGET_MS + 1000);
    EXPECT_EQ(net_silence_ms(client.c_str()), -1) << "the gone machine is still remembered";
    // The machine comes back at the same address and joins: its first
    // words come as a stranger's, then both bind the new token.
    net_config.port = client_port;
    NetChannel* again = net_open_channel(NET_DRIVER_WINSOCK_WIN, "");
    net_load_config(nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(loopback_address(again), client);
    ASSERT_EQ(net_assign_target(again, loopback_address(p.host).c_str()), 0);
    net_send(again, "{Bo", 3);
    advance(100);
    std::vector<Message> heard = take_all(p.host);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text, "{Bo");
    EXPECT_EQ(heard[0].from, client);
    const uint64_t token = net_new_token();
    ASSERT_NE(token, p.token);
    ASSERT_EQ(net_assign_target(p.host, client.c_str()), 0);
    ASSERT_EQ(net_bind_link(p.host, nullptr, token), 0);
    ASSERT_EQ(net_bind_link(again, nullptr, token), 0);
    net_send(p.host, "welcome", 7);
    net_send(again, "thanks", 6);
    advance(200);
    heard = take_all(p.host);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text, "thanks");
    heard = take_all(again);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text, "welcome");
    EXPECT_EQ(net_unacknowledged(p.host), 0);
    EXPECT_EQ(net_unacknowledged(again), 0);
    EXPECT_GE(net_silence_ms(client.c_str()), 0);
    EXPECT_LT(net_silence_ms(client.c_str()), 500);
    // The old token is heard no more from there.
    NetEnvelope e;
    e.token = p.token;
    e.incarnation = net_incarnation();
    e.seq = 2;
    const long forged_before = net_stats.forged_dropped;
    send_raw(again->socket_fd, net_local_port(p.host), envelope(e, "OLD"));
    advance(100);
    EXPECT_TRUE(take_all(p.host).empty());
    EXPECT_EQ(net_stats.forged_dropped, forged_before + 1);
    net_close_channel(again);
    net_close_channel(elsewhere);
}

} // namespace
