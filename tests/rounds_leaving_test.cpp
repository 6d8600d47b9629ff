// Keys that must never act twice or by a slip: the in-game menu, the
// self-destruct key, the close button, a tap of the fire key and the Space
// that confirms the weapon grid.
#include "net/network.h"
#include "rounds_game.h"

using rounds_game::RoundGame;

namespace {

class Leaving : public RoundGame {};

TEST_F(Leaving, TheInGameMenuOpensOnCancelAndAsksBeforeLeaving) {
    struct Case {
        const char* what;
        int up_presses; // from "Cancel": 1 reaches "Main Menu", 2 "Quit Game"
        bool asked;
    };
    const Case cases[] = {
        {"Escape then Enter", 0, false},
        {"Main Menu, then no", 1, true},
        {"Quit Game, then no", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        new_game(2, 17);
        ASSERT_TRUE(pass());
        record.asks.clear();
        record.answer = false;
        const int start = record.waits;
        const int ups = c.up_presses;
        // Escape goes up, Up is tapped (each tap a tick, far below the
        // repeat), then Enter chooses.
        record.on_wait = [start, ups](int n) {
            if (n == start + 5) key[KEY_ESC] = 0;
            for (int i = 0; i < ups; i++) {
                if (n == start + 8 + 4 * i) key[KEY_UP] = 1;
                if (n == start + 10 + 4 * i) key[KEY_UP] = 0;
            }
            if (n == start + 20) key[KEY_ENTER] = 1;
            if (n == start + 25) key[KEY_ENTER] = 0;
        };
        key[KEY_ESC] = 1;
        ASSERT_TRUE(pass());
        record.on_wait = nullptr;
        release_all();
        EXPECT_FALSE(frame_restart_requested());
        EXPECT_EQ(turn_phase, TURN_AIMING);
        if (c.asked) {
            ASSERT_EQ(record.asks.size(), 1u);
            EXPECT_STREQ(record.asks[0].c_str(), "Leave this game? Enter: yes, Escape: no");
        } else {
            EXPECT_TRUE(record.asks.empty());
        }
    }
}

TEST_F(Leaving, SelfDestructAsksAndAHeldKeyBlowsUpOneTankOnly) {
    new_game(3, 13);
    const int first = current_player;
    record.answer = false;
    key[KEY_D] = 1;
    ASSERT_TRUE(pass());
    key[KEY_D] = 0;
    ASSERT_TRUE(pass());
    ASSERT_EQ(record.asks.size(), 1u);
    EXPECT_STREQ(record.asks[0].c_str(), "Blow up your own tank? Enter: yes, Escape: no");
    EXPECT_EQ(tanks[first].destroyed, 0) << "answered no";
    EXPECT_EQ(current_player, first);

    record.answer = true;
    key[KEY_D] = 1;
    ASSERT_TRUE(pass());
    EXPECT_EQ(tanks[first].destroyed, 1);
    const int second = current_player;
    ASSERT_NE(second, first);
    // Held on through the explosion and into the next player's turn.
    for (int i = 0; i < 30; i++)
        ASSERT_TRUE(pass());
    EXPECT_EQ(tanks[second].destroyed, 0) << "a held D blew up the next tank too";
    EXPECT_EQ(record.asks.size(), 2u);
    key[KEY_D] = 0;
}

TEST_F(Leaving, TheCloseButtonAsksDuringABattle) {
    new_game(2, 19);
    ASSERT_TRUE(pass());
    record.answer = false;
    press_close_button();
    ASSERT_TRUE(pass());
    ASSERT_EQ(record.asks.size(), 1u);
    EXPECT_STREQ(record.asks[0].c_str(), "Leave this game? Enter: yes, Escape: no");
    EXPECT_FALSE(close_button_pressed()) << "answered, the press is spent";
    ASSERT_TRUE(pass());
    EXPECT_EQ(record.asks.size(), 1u);
    EXPECT_EQ(turn_phase, TURN_AIMING);
}

TEST_F(Leaving, ATapOfTheFireKeyWithinTheFirstStepIsNoShot) {
    new_game(2, 23);
    ASSERT_TRUE(pass());
    const int p = current_player;
    current_weapon->data->owned[p] = 3;
    const Tank before = tanks[p];
    record.on_rest = [](int n) {
        if (n == 1) key[KEY_SPACE] = 0;
    };
    key[KEY_SPACE] = 1;
    ASSERT_TRUE(pass());
    EXPECT_EQ(turn_phase, TURN_AIMING);
    EXPECT_EQ(projectile_list.first(), nullptr);
    EXPECT_EQ(current_weapon->data->owned[p], 3);
    EXPECT_EQ(tanks[p].health, before.health);
    // The next proper press fires.
    record.on_rest = [](int n) {
        if (n == 8) key[KEY_SPACE] = 0;
    };
    record.rests.clear();
    key[KEY_SPACE] = 1;
    ASSERT_TRUE(pass());
    EXPECT_EQ(turn_phase, TURN_SHOT_UNDER_WAY);
    EXPECT_EQ(current_weapon->data->owned[p], 2);
}

// The grid closes on a Space press that is still down when the turn's
// fire check comes.
void confirm_with_space() {
    rounds_game::seen()->selections++;
    key[KEY_SPACE] = 1;
}

TEST_F(Leaving, TheSpaceThatConfirmsTheWeaponGridNeverFires) {
    new_game(2, 29);
    ASSERT_TRUE(pass());
    weapon_selection_screen = confirm_with_space;
    key[KEY_TAB] = 1;
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(pass());
    key[KEY_TAB] = 0;
    EXPECT_EQ(record.selections, 1);
    EXPECT_EQ(turn_phase, TURN_AIMING) << "the grid's Space fired";
    EXPECT_TRUE(record.rests.empty()) << "the gauge ran";
    key[KEY_SPACE] = 0;
    ASSERT_TRUE(pass());
    record.on_rest = [](int n) {
        if (n == 5) key[KEY_SPACE] = 0;
    };
    key[KEY_SPACE] = 1;
    ASSERT_TRUE(pass());
    EXPECT_EQ(turn_phase, TURN_SHOT_UNDER_WAY) << "a fresh press fires";
}

} // namespace

namespace {

// In a network game the own player's fire key fires whenever it is down:
// the press that raised a shield must be let go first.
TEST_F(Leaving, RaisingAShieldInANetworkGameDoesNotAlsoFire) {
    new_game(2, 31);
    ASSERT_TRUE(pass());
    forget_network_turns();
    network_game = 1;
    own_player = current_player;
    pending_shield = shield_list.first()->data;
    key[KEY_SPACE] = 1;
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(pass());
    EXPECT_NE(tanks[current_player].shield, nullptr);
    EXPECT_EQ(turn_phase, TURN_AIMING) << "the shield's press also fired";
    EXPECT_TRUE(record.rests.empty());
    key[KEY_SPACE] = 0;
    ASSERT_TRUE(pass());
    record.on_rest = [](int n) {
        if (n == 6) key[KEY_SPACE] = 0;
    };
    key[KEY_SPACE] = 1;
    ASSERT_TRUE(pass());
    EXPECT_EQ(turn_phase, TURN_SHOT_UNDER_WAY) << "a fresh press fires";
    network_game = 0;
    own_player = 0;
}

} // namespace
