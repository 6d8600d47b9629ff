// Matches: the standings counted from the battle's events (and equal on a
// machine that only mirrors the turn), the final winner with its ties, the
// readouts drawn while aiming, the camera finding the player, the match's
// length as the host sends it, and a new game's stocks.
#include "rounds_game.h"

#include "feed/keyboard.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <cstring>
#include <string>
#include <thread>

#include "ai/computer.h"
#include "battlefield/terrain.h"
#include "net/kit.h"
#include "net/network.h"
#include "net/protocol.h"
#include "net/setup_messages.h"
#include "net_support.h"
#include "rounds/match.h"
#include "rounds/readouts.h"

using rounds_game::RoundGame;

namespace {

class Match : public RoundGame {
  protected:
    int32_t saved_rounds = MATCH_ROUNDS_DEFAULT;
    void SetUp() override {
        RoundGame::SetUp();
        saved_rounds = match_rounds;
        round_end_screens = false; // the counts, not the pictures
    }
    void TearDown() override {
        match_rounds = saved_rounds;
        round_end_screens = true;
        RoundGame::TearDown();
    }
};

// One event of a scripted round: a shooter's projectile takes `amount` of
// the victim's health (the frame's checks then destroy a tank below 1), or
// the victim blows up its own tank.
struct Event {
    enum Kind { HIT, SELF_DESTRUCT } kind;
    int shooter, victim, amount;
};
Event hit(int shooter, int victim, int amount) {
    return {Event::HIT, shooter, victim, amount};
}
Event blow_up(int victim) {
    return {Event::SELF_DESTRUCT, victim, victim, 0};
}

TEST_F(Match, StandingsCountTheBattlesEventsAndNameTheWinner) {
    struct Case {
        const char* what;
        int players;
        std::vector<std::vector<Event>> rounds; // each ends with one tank left
        std::vector<Standing> expected;
        int winner;
        bool tied;
    };
    const Case cases[] = {
        {"one round each: a draw on every count",
         2,
         {{hit(0, 1, 60), hit(0, 1, 50)}, {hit(1, 0, 100)}},
         {{1, 1, 100}, {1, 1, 100}},
         0,
         true},
        {"rounds equal, tanks destroyed decide",
         3,
         // The second round: player 2 finishes what player 3 began, then
         // blows up its own tank, which counts for nobody.
         {{hit(2, 0, 100), hit(1, 2, 120)},
          {hit(2, 0, 40), hit(0, 0, 10), hit(1, 0, 70), blow_up(1)}},
         {{0, 0, 0}, {1, 2, 150}, {1, 1, 140}},
         1,
         false},
        {"rounds and tanks equal, damage decides",
         2,
         {{hit(1, 0, 30), hit(0, 1, 100)}, {hit(1, 0, 100)}},
         {{1, 1, 100}, {1, 1, 130}},
         1,
         false},
        {"a healing shot and damage to the own tank count for nobody",
         2,
         {{hit(0, 1, -20), hit(1, 1, 30), hit(1, 0, 100)}, {hit(0, 1, 100)}, {hit(0, 1, 100)}},
         {{2, 2, 200}, {1, 1, 100}},
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        match_rounds = static_cast<int32_t>(c.rounds.size());
        new_game(c.players, 5150);
        for (size_t r = 0; r < c.rounds.size(); r++) {
            if (r > 0) begin_frame_round();
            EXPECT_EQ(match_round, static_cast<int32_t>(r + 1));
            for (const Event& e : c.rounds[r]) {
                current_player = e.shooter;
                Tank& t = tanks[e.victim];
                if (e.kind == Event::SELF_DESTRUCT) {
                    destroy_tank(e.victim);
                    continue;
                }
                int32_t before = t.health;
                t.health -= e.amount;
                note_damage(e.victim, before, t.health);
                after_frame_checks();
            }
            EXPECT_TRUE(frame_restart_requested()) << "round " << r + 1 << " did not end";
        }
        EXPECT_TRUE(match_over());
        for (int p = 0; p < c.players; p++) {
            EXPECT_EQ(standings[p].rounds_won, c.expected[p].rounds_won) << "player " << p + 1;
            EXPECT_EQ(standings[p].tanks_destroyed, c.expected[p].tanks_destroyed)
                << "player " << p + 1;
            EXPECT_EQ(standings[p].damage_dealt, c.expected[p].damage_dealt) << "player " << p + 1;
        }
        EXPECT_EQ(match_winner(), c.winner);
        EXPECT_EQ(match_tied(), c.tied);
    }
}

TEST_F(Match, ANewGameStartsFromNothingAndTheCatalogueStocks) {
    new_game(2, 9);
    standings[0] = Standing{3, 4, 500};
    last_shot_power[1] = 17;
    WeaponType* w = weapon_list.first()->data;
    w->owned[0] = 42;
    begin_new_match();
    EXPECT_EQ(standings[0].rounds_won, 0);
    EXPECT_EQ(standings[0].damage_dealt, 0);
    EXPECT_EQ(last_shot_power[1], -1);
    EXPECT_EQ(match_round, 0);
    EXPECT_EQ(w->owned[0], w->initial) << "the old game's count was kept";
}

// ---- The same turn at the shooter's machine and at a mirroring one ----

class MirroredStandings : public Match {
  protected:
    NetChannel* host = nullptr;
    NetChannel* own = nullptr;

    void SetUp() override {
        Match::SetUp();
        ASSERT_TRUE(ready_kit());
        open_mirror_link(&host, &own);
        clear_message_buffer();
    }
    void TearDown() override {
        network_game = 0;
        own_player = 0;
        clear_message_buffer();
        close_mirror_link(host, own);
        Match::TearDown();
    }

    struct Counts {
        Standing standing[MAX_PLAYERS];
        int32_t damaged_by[MAX_PLAYERS];
        int32_t power;
        bool operator==(const Counts& o) const {
            for (int i = 0; i < MAX_PLAYERS; i++)
                if (standing[i].rounds_won != o.standing[i].rounds_won ||
                    standing[i].tanks_destroyed != o.standing[i].tanks_destroyed ||
                    standing[i].damage_dealt != o.standing[i].damage_dealt ||
                    damaged_by[i] != o.damaged_by[i])
                    return false;
            return power == o.power;
        }
    };

    // Player 0 fires the weapon at the power: at this machine, or heard from
    // the host while this machine is player 1. The counts once the turn passed.
    Counts shoot(bool local, ListNode<WeaponType>* weapon, int power) {
        network_game = 0;
        new_game(2, 4242);
        ticks_since_shot = 1000;
        Tank& t = tanks[0];
        // Towards the other tank, at 45 degrees whatever the slope.
        int wanted = (tanks[1].x > t.x ? 45 : 135) - firing_angle(0, t.tilt_degrees);
        t.turret_angle = wanted < 0 ? 0 : wanted > 180 ? 180 : wanted;
        current_weapon = t.selected_weapon = weapon;
        if (local) {
            record.on_rest = [power](int n) {
                if (n == power) key[KEY_SPACE] = 0;
            };
            record.rests.clear();
            key[KEY_SPACE] = 1;
        } else {
            network_game = 1;
            network_host = 0;
            own_player = 1;
            record.on_rest = nullptr;
            InGameMessage m;
            m.kind = MESSAGE_FIND_POWER;
            m.x = t.x;
            m.y = t.y;
            m.turret_angle = t.turret_angle;
            m.tilt_degrees = t.tilt_degrees;
            m.power = power;
            char bytes[MESSAGE_ROOM];
            int n = build_message(m, SERVER_SIDE, bytes, sizeof bytes);
            net_send(host, bytes, n);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(pass_until([] { return current_player != 0 || frame_restart_requested(); }));
        network_game = 0;
        Counts s;
        for (int i = 0; i < MAX_PLAYERS; i++) {
            s.standing[i] = standings[i];
            s.damaged_by[i] = last_damaged_by[i];
        }
        s.power = last_shot_power[0];
        return s;
    }
};

TEST_F(MirroredStandings, TheShootersMachineAndAMirrorCountTheSame) {
    // A shell fired at powers until one hurts the other tank.
    ListNode<WeaponType>* weapon = nullptr;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (n->data->name && strcmp(n->data->name, "Heavy Shell") == 0) weapon = n;
    ASSERT_NE(weapon, nullptr);
    int hurting = -1;
    Counts at_shooter{};
    for (int power = 6; power <= 32 && hurting < 0; power++) {
        at_shooter = shoot(true, weapon, power);
        if (at_shooter.standing[0].damage_dealt > 0) hurting = power;
    }
    ASSERT_GE(hurting, 0) << "no power of " << weapon->data->name << " reached the other tank";
    EXPECT_EQ(at_shooter.power, hurting);
    EXPECT_EQ(at_shooter.damaged_by[1], 0);
    Counts at_mirror = shoot(false, weapon, hurting);
    EXPECT_TRUE(at_mirror == at_shooter) << "damage " << at_mirror.standing[0].damage_dealt
                                         << " against " << at_shooter.standing[0].damage_dealt;
}

// ---- Readouts ----

// Whether the picture shows the text in the colour with its top on one of
// the rows: the text's ink, drawn alone, found at some place.
bool shows_text(BITMAP* picture, int first_row, int last_row, const std::string& text, int colour) {
    FONT* f = gfx_font(GFX_FONT);
    int w = text_length(f, text.c_str());
    int h = text_height(f);
    BITMAP* ink = create_bitmap(w, h);
    clear_to_color(ink, 0);
    textout_ex(ink, f, text.c_str(), 0, 0, colour, -1);
    bool found = false;
    for (int top = first_row; top <= last_row && top + h <= picture->h && !found; top++)
        for (int x = 0; x + w <= picture->w && !found; x++) {
            bool all = true;
            for (int y = 0; y < h && all; y++)
                for (int i = 0; i < w && all; i++) {
                    bool inked = getpixel(ink, i, y) == colour;
                    bool shown = getpixel(picture, x + i, top + y) == colour;
                    all = inked == shown;
                }
            found = all;
        }
    destroy_bitmap(ink);
    return found;
}

// Whether the status bar's readout strip shows the text in the colour
// somewhere along it.
bool strip_shows(const std::string& text, int colour) {
    return shows_text(status_bar, READOUT_TOP - 1, READOUT_TOP - 1, text, colour);
}

TEST_F(Match, TheStripShowsTheAngleOnTheSlopeThePowerAndTheCount) {
    const int white = makecol(255, 255, 255);
    struct Case {
        int turret, tilt, last_power, count;
        const char* angle;
        const char* power;
    };
    // A tank on flat ground has a tilt of 360 degrees.
    const Case cases[] = {
        {45, 360, -1, -1, "Angle 45\xB0", "Power 16 (-)"},
        {45, 26, 20, 3, "Angle 45\xB0 (71\xB0 on this slope)", "Power 20 (20)"},
        {135, 350, 32, 0, "Angle 135\xB0 (125\xB0 on this slope)", "Power 32 (32)"},
        {5, 350, 1, 12, "Angle 5\xB0 (-5\xB0 on this slope)", "Power 1 (1)"},
        {180, 10, 0, 1, "Angle 180\xB0 (-170\xB0 on this slope)", "Power 1 (0)"},
    };
    new_game(2, 31);
    ListNode<WeaponType>* weapon = weapon_list.first();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        Tank& t = tanks[current_player];
        t.turret_angle = c.turret;
        t.tilt_degrees = c.tilt;
        last_shot_power[current_player] = c.last_power;
        current_weapon = weapon;
        weapon->data->owned[current_player] = c.count;
        clear_to_color(status_bar, 0);
        draw_readouts();
        EXPECT_TRUE(strip_shows(c.angle, white));
        EXPECT_TRUE(strip_shows(c.power, white));
        EXPECT_TRUE(strip_shows(player_name_of(current_player), player_colour(current_player)));
        if (c.count >= 0) {
            EXPECT_TRUE(strip_shows("\xD7" + std::to_string(c.count), white));
        } else {
            // The grid's unlimited mark stands for the count.
            BITMAP* mark = gfx_bitmap(GFX_UNLIMITED_MARK);
            int yellow = getpixel(mark, 2, 0);
            int marked = 0;
            for (int x = 0; x < SCREEN_W; x++)
                marked += getpixel(status_bar, x, READOUT_TOP + 1) == yellow;
            EXPECT_GT(marked, 0) << "no unlimited mark";
        }
        EXPECT_TRUE(strip_shows("\xA3" + std::to_string(t.money), white));
    }
    // Nothing of the strip, nor of the names over the slots, reaches the
    // slots' rows between them.
    for (int x = 0; x < SCREEN_W; x++)
        for (int y = SLOT_TOP; y < READOUT_TOP; y++)
            ASSERT_EQ(getpixel(status_bar, x, y), 0) << x << "," << y;
}

// The readouts are drawn again only when what they show changes or their
// rows were drawn over: after each change below, the status bar must be
// the very picture that the readouts drawn afresh on a new bar give.
TEST_F(Match, TheReadoutsFollowEveryChangeAndEveryPaintingOver) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    new_game(3, 17);
    static const int plate_grey = 27;
    ListNode<WeaponType>* second = weapon_list.first()->next;
    ASSERT_NE(second, nullptr);
    const Case cases[] = {
        {"nothing", [] {}},
        {"the turret", [] { tanks[current_player].turret_angle += 7; }},
        {"the tilt", [] { tanks[current_player].tilt_degrees = 20; }},
        {"the power set", [] { change_power_to_fire_with(current_player, 3); }},
        {"the money", [] { tanks[current_player].money -= 250; }},
        {"the weapon", [second] { current_weapon = second; }},
        {"the count", [] { current_weapon->data->owned[current_player] += 4; }},
        {"a shield chosen", [] { pending_shield = shield_list.first()->data; }},
        {"the player", [] { current_player = (current_player + 1) % player_count; }},
        {"the strip painted over",
         [] { rectfill(status_bar, 10, READOUT_TOP, 400, READOUT_BOTTOM, 3); }},
        // The plates under the names are the strip's grey cut into the bar.
        {"the name plates painted over",
         [] {
             for (int y = 0; y < SLOT_TOP; y++)
                 for (int x = 0; x < SCREEN_W; x++)
                     if (getpixel(status_bar, x, y) == plate_grey) putpixel(status_bar, x, y, 9);
         }},
        {"the bar drawn again", [] { draw_status_bar(); }},
    };
    auto rows = [] {
        std::vector<int> out;
        for (int y = 0; y < status_bar->h; y++)
            for (int x = 0; x < status_bar->w; x++)
                out.push_back(getpixel(status_bar, x, y));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        draw_status_bar();
        draw_readouts();
        draw_readouts();
        c.change();
        draw_readouts();
        const std::vector<int> kept = rows();
        draw_status_bar();
        draw_readouts();
        EXPECT_EQ(kept, rows());
    }
}

// Every slot names its player over it, in the player's colour, whole or
// without a computer's level, for two to five players; nothing of a name
// reaches the slot below it or the next name.
TEST_F(Match, EverySlotNamesItsPlayer) {
    for (int players = 2; players <= MAX_PLAYERS; players++) {
        SCOPED_TRACE(players);
        new_game(players, 40 + players);
        seats[players - 1] = Seat{true, LEVEL_EXPERT};
        clear_to_color(status_bar, 0);
        draw_readouts();
        for (int p = 0; p < players; p++) {
            std::string name = computer_seat(p) ? "Computer " + std::to_string(p + 1)
                                                : "Player " + std::to_string(p + 1);
            BITMAP* above = create_sub_bitmap(status_bar, status_slot_x(p) + 10, 0, 100, SLOT_TOP);
            EXPECT_TRUE(shows_text(above, -1, -1, name, player_colour(p))) << name;
            destroy_bitmap(above);
        }
        for (int x = 0; x < SCREEN_W; x++)
            for (int y = SLOT_TOP; y < READOUT_TOP; y++)
                ASSERT_EQ(getpixel(status_bar, x, y), 0) << x << "," << y;
        seat_people_only();
    }
}

// The longest names the strip must hold, each whole and clear of its
// neighbours (strip_shows finds no foreign ink in a text's box); a
// computer's name too long for its column keeps its seat number.
TEST_F(Match, LongNamesStayWholeAndClearOfEachOther) {
    const int white = makecol(255, 255, 255);
    struct Case {
        const char* weapon;
        int count, money, rounds;
        bool computer;
        const char* name; // as the strip shows it
        const char* round;
    };
    const Case cases[] = {
        {"Proximity Flak", 12, 12345, 10, true, "Computer 1", "Round 1 of 10"},
        {"Pea Shooter", 99, 2000, 10, false, "Player 1", "Round 1 of 10"},
        {"Homing Missile", 5, 99999, 50, false, "Player 1", "Round 1 of 50"},
        {"Bouncing Betty", 1, 0, 3, true, "Computer 1", "Round 1 of 3"},
    };
    ListNode<WeaponType>* weapon = weapon_list.first();
    char* const real_name = weapon->data->name;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weapon);
        match_rounds = c.rounds;
        new_game(2, 31);
        for (int i = 0; i < 300; i++)
            raise_ticks(1, 0); // past the first round's key hint
        seats[current_player] = Seat{c.computer, LEVEL_VETERAN};
        Tank& t = tanks[current_player];
        t.turret_angle = 180;
        t.tilt_degrees = 10; // the longest angle text
        t.money = c.money;
        last_shot_power[current_player] = 32;
        current_weapon = weapon_list.first();
        current_weapon->data->name = const_cast<char*>(c.weapon);
        current_weapon->data->owned[current_player] = c.count;
        clear_to_color(status_bar, 0);
        draw_readouts();
        current_weapon->data->name = real_name;
        EXPECT_TRUE(strip_shows(c.name, player_colour(current_player)));
        EXPECT_TRUE(strip_shows("Angle 180\xB0 (-170\xB0 on this slope)", white));
        EXPECT_TRUE(strip_shows("Power 32 (32)", white));
        EXPECT_TRUE(strip_shows(c.weapon, white)) << "cut or crowded";
        EXPECT_TRUE(strip_shows("\xD7" + std::to_string(c.count), white));
        EXPECT_TRUE(strip_shows("\xA3" + std::to_string(c.money), white));
        EXPECT_TRUE(strip_shows(c.round, white));
    }
    seat_people_only();
}

// The standings between rounds name a computer as the strip does: a name
// too long for the column loses its level, not half of it ("Computer 3
// (Gun" was shown).
TEST_F(Match, TheStandingsNameAComputerWithoutCuttingItsLevelInHalf) {
    match_rounds = 10;
    new_game(3, 77);
    seats[2] = Seat{true, LEVEL_GUNNER};
    // The screen a while into the standings' wait for a key: the table has
    // opened (a few ticks) and not yet folded away (five seconds).
    BITMAP* shown = create_bitmap(SCREEN_W, SCREEN_H);
    clear_to_color(shown, 0);
    const int look_at = record.waits + 40;
    record.on_wait = [shown, look_at](int n) {
        if (n == look_at) blit(screen, shown, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    };
    show_standings();
    record.on_wait = nullptr;
    const int colour = player_colour(2);
    EXPECT_TRUE(shows_text(shown, 150, 300, "Computer 3", colour));
    EXPECT_FALSE(shows_text(shown, 150, 300, "Computer 3 (", colour)) << "the level cut in half";
    EXPECT_TRUE(shows_text(shown, 150, 300, "Player 1", player_colour(0)));
    destroy_bitmap(shown);
    seat_people_only();
}

// "F1: keys" stands at the start of the first round until the player acts
// or about four seconds have gone by; then the round of the match.
TEST_F(Match, TheRoundOfTheMatchFollowsTheKeyHintOfTheFirstRound) {
    struct Case {
        const char* what;
        std::function<void()> act;
        int ticks; // game ticks that pass
    };
    const Case cases[] = {
        {"nothing done, a second", [] {}, 30},
        {"nothing done, four seconds", [] {}, 115},
        {"the turret turned", [] { tanks[current_player].turret_angle++; }, 1},
        {"the tank driven", [] { tanks[current_player].x++; }, 1},
        {"another weapon", [] { current_weapon = current_weapon->next; }, 1},
        {"a shield chosen", [] { pending_shield = shield_list.first()->data; }, 1},
        {"a shot", [] { turn_phase = TURN_SHOT_UNDER_WAY; }, 1},
    };
    const int yellow = makecol(255, 255, 0), white = makecol(255, 255, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        match_rounds = 10;
        new_game(2, 3);
        clear_to_color(status_bar, 0);
        draw_readouts();
        EXPECT_TRUE(strip_shows("F1: keys", yellow)) << "the first round's hint";
        c.act();
        for (int i = 0; i < c.ticks; i++)
            raise_ticks(1, 0);
        clear_to_color(status_bar, 0);
        draw_readouts();
        const bool gone = c.ticks > 100 || c.ticks == 1;
        EXPECT_EQ(strip_shows("Round 1 of 10", white), gone);
        EXPECT_EQ(strip_shows("F1: keys", yellow), !gone);
        // Once gone it does not come back when the player stands still.
        clear_to_color(status_bar, 0);
        turn_phase = TURN_AIMING;
        pending_shield = nullptr;
        draw_readouts();
        EXPECT_EQ(strip_shows("F1: keys", yellow), !gone);
    }
    for (int i = 0; i < 300; i++)
        raise_ticks(1, 0);
    clear_to_color(status_bar, 0);
    draw_readouts();
    EXPECT_TRUE(strip_shows("Round 1 of 10", white));
    begin_frame_round();
    begin_frame_round();
    clear_to_color(status_bar, 0);
    draw_readouts();
    EXPECT_TRUE(strip_shows("Round 3 of 10", makecol(255, 255, 255)));
}

// The gauge's figure at every step of a press held through the fill and the
// whole drain: the white of the gauge is that figure's ink and nothing
// else (on the way down the old digits were left in the bar: "293").
TEST_F(Match, TheGaugeShowsOnlyTheFigureOfItsStepOnTheWayUpAndDown) {
    new_game(2, 5);
    const int white = makecol(255, 255, 255);
    FONT* f = gfx_font(GFX_FONT);
    std::vector<std::string> wrong;
    record.on_rest = [&](int n) {
        // Step n of the fill shows the power a release after it gives; the
        // drain shows one less than the step it has come back to.
        int shown = n <= GAUGE_STEPS ? n : std::max(0, 2 * GAUGE_STEPS - n);
        std::string figure = std::to_string(shown);
        BITMAP* ink = create_bitmap(text_length(f, figure.c_str()), text_height(f));
        clear_to_color(ink, 0);
        textout_ex(ink, f, figure.c_str(), 0, 0, white, -1);
        int expected = 0, seen_white = 0;
        for (int y = 0; y < ink->h; y++)
            for (int x = 0; x < ink->w; x++)
                expected += getpixel(ink, x, y) == white;
        destroy_bitmap(ink);
        BITMAP* inside = create_sub_bitmap(back_buffer, 128, 428, 545, 45);
        for (int y = 0; y < inside->h; y++)
            for (int x = 0; x < inside->w; x++)
                seen_white += getpixel(inside, x, y) == white;
        bool shown_alone = seen_white == expected && shows_text(inside, 0, 44, figure, white);
        destroy_bitmap(inside);
        if (!shown_alone)
            wrong.push_back("step " + std::to_string(n) + " (" + figure +
                            "): " + std::to_string(seen_white) + " white pixels, " +
                            std::to_string(expected) + " expected");
    };
    key[KEY_SPACE] = 1;
    int power = 0;
    run_power_gauge(&power);
    key[KEY_SPACE] = 0;
    record.on_rest = nullptr;
    EXPECT_EQ(record.rests.size(), 2u * GAUGE_STEPS + 1);
    EXPECT_TRUE(wrong.empty()) << wrong.front();
}

// F12 in the battle and in the power gauge: one picture a press however
// long it is held (a tap saved two or three), and a new one for a new press.
TEST_F(Match, EachPressOfF12SavesOnePicture) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("ordnivan-f12-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    struct Case {
        const char* what;
        bool in_gauge;
        std::vector<int> presses; // passes (or gauge steps) down, up, down, up, ...
        int pictures;
    };
    const Case cases[] = {
        {"a tap in the battle", false, {3, 2}, 1},
        {"held a second in the battle", false, {30, 2}, 1},
        {"two presses in the battle", false, {4, 1, 4, 2}, 2},
        {"held through the fill", true, {20, 2}, 1},
        {"two presses while the gauge fills", true, {3, 5, 3, 2}, 2},
    };
    int pictures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pictures += c.pictures;
        new_game(2, 9);
        const int32_t before = screenshot_number;
        // Step n of the script: whether F12 is down then.
        auto down_at = [&c](int n) {
            for (size_t i = 0; i < c.presses.size(); i++) {
                if (n < c.presses[i]) return i % 2 == 0;
                n -= c.presses[i];
            }
            return false;
        };
        int steps = 0;
        for (int n : c.presses)
            steps += n;
        if (c.in_gauge) {
            // A step of the gauge lasts about a game tick.
            int step = 0;
            record.on_rest = [&](int) {
                raise_ticks(1, 1);
                key[KEY_F12] = down_at(++step);
            };
            key[KEY_F12] = down_at(0);
            key[KEY_SPACE] = 1;
            int power = 0;
            run_power_gauge(&power);
            key[KEY_SPACE] = 0;
            record.on_rest = nullptr;
        } else {
            for (int n = 0; n < steps; n++) {
                key[KEY_F12] = down_at(n);
                ASSERT_TRUE(pass());
            }
        }
        key[KEY_F12] = 0;
        ASSERT_TRUE(pass());
        EXPECT_EQ(screenshot_number - before, c.pictures);
    }
    fs::current_path(previous);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        files += entry.path().extension() == ".pcx";
    EXPECT_EQ(files, pictures) << "every picture counted was saved";
    fs::remove_all(folder);
}

// ---- The camera ----

TEST_F(Match, TheViewComesToRestOverTheCurrentTankAndItsMarker) {
    BITMAP* marker = gfx_bitmap(GFX_MARKER);
    auto at_rest_over_current = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(pass_until([] { return scroll_direction == 0; }, 400)) << "still gliding";
        const Tank& t = tanks[current_player];
        int left = t.x - camera_x - marker->w / 2;
        EXPECT_GE(left, 0) << "marker off the left edge";
        EXPECT_LE(left + marker->w, SCREEN_W) << "marker off the right edge";
        EXPECT_GE(t.y - camera_y - 100, 50) << "marker under the status bar";
    };
    for (int first : {4, 2}) {
        new_game(5, 808 + first, first);
        at_rest_over_current("the round's start");
        // The turn passes to a tank far away on the other side.
        camera_x = first == 4 ? 0 : world_width - SCREEN_W - 1;
        redraw_view();
        current_player = first == 4 ? 3 : 4;
        next_turn();
        at_rest_over_current("a turn's start");
    }
}

TEST_F(Match, TheMouseTakesTheViewFromAGlide) {
    new_game(4, 77, 3);
    mouse_movement_hook = [] { return -5; };
    int32_t before = camera_x;
    for (int i = 0; i < 10; i++)
        pass();
    EXPECT_EQ(scroll_direction, 0);
    EXPECT_LE(camera_x, before) << "the view went on gliding right";
}

// ---- The match's length in the lobby ----

TEST(MatchLength, TheHostsMessageCarriesOneToFiftyRounds) {
    for (int rounds : {1, 10, 50}) {
        SetupMessage m;
        build_rounds_message(&m, rounds);
        int read = 0;
        EXPECT_TRUE(read_rounds_message(m.bytes, m.length, &read)) << rounds;
        EXPECT_EQ(read, rounds);
    }
    const char* wrong[] = {"ORDNI_ROUNDS:",    "ORDNI_ROUNDS:0",  "ORDNI_ROUNDS:51",
                           "ORDNI_ROUNDS:100", "ORDNI_ROUNDS:1x", "ORDNI_ROUNDS:-5",
                           "ORDNI_START:10"};
    for (const char* text : wrong) {
        int read = 7;
        EXPECT_FALSE(read_rounds_message(text, static_cast<int>(strlen(text)), &read)) << text;
        EXPECT_EQ(read, 7);
    }
    EXPECT_EQ(clamp_match_rounds(0), 1);
    EXPECT_EQ(clamp_match_rounds(99), 50);
    EXPECT_EQ(next_match_length(10), 15);
    EXPECT_EQ(next_match_length(50), 1);
}

} // namespace
