// Shots from a tank that leans right: the shot angle is turret plus lean,
// 354..359 or past 360, and every rule that asks which way a projectile
// moves must read it as the rightward shot it is.
#include <cmath>

#include "combat_world.h"

using combat_world::Combat;

namespace {

class Heading : public Combat {
  protected:
    void SetUp() override {
        Combat::SetUp();
        current_player = 0;
        place_tank(0, 150);
    }
};

// A right-facing turret at 20 degrees on tanks of these leans.
const int TILTS[] = {0, 354, 358, 359};
const int TURRET = 20;

TEST(HeadingDegrees, ReducesEveryAngleIntoOneTurn) {
    struct Case {
        int angle, heading;
        bool right;
    } cases[] = {
        {0, 0, true},
        {89, 89, true},
        {90, 90, false},
        {270, 270, false},
        {271, 271, true},
        {359, 359, true},
        {360, 0, true},
        {374, 14, true},
        {539, 179, false},
        {-1, 359, true},
        {-90, 270, false},
        {-200, 160, false},
        {INT32_MAX, 127, false},
        {INT32_MIN, 232, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(heading_degrees(c.angle), c.heading) << c.angle;
        EXPECT_EQ(heads_right(c.angle), c.right) << c.angle;
    }
}

TEST_F(Heading, EveryDirectionRuleReadsALeaningShotAsRightward) {
    for (int tilt : TILTS) {
        const int angle = TURRET + tilt;
        SCOPED_TRACE(testing::Message() << "lean " << tilt << ", shot angle " << angle);

        // The Air Strike's rule: released over the target, not at the muzzle.
        WeaponType* strike = weapon([](WeaponType* w) {
            w->time = 3;
            w->action = 1;
            w->times = 1;
            w->continue_flight = 1;
        });
        place_tank(1, 600);
        Projectile* plane = fly(strike, 200, 200, angle, 8.0f);
        int released_at_x = -1;
        for (int i = 0; i < 80 && listed(plane) && released_at_x < 0; i++) {
            tick();
            if (plane->bursts > 0) released_at_x = static_cast<int>(plane->x);
        }
        EXPECT_GE(released_at_x, 599) << "bombs released short of the target";
        clear_projectiles();

        // The bounce: a rightward shell skips on to the right.
        WeaponType* betty = weapon();
        Projectile* shell = fly(betty, 300, 300, angle, 10.0f);
        shell->rise = -5.0f;
        shell->old_screen_y = 300;
        float before = shell->x;
        bounce(shell, false);
        EXPECT_TRUE(heads_right(shell->angle)) << "bounced to " << shell->angle;
        EXPECT_GT(shell->x, before);
        clear_projectiles();

        // Spin: the way a rightward shell turns.
        WeaponType* spinner = weapon([](WeaponType* w) { w->spinrate = {10, 0}; });
        Projectile* spun = fly(spinner, 300, 300, angle, 1.0f);
        tick();
        EXPECT_EQ(spun->spin, 10);
        clear_projectiles();

        // Homing, first tick: a target level to the right turns the shot
        // down towards it by the turn rate, not up and over.
        WeaponType* homer = weapon([](WeaponType* w) {
            w->homing = 1;
            w->turnrate = 5;
        });
        place_tank(1, 700).y = 300; // in the air, level with the missile
        Projectile* missile = fly(homer, 300, 300, angle, 0.0f);
        tick();
        EXPECT_EQ(missile->angle, heading_degrees(angle - 5));
        clear_projectiles();
    }
}

// A turn rate near the largest a file can hold kept the angle growing by
// thousands of degrees a tick until `angle * 256 / 360` overflowed.
TEST_F(Heading, HomingWithAHugeTurnRateKeepsItsAngleInOneTurn) {
    for (int16_t rate : {int16_t(32767), int16_t(-32768), int16_t(359), int16_t(361)}) {
        WeaponType* homer = weapon([rate](WeaponType* w) {
            w->homing = 1;
            w->turnrate = rate;
        });
        place_tank(1, 700);
        Projectile* p = fly(homer, 400, 100, 0, 0.0f);
        for (int i = 0; i < 3000 && listed(p); i++) {
            tick();
            if (!listed(p)) break; // its flight time is up
            ASSERT_GE(p->angle, 0) << rate;
            ASSERT_LT(p->angle, 360) << rate;
        }
        clear_projectiles();
    }
}

} // namespace
