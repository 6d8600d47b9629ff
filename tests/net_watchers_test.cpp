// Machines that watch a network game: the messages read back exactly what
// was built and refuse anything else; the host takes watchers in at a
// turn's start without waiting for them, sends them what the players get,
// refuses a fifth, ignores whatever a watcher says in a player's words and
// drops one that leaves or falls silent; a watcher's machine takes the
// host's battle, sends nothing of the game and leaves with Escape. A
// machine that comes back into a running game counts its shops from the
// host's number too.
#include "rounds_game.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "armoury/shop.h"
#include "feed/turn_input.h"
#include "net/kit.h"
#include "net/netshop.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/protocol.h"
#include "net/rejoin.h"
#include "net/setup.h"
#include "net/state_transfer.h"
#include "net/watchers.h"
#include "net_support.h"
#include "rounds/battle_state.h"

using rounds_game::RoundGame;

namespace {

std::string bytes_of(const SetupMessage& m) {
    return std::string(m.bytes, static_cast<size_t>(m.length));
}

std::string join_text(int version, uint64_t digest, const char* name) {
    SetupMessage m;
    build_watch_join(&m, version, digest, name);
    return bytes_of(m);
}

} // namespace

TEST(WatchMessages, WhatIsBuiltIsReadBack) {
    WatchJoin j;
    const std::string join = join_text(7, 0x0123456789abcdefull, "Cy the watcher");
    ASSERT_TRUE(read_watch_join(join.data(), static_cast<int>(join.size()), &j));
    EXPECT_EQ(j.version, 7);
    EXPECT_EQ(j.digest, 0x0123456789abcdefull);
    EXPECT_STREQ(j.name, "Cy the watcher");
    // A name too long is cut, one with control characters made readable.
    const std::string long_name = join_text(7, 1, "abcdefghijklmnopqrstuvwxyz0123");
    ASSERT_TRUE(read_watch_join(long_name.data(), static_cast<int>(long_name.size()), &j));
    EXPECT_EQ(std::strlen(j.name), static_cast<size_t>(NET_NAME_LIMIT));
    const std::string bell = join_text(7, 1, "a\tb");
    ASSERT_TRUE(read_watch_join(bell.data(), static_cast<int>(bell.size()), &j));
    EXPECT_STREQ(j.name, "a b");

    SetupMessage m;
    int player = -1;
    char name[NET_NAME_SIZE];
    build_watch_seat(&m, 4, "Bo");
    ASSERT_TRUE(read_watch_seat(m.bytes, m.length, &player, name));
    EXPECT_EQ(player, 4);
    EXPECT_STREQ(name, "Bo");
    build_watch_ok(&m, "Host");
    ASSERT_TRUE(read_watch_ok(m.bytes, m.length, name));
    EXPECT_STREQ(name, "Host");
    build_watch_running(&m, WatchRunning{65100, 5, 12});
    WatchRunning r;
    ASSERT_TRUE(read_watch_running(m.bytes, m.length, &r));
    EXPECT_EQ(r.turn, 65100);
    EXPECT_EQ(r.players, 5);
    EXPECT_EQ(r.shops, 12);
    WatcherNames w;
    w.count = 2;
    std::strcpy(w.names[0], "Cy");
    std::strcpy(w.names[1], "Dee Dee");
    build_watching(&m, w);
    WatcherNames heard;
    ASSERT_TRUE(read_watching(m.bytes, m.length, &heard));
    ASSERT_EQ(heard.count, 2);
    EXPECT_STREQ(heard.names[1], "Dee Dee");
    build_watch_leaving(&m);
    EXPECT_TRUE(is_watch_leaving(m.bytes, m.length));
}

// Every reader meets datagrams from anyone: each of these is refused.
TEST(WatchMessages, AnythingMalformedIsRefused) {
    const std::string digest = "0123456789abcdef";
    const std::vector<std::string> joins = {
        "ORDNI_WATCH_JOIN:",
        "ORDNI_WATCH_JOIN:7:" + digest + ":",                        // no name
        "ORDNI_WATCH_JOIN:7:" + digest + ":" + std::string(25, 'a'), // too long
        "ORDNI_WATCH_JOIN:7:" + digest +
            ":a\x01"
            "b",                                                  // a control character
        "ORDNI_WATCH_JOIN::" + digest + ":Cy",                    // no version
        "ORDNI_WATCH_JOIN:0:" + digest + ":Cy",                   // no such version
        "ORDNI_WATCH_JOIN:77777:" + digest + ":Cy",               // too many digits
        "ORDNI_WATCH_JOIN:7:0123456789ABCDEF:Cy",                 // not our digits
        "ORDNI_WATCH_JOIN:7:0123456789abcde:Cy",                  // a digit short
        "ORDNI_WATCH_JOIN:7:" + digest + "Cy",                    // no colon
        "ORDNI_WATCH_JOIN:7:" + digest + std::string(":C\0y", 4), // a zero inside
    };
    for (const std::string& t : joins) {
        WatchJoin j;
        EXPECT_FALSE(read_watch_join(t.data(), static_cast<int>(t.size()), &j)) << t;
    }
    const std::vector<std::string> seats = {"ORDNI_WATCH_SEAT:", "ORDNI_WATCH_SEAT:5Bo",
                                            "ORDNI_WATCH_SEAT:/Bo", "ORDNI_WATCH_SEAT:1",
                                            "ORDNI_WATCH_SEAT:1" + std::string(25, 'b')};
    for (const std::string& t : seats) {
        int k = 0;
        char name[NET_NAME_SIZE];
        EXPECT_FALSE(read_watch_seat(t.data(), static_cast<int>(t.size()), &k, name)) << t;
    }
    const std::vector<std::string> runnings = {"ORDNI_WATCH_RUNNING:",
                                               "ORDNI_WATCH_RUNNING:0:2:0", // no turn 0
                                               "ORDNI_WATCH_RUNNING:5:1:0",
                                               "ORDNI_WATCH_RUNNING:5:6:0", // players 2 to 5
                                               "ORDNI_WATCH_RUNNING:5:2:",
                                               "ORDNI_WATCH_RUNNING:5:2:0x", // nothing after
                                               "ORDNI_WATCH_RUNNING:1234567890:2:0",
                                               "ORDNI_WATCH_RUNNING:5:22:0"};
    for (const std::string& t : runnings) {
        WatchRunning r;
        EXPECT_FALSE(read_watch_running(t.data(), static_cast<int>(t.size()), &r)) << t;
    }
    const std::vector<std::string> watching = {"ORDNI_WATCHING:",
                                               "ORDNI_WATCHING:5\x02"
                                               "ab\x02"
                                               "cd\x02"
                                               "ef\x02"
                                               "gh\x02"
                                               "ij",
                                               "ORDNI_WATCHING:1\x05"
                                               "ab", // the name runs past the end
                                               "ORDNI_WATCHING:1\x02"
                                               "abc", // something after the last name
                                               "ORDNI_WATCHING:1\x19" + std::string(25, 'x'),
                                               "ORDNI_WATCHING:2\x02"
                                               "ab"};
    for (const std::string& t : watching) {
        WatcherNames w;
        EXPECT_FALSE(read_watching(t.data(), static_cast<int>(t.size()), &w)) << t;
    }
    EXPECT_FALSE(is_watch_leaving("ORDNI_WATCH_LEAVINGS", 20));
}

namespace {

struct Socket {
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ~Socket() { net_close_channel(channel); }
    std::string address() const { return loopback_address(channel); }
    void send(const std::string& data, int32_t tag = NET_NO_TAG) {
        net_send_tagged(channel, data.data(), static_cast<int>(data.size()), tag);
    }
    // Everything waiting, with the address each came from.
    std::vector<std::pair<std::string, std::string>> take() {
        std::vector<std::pair<std::string, std::string>> all;
        char buffer[NET_MESSAGE_SIZE], from[NET_ADDRESS_SIZE];
        int n;
        while ((n = net_receive(channel, buffer, NET_MESSAGE_SIZE, from)) > 0)
            all.emplace_back(std::string(buffer, static_cast<size_t>(n)), from);
        return all;
    }
};

std::vector<std::string> texts(const std::vector<std::pair<std::string, std::string>>& all) {
    std::vector<std::string> t;
    for (const auto& a : all)
        t.push_back(a.first);
    return t;
}

bool has_text(const std::vector<std::string>& all, const std::string& start) {
    for (const std::string& t : all)
        if (t.compare(0, start.size(), start) == 0) return true;
    return false;
}

std::string client_message(int kind) {
    InGameMessage m;
    m.kind = kind;
    m.x = 300;
    m.y = 200;
    m.turret_angle = 45;
    m.power = 10;
    char bytes[MESSAGE_ROOM];
    const int n = build_message(m, CLIENT_SIDE, bytes, sizeof bytes);
    return std::string(bytes, static_cast<size_t>(n > 0 ? n : 0));
}

class HostWithWatchers : public RoundGame {
  protected:
    Socket ann;
    std::string host;

    void SetUp() override {
        RoundGame::SetUp();
        ASSERT_TRUE(ready_kit());
        leave_network_game();
        round_end_screens = false;
        new_game(2, 4711);
        network_game = 1;
        network_host = 1;
        own_player = 0;
        listen_channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
        ASSERT_NE(listen_channel, nullptr);
        host = loopback_address(listen_channel);
        NetChannel* loop_back = channel_to("127.0.0.1:1");
        net_assign_target(loop_back, loopback_address(loop_back).c_str());
        peer_list.add(test_peer("Host", loop_back, ""));
        peer_list.add(test_peer("Ann", channel_to(ann.address()), ann.address()));
        net_assign_target(ann.channel, host.c_str());
    }
    void TearDown() override {
        net_clock_hook = saved_clock;
        leave_network_game();
        round_end_screens = true;
        current_player = 0;
        RoundGame::TearDown();
    }

    int64_t (*saved_clock)() = net_clock_hook;

    void steps(int n = 4) {
        for (int i = 0; i < n; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            network_step();
        }
    }

    // A watcher asks; once the host lets it in, it binds its links to the
    // token as the game's own does. The host's answers.
    std::vector<std::string> ask_to_watch(Socket* w, const char* name,
                                          int version = NET_PROTOCOL_VERSION) {
        net_assign_target(w->channel, host.c_str());
        w->send(join_text(version, catalogue_files_digest(setup_catalogue_folder), name));
        steps();
        const auto all = w->take();
        uint64_t token = 0;
        for (const auto& a : all)
            if (read_token_message(a.first.data(), static_cast<int>(a.first.size()), &token)) {
                net_bind_link(w->channel, a.second.c_str(), token);
                net_bind_link(w->channel, nullptr, token);
            }
        return texts(all);
    }
};

} // namespace

// Four watch; the same machine asking again is answered again, not counted
// twice; a fifth, another version, other files and a player's own machine
// are not let in.
TEST_F(HostWithWatchers, UpToFourWatchAndTheRestAreRefusedInWords) {
    struct Case {
        const char* name;
        int version;
        const char* answer;
        int watching_after;
    };
    Socket sockets[6];
    const Case cases[] = {
        {"old", NET_PROTOCOL_VERSION - 1, "ORDNI_REFUSED:V", 0},
        {"w1", NET_PROTOCOL_VERSION, "ORDNI_WATCH_OK:Host", 1},
        {"w2", NET_PROTOCOL_VERSION, "ORDNI_WATCH_OK:Host", 2},
        {"w3", NET_PROTOCOL_VERSION, "ORDNI_WATCH_OK:Host", 3},
        {"w4", NET_PROTOCOL_VERSION, "ORDNI_WATCH_OK:Host", 4},
        {"w5", NET_PROTOCOL_VERSION, "ORDNI_REFUSED:W", 4},
    };
    for (int i = 0; i < 6; i++) {
        const auto heard = ask_to_watch(&sockets[i], cases[i].name, cases[i].version);
        EXPECT_TRUE(has_text(heard, cases[i].answer)) << cases[i].name;
        EXPECT_EQ(watcher_count(), cases[i].watching_after) << cases[i].name;
    }
    EXPECT_EQ(watchers_line(), "Watching: w1, w2, w3, w4");
    // Asked again: the same answer, no second place.
    EXPECT_TRUE(has_text(ask_to_watch(&sockets[2], "w2"), "ORDNI_WATCH_OK:Host"));
    EXPECT_EQ(watcher_count(), 4);
    // Ann plays; her machine asking to watch is not heard.
    ann.send(join_text(NET_PROTOCOL_VERSION, catalogue_files_digest(setup_catalogue_folder), "A"));
    steps();
    EXPECT_TRUE(ann.take().empty());
    EXPECT_EQ(watcher_count(), 4);
}

// The turn goes without a word from the watcher, which is sent the names,
// the turn and the battle as it goes; then it hears what Ann does, while
// what it says in a player's words changes nothing; leaving, it is gone.
TEST_F(HostWithWatchers, AWatcherIsTakenInAtATurnsStartAndNothingItSaysCounts) {
    Socket cy;
    ASSERT_TRUE(has_text(ask_to_watch(&cy, "Cy"), "ORDNI_WATCH_OK:"));
    current_player = 1;
    network_turn_began();
    const int32_t turn = network_turn;
    const std::string state = capture_battle_state();
    char begun[TURN_MESSAGE_ROOM];
    ann.send(std::string(begun, static_cast<size_t>(build_turn_begun(turn, 1, begun))));
    steps();
    EXPECT_TRUE(turn_released()) << "the turn waited for the watcher";

    std::vector<std::string> heard = texts(cy.take());
    ASSERT_GE(heard.size(), 5u);
    EXPECT_EQ(heard[0], "ORDNI_WATCH_SEAT:0Host");
    EXPECT_EQ(heard[1], "ORDNI_WATCH_SEAT:1Ann");
    EXPECT_TRUE(has_text(heard, "ORDNI_WATCH_RUNNING:" + std::to_string(turn) + ":2:0"));
    // The battle of the turn's start, whole and in order.
    std::string battle;
    for (const std::string& t : heard)
        if (t.size() > 22 && t.compare(t.size() - 16, 16, "SVR_BATTLE_STATE") == 0)
            battle += t.substr(6, t.size() - 6 - 16);
    EXPECT_EQ(battle, state);

    // What Ann does reaches the watcher as it reaches every machine.
    ann.take();
    ann.send(client_message(MESSAGE_ROTATE_TURRET), turn);
    steps();
    EXPECT_TRUE(has_text(texts(cy.take()), "\x2eSVR_ROTATE_TURRET"));
    // So do the host's trades in the shop.
    report_shop_trade(0, ShopItem{weapon_list.at(1), nullptr}, false);
    steps();
    ShopMessage trade;
    build_shop_trade(&trade, true, network_shop_session(), 0, 0, SHOP_BUY_WEAPON, 1);
    EXPECT_TRUE(has_text(texts(cy.take()), std::string(trade.bytes, trade.length)));
    ann.take();

    // The watcher speaking for Ann, for the host and for the turn: nothing
    // is relayed, no digest compared, no turn begun for anyone.
    for (int kind : {MESSAGE_FIND_POWER, MESSAGE_FIRE, MESSAGE_EXPLODE, MESSAGE_WEAP_SEL})
        cy.send(client_message(kind), turn);
    char digest[PRESENCE_MESSAGE_ROOM];
    cy.send(std::string(digest, static_cast<size_t>(build_turn_digest(turn, 1, 99, digest))));
    cy.send(std::string(begun, static_cast<size_t>(build_turn_begun(turn + 1, 1, begun))));
    steps(8);
    EXPECT_TRUE(ann.take().empty()) << "a watcher's message went to a player";
    EXPECT_EQ(message_length, 0) << "a watcher's message came back to the host";
    EXPECT_FALSE(relayed_this_turn().shot);
    EXPECT_FALSE(battle_state_wanted_for(1));
    EXPECT_EQ(disagreement_turn(), -1);

    SetupMessage leaving;
    build_watch_leaving(&leaving);
    cy.send(bytes_of(leaving));
    steps();
    EXPECT_EQ(watcher_count(), 0);
    ann.send(client_message(MESSAGE_ROTATE_TURRET), turn);
    steps();
    EXPECT_TRUE(cy.take().empty()) << "a watcher that left still hears the game";
}

// A silent watcher goes without a word to anyone; the players stay.
TEST_F(HostWithWatchers, ASilentWatcherIsDroppedQuietly) {
    Socket cy;
    ASSERT_TRUE(has_text(ask_to_watch(&cy, "Cy"), "ORDNI_WATCH_OK:"));
    static int64_t later = 0;
    later = saved_clock() + DEPARTURE_SILENCE_MS + 1000;
    net_clock_hook = [] { return later; };
    watch_watchers();
    EXPECT_EQ(watcher_count(), 0);
    EXPECT_FALSE(player_departed(1));
    net_clock_hook = saved_clock;
    steps();
    EXPECT_TRUE(ann.take().empty()) << "the players heard of a watcher's going";
}

namespace {

// This machine watches: the host is a socket of the test's.
class WatcherMachine : public RoundGame {
  protected:
    NetChannel* host = nullptr;
    NetChannel* own = nullptr;
    void (*saved_way_out)() = nullptr;
    static int left;

    void SetUp() override {
        RoundGame::SetUp();
        ASSERT_TRUE(ready_kit());
        round_end_screens = false;
        open_mirror_link(&host, &own);
        forget_network_turns();
        reset_presence();
        saved_way_out = network_way_out;
        left = 0;
        network_way_out = [] { left++; };
    }
    void TearDown() override {
        network_way_out = saved_way_out;
        watching_machine = false;
        network_game = 0;
        network_host = 0;
        own_player = 0;
        rejoin_turn = -1;
        forget_network_turns();
        reset_presence();
        clear_message_buffer();
        // Leaving may have emptied the list and closed this machine's channel.
        if (peer_list.count == 0) own = nullptr;
        close_mirror_link(host, own);
        round_end_screens = true;
        RoundGame::TearDown();
    }
    template <typename Done> bool step_until(Done done, int steps = 400) {
        for (int i = 0; i < steps && !done(); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            network_step();
        }
        return done();
    }
};
int WatcherMachine::left = 0;

} // namespace

TEST_F(WatcherMachine, TakesTheHostsBattleSendsNothingAndLeavesWithEscape) {
    new_game(3, 4711);
    const std::string state = capture_battle_state();
    const uint64_t digest = battle_digest();

    new_game(3, 999);
    peer_list.add(test_peer("Ann", nullptr, ""));
    peer_list.add(test_peer("Bo", nullptr, ""));
    network_game = 1;
    network_host = 0;
    own_player = -1;
    watching_machine = true;
    rejoin_turn = 6;
    network_turn_began();
    EXPECT_EQ(network_turn, 6);
    EXPECT_TRUE(awaiting_host_battle());
    for (int p = 0; p < 3; p++) {
        current_player = p;
        EXPECT_EQ(turn_source(), SOURCE_NETWORK) << "player " << p;
    }
    current_player = 0;
    const int parts = static_cast<int>((state.size() + STATE_PART_BYTES - 1) / STATE_PART_BYTES);
    char out[STATE_MESSAGE_ROOM];
    for (int part = 0; part < parts; part++)
        net_send(host, out, build_battle_state_part(6, part, parts, state, out));
    ASSERT_TRUE(step_until([digest] { return battle_digest() == digest; }));
    EXPECT_FALSE(awaiting_host_battle());
    // A turn begun and passed: the host hears nothing of either.
    network_turn_began();
    report_turn_digest(network_turn, 1234);
    step_until([] { return false; }, 40);
    EXPECT_TRUE(drain(host).empty()) << "the watcher spoke in the game";

    key[KEY_ESC] = 1;
    EXPECT_TRUE(handle_presence());
    key[KEY_ESC] = 0;
    EXPECT_EQ(left, 1);
    EXPECT_FALSE(network_game);
    SetupMessage leaving;
    build_watch_leaving(&leaving);
    std::vector<std::string> words;
    for (int i = 0; i < 100 && words.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        words = drain(host);
    }
    EXPECT_EQ(words, std::vector<std::string>{bytes_of(leaving)});
}

// In the shop a watcher counts from the host's number of shops, takes the
// players' trades, says nothing itself and leaves when the host closes it.
TEST_F(WatcherMachine, FollowsTheShopFromTheHostsCountAndSaysNothing) {
    new_game(2, 4711);
    peer_list.add(test_peer("Ann", nullptr, ""));
    PeerRecord* host_record = peer_list.at(0);
    host_record->address = new char[std::strlen(host_address) + 1];
    std::strcpy(host_record->address, host_address);
    network_game = 1;
    network_host = 0;
    own_player = -1;
    watching_machine = true;
    reset_network_shop();
    follow_shop_session(3);
    const ShopItem item{weapon_list.at(1), nullptr};
    weapon_list.at(1)->owned[1] = 0;
    tanks[1].money = 100000;
    ASSERT_GT(shop_item_cost(item), 0);
    ShopMessage m;
    build_shop_open(&m, 4);
    net_send(host, m.bytes, m.length);
    build_shop_trade(&m, true, 4, 1, 0, SHOP_BUY_WEAPON, 1);
    net_send(host, m.bytes, m.length);
    build_shop_close(&m, 4);
    net_send(host, m.bytes, m.length);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    enter_network_shop();
    EXPECT_EQ(network_shop_session(), 4);
    EXPECT_FALSE(shops_here(0));
    EXPECT_FALSE(shops_here(1));
    leave_network_shop();
    EXPECT_TRUE(network_game) << "the watcher gave up waiting";
    EXPECT_EQ(tanks[1].money, 100000 - shop_item_cost(item));
    EXPECT_EQ(weapon_list.at(1)->owned[1], 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(drain(host).empty()) << "the watcher spoke in the shop";
    delete[] host_record->address;
    host_record->address = nullptr;
    reset_network_shop();
}

TEST(ShopCount, WhatIsBuiltIsReadBackAndNothingElse) {
    ShopMessage m;
    build_shop_count(&m, 123456789);
    int shops = -1;
    ASSERT_TRUE(read_shop_count(m.bytes, m.length, &shops));
    EXPECT_EQ(shops, 123456789);
    for (const std::string t : {"ORDNI_SHOPS:", "ORDNI_SHOPS:1x", "ORDNI_SHOPS:-1",
                                "ORDNI_SHOPS:1234567890", "ORDNI_SHOP:1", "ORDNI_SHOPS: 1"})
        EXPECT_FALSE(read_shop_count(t.data(), static_cast<int>(t.size()), &shops)) << t;
}

// A player back in the game takes the host's count of shops, and nobody
// else's.
TEST_F(WatcherMachine, APlayerBackTakesTheHostsCountOfShops) {
    new_game(2, 4711);
    peer_list.add(test_peer("Me", nullptr, ""));
    PeerRecord* host_record = peer_list.at(0);
    host_record->address = new char[std::strlen(host_address) + 1];
    std::strcpy(host_record->address, host_address);
    network_game = 1;
    network_host = 0;
    own_player = 1;
    reset_network_shop();
    NetChannel* stranger = channel_to(loopback_address(own));
    ASSERT_NE(stranger, nullptr);
    ShopMessage m;
    build_shop_count(&m, 2);
    net_send(stranger, m.bytes, m.length);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    route_arrivals();
    EXPECT_EQ(network_shop_session(), 0) << "a stranger's count was taken";
    build_shop_count(&m, 7);
    net_send(host, m.bytes, m.length);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    route_arrivals();
    EXPECT_EQ(network_shop_session(), 7);
    net_close_channel(stranger);
    delete[] host_record->address;
    host_record->address = nullptr;
    reset_network_shop();
}
