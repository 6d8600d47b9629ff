// Tank control and firing: moving, sliding, turning, and the further rounds
// of a volley.
#include <cmath>

#include "combat_world.h"

using combat_world::Combat;

namespace {

class TankControl : public Combat {
  protected:
    void SetUp() override {
        Combat::SetUp();
        turn_phase = TURN_AIMING;
        shots_fired = 0;
        arm(weapon());
    }
};

TEST_F(TankControl, MovesStopAtTheWorldsEdges) {
    struct Case {
        int x;
        int key_index;
        int expected_x;
        int expected_facing;
    } cases[] = {
        {0, KEY_COMMA, 0, 1},     // the left edge: nothing happens
        {799, KEY_STOP, 799, 1},  // the last column
        {400, KEY_COMMA, 399, 0}, // in the middle it moves and turns
        {400, KEY_STOP, 401, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Tank& t = place_tank(0, c.x);
        key[c.key_index] = 1;
        tick();
        key[c.key_index] = 0;
        EXPECT_EQ(t.x, c.expected_x);
        EXPECT_EQ(t.facing_right, c.expected_facing);
    }
}

TEST_F(TankControl, SteepGroundStopsTheClimbAndSlidesTheTankDown) {
    struct Case {
        float slope;
        int key_index; // 0: no key
        int dx;
    } cases[] = {
        {1.5f, KEY_STOP, 0},   // cannot climb right
        {1.5f, 0, -1},         // slides left
        {-1.5f, KEY_COMMA, 0}, // cannot climb left
        {-1.5f, 0, 1},         // slides right
        {1.4f, KEY_STOP, 1},   // gentler ground can be climbed
        {1.4f, 0, 0},          // and holds the tank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slope << " key " << c.key_index);
        Tank& t = place_tank(0, 400);
        slopes[400] = c.slope;
        if (c.key_index) key[c.key_index] = 1;
        tick();
        if (c.key_index) key[c.key_index] = 0;
        slopes[400] = 0;
        EXPECT_EQ(t.x, 400 + c.dx);
    }
}

TEST_F(TankControl, TurningRoundMirrorsTheTurret) {
    Tank& t = place_tank(0, 400);
    t.turret_angle = 30;
    key[KEY_COMMA] = 1;
    tick();
    EXPECT_EQ(t.facing_right, 0);
    EXPECT_EQ(t.turret_angle, 150);
    tick(); // already facing left: the turret stays
    EXPECT_EQ(t.turret_angle, 150);
    key[KEY_COMMA] = 0;
    key[KEY_STOP] = 1;
    tick();
    EXPECT_EQ(t.facing_right, 1);
    EXPECT_EQ(t.turret_angle, 30);
    EXPECT_EQ(announcements.moves, 3);
}

TEST_F(TankControl, MovingOntoHigherGroundLiftsTheTank) {
    Tank& t = place_tank(0, 400);
    heights[399] = combat_world::SURFACE + 5;
    key[KEY_COMMA] = 1;
    tick();
    EXPECT_EQ(t.x, 399);
    EXPECT_EQ(t.y, world_height - heights[399]);
}

TEST_F(TankControl, ARaisedShieldStopsMovingButNotTurning) {
    Tank& t = place_tank(0, 400);
    raise_shield(t, shield_type(1, 1.0f, 0));
    key[KEY_COMMA] = 1;
    key[KEY_LEFT] = 1;
    tick();
    EXPECT_EQ(t.x, 400);
    EXPECT_EQ(t.turret_angle, 46);
    key[KEY_COMMA] = 0;
    slopes[400] = 2.0f; // nor does it slide
    tick();
    EXPECT_EQ(t.x, 400);
    slopes[400] = 0;
}

TEST_F(TankControl, TheTurretTurnsInEveryPhaseWithinItsLimits) {
    Tank& t = place_tank(0, 400);
    struct Case {
        int phase, start, key_index, expected;
    } cases[] = {{TURN_AIMING, 45, KEY_LEFT, 46},
                 {TURN_SHOT_UNDER_WAY, 45, KEY_RIGHT, 44},
                 {TURN_SETTLING, 180, KEY_LEFT, 180},
                 {TURN_AIMING, 0, KEY_RIGHT, 0}};
    for (const Case& c : cases) {
        turn_phase = c.phase;
        shots_fired = 10; // no further round is due
        t.turret_angle = c.start;
        key[c.key_index] = 1;
        tick();
        key[c.key_index] = 0;
        EXPECT_EQ(t.turret_angle, c.expected) << "phase " << c.phase << " from " << c.start;
    }
}

TEST_F(TankControl, ShotsLeaveFromTheMuzzleAlongTheBarrel) {
    Tank& t = place_tank(0, 400);
    for (int angle : {20, 90, 160}) {
        t.turret_angle = angle;
        launch_shot();
        Projectile* p = projectile_list.tail->data;
        // 15 pixels from the body's top centre, cut to whole pixels.
        float dx = p->x - t.x, dy = (t.y - t.body_sprite->h) - p->y;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 15.0f, 1.5f) << angle;
        EXPECT_GT(dy, 4.0f) << angle;
        EXPECT_EQ(p->angle, angle);
        EXPECT_EQ(p->speed, firing_power);
    }
}

// The second round follows on the tick after a turn's first shot, the third
// `delay` ticks later; only those two are announced to the host.
TEST_F(TankControl, ThreeRoundsWithDelayFiveFollowTheFirstShot) {
    WeaponType* w = weapon([](WeaponType* w) {
        w->rounds = 3;
        w->delay = 5;
    });
    arm(w);
    Tank& t = place_tank(0, 400);
    t.turret_angle = 90;     // straight up, never to return within the test
    ticks_since_shot = 1000; // as next_turn leaves it
    launch_shot();
    turn_phase = TURN_SHOT_UNDER_WAY;
    shots_fired = 1;
    std::vector<int> launched_at;
    for (int tick_number = 1; tick_number <= 20; tick_number++) {
        int before = projectile_list.count;
        tick();
        if (projectile_list.count > before) launched_at.push_back(tick_number);
    }
    EXPECT_EQ(launched_at, (std::vector<int>{1, 1 + w->delay}));
    EXPECT_EQ(announcements.fires, 2);
    EXPECT_EQ(projectile_list.count, w->rounds);
}

} // namespace
