#include <gtest/gtest.h>

#include <vector>

#include "battlefield_world.h"
#include "combat/impacts.h"
#include "combat/tanks.h"

using namespace test_world;

namespace {

int mouse_reads = 0;
int mouse_next = 0;
int fake_mouse() {
    mouse_reads++;
    int m = mouse_next;
    mouse_next = 0;
    return m;
}

class View : public testing::Test {
  protected:
    DATAFILE* saved_graphics = nullptr;
    void SetUp() override {
        saved_graphics = graphics_data;
        use_stand_in();
        mouse_movement_hook = fake_mouse;
        mouse_reads = mouse_next = 0;
    }
    void TearDown() override {
        mouse_movement_hook = nullptr;
        clear_projectiles();
        turn_phase = TURN_AIMING;
        graphics_data = saved_graphics;
    }
    void new_round(int players, int32_t seed = 77) {
        player_count = players;
        seed_random(seed);
        set_up_round();
    }
    Projectile* fly_at(float x, float y) {
        Projectile* p = new Projectile{};
        p->x = x;
        p->y = y;
        p->old_screen_x = static_cast<int>(x) - camera_x;
        p->old_screen_y = static_cast<int>(y);
        projectile_list.add(p);
        return p;
    }
    // One scroll step, as the frame loop makes it when a 15 ms tick is due.
    void scroll_step() {
        scroll_ticks = 1;
        scroll_camera();
    }
};

TEST_F(View, TwoPlayersNeverScrollNorReadTheMouse) {
    new_round(2);
    fly_at(790, 300);
    mouse_next = 300;
    scroll_direction = 1;
    scroll_target = 500;
    for (int i = 0; i < 50; i++)
        scroll_step();
    EXPECT_EQ(camera_x, 0);
    EXPECT_EQ(mouse_reads, 0);
}

TEST_F(View, TheMouseMovesTheCameraWithinTheWorld) {
    const struct {
        int players, start, move, expected;
    } cases[] = {
        {3, 0, 150, 150},  {3, 150, 1000, 399}, {3, 399, 1, 399},   {3, 100, -2000, 0},
        {3, 200, -1, 199}, {5, 0, 1199, 1199},  {5, 0, 1200, 1199}, {4, 500, 1000, 799},
    };
    for (const auto& c : cases) {
        new_round(c.players);
        camera_x = c.start;
        scroll_direction = 1; // a glide under way is cancelled by the mouse
        scroll_target = 300;
        mouse_next = c.move;
        scroll_step();
        EXPECT_EQ(camera_x, c.expected) << c.players << " players, " << c.start << " + " << c.move;
        EXPECT_EQ(scroll_direction, 0);
        EXPECT_EQ(scroll_ticks, 0);
        // The view now shows that part of the world.
        EXPECT_EQ(getpixel(screen, 10, 599), getpixel(terrain_bitmap, camera_x + 10, 599));
    }
}

TEST_F(View, NothingHappensBetweenScrollTicks) {
    new_round(3);
    mouse_next = 100;
    scroll_ticks = 0;
    scroll_camera();
    EXPECT_EQ(camera_x, 0);
    EXPECT_EQ(mouse_reads, 0);
}

TEST_F(View, AGlideSpeedsUpBySevensAndStopsOnItsTarget) {
    new_round(4);
    scroll_direction = 1;
    scroll_target = 300;
    std::vector<int> speeds;
    for (int i = 0; i < 40 && scroll_direction; i++) {
        scroll_step();
        speeds.push_back(scroll_speed);
    }
    EXPECT_EQ(camera_x, 300);
    EXPECT_EQ(scroll_direction, 0);
    EXPECT_EQ(scroll_speed, 0);
    ASSERT_GE(speeds.size(), 4u);
    EXPECT_EQ(speeds[0], 7);
    EXPECT_EQ(speeds[1], 14);
    EXPECT_EQ(speeds[2], 21);
    EXPECT_EQ(speeds[3], 21);
}

TEST_F(View, TheCameraFollowsTheMeanOfTheProjectiles) {
    new_round(5);
    fly_at(500.9f, 200);
    fly_at(700.2f, 100);
    for (int i = 0; i < 60 && (i == 0 || scroll_direction); i++)
        scroll_step();
    // Between the two: their mean, 600, in the middle of the screen.
    EXPECT_EQ(camera_x, 600 - SCREEN_W / 2);
    EXPECT_EQ(scroll_direction, 0);
}

TEST_F(View, AGlideThatReachesAnEdgeKeepsItsSpeed) {
    new_round(3);
    fly_at(1150, 300); // would centre the camera past the last column it may show
    for (int i = 0; i < 60 && (i == 0 || scroll_direction); i++)
        scroll_step();
    EXPECT_EQ(camera_x, 399);
    EXPECT_EQ(scroll_direction, 0);
    EXPECT_EQ(scroll_speed, 21);

    // The next glide, back to the left as a new turn starts it, begins at that
    // speed and runs it back through 0 without stalling at the edge.
    clear_projectiles();
    scroll_direction = -1;
    scroll_target = 100;
    std::vector<int> speeds, places;
    for (int i = 0; i < 6; i++) {
        scroll_step();
        speeds.push_back(scroll_speed);
        places.push_back(camera_x);
    }
    EXPECT_EQ(speeds, (std::vector<int>{14, 7, 0, -7, -14, -21}));
    EXPECT_EQ(places, (std::vector<int>{399, 399, 399, 392, 378, 357}));
    for (int i = 0; i < 30 && scroll_direction; i++)
        scroll_step();
    EXPECT_EQ(camera_x, 100);

    // Into the left edge it stops too, keeping its speed.
    scroll_speed = 0;
    scroll_direction = -1;
    scroll_target = -300;
    for (int i = 0; i < 30 && scroll_direction; i++)
        scroll_step();
    EXPECT_EQ(camera_x, 0);
    EXPECT_EQ(scroll_speed, -21);
}

TEST_F(View, WithoutMouseOrProjectilesAStartedGlideGoesOn) {
    new_round(3);
    scroll_direction = 1;
    scroll_target = 200;
    scroll_step();
    EXPECT_EQ(camera_x, 7);
    scroll_step();
    EXPECT_EQ(camera_x, 21);
    mouse_next = -5; // the mouse takes over and the glide stops
    scroll_step();
    EXPECT_EQ(camera_x, 16);
    for (int i = 0; i < 10; i++)
        scroll_step();
    EXPECT_EQ(camera_x, 16);
}

class Clouds : public View {
  protected:
    // One game tick of the frame loop, as far as the clouds see it.
    void tick() {
        game_ticks = 1;
        update_tanks_tick();
        update_marker_and_clouds();
    }
};

TEST_F(Clouds, StepWithTheWindFasterInStrongWind) {
    const struct { int wind, period; } cases[] = {{2, 6}, {-2, 6}, {6, 2}, {-6, 2}};
    for (const auto& c : cases) {
        new_round(2);
        wind = c.wind;
        for (Cloud& cl : clouds)
            cl.x = 300;
        std::vector<int> steps;
        int last = clouds[0].x;
        for (int t = 1; t <= 40; t++) {
            tick();
            if (clouds[0].x != last) {
                EXPECT_EQ(clouds[0].x - last, c.wind > 0 ? 1 : -1);
                steps.push_back(t);
                last = clouds[0].x;
            }
        }
        ASSERT_GE(steps.size(), 3u) << "wind " << c.wind;
        for (size_t i = 1; i < steps.size(); i++)
            EXPECT_EQ(steps[i] - steps[i - 1], c.period) << "wind " << c.wind;
    }
}

// Frame after frame the screen shows exactly the back buffer: whatever the
// frame changed reaches the screen, and nothing drifting leaves a trail.
TEST_F(Clouds, DriftLeavesNoTrailOnTheScreen) {
    for (int w : {6, -6}) {
        new_round(2);
        wind = w;
        for (int t = 0; t < 30; t++) {
            game_ticks = 1;
            update_marker_and_clouds();
            update_tanks_tick();
            draw_combat_frame();
            update_screen();
        }
        int differing = 0;
        for (int y = 0; y < SCREEN_H; y++)
            for (int x = 0; x < SCREEN_W; x++)
                differing += getpixel(screen, x, y) != getpixel(back_buffer, x, y);
        EXPECT_EQ(differing, 0) << "wind " << w;
    }
}

// A cloud drifting through the marker's box, either way: once it has gone
// by, the box shows the sky and the marker, not a column of the cloud (a
// bar stood beside the marker until R redrew the view).
TEST_F(Clouds, ACloudDriftingThroughTheMarkerLeavesNothingBehind) {
    for (int w : {6, -6}) {
        SCOPED_TRACE(w);
        new_round(2);
        wind = w;
        const Tank& t = tanks[current_player];
        const int mx = t.x - MARKER_W / 2, my = t.y - 100;
        for (Cloud& c : clouds)
            c.sprite = nullptr;
        Cloud& c = clouds[0];
        c.sprite = gfx_bitmap(GFX_CLOUD_FIRST);
        // Its middle over the marker, its bottom a little under the marker's.
        c.x = mx + MARKER_W / 2 - c.sprite->w / 2;
        c.y = my + MARKER_H + 4;
        redraw_view();
        // Until the cloud is well clear of the box, at a column a tick.
        for (int tick = 0; tick < 2 * (c.sprite->w + MARKER_W + 10); tick++) {
            game_ticks = 1;
            update_marker_and_clouds();
            update_tanks_tick();
            draw_combat_frame();
            update_screen();
        }
        ASSERT_TRUE(c.x > mx + MARKER_W || c.x + c.sprite->w < mx) << "the cloud is still there";
        int stale = 0;
        for (int y = my; y < my + MARKER_H + 20; y++)
            for (int x = mx; x < mx + MARKER_W; x++) {
                int shown = getpixel(back_buffer, x, y);
                bool marker = y < my + MARKER_H && shown == MARKER_COLOUR;
                stale += !marker && shown != getpixel(terrain_bitmap, x + camera_x, y);
            }
        EXPECT_EQ(stale, 0) << "pixels of the marker's box that are neither sky nor marker";
    }
}

TEST_F(Clouds, ACloudLeavingTheWorldComesBackOnTheWindwardSide) {
    const struct {
        int wind;
        const char* side;
    } cases[] = {{3, "right"}, {-3, "left"}};
    for (const auto& c : cases) {
        new_round(2);
        wind = c.wind;
        Cloud& leaving = clouds[2];
        int w = leaving.sprite->w;
        leaving.x = c.wind > 0 ? world_width : -w;
        for (Cloud& other : clouds)
            if (&other != &leaving) other.x = 300;
        cloud_ticks = 100;
        seed_random(4321);
        update_marker_and_clouds();
        EXPECT_GE(leaving.y, 0) << c.side;
        EXPECT_LT(leaving.y, 300) << c.side;
        EXPECT_NE(cloud_sprite_index(leaving), -1) << c.side;
        if (c.wind > 0) {
            EXPECT_LE(leaving.x, -w) << "re-enters left of the world";
            EXPECT_GT(leaving.x, -w - world_width / 2);
        } else {
            EXPECT_GE(leaving.x, world_width) << "re-enters right of the world";
            EXPECT_LT(leaving.x, world_width + world_width / 2);
        }
    }
}

// Clouds drift by each machine's own clock, so a returning cloud's draws
// must leave the battle's generator alone.
TEST_F(Clouds, AReturningCloudLeavesTheBattlesGeneratorAlone) {
    new_round(2);
    wind = 4;
    for (Cloud& cl : clouds)
        cl.x = 300;
    clouds[0].x = world_width + 1;
    seed_random(999);
    update_marker_and_clouds();
    EXPECT_LT(clouds[0].x, 0) << "back on the windward side";
    uint32_t after = random_state();
    seed_random(999);
    EXPECT_EQ(after, random_state());
}

TEST(StatusBar, SlotsSpreadAcrossTheBar) {
    const struct {
        int players;
        std::vector<int> starts;
    } cases[] = {
        {2, {0, 680}},
        {3, {0, 340, 680}},
        {4, {0, 226, 453, 680}},
        {5, {0, 170, 340, 510, 680}},
    };
    int saved = player_count;
    for (const auto& c : cases) {
        player_count = c.players;
        for (int j = 0; j < c.players; j++)
            EXPECT_EQ(status_slot_x(j), c.starts[j]) << c.players << " players";
    }
    player_count = saved;
}

TEST_F(View, HealthFiguresAreCentredInTheirSlots) {
    const struct {
        int players, slot, centre;
    } cases[] = {{5, 4, 760}, {5, 0, 80}, {2, 1, 760}, {3, 1, 420}};
    for (const auto& c : cases) {
        new_round(c.players);
        clear_to_color(status_bar, 0);
        draw_status_icons();
        int left = SCREEN_W, right = -1, top = 50, bottom = -1;
        for (int x = c.slot == 0 ? 0 : status_slot_x(c.slot - 1) + 120;
             x < SCREEN_W && x < status_slot_x(c.slot) + 140; x++)
            for (int y = 0; y < 50; y++)
                if (getpixel(status_bar, x, y) == HIGHLIGHT) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, left) << "no figure in slot " << c.slot;
        EXPECT_NEAR((left + right + 1) / 2.0, c.centre, 2.0)
            << c.players << " players, slot " << c.slot;
        // In the middle of the health box, rows 20 to 35, not on its top edge.
        EXPECT_NEAR((top + bottom + 1) / 2.0, 28.0, 1.5)
            << c.players << " players, slot " << c.slot << ": rows " << top << " to " << bottom;
    }
}

TEST_F(View, TheScreenGetsOnlyTheChangedRectangles) {
    new_round(2);
    clear_to_color(screen, 1);
    set_clip_rect(back_buffer, 0, 0, SCREEN_W - 1, SCREEN_H - 1);
    clear_to_color(back_buffer, 2);
    clouds[0].x = 100;
    clouds[0].y = 200;
    for (int i = 1; i < CLOUD_COUNT; i++)
        clouds[i].x = -5000;
    tanks[0].x = 400;
    tanks[0].y = 500;
    tanks[1].destroyed = 1;
    update_screen();
    const struct {
        int x, y, colour;
        const char* what;
    } probes[] = {
        {700, 10, 2, "status bar"},
        {105, 195, 2, "cloud"},
        {400, 495, 2, "tank"},
        {400 - BODY_W / 2 - 20, 500 - BODY_H - 20, 2, "tank margin"},
        {400 + BODY_W / 2 + 21, 500 + 22, 1, "past the tank's box"},
        {600, 300, 1, "open sky"},
        {600, 500, 1, "destroyed tank's place"},
    };
    tanks[1].destroyed = 0;
    for (const auto& p : probes)
        EXPECT_EQ(getpixel(screen, p.x, p.y), p.colour) << p.what;
}

// The marker's saved patch comes from the view it is pasted back into: a
// scroll redraws the view and takes a fresh patch.
TEST_F(View, TheMarkerNeverPastesAStalePatch) {
    new_round(3);
    current_player = 1;
    for (Cloud& c : clouds)
        c.sprite = nullptr;
    // Sky with a pattern, so that any patch from elsewhere shows.
    for (int x = 0; x < world_width; x++)
        vline(terrain_bitmap, x, 0, 300, 100 + x % 7);
    redraw_view();
    update_marker_and_clouds();
    int old_x = marker_prev_x;
    int old_y = marker_prev_y - 100;
    mouse_next = 200;
    scroll_step();
    ASSERT_EQ(camera_x, 200);
    update_marker_and_clouds();
    for (int y = old_y; y < old_y + MARKER_H + 20; y++)
        for (int x = old_x; x < old_x + MARKER_W; x++)
            ASSERT_EQ(getpixel(back_buffer, x, y), getpixel(terrain_bitmap, x + camera_x, y))
                << x << "," << y;
    // And the marker stands over the current tank in the new view.
    const Tank& t = tanks[1];
    EXPECT_EQ(getpixel(back_buffer, t.x - camera_x, t.y - 100 + MARKER_H / 2), MARKER_COLOUR);
    EXPECT_EQ(getpixel(screen, t.x - camera_x, t.y - 100 + MARKER_H / 2), MARKER_COLOUR);
}

} // namespace
