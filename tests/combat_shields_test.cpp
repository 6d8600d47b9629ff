// RaisedShields: deflections, what they cost their owner, and the ring.
#include "combat_world.h"

using combat_world::Combat;
using combat_world::SURFACE_ROW;

namespace {

class RaisedShields : public Combat {
  protected:
    WeaponType* shell = nullptr;
    void SetUp() override {
        Combat::SetUp();
        shell = weapon();
        arm(shell);
        turn_phase = TURN_SHOT_UNDER_WAY;
        shots_fired = 1;
    }
    // A shot of the current player's that ends inside the shield's reach
    // of tank i on its first tick.
    bool deflected_from(int i) {
        Projectile* p = fly(shell, tanks[i].x - 30, tanks[i].y - 15, 0, 10.0f);
        tick();
        bool gone = !listed(p);
        clear_projectiles();
        return gone && tanks[i].health == 100 && explosion_list.count == 0;
    }
};

// The owner is player 1; player 0 fires at it, then the turns go round to
// the owner's next one.
TEST_F(RaisedShields, DurationCountsDeflectionsAndTheOwnerPays) {
    struct Case {
        int duration;
        int deflections;
        bool up_after_deflections;
        int owned_after_owners_turn; // of 3
    } cases[] = {
        {3, 3, false, 2},                  // the third deflection uses it up: one count
        {3, 2, true, 3},                   // survives to the owner's turn: free
        {2, 1, true, 3},  {0, 4, true, 2}, // not counted: one count when the owner's turn begins
        {-1, 1, true, 3},                  // a negative duration is never spent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "duration " << c.duration);
        current_player = 0;
        place_tank(0, 100);
        Tank& owner = place_tank(1, 600);
        ShieldType* type = shield_type(1, 1.0f, c.duration);
        raise_shield(owner, type);
        EXPECT_EQ(owner.shield->hits_left, c.duration > 0 ? c.duration : 0);
        for (int k = 0; k < c.deflections; k++) {
            turn_phase = TURN_SHOT_UNDER_WAY;
            shots_fired = 0;          // the volley goes on: the turn stays with the shooter
            ticks_since_shot = -1000; // and no further round falls due
            EXPECT_TRUE(deflected_from(1)) << "deflection " << k + 1;
        }
        EXPECT_EQ(owner.shield != nullptr, c.up_after_deflections);
        EXPECT_EQ(type->owned[0], 3) << "the shooter never pays";
        next_turn();
        ASSERT_EQ(current_player, 1);
        EXPECT_EQ(owner.shield, nullptr);
        EXPECT_EQ(type->owned[1], c.owned_after_owners_turn);
    }
}

TEST_F(RaisedShields, AShieldTurnsAwayItsOwnersShotsAndOnlyWithinReach) {
    place_tank(1, 600);
    Tank& t = place_tank(0, 200);
    raise_shield(t, shield_type(1, 1.0f, 0));
    // A slow shot of its own player's on its first tick.
    Projectile* own = fly(shell, 200, t.y - 20, 45, 1.0f);
    tick();
    EXPECT_FALSE(listed(own));
    EXPECT_EQ(explosion_list.count, 0);
    // Out of reach it flies on.
    clear_projectiles();
    Projectile* far = fly(shell, 200, t.y - 40, 90, 1.0f);
    tick();
    EXPECT_TRUE(listed(far));
}

TEST_F(RaisedShields, ASecondShieldChangesNothing) {
    Tank& t = place_tank(0, 200);
    ShieldType* first = shield_type(1, 1.0f, 2);
    raise_shield(t, first);
    ShieldInstance* up = t.shield;
    raise_shield(t, shield_type(-5, 0.5f, 0));
    EXPECT_EQ(t.shield, up);
    EXPECT_EQ(t.shield->type, first);
}

TEST_F(RaisedShields, TheRingStaysInItsColoursAndOffTheGround) {
    Tank& t = place_tank(0, 400); // the ring's lower part lies in the ground
    ShieldType* type = shield_type(1, 1.0f, 0);
    type->colour = 255; // colour + 2 must not wrap into the palette's start
    raise_shield(t, type);
    clear_to_color(back_buffer, 7);
    blit(terrain_bitmap, back_buffer, 0, 50, 0, 50, SCREEN_W, SCREEN_H - 50);
    for (int k = 0; k < 30; k++) {
        tick_shield(t.shield);
        t.shield->arc_delay = -1000; // the ring alone
        draw_shield(t.shield);
    }
    int ring = 0;
    for (int y = 50; y < SCREEN_H; y++)
        for (int x = 340; x < 460; x++) {
            int c = getpixel(back_buffer, x, y);
            int under = getpixel(terrain_bitmap, x, y);
            if (under != SKY) {
                EXPECT_EQ(c, under) << x << "," << y; // ground untouched
            } else if (c != SKY && c != test_world::BODY_COLOUR && c != test_world::TURRET_COLOUR) {
                EXPECT_GE(c, 253) << x << "," << y;
                ring++;
            }
        }
    EXPECT_GT(ring, 100);
}

// Frames as the battle draws them: the tank's box restored, saved and drawn
// again. When the shield drops, not one of its pixels may stay behind.
TEST_F(RaisedShields, ADroppedShieldLeavesNoRingBehind) {
    Tank& t = place_tank(0, 400);
    ShieldType* type = shield_type(1, 1.0f, 0);
    type->colour = 250;
    clear_to_color(back_buffer, 7);
    blit(terrain_bitmap, back_buffer, 0, 50, 0, 50, SCREEN_W, SCREEN_H - 50);
    save_tank_backgrounds();
    draw_tanks();
    raise_shield(t, type);
    for (int k = 0; k < 30; k++) {
        tick_shield(t.shield);
        redraw_tanks();
    }
    int ring = 0;
    for (int y = 50; y < SCREEN_H; y++)
        for (int x = 340; x < 460; x++)
            ring += getpixel(back_buffer, x, y) >= 250;
    ASSERT_GT(ring, 100) << "the shield was never drawn";
    drop_shield(t);
    redraw_tanks();
    for (int y = 50; y < SCREEN_H; y++)
        for (int x = 340; x < 460; x++)
            EXPECT_LT(getpixel(back_buffer, x, y), 250) << "ring left at " << x << "," << y;
}

TEST_F(RaisedShields, ARaisedShieldFallsWithItsTank) {
    turn_phase = TURN_AIMING;
    Tank& t = place_tank(0, 400);
    raise_shield(t, shield_type(1, 1.0f, 0));
    int above = t.shield->centre_y;
    t.y -= 3; // the ground under it has gone
    t.shield->centre_y -= 3;
    for (int k = 0; k < 5; k++)
        tick();
    EXPECT_EQ(t.y, SURFACE_ROW);
    EXPECT_EQ(t.shield->centre_y, above);
}

} // namespace
