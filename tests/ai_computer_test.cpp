// Computer players over the shipped arsenal: their aim on a flat field and
// round a hill, turns played through the real controller and its weapon
// selection, the rules they keep, and decisions that do not hang on the
// frame pacing.
#include <random>

#include "ai/computer.h"
#include "armoury/selection.h"
#include "commands/command.h"
#include "battlefield/terrain.h"
#include "net/network.h"
#include "net/setup.h"
#include "net_support.h"
#include "rounds/match.h"
#include "rounds_game.h"
#include "sim/battle_runner.h"

using rounds_game::RoundGame;
using rounds_game::weapon_named;

namespace {

class Computers : public RoundGame {
  protected:
    void SetUp() override {
        RoundGame::SetUp();
        // The real weapon selection: the computer's hand works it.
        weapon_selection_screen = run_weapon_selection;
        seat_people_only();
    }
    void TearDown() override {
        seat_people_only();
        RoundGame::TearDown();
    }

    // Only this weapon (and nothing else) in the shooter's stock.
    void arm_only(ListNode<WeaponType>* weapon) {
        for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
            n->data->owned[0] = n == weapon ? -1 : 0;
        for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
            n->data->owned[0] = 0;
    }

    // An expert alone with the weapon on a flat field, the target at that
    // distance: its turn comes next. The battle's seed starts the computer's
    // aim: whether this shot is aimed true or off.
    void expert_armed_with(ListNode<WeaponType>* weapon, int distance, uint32_t seed = 11) {
        flat_field(distance, 0, seed);
        arm_only(weapon);
        seats[0] = Seat{true, LEVEL_EXPERT};
    }

    // Passes until the turn that is current now has passed; false if it
    // never does.
    bool play_out_turn() {
        int32_t serial = turns_begun;
        return pass_until([&] { return turns_begun != serial; }, 20000);
    }

    // Lets player 0 have the next turn again (the target never shoots).
    void give_turn_back() {
        current_player = 0;
        turn_phase = TURN_AIMING;
        turns_begun++;
    }
};

// The expert on open ground: the shipped Pea Shooter, Heavy Shell and a
// bouncer, at short to long range, each turn played through the weapon
// selection and the gauge. The shots it aims true strike first time, the
// ones its level aims off miss: both are worked out as carefully.
TEST_F(Computers, TheExpertHitsATargetInTheOpenFirstTime) {
    const char* weapons[] = {"Pea Shooter", "Heavy Shell", "Bouncing Betty"};
    const int distances[] = {150, 300, 450, 600};
    int aimed_true = 0, true_hits = 0, aimed_off = 0, off_hits = 0;
    uint32_t seed = 11;
    for (const char* name : weapons) {
        ListNode<WeaponType>* w = weapon_named(name);
        ASSERT_NE(w, nullptr) << name;
        for (int d : distances) {
            expert_armed_with(w, d, seed++);
            ASSERT_TRUE(play_out_turn()) << name << " at " << d;
            const bool hit = tanks[1].health < 100;
            if (last_computer_decision().aimed_off) {
                aimed_off++;
                off_hits += hit;
            } else {
                aimed_true++;
                true_hits += hit;
            }
            EXPECT_EQ(tanks[0].health, 100) << name << " at " << d << ": the shooter was hurt";
        }
    }
    EXPECT_GE(aimed_true, 6) << "the expert aims true most of the time";
    EXPECT_GE(true_hits * 100, aimed_true * 90)
        << true_hits << " of " << aimed_true << " true shots struck first time";
    EXPECT_EQ(off_hits, 0) << "of " << aimed_off << " shots aimed off";
}

// Weapons that burst at their peak or at the fire key are aimed so that
// their warheads come down on the target: the expert hits a tank in the
// open with at least half of them (players who aimed the shell itself hit
// with 2% to 16% of these shots), the Trigger Shell set off by the space
// bar it presses through the controller in the flight's tick it worked
// out. The warheads' fan is a draw of the battle the expert cannot know, so
// now and then one comes back at it.
TEST_F(Computers, TheExpertBringsBurstsDownOnATargetInTheOpen) {
    const char* weapons[] = {"Firecracker", "Splitter", "MIRV", "Grasshopper", "Trigger Shell"};
    const int distances[] = {250, 350, 450, 550};
    int shots = 0, hits = 0, hurt = 0;
    uint32_t seed = 11;
    // The bursts of its true shots: one aimed off is meant to miss (a
    // Trigger Shell aimed at the ground beside the tank need not burst).
    for (const char* name : weapons) {
        ListNode<WeaponType>* w = weapon_named(name);
        ASSERT_NE(w, nullptr) << name;
        for (int d : distances) {
            expert_armed_with(w, d, seed++);
            int bursts = 0;
            int32_t serial = turns_begun;
            ASSERT_TRUE(pass_until(
                [&] {
                    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
                        if (n->data->generation > 0) bursts++;
                    return turns_begun != serial;
                },
                20000))
                << name << " at " << d;
            if (!last_computer_decision().aimed_off) {
                shots++;
                if (tanks[1].health < 100) hits++;
                EXPECT_GT(bursts, 0) << name << " at " << d << ": it never burst";
            }
            if (tanks[0].health < 100) hurt++;
        }
    }
    EXPECT_GE(shots, 10) << "the expert aims true most of the time";
    EXPECT_GE(hits * 2, shots) << hits << " of " << shots << " bursts struck";
    EXPECT_LE(hurt * 5, 20) << "the shooter was hurt by " << hurt << " of 20";
}

// The Trigger Shell's burst comes in the flight's tick the expert worked
// out in a network game too, where the fire key acts a few ticks after it
// is pressed (the press must travel): here a host whose two seats are its
// own computers, against the same turn in a game at one computer.
TEST_F(Computers, TheTriggerShellBurstsInTheSameTickInANetworkGame) {
    ListNode<WeaponType>* trigger_shell = weapon_named("Trigger Shell");
    ASSERT_NE(trigger_shell, nullptr);
    uint32_t seed = 11;
    auto burst_tick = [&](bool networked) {
        expert_armed_with(trigger_shell, 450, seed);
        seats[1] = Seat{true, LEVEL_NOVICE};
        if (networked) {
            network_game = 1;
            network_host = 1;
            own_player = 0;
            forget_network_turns();
            peer_list.add(test_peer("Host", nullptr, ""));
            peer_list.add(test_peer("Computer 2 (Novice)", nullptr, ""));
            network_turn_began();
        }
        int at = -1;
        int32_t serial = turns_begun;
        EXPECT_TRUE(pass_until(
            [&] {
                for (ListNode<Projectile>* n = projectile_list.first(); n && at < 0; n = n->next)
                    if (n->data->generation > 0) at = volley_ticks;
                return turns_begun != serial;
            },
            20000));
        if (networked) leave_network_game();
        return at;
    };
    // A battle whose seed has the expert aim true.
    int here = burst_tick(false);
    while (last_computer_decision().aimed_off && seed < 40) {
        seed++;
        here = burst_tick(false);
    }
    ASSERT_FALSE(last_computer_decision().aimed_off) << "no seed up to 40 aimed true";
    const int networked = burst_tick(true);
    EXPECT_FALSE(last_computer_decision().aimed_off);
    EXPECT_GT(here, 0) << "it never burst";
    EXPECT_EQ(networked, here);
}

TEST_F(Computers, EveryLevelFiresWhatItOwnsOnAFlatField) {
    ListNode<WeaponType>* heavy = weapon_named("Heavy Shell");
    ASSERT_NE(heavy, nullptr);
    for (int level = 0; level < LEVEL_COUNT; level++) {
        flat_field(400);
        arm_only(heavy);
        heavy->data->owned[0] = 2;
        seats[0] = Seat{true, level};
        bool fired = pass_until([] { return turn_phase != TURN_AIMING; }, 3000);
        EXPECT_TRUE(fired) << level_name(level) << " never fired";
        EXPECT_EQ(current_weapon, heavy) << level_name(level);
        EXPECT_EQ(heavy->data->owned[0], 1) << level_name(level) << ": one shell spent";
        ASSERT_TRUE(play_out_turn());
    }
}

// A wall between the two: some weapon gets through (over the top, or
// through the crater it leaves) within three turns.
TEST_F(Computers, TheExpertReachesATargetBehindAHillWithinThreeTurns) {
    flat_field(300, 160);
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        n->data->owned[0] = n->data->initial;
    seats[0] = Seat{true, LEVEL_EXPERT};
    int turns = 0;
    for (; turns < 3 && tanks[1].health == 100; turns++) {
        ASSERT_TRUE(play_out_turn());
        give_turn_back();
    }
    EXPECT_LT(tanks[1].health, 100) << "not reached in three turns";
}

// What a computer presses is all there is to its turn: the same seed with a
// person's seat pressing the same keys through the same controller ends
// the turn on the same digest.
TEST_F(Computers, AComputersTurnIsTheTurnOfAPersonPressingItsKeys) {
    new_game(2, 23);
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        n->data->owned[0] = n->data->initial;
    seats[0] = Seat{true, LEVEL_VETERAN};
    ASSERT_TRUE(pass_until([] { return turn_phase != TURN_AIMING; }, 3000));
    const int turret = tanks[0].turret_angle;
    const int power = static_cast<int>(firing_power);
    ListNode<WeaponType>* weapon = current_weapon;
    ASSERT_TRUE(play_out_turn());
    const uint64_t by_computer = battle_digest();

    seat_people_only();
    new_game(2, 23);
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        n->data->owned[0] = n->data->initial;
    Tank& t = tanks[0];
    ASSERT_TRUE(pass_until([&] {
        key[KEY_LEFT] = t.turret_angle < turret;
        key[KEY_RIGHT] = t.turret_angle > turret;
        return t.turret_angle == turret;
    }));
    key[KEY_LEFT] = key[KEY_RIGHT] = 0;
    if (current_weapon != weapon) {
        issue_command(make_command(CMD_OPEN_GRID));
        issue_command(grid_choice_for(weapon, nullptr));
        ASSERT_TRUE(pass());
    }
    ASSERT_EQ(current_weapon, weapon);
    issue_command(make_command(CMD_FIRE, t.x, t.y, t.turret_angle, t.tilt_degrees, power));
    ASSERT_TRUE(pass());
    ASSERT_EQ(firing_power, static_cast<float>(power));
    ASSERT_TRUE(play_out_turn());
    EXPECT_EQ(battle_digest(), by_computer);
}

namespace {
int gauge_waits = 0;
void (*usual_rest)(int) = nullptr;
// The window loses the keyboard's focus during the gauge: every key is let go.
void focus_lost_at_third_step(int ms) {
    if (usual_rest) usual_rest(ms);
    if (++gauge_waits == 3) memset(const_cast<char*>(key), 0, KEY_MAX);
}
} // namespace

// A change of focus that lets go of every key does not cut a given shot
// short: a computer's shot leaves at the power it chose, whatever the keys
// do meanwhile.
TEST_F(Computers, AGivenShotLeavesAtItsPowerThroughALossOfFocus) {
    for (int power : {static_cast<int>(LEAST_AIM_POWER), 3, 12, static_cast<int>(MAX_AIM_POWER)}) {
        flat_field(300);
        tanks[0].turret_angle = 60;
        // The controller takes the space bar once it has seen it up.
        ASSERT_TRUE(pass());
        gauge_waits = 0;
        void (*saved)(int) = wait_ms_hook;
        usual_rest = saved;
        wait_ms_hook = focus_lost_at_third_step;
        key[KEY_SPACE] = 1;
        const Tank& t = tanks[0];
        issue_command(make_command(CMD_FIRE, t.x, t.y, t.turret_angle, t.tilt_degrees, power));
        bool passed = pass();
        wait_ms_hook = saved;
        ASSERT_TRUE(passed);
        EXPECT_EQ(firing_power, static_cast<float>(power)) << "wanted " << power;
        key[KEY_SPACE] = 0;
        ASSERT_TRUE(play_out_turn()) << power;
    }
}

// Passes with no game tick due (a fast machine's frames) change nothing of
// what a computer does: the battle after a few turns is the same.
TEST_F(Computers, DecisionsDoNotDependOnTheFramePacing) {
    auto battle = [&](bool idle_frames) {
        std::mt19937 pacing(5);
        new_game(3, 31);
        for (int p = 0; p < 3; p++)
            seats[p] = Seat{true, p == 0 ? LEVEL_EXPERT : LEVEL_GUNNER};
        for (int turn = 0; turn < 6; turn++) {
            int32_t serial = turns_begun;
            for (int i = 0; i < 20000 && turns_begun == serial; i++) {
                game_ticks = idle_frames && pacing() % 3 == 0 ? 0 : 1;
                scroll_ticks = 1;
                if (!run_frame_pass()) return battle_digest();
            }
        }
        return battle_digest();
    };
    uint64_t steady = battle(false);
    EXPECT_EQ(battle(true), steady);
}

// Shopping battles at every level: nobody goes into debt, nothing bought
// turns unlimited, and the same seed plays the same battle.
TEST_F(Computers, ComputersKeepTheRulesOfStockAndMoney) {
    struct Watch {
        bool debt = false;
        bool unlimited = false;
        std::vector<std::string> lines;
    };
    auto watch = [](const TurnRecord& r, void* context) {
        Watch* w = static_cast<Watch*>(context);
        w->lines.push_back(format_turn(r));
        for (int p = 0; p < player_count; p++)
            if (tanks[p].money < 0) w->debt = true;
        for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
            for (int p = 0; p < player_count; p++)
                if (n->data->initial >= 0 && n->data->owned[p] < 0) w->unlimited = true;
    };
    // Long battles: the gauge's steps and the waits are not counted here.
    wait_hook = [] { raise_ticks(1, 1); };
    wait_ms_hook = nullptr;
    for (int level = 0; level < LEVEL_COUNT; level++) {
        BattleSettings s;
        s.seed = 40 + level;
        s.players = 2;
        s.turns = 150;
        s.shop = true;
        s.level = level;
        Watch first, second;
        BattleSummary b = run_battle(s, watch, &first);
        run_battle(s, watch, &second);
        EXPECT_FALSE(b.stalled) << level_name(level);
        EXPECT_GT(b.rounds, 1) << level_name(level) << ": no round ended in 150 turns";
        EXPECT_GT(b.items_bought, 0) << level_name(level);
        EXPECT_FALSE(first.debt) << level_name(level);
        EXPECT_FALSE(first.unlimited) << level_name(level);
        EXPECT_EQ(first.lines, second.lines) << level_name(level);
    }
}

TEST(ComputerSeats, SeatListsAndLabels) {
    struct Case {
        const char* list;
        int seats;
        bool second_computer;
        int second_level;
    };
    const Case cases[] = {
        {"person,computer:expert,computer:novice", 3, true, LEVEL_EXPERT},
        {"computer:gunner,computer:veteran", 2, true, LEVEL_VETERAN},
        {"person,person", 2, false, 0},
        {"person", 0, false, 0},
        {"person,robot", 0, false, 0},
        {"person,computer:godlike", 0, false, 0},
        {"person,person,person,person,person,person", 0, false, 0},
        {"", 0, false, 0},
    };
    for (const Case& c : cases) {
        Seat out[MAX_PLAYERS] = {};
        std::string reason;
        int n = parse_seat_list(c.list, out, &reason);
        EXPECT_EQ(n, c.seats) << c.list;
        if (n == 0) {
            EXPECT_FALSE(reason.empty()) << c.list;
            continue;
        }
        EXPECT_EQ(out[1].computer, c.second_computer) << c.list;
        if (c.second_computer) {
            EXPECT_EQ(out[1].level, c.second_level) << c.list;
        }
    }
    for (int l = 0; l < LEVEL_COUNT; l++)
        EXPECT_EQ(level_from_name(level_name(l)), l);
    seat_people_only();
    seats[1] = Seat{true, LEVEL_EXPERT};
    EXPECT_STREQ(player_name_of(0), "Player 1");
    EXPECT_STREQ(player_name_of(1), "Computer 2 (Expert)");
    EXPECT_EQ(seat_description(1), "computer expert");
    seat_people_only();
}

} // namespace
