// Impacts, damage and the end of a turn.
#include "combat_world.h"

using combat_world::Combat;
using combat_world::SURFACE_ROW;

namespace {

class Impacts : public Combat {
  protected:
    WeaponType* shell = nullptr;
    void SetUp() override {
        Combat::SetUp();
        shell = weapon([](WeaponType* w) {
            w->damage = {10, 0};
            w->radius = {20, 0};
        });
        arm(shell);
    }
    // A projectile put at a place and tested there, without a move.
    bool survives_at(WeaponType* w, float x, float y) {
        Projectile* p = fly(w, static_cast<int>(x), static_cast<int>(y), 0, 0.0f);
        return test_impacts(p);
    }
};

TEST_F(Impacts, DirectHitsFollowTheBodysPixels) {
    Tank& t = place_tank(1, 400); // body 20 by 10: columns 390..409, rows 491..500
    int bw = t.body_sprite->w, bh = t.body_sprite->h;
    putpixel(t.body_sprite, 3, 2, 0); // a see-through pixel inside the box
    struct Case {
        int x, y;
        bool hit;
    } cases[] = {
        {400, 495, true},
        {400 - bw / 2, 495, true},               // the box's left column
        {400 + bw / 2, 495, false},              // one past its right column
        {400 - bw / 2 + 3, 500 - bh + 2, false}, // the see-through pixel
        {400, 500 - bh, false},                  // the row above the box
        {405, 500, true},                        // the base row reads below the sprite: a hit
    };
    for (const Case& c : cases) {
        t.health = 100;
        bool flew_on = survives_at(shell, static_cast<float>(c.x), static_cast<float>(c.y));
        EXPECT_EQ(!flew_on, c.hit) << c.x << "," << c.y;
        EXPECT_EQ(t.health, c.hit ? 90 : 100) << c.x << "," << c.y;
        clear_projectiles();
    }
}

TEST_F(Impacts, ShieldsAbsorbAndScaleDirectHits) {
    WeaponType* healer = weapon([](WeaponType* w) { w->damage = {-10, 0}; });
    struct Case {
        WeaponType* weapon;
        int effect;
        float ratio;
        bool shielded;
        int health;
    } cases[] = {
        {shell, 0, 1.0f, false, 90},
        {healer, 0, 1.0f, false, 110}, // healing
        {nullptr, -5, 0.5f, true, 87}, // trunc(100 - (20 + 5) * 0.5)
        {shell, 0, 0.5f, true, 95},
        {healer, -5, 1.0f, true, 115}, // absorption adds to the healing too
    };
    WeaponType* twenty = weapon([](WeaponType* w) { w->damage = {20, 0}; });
    for (const Case& c : cases) {
        Tank& t = place_tank(1, 400);
        if (c.shielded) raise_shield(t, shield_type(c.effect, c.ratio, 0));
        EXPECT_FALSE(survives_at(c.weapon ? c.weapon : twenty, 400, 495));
        EXPECT_EQ(t.health, c.health);
        discard_shield(t);
        clear_projectiles();
    }
}

TEST_F(Impacts, TheSplashDamagesOnlyTheFirstTankCaught) {
    Tank& near_left = place_tank(0, 380);
    Tank& near_right = place_tank(1, 410);
    raise_shield(near_left, shield_type(0, 0.5f, 0)); // neither ratio nor effect applies
    EXPECT_FALSE(survives_at(shell, 395, SURFACE_ROW + 2));
    EXPECT_EQ(near_left.health, 90);
    EXPECT_EQ(near_right.health, 100);
    EXPECT_EQ(turn_phase, TURN_SETTLING);
    EXPECT_EQ(explosion_list.count, 1);
}

TEST_F(Impacts, GroundContactExplodesBouncesOrBursts) {
    WeaponType* bouncer = weapon([](WeaponType* w) {
        w->time = 2;
        w->action = 2;
        w->angle = 45;
        w->spread = 0;
    });
    WeaponType* burster = weapon([](WeaponType* w) {
        w->time = 2;
        w->action = 1;
        w->number = {4, 0};
    });
    // Plain shells explode where they meet the ground.
    EXPECT_FALSE(survives_at(shell, 200, SURFACE_ROW + 3));
    EXPECT_EQ(explosion_list.count, 1);
    clear_explosions();
    // A fast bouncer leaves the ground at the type's angle with half its speed.
    Projectile* b = fly(bouncer, 400, SURFACE_ROW - 5, 300, 12.0f);
    tick();
    ASSERT_TRUE(listed(b));
    EXPECT_EQ(b->angle, 45);
    EXPECT_EQ(b->speed, 6.0f);
    EXPECT_EQ(explosion_list.count, 0);
    // A slow one is spent and explodes.
    Projectile* slow = fly(bouncer, 500, SURFACE_ROW, 300, 1.5f);
    tick();
    EXPECT_FALSE(listed(slow));
    EXPECT_EQ(explosion_list.count, 1);
    clear_projectiles();
    // A burster releases its warheads on the ground.
    EXPECT_FALSE(survives_at(burster, 700, SURFACE_ROW + 3));
    EXPECT_EQ(projectile_list.count, 4);
}

TEST_F(Impacts, TheLastRoundLeavingTheFieldPassesTheTurnAtOnce) {
    WeaponType* volley = weapon([](WeaponType* w) {
        w->rounds = 3;
        w->delay = 1;
    });
    arm(volley);
    place_tank(0, 100);
    place_tank(1, 700);
    shots_fired = 3; // every round is out
    fly(volley, 797, 200, 0, 8.0f);
    game_ticks = 1;
    update_tanks_tick(); // the flight step alone, before the checks of the frame
    EXPECT_EQ(current_player, 1);
    EXPECT_EQ(turn_phase, TURN_AIMING);
    EXPECT_EQ(shots_fired, 0);
    EXPECT_EQ(ticks_since_shot, 1000);
}

TEST_F(Impacts, AnExplodingLastShotWaitsForTheDebrisAndTheGround) {
    place_tank(0, 100);
    place_tank(1, 700);
    fly(shell, 400, SURFACE_ROW - 2, 270, 6.0f);
    tick();
    ASSERT_EQ(projectile_list.count, 0);
    ASSERT_EQ(turn_phase, TURN_SETTLING);
    tick();
    EXPECT_EQ(current_player, 0) << "the crater's debris is still flying";
    int ticks = 2;
    while (current_player == 0 && ticks < 500) {
        tick();
        ticks++;
    }
    EXPECT_EQ(current_player, 1);
    EXPECT_EQ(explosion_list.count, 0);
    EXPECT_TRUE(field_at_rest());
}

TEST_F(Impacts, TheTurnPassesToTheNextLivingPlayerAndItsWeapon) {
    player_count = 3;
    WeaponType* empty = weapon([](WeaponType* w) { w->cost = 1; });
    WeaponType* owned = weapon();
    for (int p = 0; p < MAX_PLAYERS; p++)
        empty->owned[p] = 0;
    place_tank(0, 100);
    place_tank(1, 400);
    place_tank(2, 700).selected_weapon = node_of(owned);
    tanks[1].destroyed = 1;
    arm(empty); // spent: the player is left with a weapon that never runs out
    next_turn();
    ASSERT_NE(tanks[0].selected_weapon, node_of(empty));
    EXPECT_LT(tanks[0].selected_weapon->data->owned[0], 0);
    EXPECT_EQ(current_player, 2);
    EXPECT_EQ(current_weapon, node_of(owned));
    EXPECT_EQ(turn_phase, TURN_AIMING);
    // A player who owns nothing at all keeps the weapon and the game goes on.
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++)
            n->data->owned[p] = 0;
    arm(empty);
    next_turn();
    EXPECT_EQ(tanks[2].selected_weapon, node_of(empty));
    EXPECT_EQ(current_player, 0);
    player_count = 2;
}

TEST_F(Impacts, ATankThatDropsBelowOneIsDestroyedAfterTheFrame) {
    player_count = 3;
    tanks_left = 3;
    place_tank(0, 100);
    place_tank(1, 400).health = 5;
    place_tank(2, 700);
    int money = tanks[1].money;
    EXPECT_FALSE(survives_at(shell, 400, 495));
    after_frame_checks();
    EXPECT_EQ(tanks[1].destroyed, 1);
    EXPECT_EQ(tanks[1].money, money - 750);
    EXPECT_EQ(tanks_left, 2);
    EXPECT_EQ(current_player, 0) << "the shot is still resolving";
    player_count = 2;
}

} // namespace
