// The start of a turn between real machines: a player who acts the moment
// their turn begins at their own machine, while the host is still finishing
// the turn before. The new player's machine runs in a child process, the
// host in this one, over real sockets on 127.0.0.1; the third player is a
// socket of the test's own that only listens.
#include <gtest/gtest.h>

#include <allegro.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/kit.h"
#include "net/network.h"
#include "net/setup.h"
#include "shell/platform.h"
#include "shell/state.h"
#include "net_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string message(const InGameMessage& m, MessageSide side) {
    char bytes[MESSAGE_ROOM];
    int n = build_message(m, side, bytes, sizeof bytes);
    return std::string(bytes, static_cast<size_t>(n > 0 ? n : 0));
}

// Two processes take part, so the game ticks follow the clock (one per
// 35 ms), as they would in the game.
Clock::time_point ticks_started;
int32_t ticks_raised = 0;
void real_time_wait() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int32_t due = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ticks_started)
            .count() /
        35);
    if (due > ticks_raised) raise_ticks(due - ticks_raised, due - ticks_raised);
    if (due > ticks_raised) ticks_raised = due;
}

class NetTurns : public testing::Test {
  protected:
    void (*saved_wait)() = nullptr;
    void SetUp() override {
        ready_kit();
        leave_network_game();
        saved_wait = wait_hook;
        wait_hook = real_time_wait;
        ticks_started = Clock::now();
        ticks_raised = 0;
    }
    void TearDown() override {
        leave_network_game();
        wait_hook = saved_wait;
        current_player = 0;
        player_count = 2;
    }
};

} // namespace

// Bo, player 3, turns the turret at once when the turn comes to him; the
// host still plays Ann's turn for a moment. Ann must see the turn all the
// same, and only once.
TEST_F(NetTurns, AnActionAtTheVeryStartOfATurnReachesEveryMachine) {
    NetChannel* bo_channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    NetChannel* ann = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    listen_channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    NetChannel* loop_back = channel_to("127.0.0.1:1");
    ASSERT_TRUE(bo_channel && ann && listen_channel && loop_back);
    net_assign_target(loop_back, loopback_address(loop_back).c_str());
    const std::string host_listens = loopback_address(listen_channel);
    net_assign_target(bo_channel, host_listens.c_str());
    InGameMessage turn;
    turn.kind = MESSAGE_ROTATE_TURRET;
    turn.turret_angle = 30;

    int result[2];
    ASSERT_EQ(pipe(result), 0);
    fflush(nullptr);
    pid_t bo = fork();
    if (bo == 0) {
        // Bo's machine: the turn passes to him and he acts as soon as the
        // game lets him.
        close(result[0]);
        net_close_channel(listen_channel);
        listen_channel = nullptr;
        network_game = 1;
        network_host = 0;
        own_player = 2;
        player_count = 3;
        current_player = 1;
        peer_list.add(test_peer("Host", bo_channel, ""));
        peer_list.add(test_peer("Ann", nullptr, ""));
        peer_list.add(test_peer("Bo", nullptr, ""));
        current_player = 2;
        network_turn_began();
        bool sent = false;
        Clock::time_point until = Clock::now() + std::chrono::seconds(5);
        while (!sent && Clock::now() < until) {
            network_step();
            if (own_turn()) {
                send_to_host(turn);
                sent = true;
            }
            wait_a_moment();
        }
        char answer = sent ? 'y' : 'n';
        _exit(write(result[1], &answer, 1) == 1 ? 0 : 3);
    }
    close(result[1]);
    ASSERT_GT(bo, 0);

    network_game = 1;
    network_host = 1;
    own_player = 0;
    player_count = 3;
    current_player = 1;
    peer_list.add(test_peer("Host", loop_back, ""));
    peer_list.add(test_peer("Ann", channel_to(loopback_address(ann)), loopback_address(ann)));
    peer_list.add(
        test_peer("Bo", channel_to(loopback_address(bo_channel)), loopback_address(bo_channel)));
    net_close_channel(bo_channel); // Bo's machine has its own copy

    // Ann's turn goes on here for a while after it has ended at Bo's.
    auto run_for = [](int ms) {
        Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            network_step();
            wait_a_moment();
        }
    };
    run_for(300);
    current_player = 2;
    network_turn_began();
    run_for(100);
    // Ann's machine, a little behind, begins the turn too.
    char begun[TURN_MESSAGE_ROOM];
    int n = build_turn_begun(1, 1, begun);
    net_assign_target(ann, host_listens.c_str());
    net_send(ann, begun, n);
    run_for(400);

    char answer = 0;
    pollfd p{result[0], POLLIN, 0};
    if (poll(&p, 1, 6000) == 1 && read(result[0], &answer, 1) != 1) answer = 0;
    close(result[0]);
    int status = 0;
    if (waitpid(bo, &status, WNOHANG) == 0) {
        kill(bo, SIGKILL);
        waitpid(bo, &status, 0);
    }
    EXPECT_EQ(answer, 'y') << "Bo never got to act";
    std::vector<std::string> at_ann = drain(ann);
    EXPECT_EQ(at_ann, std::vector<std::string>{message(turn, SERVER_SIDE)});
    net_close_channel(ann);
}

namespace {

std::string turn_begun(int turn, int player) {
    char out[TURN_MESSAGE_ROOM];
    return std::string(out, static_cast<size_t>(build_turn_begun(turn, player, out)));
}
std::string turn_go(int turn) {
    char out[TURN_MESSAGE_ROOM];
    return std::string(out, static_cast<size_t>(build_turn_go(turn, out)));
}

struct Socket {
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    ~Socket() { net_close_channel(channel); }
    std::string address() const { return loopback_address(channel); }
    void send(const std::string& to, const std::string& data) {
        net_assign_target(channel, to.c_str());
        net_send(channel, data.data(), static_cast<int>(data.size()));
    }
};

// A few steps with a moment between them, so loop-back datagrams are in.
void step_a_little() {
    for (int i = 0; i < 3; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        network_step();
    }
}

} // namespace

// Bo's machine on Bo's turn: only the host's go for this very turn lets him
// act; nothing else that arrives acts on his tank; five seconds without a go
// let him act anyway.
TEST_F(NetTurns, TheNewPlayersMachineWaitsForTheHostsGoForThisTurn) {
    Socket host_listens, host_sends, stranger;
    network_game = 1;
    network_host = 0;
    own_player = 2;
    player_count = 3;
    peer_list.add(test_peer("Host", channel_to(host_listens.address()), ""));
    snprintf(::host_address, sizeof ::host_address, "%s", host_sends.address().c_str());
    peer_list.add(test_peer("Ann", nullptr, ""));
    peer_list.add(test_peer("Bo", nullptr, ""));
    current_player = 2;
    network_turn_began();
    EXPECT_FALSE(own_turn());
    // The word goes to the host, again after a while, three times in all.
    for (int i = 0; i < 4; i++) {
        raise_ticks(10, 10);
        step_a_little();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(drain(host_listens.channel), std::vector<std::string>(3, turn_begun(1, 2)));

    InGameMessage stale;
    stale.kind = MESSAGE_ROTATE_TURRET;
    stale.turret_angle = 40;
    struct NoGo {
        const char* what;
        Socket* from;
        std::string data;
    } not_yet[] = {
        {"a go for another turn", &host_sends, turn_go(2)},
        {"a go from a stranger", &stranger, turn_go(1)},
        {"a message of the turn before", &host_sends, message(stale, SERVER_SIDE)},
        {"a go cut short", &host_sends, turn_go(1).substr(1)},
    };
    const std::string bo = loopback_address(peer_list.at(0)->channel);
    for (const NoGo& d : not_yet) {
        d.from->send(bo, d.data);
        step_a_little();
        EXPECT_FALSE(own_turn()) << d.what;
        EXPECT_EQ(message_length, 0) << d.what << " was taken as this turn's message";
    }
    host_sends.send(bo, turn_go(1));
    step_a_little();
    EXPECT_TRUE(own_turn());

    // The next turn of his: no go comes.
    current_player = 2;
    network_turn_began();
    raise_ticks(TURN_HOLD_TICKS - 1, 0);
    step_a_little();
    EXPECT_FALSE(own_turn());
    raise_ticks(1, 0);
    EXPECT_TRUE(own_turn());
}

// The host sends the go once every machine has begun the turn, each in its
// own words from its own address, and only to the new player's machine; on
// its own turn it holds itself the same way.
TEST_F(NetTurns, TheHostLetsTheTurnGoOnceEveryMachineHasBegunIt) {
    Socket ann, bo, stranger;
    network_game = 1;
    network_host = 1;
    own_player = 0;
    player_count = 3;
    listen_channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    const std::string host = loopback_address(listen_channel);
    NetChannel* loop_back = channel_to("127.0.0.1:1");
    net_assign_target(loop_back, loopback_address(loop_back).c_str());
    peer_list.add(test_peer("Host", loop_back, ""));
    peer_list.add(test_peer("Ann", channel_to(ann.address()), ann.address()));
    peer_list.add(test_peer("Bo", channel_to(bo.address()), bo.address()));

    current_player = 0;
    network_turn_began();
    struct Word {
        Socket* from;
        std::string data;
        bool released;
    } words[] = {
        {&ann, turn_begun(1, 1), false}, {&stranger, turn_begun(1, 2), false}, // not Bo's machine
        {&bo, turn_begun(1, 1), false}, // Bo speaking for Ann
        {&bo, turn_begun(0, 2), false}, // a turn long gone
        {&bo, turn_begun(1, 2), true},
    };
    for (const Word& w : words) {
        EXPECT_FALSE(own_turn());
        w.from->send(host, w.data);
        step_a_little();
        EXPECT_EQ(own_turn(), w.released) << "after " << w.data.size() << " bytes";
    }

    // Ann's turn: the go goes to her machine alone, twice.
    current_player = 1;
    network_turn_began();
    bo.send(host, turn_begun(2, 2));
    step_a_little();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(drain(ann.channel).empty()) << "go before Ann's machine began the turn";
    ann.send(host, turn_begun(2, 1));
    step_a_little();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    step_a_little();
    EXPECT_EQ(drain(ann.channel), std::vector<std::string>(2, turn_go(2)));
    EXPECT_TRUE(drain(bo.channel).empty());
}
