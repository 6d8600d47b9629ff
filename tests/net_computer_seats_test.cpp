// Computer players in a network game: the lobby's table of seats and its
// message, and the host playing its computers' turns and shopping as the
// machine they sit at, while nothing of the network waits for them or takes
// them for a machine that has gone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ai/computer.h"
#include "feed/turn_input.h"
#include "net/kit.h"
#include "net/lobby_seats.h"
#include "net/netshop.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/setup.h"
#include "net_support.h"
#include "shell/platform.h"
#include "shell/state.h"

namespace {

std::string text_of(const SetupMessage& m) {
    return std::string(m.bytes, static_cast<size_t>(m.length));
}

LobbySeats table_of(int people, std::vector<int> levels) {
    LobbySeats s{};
    s.people = people;
    for (int level : levels)
        s.levels[s.computers++] = level;
    return s;
}

} // namespace

TEST(LobbySeats, TheSeatsMessageCarriesPeopleThenEachComputersLevel) {
    struct Case {
        std::string data;
        bool valid;
        int people;
        std::vector<int> levels;
    };
    const std::vector<Case> cases = {
        {"ORDNI_SEATS:1", true, 1, {}},
        {"ORDNI_SEATS:21", true, 2, {1}},
        {"ORDNI_SEATS:10312", true, 1, {0, 3, 1, 2}},
        {"ORDNI_SEATS:5", true, 5, {}},
        {"ORDNI_SEATS:23333", false, 0, {}}, // six seats
        {"ORDNI_SEATS:6", false, 0, {}},     // six people
        {"ORDNI_SEATS:0", false, 0, {}},     // nobody, not even the host
        {"ORDNI_SEATS:24", true, 2, {4}},    // the adaptive level
        {"ORDNI_SEATS:25", false, 0, {}},    // no sixth level
        {"ORDNI_SEATS:2/", false, 0, {}},    // a byte below '0'
        {"ORDNI_SEATS:", false, 0, {}},
        {"ORDNI_SEATS", false, 0, {}},
        {"ORDNI_SEATZ:21", false, 0, {}},
        {std::string("ORDNI_SEATS:2\0", 14), false, 0, {}},
        {"ORDNI_SEATS:2111111111111", false, 0, {}},
    };
    for (const Case& c : cases) {
        LobbySeats s = table_of(9, {});
        bool read = read_seats_message(c.data.data(), static_cast<int>(c.data.size()), &s);
        EXPECT_EQ(read, c.valid) << c.data;
        if (!read) {
            EXPECT_EQ(s.people, 9) << c.data << " changed the table";
            continue;
        }
        EXPECT_EQ(s.people, c.people) << c.data;
        ASSERT_EQ(s.computers, static_cast<int>(c.levels.size())) << c.data;
        for (size_t i = 0; i < c.levels.size(); i++)
            EXPECT_EQ(s.levels[i], c.levels[i]) << c.data;
        // What is read is built back byte for byte.
        SetupMessage m;
        build_seats_message(&m, s);
        EXPECT_EQ(text_of(m), c.data);
    }
    EXPECT_FALSE(read_seats_message(nullptr, 5, nullptr));
}

TEST(LobbySeats, ComputersFillTheSeatsLeftAfterThePeopleUpToFive) {
    LobbySeats s = host_alone_seats();
    EXPECT_FALSE(remove_lobby_computer(&s)) << "there is none to remove";
    EXPECT_FALSE(add_lobby_computer(&s, LEVEL_COUNT));
    EXPECT_FALSE(add_lobby_computer(&s, -1));
    for (int level : {LEVEL_EXPERT, LEVEL_NOVICE, LEVEL_GUNNER, LEVEL_VETERAN})
        EXPECT_TRUE(add_lobby_computer(&s, level));
    EXPECT_FALSE(lobby_has_room(s)) << "the host and four computers";
    EXPECT_FALSE(add_lobby_computer(&s, LEVEL_EXPERT));
    EXPECT_TRUE(remove_lobby_computer(&s));
    EXPECT_TRUE(lobby_has_room(s)) << "room for a person to join";
    s.people = 2;
    EXPECT_FALSE(lobby_has_room(s));
    EXPECT_EQ(lobby_computer_player(s, 0), 2);
    EXPECT_EQ(lobby_computer_player(s, 2), 4);

    // The game's seats: people first, then the computers in the table's order.
    seats[0] = Seat{true, LEVEL_EXPERT}; // whatever a game before left
    seat_lobby_table(s);
    const Seat expected[] = {{false, LEVEL_NOVICE},
                             {false, LEVEL_NOVICE},
                             {true, LEVEL_EXPERT},
                             {true, LEVEL_NOVICE},
                             {true, LEVEL_GUNNER}};
    for (int p = 0; p < MAX_PLAYERS; p++) {
        EXPECT_EQ(seats[p].computer, expected[p].computer) << p;
        if (expected[p].computer) {
            EXPECT_EQ(seats[p].level, expected[p].level) << p;
        }
    }
    player_count = 5;
    EXPECT_STREQ(computer_label(2), "Computer 3 (Expert)");
    EXPECT_EQ(computer_label(1), nullptr);
}

namespace {

void step_a_little() {
    for (int i = 0; i < 3; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        network_step();
    }
}

std::string turn_begun(int turn, int player) {
    char out[TURN_MESSAGE_ROOM];
    return std::string(out, static_cast<size_t>(build_turn_begun(turn, player, out)));
}

int64_t fake_now = 0;
int64_t fake_clock() {
    return fake_now;
}

// The host (player 1), Ann's machine (player 2) and a computer the host
// seated (player 3).
class HostWithComputer : public testing::Test {
  protected:
    NetChannel* ann = nullptr;
    std::string host;
    void SetUp() override {
        ASSERT_TRUE(ready_kit());
        leave_network_game();
        ann = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
        ASSERT_NE(ann, nullptr);
        network_game = 1;
        network_host = 1;
        own_player = 0;
        player_count = 3;
        listen_channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
        host = loopback_address(listen_channel);
        NetChannel* loop_back = channel_to("127.0.0.1:1");
        net_assign_target(loop_back, loopback_address(loop_back).c_str());
        peer_list.add(test_peer("Host", loop_back, ""));
        peer_list.add(test_peer("Ann", channel_to(loopback_address(ann)), loopback_address(ann)));
        peer_list.add(test_peer("Computer 3 (Expert)", nullptr, ""));
        seat_lobby_table(table_of(2, {LEVEL_EXPERT}));
    }
    void TearDown() override {
        leave_network_game();
        net_close_channel(ann);
    }
    void ann_says(const std::string& data) {
        net_assign_target(ann, host.c_str());
        net_send(ann, data.data(), static_cast<int>(data.size()));
    }
};

} // namespace

TEST_F(HostWithComputer, TheHostPlaysItsComputerOnceEveryMachineHasBegunTheTurn) {
    EXPECT_TRUE(plays_here(0));
    EXPECT_FALSE(plays_here(1));
    EXPECT_TRUE(plays_here(2)) << "the host plays the computer it seated";

    current_player = 2;
    network_turn_began();
    EXPECT_FALSE(own_turn()) << "Ann's machine has not begun the turn";
    EXPECT_EQ(turn_source(), SOURCE_NONE) << "nobody acts before every machine is in the turn";
    ann_says(turn_begun(1, 1));
    step_a_little();
    EXPECT_TRUE(own_turn()) << "the computer never says it began: the host begins for it";
    EXPECT_EQ(turn_source(), SOURCE_COMPUTER);

    // The computer turns its turret: the host sends it as its own action and
    // passes it on to Ann, not back to itself.
    InGameMessage m;
    m.kind = MESSAGE_ROTATE_TURRET;
    m.turret_angle = 33;
    send_to_host(m);
    for (int i = 0; i < 5; i++)
        step_a_little();
    EXPECT_EQ(message_length, 0) << "the host's own action came back to it";
    char expected[MESSAGE_ROOM];
    int n = build_message(m, SERVER_SIDE, expected, sizeof expected);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::string> at_ann = drain(ann);
    EXPECT_EQ(at_ann, std::vector<std::string>{std::string(expected, static_cast<size_t>(n))});

    // On a client the same seat is another machine's.
    network_host = 0;
    own_player = 1;
    EXPECT_FALSE(plays_here(2));
    EXPECT_EQ(turn_source(), SOURCE_NETWORK);
    EXPECT_FALSE(shops_here(2));
    network_host = 1;
    own_player = 0;
    EXPECT_TRUE(shops_here(2));
}

TEST_F(HostWithComputer, SilenceTakesAnnsMachineButNeverTheComputer) {
    int64_t (*saved)() = net_clock_hook;
    fake_now = net_clock_hook();
    net_clock_hook = fake_clock;
    current_player = 0;
    network_turn_began();
    // Ann has spoken once; then nothing from anyone for longer than a
    // machine may be silent.
    ann_says(turn_begun(1, 1));
    step_a_little();
    fake_now += DEPARTURE_SILENCE_MS + 1000;
    watch_departures();
    net_clock_hook = saved;
    EXPECT_TRUE(player_departed(1));
    EXPECT_FALSE(player_departed(2)) << "a computer was declared gone";
}
