// A running battle sent whole to another machine: taken elsewhere it plays
// on exactly as the original does, bytes that do not fit this machine's game
// change nothing, and a machine that mirrors the game takes the host's
// battle at its turn's start.
#include "rounds_game.h"

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "battlefield/terrain.h"
#include "net/kit.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/protocol.h"
#include "net/rejoin.h"
#include "net/seat_keeping.h"
#include "ai/computer.h"
#include "net/state_transfer.h"
#include "net_support.h"
#include "frontend/widgets.h"
#include "rounds/match.h"

using rounds_game::RoundGame;

namespace {

class BattleTransfer : public RoundGame {
  protected:
    void SetUp() override {
        RoundGame::SetUp();
        round_end_screens = false;
    }
    void TearDown() override {
        round_end_screens = true;
        RoundGame::TearDown();
    }

    // The current player fires the first weapon at the angle and power;
    // the digest once the turn has passed (or the round has ended).
    uint64_t shoot(int angle, int power) {
        const int shooter = current_player;
        Tank& t = tanks[shooter];
        t.turret_angle = angle;
        current_weapon = t.selected_weapon = weapon_list.first();
        record.on_rest = [power](int n) {
            if (n == power) key[KEY_SPACE] = 0;
        };
        record.rests.clear();
        key[KEY_SPACE] = 1;
        EXPECT_TRUE(pass_until(
            [shooter] { return current_player != shooter || frame_restart_requested(); }));
        record.on_rest = nullptr;
        // Some passes more, so that anything left of the turn shows.
        for (int i = 0; i < 20 && !frame_restart_requested(); i++)
            pass();
        return battle_digest();
    }

    std::vector<uint64_t> three_shots() { return {shoot(60, 14), shoot(120, 17), shoot(75, 12)}; }
};

TEST_F(BattleTransfer, ABattleTakenElsewherePlaysOnAsTheOriginalDoes) {
    new_game(3, 4711);
    shoot(50, 15);
    shoot(130, 16);
    const std::string state = capture_battle_state();
    const uint64_t digest = battle_digest();
    EXPECT_EQ(battle_state_digest(state), digest);
    const std::vector<uint64_t> original = three_shots();
    // The shots played: each turn left another battle behind it.
    EXPECT_NE(original[0], digest);
    EXPECT_NE(original[1], original[0]);
    EXPECT_NE(original[2], original[1]);

    // Another battle altogether, a shot into it, then the first one's state.
    new_game(3, 999);
    shoot(70, 20);
    ASSERT_NE(battle_digest(), digest);
    std::string reason;
    ASSERT_TRUE(install_battle_state(state, &reason)) << reason;
    EXPECT_EQ(battle_digest(), digest);
    // Every byte comes back: the landscape's pixels, stocks, standings.
    EXPECT_TRUE(capture_battle_state() == state) << "the state does not round-trip";
    EXPECT_EQ(three_shots(), original);
}

TEST_F(BattleTransfer, BytesThatDoNotFitChangeNothing) {
    new_game(3, 4711);
    const std::string good = capture_battle_state();
    // Offsets of a few words: the header's players, the first tank's x.
    enum { PLAYERS_AT = 8, FIRST_TANK_AT = 4 + 4 * 18 };
    auto with_word = [&](size_t at, int32_t v) {
        std::string s = good;
        for (int i = 0; i < 4; i++)
            s[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", std::string()},
        {"another magic", "XXXX" + good.substr(4)},
        {"cut short", good.substr(0, good.size() - 9)},
        {"one byte more", good + "x"},
        {"another number of players", with_word(PLAYERS_AT, 2)},
        {"a tank beyond the world", with_word(FIRST_TANK_AT, 1 << 20)},
        {"a turret past 180", with_word(FIRST_TANK_AT + 8, 181)},
        {"the landscape cut in the middle", good.substr(0, good.size() / 2)},
    };
    // Another battle in place, to see that none of it is touched.
    new_game(3, 999);
    const std::string before = capture_battle_state();
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_FALSE(install_battle_state(c.bytes, &reason)) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
        EXPECT_TRUE(capture_battle_state() == before) << c.what << " changed the battle";
    }
}

// Bytes mangled at random: each is refused or taken, and the game goes on
// either way (the sanitized run watches for anything read or written out
// of place).
TEST_F(BattleTransfer, MangledBytesAreRefusedOrTakenNeverMisread) {
    new_game(3, 4711);
    const std::string good = capture_battle_state();
    std::mt19937 draw(20261213);
    int refused = 0;
    for (int i = 0; i < 300; i++) {
        std::string bytes = good;
        const int changes = 1 + static_cast<int>(draw() % 8);
        for (int c = 0; c < changes; c++)
            bytes[draw() % bytes.size()] = static_cast<char>(draw() & 0xff);
        if (draw() % 4 == 0) bytes.resize(draw() % bytes.size());
        std::string reason;
        if (!install_battle_state(bytes, &reason)) refused++;
        EXPECT_LE(current_player, 2);
    }
    // Most mangled states are refused; a change in a landscape pixel or a
    // count is a state like any other.
    EXPECT_GT(refused, 100);
    // A good state still goes in after all that.
    std::string reason;
    EXPECT_TRUE(install_battle_state(good, &reason)) << reason;
    EXPECT_TRUE(capture_battle_state() == good);
}

// ---- A client takes the host's battle ----

class MirrorTakesState : public BattleTransfer {
  protected:
    NetChannel* host = nullptr;
    NetChannel* own = nullptr;

    void SetUp() override {
        BattleTransfer::SetUp();
        ASSERT_TRUE(ready_kit());
        open_mirror_link(&host, &own);
        forget_network_turns();
        reset_presence();
        clear_message_buffer();
    }
    void TearDown() override {
        network_game = 0;
        network_host = 0;
        own_player = 0;
        forget_network_turns();
        reset_presence();
        clear_message_buffer();
        close_mirror_link(host, own);
        BattleTransfer::TearDown();
    }

    void send_state(int32_t turn, const std::string& state) {
        const int parts =
            static_cast<int>((state.size() + STATE_PART_BYTES - 1) / STATE_PART_BYTES);
        char out[STATE_MESSAGE_ROOM];
        for (int part = 0; part < parts; part++)
            net_send(host, out, build_battle_state_part(turn, part, parts, state, out));
    }

    // This machine as player 2 of a network game, at the start of a turn.
    void become_client(int32_t turn) {
        network_game = 1;
        network_host = 0;
        own_player = 1;
        network_turn = turn;
    }

    // Network steps until the condition holds, for at most a number of
    // steps (two seconds by default).
    template <typename Done> bool step_until(Done done, int steps = 400) {
        for (int i = 0; i < steps && !done(); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            network_step();
        }
        return done();
    }
};

TEST_F(MirrorTakesState, AtItsTurnsStartAndNeverLate) {
    new_game(3, 4711);
    shoot(50, 15);
    const std::string state = capture_battle_state();
    const uint64_t digest = battle_digest();

    new_game(3, 999);
    become_client(6);
    // A state for a turn that has passed here is never put in place.
    send_state(5, state);
    step_until([] { return false; }, 60);
    EXPECT_NE(battle_digest(), digest);
    // One for this turn is, and the turn goes on from it.
    send_state(6, state);
    ASSERT_TRUE(step_until([digest] { return battle_digest() == digest; }));
    EXPECT_EQ(network_turn, 6);
    EXPECT_EQ(turn_phase, TURN_AIMING);
    // Only the host's machine may send it.
    new_game(3, 999);
    network_turn = 6;
    NetChannel* stranger = channel_to(loopback_address(own));
    ASSERT_NE(stranger, nullptr);
    const int parts = static_cast<int>((state.size() + STATE_PART_BYTES - 1) / STATE_PART_BYTES);
    char out[STATE_MESSAGE_ROOM];
    for (int part = 0; part < parts; part++)
        net_send(stranger, out, build_battle_state_part(6, part, parts, state, out));
    step_until([] { return false; }, 60);
    EXPECT_NE(battle_digest(), digest) << "a stranger's battle was taken";
    net_close_channel(stranger);
}

// The host says a departed player is back: nothing of the battle hangs on
// it, so it is counted in at once, its tank standing all along, and a
// computer that stood in for it lets the seat go.
TEST_F(MirrorTakesState, APlayerBackIsCountedInAtOnceWithItsTankStanding) {
    new_game(3, 4711);
    become_client(5);
    current_player = 0;
    // Three players' records, as a client of three has them.
    peer_list.add(test_peer("Ann", nullptr, ""));
    peer_list.add(test_peer("Bo", nullptr, ""));
    char out[PRESENCE_MESSAGE_ROOM];
    net_send(host, out, build_player_gone(2, 6, out));
    char seat[SEAT_MESSAGE_ROOM];
    net_send(host, seat, build_seat_computer(2, LEVEL_GUNNER, seat));
    ASSERT_TRUE(step_until([] { return standing_in(2); }));
    EXPECT_TRUE(player_departed(2));
    for (int i = 0; i < 20; i++)
        pass();
    network_turn = 6;
    for (int i = 0; i < 20; i++)
        pass();
    EXPECT_FALSE(tanks[2].destroyed) << "its tank went with its machine";
    net_send(host, out, build_player_back(2, out));
    ASSERT_TRUE(step_until([] { return !player_departed(2); }));
    EXPECT_FALSE(standing_in(2));
    EXPECT_FALSE(computer_seat(2));
    EXPECT_EQ(seat_keeping(2), SEAT_PLAYED);
    EXPECT_FALSE(tanks[2].destroyed);
}

// A machine back in a running game shows why it waits (the round behind is
// its own start, not the battle) until the host's battle comes; then the
// battle's view replaces the notice.
TEST_F(MirrorTakesState, AReturningMachineSaysItWaitsUntilTheHostsBattleComes) {
    new_game(3, 4711);
    shoot(50, 15);
    const std::string state = capture_battle_state();
    const uint64_t digest = battle_digest();

    new_game(3, 999);
    become_client(0);
    rejoin_turn = 6;
    ASSERT_TRUE(begin_returning_turn());
    ASSERT_TRUE(awaiting_host_battle());
    const int blue = inside_blue();
    auto notice_pixels = [blue] {
        int n = 0;
        for (int y = SCREEN_H / 2 - 10; y < SCREEN_H / 2 + 10; y++)
            for (int x = SCREEN_W / 2 - 150; x < SCREEN_W / 2 + 150; x++)
                n += getpixel(screen, x, y) == blue;
        return n;
    };
    for (int i = 0; i < 3; i++)
        pass();
    EXPECT_GT(notice_pixels(), 3000) << "no notice while the host's battle is awaited";
    send_state(6, state);
    ASSERT_TRUE(step_until([digest] { return battle_digest() == digest; }));
    EXPECT_FALSE(awaiting_host_battle());
    pass();
    EXPECT_LT(notice_pixels(), 300) << "the notice stayed over the battle";
}

} // namespace
