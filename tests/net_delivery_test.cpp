// A network game over a network that loses, doubles, delays and reorders:
// the kit's reliable delivery, a mirrored turn whose every message kind
// meets each fault once, departures and disagreement. Real sockets on
// 127.0.0.1; every loop is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "armoury/selection.h"
#include "sim/battle_runner.h"
#include "net/kit.h"
#include "net/network.h"
#include "shell/platform.h"
#include "net/protocol.h"
#include "net/netshop.h"
#include "net/presence.h"
#include "net/rejoin.h"
#include "net/saved_game.h"
#include "net/seat_keeping.h"
#include "frontend/widgets.h"
#include "ai/computer.h"
#include "net/setup.h"
#include "net/setup_messages.h"
#include "net/state_transfer.h"
#include "rounds_game.h"
#include "net_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using rounds_game::weapon_named;

// The kit's clock, moved by the test.
int64_t fake_now = 0;
int64_t fake_clock() {
    return fake_now;
}

struct KitClock {
    int64_t (*saved)() = net_clock_hook;
    KitClock() {
        fake_now = 1000000;
        net_clock_hook = fake_clock;
    }
    ~KitClock() { net_clock_hook = saved; }
};

struct NoFaults {
    ~NoFaults() {
        net_set_faults(NetFaults());
        net_fault_hook = nullptr;
    }
};

std::string take(NetChannel* c, int32_t* tag = nullptr) {
    char buffer[NET_MESSAGE_SIZE];
    int n = net_receive_tagged(c, buffer, sizeof buffer, nullptr, tag);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// ---- The kit ----

TEST(NetDelivery, MessagesArriveOnceAndInOrderWhateverTheNetworkDoes) {
    ASSERT_TRUE(ready_kit());
    NoFaults restore;
    struct Case {
        const char* faults;
    };
    const Case cases[] = {{""},
                          {"drop=0.3,seed=3"},
                          {"dup=0.5,seed=4"},
                          {"delay=0.5,delay_ms=60,seed=5"},
                          {"reorder=0.5,seed=6"},
                          {"drop=0.2,dup=0.2,delay=0.2,reorder=0.2,delay_ms=40,seed=7"},
                          {"drop=0.4,seed=8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        NetFaults f;
        ASSERT_TRUE(net_parse_faults(c.faults, &f));
        net_set_faults(f);
        NetChannel* a = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
        NetChannel* b = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(net_assign_target(a, loopback_address(b).c_str()), 0);
        ASSERT_EQ(net_assign_target(b, loopback_address(a).c_str()), 0);
        const int count = 120;
        std::vector<std::string> at_a, at_b;
        std::vector<int32_t> tags_at_b;
        int sent = 0;
        Clock::time_point until = Clock::now() + std::chrono::seconds(10);
        while ((static_cast<int>(at_a.size()) < count || static_cast<int>(at_b.size()) < count) &&
               Clock::now() < until) {
            // Messages go out a few at a time while the others still travel.
            for (int i = 0; i < 3 && sent < count; i++, sent++) {
                std::string m = "message " + std::to_string(sent);
                ASSERT_EQ(net_send_tagged(a, m.data(), static_cast<int>(m.size()), sent),
                          static_cast<int>(m.size()));
                ASSERT_EQ(net_send(b, m.data(), static_cast<int>(m.size())),
                          static_cast<int>(m.size()));
            }
            int32_t tag = 0;
            for (std::string m; !(m = take(b, &tag)).empty();) {
                at_b.push_back(m);
                tags_at_b.push_back(tag);
            }
            for (std::string m; !(m = take(a)).empty();)
                at_a.push_back(m);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(static_cast<int>(at_b.size()), count);
        ASSERT_EQ(static_cast<int>(at_a.size()), count);
        for (int i = 0; i < count; i++) {
            EXPECT_EQ(at_b[i], "message " + std::to_string(i));
            EXPECT_EQ(tags_at_b[i], i);
            EXPECT_EQ(at_a[i], "message " + std::to_string(i));
        }
        // Everything was acknowledged in the end, however many tries it took.
        net_flush(2000);
        EXPECT_EQ(net_unacknowledged(a), 0);
        EXPECT_EQ(net_unacknowledged(b), 0);
        net_close_channel(a);
        net_close_channel(b);
    }
}

TEST(NetDelivery, BareDatagramsAreNoMessages) {
    ASSERT_TRUE(ready_kit());
    NetChannel* game = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_NE(game, nullptr);
    // A program that speaks without the envelope (an old version, a stray
    // packet) is not heard at all.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(net_local_port(game)));
    to.sin_addr.s_addr = htonl(0x7f000001);
    long before = net_stats.foreign_dropped;
    for (const std::string& d :
         {std::string("SVR_EXPLODE"), std::string("OV\x01\x01", 4), std::string(40, 'O')})
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    Clock::time_point until = Clock::now() + std::chrono::milliseconds(300);
    while (net_stats.foreign_dropped < before + 3 && Clock::now() < until) {
        EXPECT_EQ(take(game), "");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(net_stats.foreign_dropped, before + 3);
    close(fd);
    net_close_channel(game);
}

TEST(NetDelivery, FaultTexts) {
    struct Case {
        const char* text;
        bool valid;
        double drop, dup, delay, reorder;
        int delay_ms;
        uint32_t seed;
        double forge;
        int flood;
    };
    const Case cases[] = {
        {"drop=0.1,dup=0.05,delay=0.2,reorder=0.3,delay_ms=80,seed=7", true, 0.1, 0.05, 0.2, 0.3,
         80, 7, 0, 0},
        {"drop=1", true, 1, 0, 0, 0, 100, 1, 0, 0},
        {"", true, 0, 0, 0, 0, 100, 1, 0, 0},
        {"drop=0.1,", true, 0.1, 0, 0, 0, 100, 1, 0, 0},
        {"forge=0.25,flood=40", true, 0, 0, 0, 0, 100, 1, 0.25, 40},
        {"flood=1000,forge=1", true, 0, 0, 0, 0, 100, 1, 1, 1000},
        {"drop=1.5", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"drop=-0.1", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"drop", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"lose=0.1", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"drop=0.1x", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"seed=99999999999", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"delay_ms=20000", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"forge=1.5", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"flood=1001", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"flood=2.5", false, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NetFaults f;
        f.drop = 0.77;
        EXPECT_EQ(net_parse_faults(c.text, &f), c.valid);
        if (!c.valid) {
            EXPECT_EQ(f.drop, 0.77) << "a bad text changed the faults";
            continue;
        }
        EXPECT_EQ(f.drop, c.drop);
        EXPECT_EQ(f.duplicate, c.dup);
        EXPECT_EQ(f.delay, c.delay);
        EXPECT_EQ(f.reorder, c.reorder);
        EXPECT_EQ(f.delay_ms, c.delay_ms);
        EXPECT_EQ(f.seed, c.seed);
        EXPECT_EQ(f.forge, c.forge);
        EXPECT_EQ(f.flood, c.flood);
    }
}

// A link that carried a message says it is alive about once a second; one
// whose far end has gone falls silent.
TEST(NetDelivery, ALiveMachineIsHeardAndAGoneOneFallsSilent) {
    ASSERT_TRUE(ready_kit());
    KitClock clock;
    NetChannel* a = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    NetChannel* b = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(net_assign_target(a, loopback_address(b).c_str()), 0);
    const std::string a_address = loopback_address(a);
    EXPECT_EQ(net_silence_ms(a_address.c_str()), -1) << "never heard";
    ASSERT_EQ(net_send(a, "hello", 5), 5);
    auto advance = [](int ms) {
        for (int t = 0; t < ms; t += 50) {
            fake_now += 50;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            net_pump();
        }
    };
    advance(200);
    EXPECT_EQ(take(b), "hello");
    // Nothing more to say, for twelve seconds: a is still heard.
    advance(12000);
    int64_t silence = net_silence_ms(a_address.c_str());
    EXPECT_GE(silence, 0);
    EXPECT_LT(silence, NET_ALIVE_MS + 500);
    // a's program ends.
    net_close_channel(a);
    advance(DEPARTURE_SILENCE_MS);
    EXPECT_GE(net_silence_ms(a_address.c_str()), DEPARTURE_SILENCE_MS - 100);
    net_close_channel(b);
}

// ---- A mirrored turn, each message kind meeting each fault once ----

enum Fault { FAULT_NONE, FAULT_LOST, FAULT_DOUBLED, FAULT_LATE };
const char* fault_keyword = nullptr;
Fault fault_kind = FAULT_NONE;
bool fault_done = false;

NetFaultAction fault_for(const char* payload, int length) {
    if (!payload || fault_done || fault_kind == FAULT_NONE || !fault_keyword) return NET_FAULT_NONE;
    std::string p(payload, static_cast<size_t>(length));
    if (p.find(fault_keyword) == std::string::npos) return NET_FAULT_NONE;
    fault_done = true;
    return fault_kind == FAULT_LOST      ? NET_FAULT_DROP
           : fault_kind == FAULT_DOUBLED ? NET_FAULT_DUPLICATE
                                         : NET_FAULT_HOLD;
}

// This machine is player 3 of three; the host (a test socket) relays two
// turns: player 1 walks, turns, chooses a volley weapon in the grid and
// fires it; player 2 chooses a shield, raises it and blows its tank up.
class FaultyMirror : public rounds_game::RoundGame {
  protected:
    NetChannel* host = nullptr;
    NetChannel* own = nullptr;
    KitClock* clock = nullptr;
    NoFaults restore;

    void SetUp() override {
        RoundGame::SetUp();
        ASSERT_TRUE(ready_kit());
        clock = new KitClock();
        open_mirror_link(&host, &own);
        for (int k = 1; k < 4; k++)
            peer_list.add(new PeerRecord{nullptr, nullptr, nullptr});
        disagreement_screens = false;
        // The grid runs for real: its messages come through it.
        weapon_selection_screen = run_weapon_selection;
        // The kit's clock goes with the game's: every pass and every wait of
        // a modal screen is a tick.
        record.on_wait = [](int) { fake_now += 35; };
    }

    void TearDown() override {
        network_game = 0;
        own_player = 0;
        forget_network_turns();
        reset_presence();
        clear_message_buffer();
        close_mirror_link(host, own);
        disagreement_screens = true;
        delete clock;
        RoundGame::TearDown();
    }

    bool step() {
        fake_now += 35;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return pass();
    }

    void hear(int kind, InGameMessage m, int32_t turn) {
        m.kind = kind;
        char bytes[MESSAGE_ROOM];
        int n = build_message(m, SERVER_SIDE, bytes, sizeof bytes);
        ASSERT_GT(n, 0);
        net_send_tagged(host, bytes, n, turn);
    }

    // The two turns; the battle's digest once both have passed.
    uint64_t play(const char* keyword, Fault fault) {
        fault_keyword = keyword;
        fault_kind = fault;
        fault_done = false;
        net_fault_hook = fault_for;
        network_game = 1;
        network_host = 0;
        own_player = 2;
        forget_network_turns();
        new_game(3, 515);
        const int32_t first = network_turn;
        ListNode<WeaponType>* volley = weapon_named("Chain Gun");
        EXPECT_NE(volley, nullptr);
        if (!volley) return 0;
        for (int p = 0; p < 3; p++)
            volley->data->owned[p] = 5;
        ShieldType* shield = shield_list.first()->data;
        shield->owned[1] = 1;
        Tank& t = tanks[0];

        InGameMessage m;
        m.x = t.x + 2;
        m.y = t.y;
        m.facing_right = 1;
        m.turret_angle = t.turret_angle;
        hear(MESSAGE_MOVE_TANK, m, first);
        m.turret_angle = 70;
        hear(MESSAGE_ROTATE_TURRET, m, first);
        hear(MESSAGE_WEAP_SEL, m, first);
        m.column = 0;
        m.row = 0;
        hear(MESSAGE_SEL_WEAP, m, first);
        m.column = volley->data->grid_column;
        m.row = volley->data->grid_row;
        hear(MESSAGE_WEAPSEL, m, first);
        m.tilt_degrees = t.tilt_degrees;
        m.power = 15;
        hear(MESSAGE_FIND_POWER, m, first);
        for (int i = 1; i < volley->data->rounds; i++)
            hear(MESSAGE_FIRE, m, first);
        // Player 2's turn, sent before player 1's has passed here: it waits
        // for its turn.
        hear(MESSAGE_WEAP_SEL, m, first + 1);
        m.column = 0; // the first shield
        m.row = category_count - 1;
        hear(MESSAGE_WEAPSEL, m, first + 1);
        hear(MESSAGE_RAISE_SHIELD, m, first + 1);
        hear(MESSAGE_EXPLODE, m, first + 1);

        bool passed = false;
        for (int i = 0; i < 6000 && !passed; i++) {
            if (!step()) break;
            passed = current_player == 2;
        }
        EXPECT_TRUE(passed) << "the two turns did not pass";
        EXPECT_TRUE(tanks[1].destroyed) << "player 2 did not blow up";
        EXPECT_EQ(volley->data->owned[0], 4) << "player 1 fired something else";
        net_fault_hook = nullptr;
        return battle_digest();
    }
};

TEST_F(FaultyMirror, EveryMessageKindLostDoubledOrLateStillPlaysTheSameBattle) {
    ASSERT_GT(shield_list.count, 0);
    const uint64_t reference = play(nullptr, FAULT_NONE);
    const char* keywords[] = {"SVR_MOVE_TANK", "SVR_ROTATE_TURRET", "SVR_WEAP_SEL",
                              "SVR_SEL_WEAP",  "SVR_WEAPSEL",       "SVR_FIND_POWER",
                              "SVR_FIRE",      "SVR_RAISE_SHIELD",  "SVR_EXPLODE"};
    for (const char* keyword : keywords) {
        for (Fault fault : {FAULT_LOST, FAULT_DOUBLED, FAULT_LATE}) {
            SCOPED_TRACE(testing::Message() << keyword << " "
                                            << (fault == FAULT_LOST      ? "lost once"
                                                : fault == FAULT_DOUBLED ? "doubled"
                                                                         : "late"));
            EXPECT_EQ(play(keyword, fault), reference);
            EXPECT_TRUE(fault_done) << "the fault never happened";
        }
    }
}

// A message of a turn that has passed here never acts in a later one (a
// late copy of a shot, sent anew by a machine that thought it lost).
TEST_F(FaultyMirror, AStaleShotIsNeverFiredInALaterTurn) {
    network_game = 1;
    network_host = 0;
    own_player = 2;
    forget_network_turns();
    new_game(3, 88);
    const int32_t first = network_turn;
    hear(MESSAGE_EXPLODE, InGameMessage(), first);
    ASSERT_TRUE(pass_until([] { return current_player == 1; }, 3000));
    Tank& t = tanks[1];
    InGameMessage m;
    m.x = t.x;
    m.y = t.y;
    m.turret_angle = t.turret_angle;
    m.tilt_degrees = t.tilt_degrees;
    m.power = 12;
    hear(MESSAGE_FIND_POWER, m, first);
    for (int i = 0; i < 40; i++)
        ASSERT_TRUE(step());
    EXPECT_EQ(turn_phase, TURN_AIMING) << "turn 1's shot was fired in turn 2";
    // The same message of this turn is fired.
    hear(MESSAGE_FIND_POWER, m, network_turn);
    for (int i = 0; i < 40 && turn_phase == TURN_AIMING; i++)
        ASSERT_TRUE(step());
    EXPECT_NE(turn_phase, TURN_AIMING);
}

// The host's word that player 2's machine has gone: its seat is kept with
// its tank, in a game of two players left as in any other. Its turn comes
// and ends when the host passes it in its name, with nothing of the battle
// changed but whose turn it is; meanwhile this machine's own turn waits
// for as long as the host chooses, and a computer's seat is told.
TEST_F(FaultyMirror, AGoneMachinesSeatIsKeptAndItsTurnPassesWithoutAShot) {
    network_game = 1;
    network_host = 0;
    own_player = 2;
    forget_network_turns();
    new_game(3, 91);
    const int32_t first = network_turn;
    char out[PRESENCE_MESSAGE_ROOM];
    int n = build_player_gone(1, first + 1, out);
    net_send(host, out, n);
    for (int i = 0; i < 20; i++)
        ASSERT_TRUE(step());
    EXPECT_EQ(departure_turn(1), first + 1);
    EXPECT_EQ(seat_keeping(1), SEAT_DECIDING);
    EXPECT_TRUE(seats_hold_turns());
    // The notice over the view says so while the host chooses.
    const int blue = inside_blue();
    auto notice_pixels = [blue] {
        int n = 0;
        for (int y = 70; y < 100; y++)
            for (int x = 200; x < 600; x++)
                n += getpixel(screen, x, y) == blue;
        return n;
    };
    EXPECT_GT(notice_pixels(), 6000) << "no notice of the departure";
    // Player 1 blows itself up: two tanks are left, one of them the gone
    // player's, and the round goes on to its turn.
    hear(MESSAGE_EXPLODE, InGameMessage(), first);
    ASSERT_TRUE(pass_until([] { return current_player == 1; }, 3000));
    for (int i = 0; i < 40; i++)
        ASSERT_TRUE(step());
    EXPECT_EQ(current_player, 1) << "the gone player's turn passed by itself";
    EXPECT_FALSE(tanks[1].destroyed) << "the gone player's tank went with its machine";
    const Tank before = tanks[1];
    const int32_t money = tanks[1].money;
    hear(MESSAGE_PASS_TURN, InGameMessage(), first + 1);
    ASSERT_TRUE(pass_until([] { return current_player == 2; }, 3000));
    EXPECT_EQ(network_turn, first + 2);
    EXPECT_FALSE(tanks[1].destroyed);
    EXPECT_EQ(tanks[1].x, before.x);
    EXPECT_EQ(tanks[1].y, before.y);
    EXPECT_EQ(tanks[1].health, before.health);
    EXPECT_EQ(tanks[1].money, money);
    // This machine's turn: no go comes while the host chooses, and the last
    // resort's time does not run out meanwhile.
    raise_ticks(TURN_HOLD_TICKS + 10, 0);
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(step());
    EXPECT_FALSE(own_turn()) << "the turn went while the host chose";
    // A computer takes the seat: the label changes, the seats' wait ends.
    char seat[SEAT_MESSAGE_ROOM];
    net_send(host, seat, build_seat_computer(1, LEVEL_EXPERT, seat));
    ASSERT_TRUE(pass_until([] { return standing_in(1); }, 200));
    ASSERT_TRUE(step());
    EXPECT_LT(notice_pixels(), 600) << "the notice stayed over the battle";
    EXPECT_TRUE(computer_seat(1));
    EXPECT_EQ(seats[1].level, LEVEL_EXPERT);
    EXPECT_FALSE(seats_hold_turns());
    EXPECT_FALSE(plays_here(1)) << "a client plays the host's computer";
    raise_ticks(TURN_HOLD_TICKS, 0);
    EXPECT_TRUE(own_turn()) << "the last resort no longer ends the hold";
    // A seat's word from anyone but the host changes nothing.
    NetChannel* stranger = channel_to(loopback_address(own));
    ASSERT_NE(stranger, nullptr);
    net_send(stranger, seat, build_seat_wait(1, 100, seat));
    for (int i = 0; i < 20; i++)
        ASSERT_TRUE(step());
    EXPECT_EQ(seat_keeping(1), SEAT_COMPUTER);
    net_close_channel(stranger);
}

TEST_F(FaultyMirror, ADisagreementIsShownAndWrittenDown) {
    char folder[] = "/tmp/ordnivan-disagree-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    disagreement_folder = folder;
    network_game = 1;
    network_host = 0;
    own_player = 2;
    forget_network_turns();
    new_game(3, 92);
    char out[PRESENCE_MESSAGE_ROOM];
    int n = build_disagree(network_turn, out);
    net_send(host, out, n);
    for (int i = 0; i < 20; i++)
        ASSERT_TRUE(step());
    EXPECT_EQ(disagreement_turn(), network_turn);
    std::string path = std::string(folder) + "/ordnivan-disagreement-3.txt";
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << "no state written for the bug report";
    char line[200] = "";
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_NE(std::string(line).find("disagree since turn"), std::string::npos) << line;
    std::fclose(f);
    std::remove(path.c_str());
    rmdir(folder);
    disagreement_folder = "";
}

// The host's word that it leaves: this machine shows why and goes back to
// the main menu, leaving the network game behind.
int ways_out = 0;
void test_way_out() {
    ways_out++;
}

TEST_F(FaultyMirror, TheHostLeavingEndsTheGameHere) {
    void (*saved)() = network_way_out;
    network_way_out = test_way_out;
    ways_out = 0;
    network_game = 1;
    network_host = 0;
    own_player = 2;
    forget_network_turns();
    new_game(3, 93);
    char out[PRESENCE_MESSAGE_ROOM];
    int n = build_host_left(out);
    net_send(host, out, n);
    for (int i = 0; i < 20 && network_game; i++)
        step();
    EXPECT_TRUE(host_has_gone() || !network_game);
    EXPECT_EQ(network_game, 0) << "still in the network game";
    EXPECT_EQ(ways_out, 1);
    EXPECT_EQ(peer_list.count, 0) << "the network game was not left";
    network_way_out = saved;
    // The fixture's records went with the game; its channels are its own.
    own = nullptr;
}

// The host's word that it saved the game comes before its leaving: the
// client leaves with that word, and takes nobody else's for it.
TEST_F(FaultyMirror, AClientTellsTheHostsSaveFromItsLeaving) {
    NetChannel* stranger = channel_to(loopback_address(own));
    ASSERT_NE(stranger, nullptr);
    char saved[32], left[PRESENCE_MESSAGE_ROOM];
    const int saved_n = build_saved_message(saved);
    const int left_n = build_host_left(left);
    struct Word {
        bool from_host;
        bool is_save;
    };
    struct Case {
        const char* what;
        std::vector<Word> words;
        const char* notice;
    };
    const Case cases[] = {
        {"the host leaves", {{true, false}}, HOST_LEFT_NOTICE},
        {"the host saves, then leaves", {{true, true}, {true, false}}, SAVED_NOTICE},
        {"the host leaves; a save after it is no news",
         {{true, false}, {true, true}},
         HOST_LEFT_NOTICE},
        {"a stranger says the host saved", {{false, true}, {true, false}}, HOST_LEFT_NOTICE},
    };
    network_game = 1;
    network_host = 0;
    own_player = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_presence();
        for (const Word& w : c.words) {
            net_send(w.from_host ? host : stranger, w.is_save ? saved : left,
                     w.is_save ? saved_n : left_n);
            // Each word read before the next is sent: the order is the case's.
            for (int i = 0; i < 200 && !host_has_gone(); i++) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                route_arrivals();
            }
            for (int i = 0; i < 20; i++) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                route_arrivals();
            }
        }
        ASSERT_TRUE(host_has_gone());
        ASSERT_NE(host_leaving_notice(), nullptr);
        EXPECT_STREQ(host_leaving_notice(), c.notice);
    }
    net_close_channel(stranger);
}

TEST(NetSetupMessages, TheVersionTravelsAndAnotherIsRefusedWithItsReason) {
    SetupMessage m;
    build_version_message(&m, NET_PROTOCOL_VERSION);
    int version = 0;
    ASSERT_TRUE(read_version_message(m.bytes, m.length, &version));
    EXPECT_EQ(version, NET_PROTOCOL_VERSION);
    for (const char* bad :
         {"ORDNI_VERSION:", "ORDNI_VERSION:x", "ORDNI_VERSION:1234567890", "ORDNI_VERSIO:2"})
        EXPECT_FALSE(read_version_message(bad, static_cast<int>(std::strlen(bad)), &version))
            << bad;
    build_refusal(&m, REFUSED_VERSION);
    RefusalReason reason = REFUSED_FULL;
    ASSERT_TRUE(read_refusal(m.bytes, m.length, &reason));
    EXPECT_EQ(reason, REFUSED_VERSION);
}

// ---- The host: departures and digests ----

class HostPresence : public testing::Test {
  protected:
    NetChannel* loop = nullptr;
    NetChannel* clients[3] = {};
    KitClock* clock = nullptr;
    int32_t saved_players = 0;

    void SetUp() override {
        ASSERT_TRUE(ready_kit());
        clock = new KitClock();
        saved_players = player_count;
        player_count = 3;
        current_player = 0;
        network_game = 1;
        network_host = 1;
        own_player = 0;
        forget_network_turns();
        reset_presence();
        loop = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
        ASSERT_NE(loop, nullptr);
        ASSERT_EQ(net_assign_target(loop, loopback_address(loop).c_str()), 0);
        peer_list.add(test_peer("Host", loop, ""));
        listen_channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
        ASSERT_NE(listen_channel, nullptr);
        for (int k = 1; k <= 2; k++) {
            clients[k] = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
            ASSERT_EQ(net_assign_target(clients[k], loopback_address(listen_channel).c_str()), 0);
            NetChannel* to_client = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
            ASSERT_EQ(net_assign_target(to_client, loopback_address(clients[k]).c_str()), 0);
            peer_list.add(
                test_peer(k == 1 ? "Ann" : "Bo", to_client, loopback_address(clients[k])));
        }
    }

    void TearDown() override {
        for (int k = 1; k <= 2; k++)
            net_close_channel(clients[k]);
        leave_network_game();
        player_count = saved_players;
        current_player = 0;
        delete clock;
    }

    // As the joins leave them: each client's links to the host's listening
    // channel and to its own channel there bound to a token of its own.
    void bind_clients() {
        for (int k = 1; k <= 2; k++) {
            const uint64_t token = net_new_token();
            const std::string client = loopback_address(clients[k]);
            PeerRecord* p = peer_list.at(static_cast<uint16_t>(k));
            ASSERT_EQ(net_bind_link(listen_channel, client.c_str(), token), 0);
            ASSERT_EQ(net_bind_link(p->channel, nullptr, token), 0);
            ASSERT_EQ(net_bind_link(clients[k], nullptr, token), 0);
            ASSERT_EQ(net_bind_link(clients[k], loopback_address(p->channel).c_str(), token), 0);
        }
    }

    // Both clients say something, so each link has carried a message.
    void clients_speak() {
        for (int k = 1; k <= 2; k++)
            if (clients[k]) net_send(clients[k], "CLN_SHOP_ALIVE", 14);
    }

    void run(int ms) {
        for (int t = 0; t < ms; t += 50) {
            fake_now += 50;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            network_step();
        }
    }

    std::vector<std::string> heard_by(int k) {
        std::vector<std::string> all;
        for (std::string m; !(m = take(clients[k])).empty();)
            all.push_back(m);
        return all;
    }
};

TEST_F(HostPresence, ASilentClientIsDeclaredGoneForTheSameTurnEverywhere) {
    clients_speak();
    run(300);
    network_turn = 7;
    current_player = 0;
    // Player 3's program ends; player 2's goes on (its kit says it is alive).
    net_close_channel(clients[2]);
    clients[2] = nullptr;
    run(DEPARTURE_SILENCE_MS - 1500);
    heard_by(1);
    EXPECT_FALSE(player_departed(2)) << "declared gone before ten seconds";
    run(2500);
    EXPECT_FALSE(player_departed(1)) << "a live machine was declared gone";
    ASSERT_TRUE(player_departed(2));
    // The host has let its own turn go: its player may have acted, so the
    // seat is kept from the next turn, and player 2 is told that same turn.
    std::vector<std::string> heard = heard_by(1);
    char expected[PRESENCE_MESSAGE_ROOM];
    int n = build_player_gone(2, departure_turn(2), expected);
    EXPECT_NE(std::find(heard.begin(), heard.end(), std::string(expected, n)), heard.end());
    EXPECT_EQ(departure_turn(2), turn_released() ? 8 : 7);
}

TEST_F(HostPresence, AGonePlayersOpenTurnEndsInItsNameWithoutAShot) {
    clients_speak();
    run(300);
    network_turn = 4;
    current_player = 2;
    network_turn_began(); // turn 5 is player 3's, still held for the others
    // Every client has begun it: the host lets player 3 go.
    for (int k = 1; k <= 2; k++) {
        char out[TURN_MESSAGE_ROOM];
        int m = build_turn_begun(network_turn, k, out);
        net_send(clients[k], out, m);
    }
    run(200);
    ASSERT_TRUE(turn_released());
    // Player 3 opens the weapon grid, then its machine goes.
    net_send_tagged(clients[2], "CLN_WEAP_SEL", 12, network_turn);
    run(200);
    heard_by(1);
    net_close_channel(clients[2]);
    clients[2] = nullptr;
    run(DEPARTURE_SILENCE_MS + 500);
    std::vector<std::string> heard = heard_by(1);
    // Its grid closes and its turn passes, in the turn's own stream; its
    // seat is kept.
    auto at = [&](const std::string& keyword) {
        for (size_t i = 0; i < heard.size(); i++)
            if (heard[i].size() >= keyword.size() &&
                heard[i].compare(heard[i].size() - keyword.size(), keyword.size(), keyword) == 0)
                return static_cast<int>(i);
        return -1;
    };
    ASSERT_GE(at("SVR_WEAPSEL"), 0);
    ASSERT_GE(at("SVR_PASS_TURN"), 0);
    EXPECT_LT(at("SVR_WEAPSEL"), at("SVR_PASS_TURN"));
    EXPECT_EQ(at("SVR_EXPLODE"), -1) << "the gone player's tank was blown up";
    EXPECT_EQ(departure_turn(2), 6);
    EXPECT_EQ(seat_keeping(2), SEAT_DECIDING);
}

// A player's message of the next turn waits at the front of the host's
// relay; meanwhile strangers send more than a thousand in-game messages.
// None of theirs queues behind it, so it is still there, and passed on, when
// its turn comes.
TEST_F(HostPresence, StrangersMessagesPushNoPlayersMessageOutOfTheRelay) {
    bind_clients();
    clients_speak();
    run(200);
    heard_by(1);
    heard_by(2);
    network_turn = 5;
    current_player = 0;
    InGameMessage explode;
    explode.kind = MESSAGE_EXPLODE;
    char bytes[MESSAGE_ROOM];
    int n = build_message(explode, CLIENT_SIDE, bytes, sizeof bytes);
    ASSERT_GT(n, 0);
    net_send_tagged(clients[1], bytes, n, 6);
    run(200);
    std::vector<NetChannel*> strangers;
    const long delivered_before = net_stats.delivered;
    for (int s = 0; s < NET_STRANGER_LIMIT; s++) {
        strangers.push_back(channel_to(loopback_address(listen_channel)));
        ASSERT_NE(strangers.back(), nullptr);
        for (int i = 0; i < 70; i++)
            net_send_tagged(strangers.back(), bytes, n, 5);
        run(100);
    }
    run(8000);
    EXPECT_GE(net_stats.delivered - delivered_before, 16 * 70) << "the strangers were not heard";
    EXPECT_TRUE(heard_by(2).empty()) << "a stranger's message was passed on";
    // Ann's turn: its message goes on to Bo, once.
    network_turn = 6;
    current_player = 1;
    run(300);
    InGameMessage server = explode;
    int m = build_message(server, SERVER_SIDE, bytes, sizeof bytes);
    std::vector<std::string> heard = heard_by(2);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), std::string(bytes, m)), 1);
    for (NetChannel* c : strangers)
        net_close_channel(c);
}

// Bo leaves while the host plays; Bo's turn comes next. Whatever the host
// chooses, nobody acts until the seat has a player, and then the host's
// computer of the level chosen (or the default) plays it, with every
// client told.
TEST_F(HostPresence, ADepartedSeatWaitsForTheHostsChoiceThenAComputerPlaysIt) {
    struct Case {
        const char* what;
        std::function<void()> choose;
        int level;
        bool waited;
    } cases[] = {
        {"a computer chosen", [] { choose_stand_in(2, LEVEL_EXPERT); }, LEVEL_EXPERT, false},
        {"no choice in time", [this] { run(SEAT_CHOICE_MS + 500); }, default_stand_in_level(),
         false},
        {"a wait that runs out",
         [this] {
             choose_wait_for(2);
             run(SEAT_WAIT_MS - 2000);
             EXPECT_FALSE(turn_released()) << "the wait ended early";
             EXPECT_EQ(seat_wait_seconds_left(2), 2);
             run(2500);
         },
         default_stand_in_level(), true},
        {"a wait ended by Escape",
         [this] {
             choose_wait_for(2);
             run(5000);
             end_seat_waits();
         },
         default_stand_in_level(), true},
        {"a wait ended by a level",
         [this] {
             choose_wait_for(2);
             run(1000);
             choose_stand_in(2, LEVEL_NOVICE);
         },
         LEVEL_NOVICE, true},
    };
    clients_speak();
    run(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget_network_turns();
        reset_presence();
        heard_by(1);
        network_turn = 4;
        current_player = 0;
        char out[PRESENCE_MESSAGE_ROOM];
        net_send(clients[2], out, build_leaving(2, out));
        run(200);
        ASSERT_TRUE(player_departed(2));
        EXPECT_EQ(seat_keeping(2), SEAT_DECIDING);
        EXPECT_FALSE(tanks[2].destroyed);
        // Turn 5 is Bo's; Ann begins it, and it waits for the choice.
        current_player = 2;
        network_turn_began();
        char begun[TURN_MESSAGE_ROOM];
        net_send(clients[1], begun, build_turn_begun(network_turn, 1, begun));
        run(SEAT_CHOICE_MS - 1000);
        EXPECT_FALSE(turn_released()) << "the turn went while the host chose";
        EXPECT_FALSE(plays_here(2));
        c.choose();
        run(200);
        EXPECT_TRUE(turn_released());
        EXPECT_TRUE(standing_in(2));
        EXPECT_TRUE(plays_here(2)) << "the host does not play the seat";
        EXPECT_TRUE(own_turn()) << "the host's computer may not act";
        EXPECT_EQ(seats[2].level, c.level);
        std::vector<std::string> heard = heard_by(1);
        char seat[SEAT_MESSAGE_ROOM];
        const std::string computer(seat, build_seat_computer(2, c.level, seat));
        const std::string wait(seat, build_seat_wait(2, SEAT_WAIT_MS / 1000, seat));
        EXPECT_EQ(std::count(heard.begin(), heard.end(), computer), 1);
        EXPECT_EQ(std::count(heard.begin(), heard.end(), wait), c.waited ? 1 : 0);
    }
    reset_presence();
    EXPECT_FALSE(computer_seat(2)) << "the seats' table was not put back";
}

// The host's panel: W waits, a digit gives the seat to a computer of that
// level, and Escape ends a wait and is kept from the game's own keys until
// it is released (it would open the game menu).
TEST_F(HostPresence, TheHostsChoiceIsMadeWithItsKeys) {
    struct Press {
        const char* what;
        std::vector<int> keys; // pressed one after another
        SeatKeeping state;
        int level;
    } presses[] = {
        {"W", {KEY_W}, SEAT_WAITING, -1},
        {"3", {KEY_3}, SEAT_COMPUTER, LEVEL_VETERAN},
        {"W then 1", {KEY_W, KEY_1}, SEAT_COMPUTER, LEVEL_NOVICE},
        {"W then Escape", {KEY_W, KEY_ESC}, SEAT_COMPUTER, default_stand_in_level()},
        {"Escape while choosing", {KEY_ESC}, SEAT_DECIDING, -1},
    };
    clients_speak();
    run(200);
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        forget_network_turns();
        reset_presence();
        network_turn = 4;
        current_player = 0;
        char out[PRESENCE_MESSAGE_ROOM];
        net_send(clients[1], out, build_leaving(1, out));
        run(200);
        ASSERT_EQ(seat_keeping(1), SEAT_DECIDING);
        EXPECT_FALSE(take_seat_keys());
        bool swallowed = false;
        for (int k : p.keys) {
            key[k] = 1;
            swallowed = take_seat_keys();
            if (k != KEY_ESC) key[k] = 0;
        }
        EXPECT_EQ(seat_keeping(1), p.state);
        if (p.level >= 0) {
            EXPECT_EQ(seats[1].level, p.level);
        }
        const bool ended_wait = p.keys.size() > 1 && p.keys.back() == KEY_ESC;
        EXPECT_EQ(swallowed, ended_wait) << "the Escape that ended the wait reached the game";
        if (ended_wait) {
            EXPECT_TRUE(take_seat_keys()) << "a held Escape reached the game";
        }
        key[KEY_ESC] = 0;
        EXPECT_FALSE(take_seat_keys());
    }
}

TEST_F(HostPresence, AClientThatSaysItLeavesIsGoneAtOnce) {
    clients_speak();
    run(200);
    network_turn = 3;
    char out[PRESENCE_MESSAGE_ROOM];
    int n = build_leaving(1, out);
    net_send(clients[1], out, n);
    run(200);
    EXPECT_TRUE(player_departed(1));
    EXPECT_FALSE(player_departed(2));
    // Another machine cannot speak for it.
    n = build_leaving(2, out);
    net_send(clients[1], out, n);
    run(200);
    EXPECT_FALSE(player_departed(2)) << "player 2's machine spoke for player 3";
}

// Bo's program ends and starts again: it asks to join under its old name,
// gets its seat back at once (its old machine is gone from then on), and is
// taken in at the next turn's start, its tank standing and a computer
// playing its seat meanwhile, before anyone may act: the running message,
// the others told it is back, the computer gone from the seat, then its
// battle once it has begun the turn.
TEST_F(HostPresence, ARestartedMachineTakesItsSeatBackAtATurnsStart) {
    clients_speak();
    run(200);
    heard_by(1);
    // Turn 4, the host's, goes: Bo comes back in the middle of it.
    network_turn = 3;
    current_player = 0;
    network_turn_began();
    for (int k = 1; k <= 2; k++) {
        char begun[TURN_MESSAGE_ROOM];
        net_send(clients[k], begun, build_turn_begun(network_turn, k, begun));
    }
    run(200);
    ASSERT_TRUE(turn_released());
    for (int p = 0; p < 3; p++)
        tanks[p].destroyed = 0;
    net_close_channel(clients[2]);
    clients[2] = nullptr;
    NetChannel* again = channel_to(loopback_address(listen_channel));
    NetChannel* stranger = channel_to(loopback_address(listen_channel));
    ASSERT_NE(again, nullptr);
    ASSERT_NE(stranger, nullptr);
    auto ask = [&](NetChannel* c, const char* name) {
        SetupMessage m;
        build_version_message(&m, NET_PROTOCOL_VERSION);
        net_send(c, m.bytes, m.length);
        build_join_request(&m, name);
        net_send(c, m.bytes, m.length);
        build_catalogue_message(&m, catalogue_files_digest(setup_catalogue_folder));
        net_send(c, m.bytes, m.length);
    };
    auto all_of = [&](NetChannel* c) {
        std::vector<std::string> all;
        for (std::string m; !(m = take(c)).empty();)
            all.push_back(m);
        return all;
    };
    auto has = [](const std::vector<std::string>& heard, const std::string& m) {
        return std::find(heard.begin(), heard.end(), m) != heard.end();
    };
    // Bo's machine has missed its word for a few seconds; Ann's speaks.
    run(3000);
    heard_by(1);
    ask(stranger, "Cy");
    run(300);
    EXPECT_TRUE(has(all_of(stranger), "ORDNI_REFUSED:R")) << "a name of no seat was let in";
    ask(stranger, "Ann");
    run(300);
    EXPECT_TRUE(has(all_of(stranger), "ORDNI_REFUSED:R")) << "a live machine's seat was given";
    EXPECT_FALSE(player_departed(1));
    ask(again, "Bo");
    run(300);
    // The token for its new machine comes first: it binds its links with it,
    // as join_game does.
    char token_from[NET_ADDRESS_SIZE] = "";
    char buffer[NET_MESSAGE_SIZE];
    int length = net_receive(again, buffer, sizeof buffer, token_from);
    uint64_t token = 0;
    ASSERT_TRUE(read_token_message(buffer, length, &token))
        << std::string(buffer, length > 0 ? length : 0);
    EXPECT_EQ(net_link_token(listen_channel, loopback_address(again).c_str()), token);
    ASSERT_EQ(net_bind_link(again, token_from, token), 0);
    ASSERT_EQ(net_bind_link(again, nullptr, token), 0);
    std::vector<std::string> told = all_of(again);
    ASSERT_FALSE(told.empty());
    int index = -1;
    char host_name[NET_NAME_SIZE];
    ASSERT_TRUE(
        read_join_reply(told[0].data(), static_cast<int>(told[0].size()), &index, host_name));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(player_departed(2)) << "its old machine was not declared gone";
    EXPECT_EQ(returning_player(), 2);
    choose_stand_in(2, LEVEL_VETERAN);
    EXPECT_TRUE(standing_in(2));
    EXPECT_TRUE(plays_here(2));
    // Turn 5 is Bo's: the host and Ann begin it.
    current_player = 2;
    network_turn_began();
    char out[TURN_MESSAGE_ROOM];
    int m = build_turn_begun(network_turn, 1, out);
    net_send(clients[1], out, m);
    run(200);
    EXPECT_FALSE(turn_released()) << "the turn went on without the returning machine";
    const std::vector<std::string> running = all_of(again);
    EXPECT_TRUE(has(running, "ORDNI_RUNNING:5"));
    // And how many shops it missed, so that its next shop is the host's.
    EXPECT_TRUE(has(running, "ORDNI_SHOPS:" + std::to_string(network_shop_session())));
    char back[PRESENCE_MESSAGE_ROOM];
    int b = build_player_back(2, back);
    EXPECT_TRUE(has(heard_by(1), std::string(back, b))) << "Ann was not told Bo is back";
    EXPECT_FALSE(player_departed(2));
    EXPECT_FALSE(standing_in(2));
    EXPECT_FALSE(computer_seat(2));
    EXPECT_FALSE(plays_here(2)) << "the host's computer kept Bo's seat";
    EXPECT_FALSE(tanks[2].destroyed);
    // It begins turn 5: the turn goes, with its battle first.
    m = build_turn_begun(network_turn, 2, out);
    net_send(again, out, m);
    run(200);
    EXPECT_TRUE(turn_released());
    std::string state;
    for (const std::string& d : all_of(again))
        if (d.size() > 6 + 16 && d.compare(d.size() - 16, 16, "SVR_BATTLE_STATE") == 0)
            state += d.substr(6, d.size() - 6 - 16);
    EXPECT_TRUE(state == capture_battle_state()) << "no battle for the returning machine";
    EXPECT_EQ(returning_player(), -1);
    net_close_channel(again);
    net_close_channel(stranger);
    for (int p = 0; p < 3; p++)
        tanks[p].destroyed = 0;
}

// A person's seat of a saved game whose machine never came (no address to
// know it by) is its name's: a machine joining with that name takes it as
// a returning one does, and is told the seats after it with an address
// that reaches nobody where they have no machine either.
TEST_F(HostPresence, ASavedGamesSeatWithoutAMachineIsTakenByItsName) {
    clients_speak();
    run(200);
    // Ann never came: her seat has neither a machine nor an address.
    PeerRecord* ann = peer_list.at(1);
    net_close_channel(ann->channel);
    ann->channel = nullptr;
    delete[] ann->address;
    ann->address = nullptr;
    net_close_channel(clients[1]);
    clients[1] = nullptr;
    network_turn = 1;
    current_player = 0;
    note_machine_restarted(1);
    ASSERT_TRUE(player_departed(1));
    NetChannel* anns = channel_to(loopback_address(listen_channel));
    ASSERT_NE(anns, nullptr);
    SetupMessage m;
    build_version_message(&m, NET_PROTOCOL_VERSION);
    net_send(anns, m.bytes, m.length);
    build_join_request(&m, "Ann");
    net_send(anns, m.bytes, m.length);
    build_catalogue_message(&m, catalogue_files_digest(setup_catalogue_folder));
    net_send(anns, m.bytes, m.length);
    run(300);
    // The token for its machine first: it binds its links with it.
    char token_from[NET_ADDRESS_SIZE] = "";
    char buffer[NET_MESSAGE_SIZE];
    const int length = net_receive(anns, buffer, sizeof buffer, token_from);
    uint64_t token = 0;
    ASSERT_TRUE(read_token_message(buffer, length, &token)) << "the seat was not given";
    ASSERT_EQ(net_bind_link(anns, token_from, token), 0);
    ASSERT_EQ(net_bind_link(anns, nullptr, token), 0);
    std::vector<std::string> told;
    for (std::string d; !(d = take(anns)).empty();)
        told.push_back(d);
    int index = -1;
    char host_name[NET_NAME_SIZE];
    bool replied = false;
    for (const std::string& d : told)
        replied =
            replied || read_join_reply(d.data(), static_cast<int>(d.size()), &index, host_name);
    ASSERT_TRUE(replied) << told.size() << " datagrams, none a reply";
    EXPECT_EQ(index, 1);
    EXPECT_EQ(returning_player(), 1);
    EXPECT_STREQ(peer_list.at(1)->address, loopback_address(anns).c_str());
    net_close_channel(anns);
}

// The host blows its own tank up and the round ends in that frame, before
// its message has come back to it to be passed on: the winner's message,
// waiting for a key, still passes it on to every machine.
int waits_before_key = 0;
bool key_after_some_waits() {
    return --waits_before_key < 0;
}

TEST_F(HostPresence, TheHostsLastWordsOfARoundReachEveryMachineWhileItsWinnerWaits) {
    clients_speak();
    run(200);
    heard_by(1);
    heard_by(2);
    network_turn = 8;
    current_player = 0;
    InGameMessage explode;
    explode.kind = MESSAGE_EXPLODE;
    char bytes[MESSAGE_ROOM];
    int n = build_message(explode, CLIENT_SIDE, bytes, sizeof bytes);
    ASSERT_GT(n, 0);
    net_send_tagged(loop, bytes, n, network_turn);
    bool (*saved)() = key_waiting_hook;
    key_waiting_hook = key_after_some_waits;
    waits_before_key = 50;
    void (*saved_wait)() = wait_hook;
    wait_hook = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    keep_alive_until_key();
    wait_hook = saved_wait;
    key_waiting_hook = saved;
    // No network step from here on: only the kit's own resending.
    InGameMessage server = explode;
    int m = build_message(server, SERVER_SIDE, bytes, sizeof bytes);
    for (int k = 1; k <= 2; k++) {
        bool heard = false;
        for (int i = 0; i < 50 && !heard; i++) {
            std::vector<std::string> all = heard_by(k);
            heard = std::find(all.begin(), all.end(), std::string(bytes, m)) != all.end();
            fake_now += 50;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(heard) << "player " << k + 1 << " never heard the host's self-destruct";
    }
}

TEST_F(HostPresence, AMismatchBringsTheHostsBattleAndOneThatStaysIsToldToEveryone) {
    clients_speak();
    run(200);
    heard_by(1);
    heard_by(2);
    auto digest_from = [&](int k, int32_t turn, uint64_t d) {
        char out[PRESENCE_MESSAGE_ROOM];
        int n = build_turn_digest(turn, k, d, out);
        net_send(clients[k], out, n);
    };
    auto begin_turn = [&]() {
        network_turn_began();
        for (int k = 1; k <= 2; k++) {
            char out[TURN_MESSAGE_ROOM];
            int m = build_turn_begun(network_turn, k, out);
            net_send(clients[k], out, m);
        }
        run(200);
    };
    auto parts_heard = [&](int k) {
        std::string state;
        for (const std::string& m : heard_by(k))
            if (m.size() > 6 + 16 && m.compare(m.size() - 16, 16, "SVR_BATTLE_STATE") == 0)
                state += m.substr(6, m.size() - 6 - 16);
        return state;
    };
    // A healthy turn: everyone agrees, in whatever order the digests come.
    network_turn = 3;
    digest_from(1, 3, 0x1234);
    run(100);
    report_turn_digest(3, 0x1234);
    digest_from(2, 3, 0x1234);
    run(100);
    EXPECT_EQ(disagreement_turn(), -1);
    EXPECT_FALSE(battle_state_wanted_for(1));
    EXPECT_FALSE(battle_state_wanted_for(2));
    // Turn 4: player 3's machine has another battle. It is sent the host's
    // as turn 5 begins, before its player may act, and nobody else is.
    report_turn_digest(4, 0xabcd);
    digest_from(1, 4, 0xabcd);
    digest_from(2, 4, 0xabce);
    network_turn = 4;
    run(200);
    EXPECT_EQ(disagreement_turn(), -1);
    EXPECT_TRUE(battle_state_wanted_for(2));
    begin_turn();
    ASSERT_TRUE(turn_released());
    EXPECT_TRUE(parts_heard(1).empty());
    EXPECT_TRUE(parts_heard(2) == capture_battle_state());
    EXPECT_EQ(battle_state_sent_at(2), 5);
    // Still another battle at turn 5's end: now everyone is told.
    report_turn_digest(5, 0x5555);
    digest_from(1, 5, 0x5555);
    digest_from(2, 5, 0x5556);
    run(200);
    EXPECT_EQ(disagreement_turn(), 5);
    char expected[PRESENCE_MESSAGE_ROOM];
    int n = build_disagree(5, expected);
    for (int k = 1; k <= 2; k++) {
        std::vector<std::string> heard = heard_by(k);
        EXPECT_NE(std::find(heard.begin(), heard.end(), std::string(expected, n)), heard.end())
            << "player " << k + 1 << " was not told";
    }
}

} // namespace
