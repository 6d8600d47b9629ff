// The turn controller in a local game: the fire latch, the weapon selection
// latches, the power gauge, pending shields, ammunition, self-destruct and
// the in-game menu.
#include "rounds_game.h"

#include "ai/computer.h"
#include "commands/command.h"
#include "rounds/match.h"
#include "rounds/readouts.h"

using rounds_game::RoundGame;

namespace {

ListNode<WeaponType>* weapon_at(int index) {
    ListNode<WeaponType>* n = weapon_list.first();
    for (int i = 0; n && i < index; i++)
        n = n->next;
    return n;
}

int weapon_index(const ListNode<WeaponType>* node) {
    int i = 0;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next, i++)
        if (n == node) return i;
    return -1;
}

class Turns : public RoundGame {};

TEST_F(Turns, SpaceHeldThroughAShotDoesNotFireInTheNextPlayersTurn) {
    new_game(2, 7);
    const int shooter = current_player;
    // Held through the whole gauge (power 0) and on into the next turn.
    key[KEY_SPACE] = 1;
    ASSERT_TRUE(pass());
    EXPECT_EQ(turn_phase, TURN_SHOT_UNDER_WAY) << "the first press fires";
    EXPECT_EQ(firing_power, 0.0f);
    ASSERT_TRUE(pass_until([&] { return current_player != shooter; }));
    ASSERT_EQ(turn_phase, TURN_AIMING);
    for (int i = 0; i < 30; i++)
        ASSERT_TRUE(pass());
    EXPECT_EQ(turn_phase, TURN_AIMING) << "a held space bar fired again";
    EXPECT_EQ(projectile_list.first(), nullptr);

    key[KEY_SPACE] = 0;
    ASSERT_TRUE(pass());
    record.on_rest = [](int n) {
        if (n == 12) key[KEY_SPACE] = 0;
    };
    record.rests.clear();
    key[KEY_SPACE] = 1;
    ASSERT_TRUE(pass());
    EXPECT_EQ(turn_phase, TURN_SHOT_UNDER_WAY) << "a fresh press after the release fires";
    EXPECT_EQ(firing_power, 12.0f);
}

TEST_F(Turns, TheSelectionOpensOncePerPressOfTabOrTheRightButton) {
    struct Case {
        const char* input;
        void (*press)(bool down);
    };
    const Case cases[] = {
        {"Tab", [](bool down) { key[KEY_TAB] = down; }},
        {"right button", [](bool down) { mouse_b = down ? 2 : 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        new_game(2, 11);
        record.selections = 0;
        for (int press = 1; press <= 3; press++) {
            c.press(true);
            for (int i = 0; i < 6; i++)
                ASSERT_TRUE(pass());
            EXPECT_EQ(record.selections, press) << "held for six passes";
            c.press(false);
            ASSERT_TRUE(pass());
        }
        EXPECT_EQ(record.selections, 3);
    }
}

TEST_F(Turns, ThePowerGaugeGivesTheStepAtWhichSpaceWasLetGo) {
    struct Case {
        const char* what;
        int release_at; // the gauge's wait during which space goes up; 0 never
        int escape_at;  // the wait during which Escape goes down; 0 never
        int power;      // -1: no shot, the power stays as it was
        int waits;
    };
    const Case cases[] = {
        {"a tap, within the first 40 ms", 1, 0, -1, 1},
        {"a tap of 50 ms", 2, 0, -1, 2},
        {"a tap of 120 ms", 3, 0, -1, 3},
        {"the fourth step, the least a gauge fires", 4, 0, 4, 4},
        {"a third of the way", 10, 0, 10, 10},
        {"just as the bar is full", 32, 0, 32, 32},
        {"one step into the drain", 33, 0, 31, 33},
        {"drained to the last step", 64, 0, 0, 64},
        {"held through fill and drain", 0, 0, 0, 65},
        {"Escape while it fills", 0, 12, -1, 12},
        {"Escape while it drains", 0, 40, -1, 40},
    };
    new_game(2, 5);
    BITMAP* before = create_bitmap(SCREEN_W, SCREEN_H);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        blit(back_buffer, before, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        record.rests.clear();
        const int release_at = c.release_at, escape_at = c.escape_at;
        record.on_rest = [release_at, escape_at](int n) {
            if (n == release_at) key[KEY_SPACE] = 0;
            if (n == escape_at) key[KEY_ESC] = 1;
        };
        key[KEY_SPACE] = 1;
        int power = 7;
        bool fired = run_power_gauge(&power);
        key[KEY_SPACE] = key[KEY_ESC] = 0;
        EXPECT_EQ(fired, c.power >= 0);
        EXPECT_EQ(power, c.power >= 0 ? c.power : 7);
        EXPECT_EQ(static_cast<int>(record.rests.size()), c.waits);
        for (int ms : record.rests)
            ASSERT_EQ(ms, 40);
        int changed = 0;
        for (int y = GAUGE_Y; y < GAUGE_Y + GAUGE_H; y++)
            for (int x = GAUGE_X; x < GAUGE_X + GAUGE_W; x++)
                changed += getpixel(back_buffer, x, y) != getpixel(before, x, y);
        EXPECT_EQ(changed, 0) << "the gauge leaves the view as it found it";
    }
    // The replay shows as many steps as the power it was sent, held or not.
    record.rests.clear();
    record.on_rest = nullptr;
    EXPECT_TRUE(replay_power_gauge(17));
    EXPECT_EQ(record.rests.size(), 17u);
    destroy_bitmap(before);
}

TEST_F(Turns, APendingShieldIsRaisedByTheFirstPressAndTheSecondFires) {
    ASSERT_GE(weapon_list.count, 3);
    ASSERT_GE(shield_list.count, 1);
    struct Case {
        const char* what;
        int32_t shield_owned;
        int32_t first_weapon_owned;
        bool raised;
        int weapon_after; // index in the weapon list
    };
    const Case cases[] = {
        {"a shield the player owns", 3, -1, true, 0},
        {"a shield the player has none of", 0, -1, false, 0},
        {"the list's first weapon used up", 3, 0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        new_game(2, 21);
        ShieldType* shield = shield_list.first()->data;
        const int p = current_player;
        shield->owned[p] = c.shield_owned;
        weapon_list.first()->data->owned[p] = c.first_weapon_owned;
        current_weapon = tanks[p].selected_weapon = weapon_at(2);
        pending_shield = shield;

        key[KEY_SPACE] = 1;
        ASSERT_TRUE(pass());
        key[KEY_SPACE] = 0;
        EXPECT_EQ(tanks[p].shield != nullptr, c.raised);
        EXPECT_EQ(pending_shield, nullptr);
        EXPECT_EQ(turn_phase, TURN_AIMING) << "raising a shield keeps the turn in aiming";
        EXPECT_EQ(weapon_index(current_weapon), c.weapon_after);
        EXPECT_EQ(tanks[p].selected_weapon, current_weapon);
        ASSERT_TRUE(pass());

        record.on_rest = [](int n) {
            if (n == 8) key[KEY_SPACE] = 0;
        };
        record.rests.clear();
        key[KEY_SPACE] = 1;
        ASSERT_TRUE(pass());
        key[KEY_SPACE] = 0;
        EXPECT_EQ(turn_phase, TURN_SHOT_UNDER_WAY) << "the second press fires";
        ASSERT_NE(projectile_list.first(), nullptr);
        EXPECT_EQ(projectile_list.first()->data->type, weapon_at(c.weapon_after)->data);
        discard_shield(tanks[p]);
        clear_projectiles();
    }
}

TEST_F(Turns, OnlyWeaponsThePlayerOwnsAreFiredAndTheFirstShotCostsOne) {
    new_game(2, 9);
    const int p = current_player;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        n->data->owned[p] = 0;
    ListNode<WeaponType>* owned = weapon_at(3);
    owned->data->owned[p] = 2;
    // The round starts on the list's first weapon, of which the player has none.
    ASSERT_EQ(current_weapon, weapon_list.first());

    record.on_rest = [](int n) {
        if (n == 6) key[KEY_SPACE] = 0;
    };
    key[KEY_SPACE] = 1;
    ASSERT_TRUE(pass());
    key[KEY_SPACE] = 0;
    EXPECT_EQ(turn_phase, TURN_SHOT_UNDER_WAY);
    ASSERT_NE(projectile_list.first(), nullptr);
    EXPECT_EQ(projectile_list.first()->data->type, owned->data);
    EXPECT_EQ(owned->data->owned[p], 1);
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (n != owned) {
            EXPECT_EQ(n->data->owned[p], 0) << n->data->name << " was fired or made unlimited";
        }

    // With nothing at all left, the fire key does nothing.
    clear_projectiles();
    turn_phase = TURN_AIMING;
    owned->data->owned[p] = 0;
    ASSERT_TRUE(pass());
    key[KEY_SPACE] = 1;
    record.rests.clear();
    ASSERT_TRUE(pass());
    key[KEY_SPACE] = 0;
    EXPECT_EQ(turn_phase, TURN_AIMING);
    EXPECT_EQ(projectile_list.first(), nullptr);
    EXPECT_TRUE(record.rests.empty()) << "no gauge for a player with nothing to fire";
    EXPECT_EQ(owned->data->owned[p], 0);
}

TEST_F(Turns, SelfDestructOfATankAlreadyDestroyedChangesNothing) {
    new_game(3, 13);
    const int p = current_player;
    // Its own shot has destroyed it while the shot is still under way.
    tanks[p].destroyed = 1;
    turn_phase = TURN_SHOT_UNDER_WAY;
    const int32_t money = tanks[p].money, left = tanks_left;
    const uint32_t generator = random_state();
    key[KEY_D] = 1;
    handle_turn_input();
    key[KEY_D] = 0;
    EXPECT_EQ(tanks[p].money, money);
    EXPECT_EQ(tanks_left, left);
    EXPECT_EQ(random_state(), generator) << "no wreckage was made";
    EXPECT_EQ(current_player, p);
    EXPECT_FALSE(frame_restart_requested());
    EXPECT_EQ(record.rests.size(), 0u);
}

TEST_F(Turns, EscapeTwiceClosesTheInGameMenuAndTheTurnGoesOn) {
    new_game(2, 17);
    ASSERT_TRUE(pass());
    const int start = record.waits;
    // Escape opens the menu, goes up, and a second press closes it.
    record.on_wait = [start](int n) {
        if (n == start + 20) key[KEY_ESC] = 0;
        if (n == start + 40) key[KEY_ESC] = 1;
        if (n == start + 45) key[KEY_ESC] = 0;
    };
    key[KEY_ESC] = 1;
    ASSERT_TRUE(pass());
    EXPECT_GE(record.waits, start + 45) << "the menu closed before the second Escape";
    EXPECT_FALSE(frame_restart_requested());
    EXPECT_EQ(turn_phase, TURN_AIMING);
    // The panel's place shows the battlefield again, on the screen as in the
    // back buffer, with none of the panel's blue left.
    const int blue = makecol(0, 0, 150);
    int differing = 0, panel = 0;
    for (int y = 200; y <= 280; y++)
        for (int x = 350; x <= 450; x++) {
            differing += getpixel(screen, x, y) != getpixel(back_buffer, x, y);
            panel += getpixel(back_buffer, x, y) == blue;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(panel, 0);
}

} // namespace

// A key down when a turn begins acts only once it has been let go, whoever
// had the turn before: a person at the keys, a computer, or commands from
// elsewhere (another machine's, which reach the battle as a script's do).
TEST_F(Turns, AKeyHeldAcrossATurnsEndActsOnlyOnceReleased) {
    enum Before { PERSON, COMPUTER, ELSEWHERE };
    struct Case {
        const char* what;
        Before before;
        int held;
    };
    const Case cases[] = {
        {"Space after a person's shot", PERSON, KEY_SPACE},
        {"Space after a computer's turn", COMPUTER, KEY_SPACE},
        {"Space after another machine's shot", ELSEWHERE, KEY_SPACE},
        {"comma after a computer's turn", COMPUTER, KEY_COMMA},
        {"Left after another machine's shot", ELSEWHERE, KEY_LEFT},
        {"Tab after a person's shot", PERSON, KEY_TAB},
        {"D after a computer's turn", COMPUTER, KEY_D},
        {"F after a computer's turn", COMPUTER, KEY_F},
        {"Up after another machine's shot", ELSEWHERE, KEY_UP},
        {"Down after a person's shot", PERSON, KEY_DOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seat_people_only();
        new_game(3, 21);
        const int before = current_player;
        if (c.before == COMPUTER) seats[before] = Seat{true, LEVEL_NOVICE};
        if (c.before == ELSEWHERE) scripted_turns = true;
        const Tank& t = tanks[before];
        if (c.before != COMPUTER)
            issue_command(make_command(CMD_FIRE, t.x, t.y, t.turret_angle, t.tilt_degrees, 12));
        // The key goes down while the turn before is still under way.
        ASSERT_TRUE(pass_until([&] { return turn_phase != TURN_AIMING; }));
        key[c.held] = 1;
        ASSERT_TRUE(pass_until([&] { return current_player != before; }));
        scripted_turns = false;
        seat_people_only();
        const int player = current_player;
        const Tank& now = tanks[player];
        const int x = now.x, turret = now.turret_angle, selections = record.selections;
        const int power = power_to_fire_with(player);
        for (int i = 0; i < 40; i++)
            ASSERT_TRUE(pass());
        EXPECT_EQ(current_player, player);
        EXPECT_EQ(turn_phase, TURN_AIMING) << "the held key fired";
        EXPECT_EQ(now.x, x) << "the held key drove";
        EXPECT_EQ(now.turret_angle, turret) << "the held key turned the turret";
        EXPECT_EQ(record.selections, selections) << "the held key opened the selection";
        EXPECT_FALSE(now.destroyed) << "the held key blew the tank up";
        EXPECT_EQ(power_to_fire_with(player), power) << "the held key set the power";
        // Let go and pressed again, it acts.
        key[c.held] = 0;
        ASSERT_TRUE(pass());
        if (c.held == KEY_COMMA || c.held == KEY_LEFT) {
            key[c.held] = 1;
            ASSERT_TRUE(pass());
            ASSERT_TRUE(pass());
            key[c.held] = 0;
            EXPECT_TRUE(now.x != x || now.turret_angle != turret) << "a fresh press did nothing";
        }
    }
}

namespace {

std::vector<Command> fire_commands;
void note_fire(const Command& c) {
    if (c.kind == CMD_FIRE) fire_commands.push_back(c);
}

} // namespace

// Up and Down set the power F fires with, a step a press from the last
// shot's (16 before the first); F fires exactly that, with no gauge, as the
// same command a gauge's shot gives. Enter, the menus' key, fires nothing.
TEST_F(Turns, FFiresExactlyThePowerSetWithUpAndDown) {
    struct Case {
        const char* what;
        int last; // the last shot's power, -1 none
        int ups, downs;
        int power;
        const char* strip;
    };
    const Case cases[] = {
        {"before the first shot", -1, 0, 0, 16, "Power 16 (-)"},
        {"the last shot's again", 20, 0, 0, 20, "Power 20 (20)"},
        {"three up from the last shot's", 20, 3, 0, 23, "Power 23 (20)"},
        {"one down", 9, 0, 1, 8, "Power 8 (9)"},
        {"up and down", 12, 4, 2, 14, "Power 14 (12)"},
        {"down past the least", 3, 0, 5, 1, "Power 1 (3)"},
        {"up past the full gauge", 30, 5, 0, 32, "Power 32 (30)"},
    };
    watch_commands(note_fire);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        new_game(2, 7);
        const int p = current_player;
        last_shot_power[p] = c.last;
        auto press = [this](int k, int times) {
            for (int i = 0; i < times; i++) {
                key[k] = 1;
                ASSERT_TRUE(pass());
                key[k] = 0;
                ASSERT_TRUE(pass());
            }
        };
        press(KEY_UP, c.ups);
        press(KEY_DOWN, c.downs);
        char text[32];
        format_powers(text, sizeof text, p);
        EXPECT_STREQ(text, c.strip);
        ASSERT_EQ(turn_phase, TURN_AIMING) << "Up or Down fired";
        record.rests.clear();
        fire_commands.clear();
        const Tank& t = tanks[p];
        key[KEY_ENTER] = 1;
        ASSERT_TRUE(pass());
        key[KEY_ENTER] = 0;
        ASSERT_TRUE(pass());
        EXPECT_EQ(turn_phase, TURN_AIMING) << "Enter fired";
        key[KEY_F] = 1;
        ASSERT_TRUE(pass());
        EXPECT_EQ(turn_phase, TURN_SHOT_UNDER_WAY);
        EXPECT_EQ(firing_power, static_cast<float>(c.power));
        EXPECT_TRUE(record.rests.empty()) << "F ran the gauge";
        ASSERT_EQ(fire_commands.size(), 1u);
        const Command& f = fire_commands[0];
        EXPECT_EQ(f.e, c.power);
        EXPECT_EQ(f.a, t.x);
        EXPECT_EQ(f.c, t.turret_angle);
        EXPECT_EQ(f.d, t.tilt_degrees);
        EXPECT_EQ(last_shot_power[p], c.power);
        // Held on through the turn, it fires nothing more.
        ASSERT_TRUE(pass_until([&] { return current_player != p; }));
        for (int i = 0; i < 10; i++)
            ASSERT_TRUE(pass());
        EXPECT_EQ(fire_commands.size(), 1u) << "a held F fired again";
        key[KEY_F] = 0;
        ASSERT_TRUE(pass());
    }
    unwatch_commands(note_fire);
}

// A press of Up or Down is one step however long it lasts; held on past a
// moment it runs on, up to the full gauge.
TEST_F(Turns, UpHeldRunsOnAfterAMoment) {
    new_game(2, 8);
    const int p = current_player;
    last_shot_power[p] = 10;
    key[KEY_UP] = 1;
    for (int i = 0; i < 8; i++)
        ASSERT_TRUE(pass());
    EXPECT_EQ(power_to_fire_with(p), 11) << "a press of eight ticks";
    for (int i = 0; i < 200; i++)
        ASSERT_TRUE(pass());
    key[KEY_UP] = 0;
    ASSERT_TRUE(pass());
    EXPECT_EQ(power_to_fire_with(p), 32);
    EXPECT_EQ(turn_phase, TURN_AIMING);
}

// Escape while the gauge fills takes the shot back: nothing is fired, no
// game menu opens, and a Space still down fires only once pressed anew.
TEST_F(Turns, EscapeWhileTheGaugeFillsCancelsTheShot) {
    new_game(2, 9);
    ASSERT_TRUE(pass());
    watch_commands(note_fire);
    fire_commands.clear();
    bool menu = false;
    record.on_wait = [&menu](int) {
        // Only a menu waits here: let it go with Escape up and a press of
        // Escape, so that a failing game ends the wait.
        menu = true;
        key[KEY_ESC] = 0;
    };
    record.rests.clear();
    record.on_rest = [](int n) {
        if (n == 6) key[KEY_ESC] = 1;
    };
    key[KEY_SPACE] = 1;
    ASSERT_TRUE(pass());
    EXPECT_EQ(record.rests.size(), 6u);
    EXPECT_EQ(turn_phase, TURN_AIMING);
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(pass());
    EXPECT_FALSE(menu) << "the Escape that cancelled opened the game menu";
    key[KEY_ESC] = 0;
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(pass());
    EXPECT_EQ(record.rests.size(), 6u) << "a Space still down ran the gauge again";
    EXPECT_TRUE(fire_commands.empty());
    EXPECT_EQ(turn_phase, TURN_AIMING);
    key[KEY_SPACE] = 0;
    ASSERT_TRUE(pass());
    record.rests.clear();
    record.on_rest = [](int n) {
        if (n == 10) key[KEY_SPACE] = 0;
    };
    key[KEY_SPACE] = 1;
    ASSERT_TRUE(pass());
    EXPECT_EQ(turn_phase, TURN_SHOT_UNDER_WAY) << "a fresh press fires";
    EXPECT_EQ(firing_power, 10.0f);
    EXPECT_EQ(fire_commands.size(), 1u);
    unwatch_commands(note_fire);
}

// Shift with Left or Right turns the turret exactly one degree a press,
// however long the press; the plain arrow runs on a degree a tick.
TEST_F(Turns, ShiftWithAnArrowTurnsTheTurretOneDegreeAPress) {
    new_game(2, 13);
    Tank& t = tanks[current_player];
    t.turret_angle = 90;
    struct Press {
        int key;
        int passes;
        int angle;
    };
    const Press presses[] = {
        {KEY_LEFT, 1, 91},  {KEY_LEFT, 30, 92},  {KEY_RIGHT, 5, 91},
        {KEY_RIGHT, 1, 90}, {KEY_RIGHT, 12, 89},
    };
    key[KEY_LSHIFT] = 1;
    for (const Press& p : presses) {
        key[p.key] = 1;
        for (int i = 0; i < p.passes; i++)
            ASSERT_TRUE(pass());
        key[p.key] = 0;
        ASSERT_TRUE(pass());
        EXPECT_EQ(t.turret_angle, p.angle) << "after " << p.passes << " passes";
    }
    key[KEY_LSHIFT] = 0;
    key[KEY_RSHIFT] = 1;
    key[KEY_LEFT] = 1;
    ASSERT_TRUE(pass());
    key[KEY_LEFT] = 0;
    key[KEY_RSHIFT] = 0;
    ASSERT_TRUE(pass());
    EXPECT_EQ(t.turret_angle, 90) << "the right Shift";
    key[KEY_LEFT] = 1;
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(pass());
    key[KEY_LEFT] = 0;
    EXPECT_EQ(t.turret_angle, 100) << "the plain arrow, ten ticks";
}
