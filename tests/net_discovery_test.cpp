// Games found on the LAN: the seek and the answer as bytes, the answerer's
// limits, and hosts on 127.0.0.1 found by a real search over the loop-back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/discovery.h"
#include "net/kit.h"
#include "net_support.h"

namespace {

std::string text_of(const SetupMessage& m) {
    return std::string(m.bytes, static_cast<size_t>(m.length));
}

GameOffer offer_of(std::vector<std::string> names, int free_seats) {
    GameOffer o;
    o.players = static_cast<int>(names.size());
    o.free_seats = free_seats;
    for (size_t i = 0; i < names.size(); i++)
        snprintf(o.names[i], sizeof o.names[i], "%s", names[i].c_str());
    return o;
}

std::string answer_bytes(uint32_t nonce, const GameOffer& o) {
    SetupMessage m;
    build_game_answer(&m, nonce, o);
    return text_of(m);
}

std::string seek_bytes(uint32_t nonce, int version = NET_PROTOCOL_VERSION) {
    SetupMessage m;
    build_seek(&m, nonce, version);
    return text_of(m);
}

bool same_offer(const GameOffer& a, const GameOffer& b) {
    if (a.players != b.players || a.free_seats != b.free_seats) return false;
    for (int i = 0; i < a.players; i++)
        if (strcmp(a.names[i], b.names[i]) != 0) return false;
    return true;
}

// A plain socket at a loop-back address of its own (127.0.0.N), as a
// searcher or a stranger elsewhere on the network would be.
struct Sender {
    int fd = -1;
    explicit Sender(uint32_t last_byte = 1) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7f000000u | last_byte);
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Sender() {
        if (fd >= 0) close(fd);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    void send_to(int port, const std::string& data) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(0x7f000001);
        sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    std::vector<std::string> received() const {
        std::vector<std::string> all;
        char buffer[2048];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0)
            all.emplace_back(buffer, static_cast<size_t>(n));
        return all;
    }
};

// The kit's clock, moved by the tests.
int64_t fake_now = 0;
int64_t fake_clock() {
    return fake_now;
}

// Lets the loop-back deliver and the hosts' channels read what came.
void let_datagrams_through(NetChannel* a, NetChannel* b = nullptr) {
    for (int i = 0; i < 5; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        char buffer[NET_MESSAGE_SIZE];
        net_receive(a, buffer, NET_MESSAGE_SIZE, nullptr);
        if (b) net_receive(b, buffer, NET_MESSAGE_SIZE, nullptr);
    }
}

class Discovery : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ready_kit());
        net_clock_hook = fake_clock;
        fake_now = 100000;
    }
    void TearDown() override { stop_every_answerer(); }
};

} // namespace

TEST(DiscoveryMessages, SeekAndAnswerCarryTheirNonceVersionAndPlayers) {
    const std::string seek = seek_bytes(0x0badf00d, 5);
    EXPECT_EQ(seek.size(), static_cast<size_t>(SEEK_BYTES));
    EXPECT_EQ(seek.substr(0, 22), "ORDNI_SEEK:0badf00d:5.");
    uint32_t nonce = 0;
    int version = 0;
    ASSERT_TRUE(read_seek(seek.data(), static_cast<int>(seek.size()), &nonce, &version));
    EXPECT_EQ(nonce, 0x0badf00du);
    EXPECT_EQ(version, 5);

    // Names with spaces, a computer's label and the longest name travel
    // whole; the free seats are what the players leave.
    const std::vector<GameOffer> offers = {
        offer_of({"Host Player"}, 4), offer_of({"Ann Lee", "Bo", "Computer 3 (Veteran)"}, 2),
        offer_of({"abcdefghijklmnopqrstuvwx", "B", "C", "D", "E"}, 0),
        offer_of({"Ann"}, 0), // a lobby with seats kept back
    };
    for (const GameOffer& o : offers) {
        const std::string a = answer_bytes(0xffffffff, o);
        GameOffer read;
        ASSERT_TRUE(read_game_answer(a.data(), static_cast<int>(a.size()), &nonce, &read)) << a;
        EXPECT_EQ(nonce, 0xffffffffu);
        EXPECT_TRUE(same_offer(read, o)) << a;
        EXPECT_EQ(a.find('\0'), std::string::npos) << "an answer is text without zero bytes";
    }
    // What the reader would refuse is never built: a control character
    // and an empty name become "?".
    GameOffer odd = offer_of({"a\tb", ""}, 3);
    const std::string a = answer_bytes(1, odd);
    GameOffer read;
    ASSERT_TRUE(read_game_answer(a.data(), static_cast<int>(a.size()), &nonce, &read));
    EXPECT_STREQ(read.names[0], "a?b");
    EXPECT_STREQ(read.names[1], "?");
}

TEST(DiscoveryMessages, MalformedSeeksAndAnswersAreRefused) {
    const std::string seek = seek_bytes(0x12345678);
    std::string long_seek = seek + ".";
    std::string bad_hex = seek;
    bad_hex[12] = 'g';
    std::string no_colon = seek;
    no_colon[19] = '.';
    std::string not_dots = seek;
    not_dots[SEEK_BYTES - 1] = 'x';
    std::string long_version = "ORDNI_SEEK:12345678:12345";
    long_version.resize(SEEK_BYTES, '.');
    std::string no_version = "ORDNI_SEEK:12345678:";
    no_version.resize(SEEK_BYTES, '.');
    const std::vector<std::pair<const char*, std::string>> seeks = {
        {"empty", ""},
        {"one short", seek.substr(0, SEEK_BYTES - 1)},
        {"one long", long_seek},
        {"no hex digit", bad_hex},
        {"no colon", no_colon},
        {"not dots to the end", not_dots},
        {"a version of five digits", long_version},
        {"no version", no_version},
        {"another keyword", "ORDNI_SEEZ" + seek.substr(10)},
        {"a zero byte in the padding", seek.substr(0, 40) + std::string(1, '\0') + seek.substr(41)},
    };
    for (const auto& c : seeks) {
        uint32_t nonce;
        int version;
        EXPECT_FALSE(
            read_seek(c.second.data(), static_cast<int>(c.second.size()), &nonce, &version))
            << c.first;
    }

    const std::string good = answer_bytes(0x01020304, offer_of({"Ann", "Bo"}, 3));
    // Offsets: keyword 11, nonce 8, ":" at 19, players at 20, free at 21,
    // then the first name's length byte at 22.
    auto with = [&](size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    const std::vector<std::pair<const char*, std::string>> answers = {
        {"empty", ""},
        {"the head only", good.substr(0, 22)},
        {"cut inside a name", good.substr(0, good.size() - 1)},
        {"a byte after the last name", good + "x"},
        {"no players", with(20, '0')},
        {"six players", with(20, '6')},
        {"not a digit for the players", with(20, 'A')},
        {"more free seats than the players leave", with(21, '4')},
        {"negative free seats", with(21, '/')},
        {"a name of length 0", with(22, '\0')},
        {"a name longer than the limit", with(22, static_cast<char>(NET_NAME_LIMIT + 1))},
        {"a name past the end", with(22, static_cast<char>(100))},
        {"a control character in a name", with(23, '\n')},
        {"no hex digit", with(15, 'z')},
        {"another keyword", "ORDNI_GAMX" + good.substr(10)},
        {"more players than names", with(20, '3')},
        {"longer than a datagram is read", good + std::string(600, 'x')},
    };
    for (const auto& c : answers) {
        uint32_t nonce;
        GameOffer read;
        EXPECT_FALSE(
            read_game_answer(c.second.data(), static_cast<int>(c.second.size()), &nonce, &read))
            << c.first;
    }
}

TEST(DiscoveryLimits, AnswersAreLimitedPerAddressAndInAll) {
    SeekLimits limits;
    int64_t t = 5000;
    auto answered = [&](const std::string& address, int tries) {
        int n = 0;
        for (int i = 0; i < tries; i++)
            n += may_answer_seek(&limits, address.c_str(), t);
        return n;
    };
    // One address: a few a second, whatever port it asks from.
    EXPECT_EQ(answered("10.0.0.7:1000", 10), DISCOVERY_ANSWERS_PER_ADDRESS);
    EXPECT_EQ(answered("10.0.0.7:2000", 10), 0);
    t += 999;
    EXPECT_EQ(answered("10.0.0.7:1000", 1), 0) << "still within its second";
    t += 1;
    EXPECT_EQ(answered("10.0.0.7:1000", 10), DISCOVERY_ANSWERS_PER_ADDRESS);

    // Many addresses: no more than the overall share a second.
    limits = SeekLimits();
    t += 5000;
    int all = 0;
    for (int a = 1; a <= 30; a++)
        all += answered("10.0.1." + std::to_string(a) + ":5", 3);
    EXPECT_EQ(all, DISCOVERY_ANSWERS_PER_SECOND);
    t += 1000;
    EXPECT_EQ(answered("10.0.1.1:5", 1), 1) << "a new second";

    // More askers than places over a few seconds: each is answered, taking
    // the place of one whose second is over.
    limits = SeekLimits();
    t += 5000;
    for (int a = 0; a < DISCOVERY_ASKERS + 10; a++) {
        t += 100;
        EXPECT_EQ(answered("10.0.2." + std::to_string(a) + ":5", 1), 1) << a;
    }
    // An asker at its limit stays limited while others come.
    t += 5000;
    EXPECT_EQ(answered("10.0.3.1:5", 10), DISCOVERY_ANSWERS_PER_ADDRESS);
    t += 500;
    EXPECT_EQ(answered("10.0.3.1:5", 1), 0);
    for (int a = 0; a < 10; a++)
        EXPECT_EQ(answered("10.0.4." + std::to_string(a) + ":5", 1), 1) << a;
    EXPECT_EQ(answered("10.0.3.1:5", 1), 0);
    t += 500;
    EXPECT_EQ(answered("10.0.3.1:5", 10), DISCOVERY_ANSWERS_PER_ADDRESS);

    // What is no address is never answered; a clock that went back starts
    // a new second rather than stopping every answer.
    EXPECT_EQ(answered("not an address", 1), 0);
    EXPECT_EQ(answered("300.0.0.1:5", 1), 0);
    t -= 100000;
    EXPECT_EQ(answered("10.0.5.1:5", 1), 1);
}

TEST(DiscoveryTargets, NetworkCfgNamesWhereToAsk) {
    // The key is read from the internet section only, its first line.
    char path[] = "/tmp/ordnivan-discover-cfg-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "[winsock_win]\ndiscover = 1.1.1.1\n[internet]\nport = 5001\n"
                             "discover =  127.0.0.1 127.0.0.2:7  \ndiscover = none\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    net_load_config(path);
    EXPECT_STREQ(net_config.discover, "127.0.0.1 127.0.0.2:7");
    EXPECT_EQ(seek_targets(net_config.discover, net_config.port),
              (std::vector<std::string>{"127.0.0.1:5001", "127.0.0.2:7"}));
    net_load_config(nullptr);
    EXPECT_STREQ(net_config.discover, "");
    unlink(path);

    EXPECT_EQ(seek_targets("127.0.0.1:5000, 127.0.0.2 ,10.1.2.255", 24785),
              (std::vector<std::string>{"127.0.0.1:5000", "127.0.0.2:24785", "10.1.2.255:24785"}));
    EXPECT_TRUE(seek_targets("none", 24785).empty());
    EXPECT_TRUE(seek_targets("  none  ", 24785).empty());
    // Words that are no address are passed over, and so are copies.
    EXPECT_EQ(seek_targets("host.example 1.2.3 1.2.3.4:0 1.2.3.4:70000 256.1.1.1 1.2.3.4x "
                           "9.9.9.9:7 9.9.9.9:7",
                           5),
              (std::vector<std::string>{"9.9.9.9:7"}));
    std::string many;
    for (int i = 1; i <= 40; i++)
        many += "127.0.0." + std::to_string(i) + " ";
    EXPECT_EQ(seek_targets(many, 7).size(), static_cast<size_t>(SEEK_TARGETS_LIMIT));
    // Nothing said: everyone on the networks this machine is on, and this
    // machine itself (the list is only made here, nothing is sent).
    const std::vector<std::string> broadcast = seek_targets("", 4000);
    ASSERT_GE(broadcast.size(), 2u);
    EXPECT_EQ(broadcast.front(), "255.255.255.255:4000");
    EXPECT_EQ(broadcast.back(), "127.0.0.1:4000");
}

TEST(DiscoveryList, OnlyAnswersToOurSeekEnterTheListNewestFirst) {
    GameSearch search;
    search.nonce = 0x5eed;
    const GameOffer ann = offer_of({"Ann"}, 4), bo = offer_of({"Bo", "Cy"}, 3);
    auto take = [&](const std::string& bytes, const char* from, int64_t now) {
        return take_game_answer(&search, bytes.data(), static_cast<int>(bytes.size()), from, now);
    };
    EXPECT_FALSE(take(answer_bytes(0x5eee, ann), "10.0.0.2:24785", 1)) << "another nonce";
    EXPECT_FALSE(take("ORDNI_GAME:junk", "10.0.0.2:24785", 1));
    EXPECT_EQ(search.answers_dropped, 2);
    EXPECT_TRUE(search.games.empty());

    EXPECT_TRUE(take(answer_bytes(0x5eed, ann), "10.0.0.2:24785", 10));
    EXPECT_TRUE(take(answer_bytes(0x5eed, bo), "10.0.0.3:24785", 20));
    ASSERT_EQ(search.games.size(), 2u);
    EXPECT_STREQ(search.games[0].address, "10.0.0.3:24785") << "the newest first";
    EXPECT_FALSE(take(answer_bytes(0x5eed, ann), "10.0.0.2:24785", 30)) << "heard again, as it was";
    EXPECT_EQ(search.games[1].last_heard, 30);
    // The same host answering at another of its addresses is the same game.
    EXPECT_FALSE(take(answer_bytes(0x5eed, ann), "127.0.0.1:24785", 31));
    EXPECT_EQ(search.games.size(), 2u);
    // A player more in Ann's lobby.
    EXPECT_TRUE(take(answer_bytes(0x5eed, offer_of({"Ann", "Di"}, 3)), "10.0.0.2:24785", 40));
    EXPECT_EQ(search.games[1].offer.players, 2);
    // A full list keeps the games it shows.
    for (int i = 0; i < 10; i++)
        take(answer_bytes(0x5eed, offer_of({"G" + std::to_string(i)}, 4)),
             ("10.0.1." + std::to_string(i) + ":24785").c_str(), 50);
    EXPECT_EQ(search.games.size(), static_cast<size_t>(FOUND_GAMES_LIMIT));
    EXPECT_STREQ(search.games.back().address, "10.0.0.2:24785");
}

TEST_F(Discovery, TwoHostsOnTheLoopbackAreFoundAndGoneOnceTheyStopAnswering) {
    NetChannel* first = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    NetChannel* second = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const GameOffer ann = offer_of({"Ann", "Computer 2 (Novice)"}, 3);
    const GameOffer bo = offer_of({"Bo"}, 4);
    GameSearch search;
    ASSERT_TRUE(start_game_search(&search, {loopback_address(first), loopback_address(second)}));

    // Runs the search and both hosts for up to a second of real time (a
    // tenth of a second of the kit's clock a round), until done says so.
    auto search_until = [&](auto done) {
        for (int round = 0; round < 100; round++) {
            update_game_search(&search);
            let_datagrams_through(first, second);
            update_game_search(&search);
            if (done()) return true;
            fake_now += 100;
        }
        return false;
    };
    start_answering_seeks(first, ann);
    ASSERT_TRUE(search_until([&] { return search.games.size() == 1; }));
    start_answering_seeks(second, bo);
    ASSERT_TRUE(search_until([&] { return search.games.size() == 2; }));
    EXPECT_EQ(search.games[0].address, loopback_address(second)) << "the newest first";
    EXPECT_EQ(search.games[1].address, loopback_address(first));
    EXPECT_TRUE(same_offer(search.games[0].offer, bo));
    EXPECT_TRUE(same_offer(search.games[1].offer, ann));

    // The lobby's news reaches the list at the next asking.
    change_offer(first, offer_of({"Ann", "Computer 2 (Novice)", "Cy"}, 2));
    ASSERT_TRUE(search_until([&] { return search.games[1].offer.players == 3; }));
    // A lobby that has ended (its game started) is no longer offered.
    stop_answering_seeks(second);
    ASSERT_TRUE(search_until([&] { return search.games.size() == 1; }));
    EXPECT_EQ(search.games[0].address, loopback_address(first));
    // Nothing of the search ever became a link of the hosts' channels.
    EXPECT_EQ(net_link_count(first), 0);
    EXPECT_EQ(net_link_count(second), 0);

    stop_game_search(&search);
    stop_every_answerer();
    net_close_channel(first);
    net_close_channel(second);
}

TEST_F(Discovery, MalformedAndFloodingSeeksGetNoAnswerAndChangeNothing) {
    NetChannel* host = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(host, nullptr);
    const int port = net_local_port(host);
    start_answering_seeks(host, offer_of({"Host Player"}, 4));
    Sender searcher(1);
    ASSERT_GE(searcher.fd, 0);

    std::string other_version = seek_bytes(7, NET_PROTOCOL_VERSION + 1);
    std::string cut = seek_bytes(7).substr(0, 30);
    std::string answer = answer_bytes(7, offer_of({"Mallory"}, 4));
    const char open_envelope[] = "OV\x01\x01";
    for (const std::string& bad : {other_version, cut, answer, std::string(open_envelope, 4),
                                   std::string(500, '\xff'), std::string("x")}) {
        searcher.send_to(port, bad);
    }
    let_datagrams_through(host);
    EXPECT_TRUE(searcher.received().empty());
    EXPECT_EQ(discovery_stats.malformed, 6);
    EXPECT_EQ(discovery_stats.answered, 0);
    EXPECT_EQ(net_link_count(host), 0) << "nothing of the kit was touched";
    char buffer[NET_MESSAGE_SIZE];
    EXPECT_LE(net_receive(host, buffer, NET_MESSAGE_SIZE, nullptr), 0) << "nothing to read";

    // A flood from one address: a few answers a second.
    for (int i = 0; i < 100; i++)
        searcher.send_to(port, seek_bytes(static_cast<uint32_t>(i)));
    let_datagrams_through(host);
    EXPECT_EQ(searcher.received().size(), static_cast<size_t>(DISCOVERY_ANSWERS_PER_ADDRESS));
    fake_now += 1000;
    for (int i = 0; i < 10; i++)
        searcher.send_to(port, seek_bytes(static_cast<uint32_t>(i)));
    let_datagrams_through(host);
    EXPECT_EQ(searcher.received().size(), static_cast<size_t>(DISCOVERY_ANSWERS_PER_ADDRESS));

    // A flood from thirty addresses of the loop-back: no more than the
    // overall share a second.
    fake_now += 1000;
    std::vector<std::unique_ptr<Sender>> crowd;
    for (uint32_t a = 2; a < 32; a++) {
        crowd.push_back(std::make_unique<Sender>(a));
        if (crowd.back()->fd < 0) GTEST_SKIP() << "no socket at 127.0.0." << a;
        for (int i = 0; i < 3; i++)
            crowd.back()->send_to(port, seek_bytes(static_cast<uint32_t>(i)));
        if (a % 8 == 0) let_datagrams_through(host);
    }
    let_datagrams_through(host);
    size_t answers = 0;
    for (const auto& s : crowd)
        answers += s->received().size();
    EXPECT_EQ(answers, static_cast<size_t>(DISCOVERY_ANSWERS_PER_SECOND));
    EXPECT_GT(discovery_stats.rate_limited, 0);
    EXPECT_EQ(net_link_count(host), 0);

    stop_answering_seeks(host);
    net_close_channel(host);
}
