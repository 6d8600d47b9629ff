// Tank destruction and the end of a round: who is announced, who opens the
// next round, money, the wreckage's draws from the game's generator, and
// the screen the explosion leaves behind.
#include "rounds_game.h"

#include "battlefield/terrain.h"

using rounds_game::RoundGame;

namespace {

// Adds to the shared round fixture one check of what the screen held while the winner's key was
// awaited.
class RoundEnd : public RoundGame {
  protected:
    // True when every pixel the winner's message puts on the screen is there.
    static bool shows_message(BITMAP* shot, int winner) {
        // Draws the expected message alone on a black bitmap of screen size, centred on the
        // screen, so its non-black pixels give the pattern to find in the capture.
        BITMAP* ink = create_bitmap(SCREEN_W, SCREEN_H);
        clear_to_color(ink, 0);
        FONT* f = gfx_font(GFX_LARGE_FONT);
        // A background of -1 leaves the pixels between glyphs untouched at 0, so only the text's
        // own pixels count as inked.
        textprintf_centre_ex(ink, f, SCREEN_W / 2, SCREEN_H / 2 - text_height(f) / 2, -1, -1,
                             "Player %d wins!", winner);
        int inked = 0, matching = 0;
        for (int y = 0; y < SCREEN_H; y++)
            for (int x = 0; x < SCREEN_W; x++) {
                int c = getpixel(ink, x, y);
                // Black pixels are skipped, so whatever lies behind the text in the capture does
                // not affect the result.
                if (c == 0) continue;
                inked++;
                matching += getpixel(shot, x, y) == c;
            }
        destroy_bitmap(ink);
        // Requiring at least one inked pixel stops a message that draws nothing from passing with
        // zero of zero matched.
        return inked > 0 && matching == inked;
    }
};

TEST_F(RoundEnd, TheLastTankStandingIsAnnouncedAndTheLastDestroyedOpensTheNextRound) {
    struct Case {
        const char* what;
        int players;
        int shooter;
        int32_t health[3];
        int winner;     // announced, from 1
        int next_first; // current player of the next round
    };
    const Case cases[] = {
        {"two players, the loser explodes", 2, 0, {100, 0}, 1, 1},
        {"three players, one shot destroys two", 3, 0, {100, -3, 0}, 1, 2},
        {"both tanks below 1 from one shot", 2, 1, {0, -4}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        new_game(c.players, 31, c.shooter);
        // Clears what earlier cases recorded, so the counts of shops, key waits and rests below
        // belong to this case alone.
        record.shops = record.key_waits = 0;
        record.rests.clear();
        // Blanking the captured screen keeps an earlier case's winner message from satisfying
        // shows_message here.
        if (record.screen_at_key) clear_to_color(record.screen_at_key, 0);
        // Keeps each tank's starting money so the check after begin_frame_round can add the next
        // round's award to it.
        int32_t money[3];
        for (int i = 0; i < c.players; i++) {
            tanks[i].health = c.health[i];
            // The losers had spent most of their money: it goes below 0.
            tanks[i].money = money[i] = 600;
        }
        // With the phase set to settling, the next pass treats the shot as landed and judges the
        // health values set above.
        turn_phase = TURN_SETTLING; // the shot has hit
        EXPECT_FALSE(pass()) << "the round's end leaves the pass";
        EXPECT_TRUE(frame_restart_requested());

        int destroyed = 0;
        for (int i = 0; i < c.players; i++) {
            bool winner = i == c.winner - 1;
            EXPECT_EQ(tanks[i].destroyed, winner ? 0 : 1) << "tank " << i;
            // Each destroyed tank loses 750, so a loser starting at 600 ends at -150 and the
            // winner keeps 600.
            EXPECT_EQ(tanks[i].money, winner ? 600 : 600 - 750) << "tank " << i;
            destroyed += !winner;
        }
        EXPECT_EQ(tanks_left, 1);
        // Each explosion rests 5 ms after each of its ticks but the last.
        EXPECT_EQ(static_cast<int>(record.rests.size()), 59 * destroyed);
        // With two losers, as in the second case, that is 118 rests, each of exactly 5 ms.
        for (int ms : record.rests)
            EXPECT_EQ(ms, 5);
        ASSERT_EQ(record.key_waits, 1) << "one key ends the winner's message";
        // Every player number is tried, so the capture must hold the winner's text and none of the
        // other players' texts.
        for (int w = 1; w <= c.players; w++)
            EXPECT_EQ(shows_message(record.screen_at_key, w), w == c.winner) << "player " << w;
        EXPECT_EQ(record.shops, 1);
        EXPECT_EQ(current_player, c.next_first);
        EXPECT_EQ(round_counter, 0);
        // The round leaves its terrain arrays null; begin_frame_round below is what starts round 1
        // from that state.
        EXPECT_EQ(heights, nullptr);
        EXPECT_EQ(slopes, nullptr);

        begin_frame_round();
        EXPECT_EQ(current_player, c.next_first);
        EXPECT_EQ(round_counter, 1);
        for (int i = 0; i < c.players; i++) {
            EXPECT_EQ(tanks[i].destroyed, 0);
            EXPECT_EQ(tanks[i].health, 100);
            // Worked through for the first case: the loser ends at 600 - 750 + 1000 = 850 and the
            // winner at 600 + 1000 = 1600.
            EXPECT_EQ(tanks[i].money, money[i] - (i == c.winner - 1 ? 0 : 750) + 1000);
        }
    }
}

TEST_F(RoundEnd, WithoutScreensARoundEndsTheSameWayWithNoPicturesKeysOrShop) {
    // A tool playing battles headless (ordnivan-sim) turns the screens off;
    // the battle must go on exactly as in the game.
    struct Outcome {
        uint32_t generator;
        int32_t money[2];
        int first;
        int rests, key_waits, shops;
    };
    Outcome outcome[2];
    for (int screens = 0; screens < 2; screens++) {
        SCOPED_TRACE(screens ? "with screens" : "without screens");
        // Only the drawing, waiting and shop are meant to depend on this flag; everything else is
        // compared across the two runs.
        round_end_screens = screens == 1;
        new_game(2, 77, 1);
        record.rests.clear();
        record.key_waits = record.shops = 0;
        tanks[1].health = -8;
        turn_phase = TURN_SETTLING;
        EXPECT_FALSE(pass());
        Outcome& o = outcome[screens];
        // Equal generator states show the wreckage made the same draws whether or not anything was
        // drawn.
        o.generator = random_state();
        o.money[0] = tanks[0].money;
        o.money[1] = tanks[1].money;
        o.first = current_player;
        o.rests = static_cast<int>(record.rests.size());
        o.key_waits = record.key_waits;
        o.shops = record.shops;
    }
    EXPECT_EQ(outcome[0].generator, outcome[1].generator);
    EXPECT_EQ(outcome[0].money[0], outcome[1].money[0]);
    EXPECT_EQ(outcome[0].money[1], outcome[1].money[1]);
    EXPECT_EQ(outcome[0].first, 1);
    EXPECT_EQ(outcome[1].first, 1);
    // Without screens the round makes no rest, key wait or shop visit at all.
    EXPECT_EQ(outcome[0].rests + outcome[0].key_waits + outcome[0].shops, 0);
    EXPECT_EQ(outcome[1].rests, 59);
    EXPECT_EQ(outcome[1].key_waits, 1);
    EXPECT_EQ(outcome[1].shops, 1);
}

TEST_F(RoundEnd, SelfDestructWhileAimingPassesTheTurnAtOnce) {
    new_game(3, 41, 1);
    // A shield is chosen before the turn is thrown away, so the test can see that it is dropped.
    pending_shield = shield_list.first() ? shield_list.first()->data : nullptr;
    const int32_t money = tanks[1].money;
    key[KEY_D] = 1;
    handle_turn_input();
    key[KEY_D] = 0;
    EXPECT_FALSE(frame_restart_requested());
    EXPECT_EQ(tanks[1].destroyed, 1);
    EXPECT_EQ(tanks[1].money, money - 750);
    EXPECT_EQ(tanks_left, 2);
    // Player 1 destroys itself, so player 2 takes the turn and starts in aiming, without any
    // restart of the frame.
    EXPECT_EQ(current_player, 2);
    EXPECT_EQ(turn_phase, TURN_AIMING);
    EXPECT_EQ(pending_shield, nullptr)
        << "the shield chosen for the lost turn is not the next player's";
    EXPECT_EQ(record.key_waits, 0);
    EXPECT_EQ(record.shops, 0);
}

TEST_F(RoundEnd, ATankDestroyedDuringAShotExplodesForSixtyTicksAndTheTurnGoesOn) {
    new_game(3, 43, 2);
    ASSERT_TRUE(pass());
    // A tank in the middle of the view, so that its wreckage flies on the screen.
    int victim = -1;
    // Only tanks 0 and 1 are searched because tank 2 holds the turn; the view-relative x must lie
    // between 150 and 650.
    for (int i = 0; i < 2; i++)
        if (tanks[i].x - camera_x > 150 && tanks[i].x - camera_x < 650) victim = i;
    ASSERT_NE(victim, -1);
    turn_phase = TURN_SHOT_UNDER_WAY;
    // Starting the screen as a copy of the back buffer means any pixel still differing afterwards
    // was left by the explosion.
    blit(back_buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    const int ticks_before = game_ticks_elapsed();
    destroy_tank(victim);
    EXPECT_FALSE(frame_restart_requested());
    EXPECT_EQ(current_player, 2) << "a tank destroyed during a shot does not end the turn";
    EXPECT_EQ(turn_phase, TURN_SHOT_UNDER_WAY);
    EXPECT_EQ(game_ticks_elapsed() - ticks_before, 60) << "the explosion lasts 60 game ticks";
    int differing = 0;
    for (int y = 0; y < SCREEN_H; y++)
        for (int x = 0; x < SCREEN_W; x++)
            differing += getpixel(screen, x, y) != getpixel(back_buffer, x, y);
    EXPECT_EQ(differing, 0)
        << "the view is not whole again: wreckage or the tank left on the screen";
}

TEST_F(RoundEnd, TheWreckageDrawsFromTheGamesGeneratorInAFixedOrder) {
    // Values worked out from the generator's modular formula, seed 1.
    seed_random(1);
    Fragment fragments[FRAGMENT_COUNT];
    // Each make_fragment call draws from the game's shared generator, so every fragment's values
    // depend on all the draws made before it.
    for (Fragment& f : fragments)
        make_fragment(&f, 300, 420);
    const Fragment& f = fragments[0];
    EXPECT_EQ(f.direction, 47);
    EXPECT_EQ(f.speed, 11.0f);
    EXPECT_EQ(f.lift, 11.0f);
    EXPECT_EQ(f.x, 300.0f);
    EXPECT_EQ(f.y, 420.0f);
    EXPECT_EQ(f.prev_x, -1000);
    // The angles are expected in ascending order although they were drawn in another order, so the
    // corners are sorted by angle after drawing.
    ASSERT_EQ(f.corner_count, 5);
    const int32_t radius[5] = {3, 1, 7, 6, 6};
    const int32_t angle[5] = {0, 24, 130, 132, 323}; // drawn 130, 24, 323, 0, 132
    for (int c = 0; c < 5; c++) {
        EXPECT_EQ(f.corner_radius[c], radius[c]) << "corner " << c;
        EXPECT_EQ(f.corner_angle[c], angle[c]) << "corner " << c;
    }
    EXPECT_EQ(fragments[2].direction, 139);
    // 409 draws in all (3 + 2 * corners for each of the 35).
    EXPECT_EQ(random_state(), 1473392040u);
}

} // namespace
