// Projectile flight: triggers, fuses, homing, animation, generations, the
// field's bounds, warhead fans, and the flights every machine must agree on.
#include <algorithm>
#include <cmath>
#include <set>

#include "golden.h"
#include "combat_world.h"

using combat_world::Combat;

namespace {

class Flight : public Combat {
  protected:
    void SetUp() override {
        Combat::SetUp();
        // The shooter's tank stays out of every flight.
        current_player = 0;
    }
    // Ticks the field and digests every projectile's place, angle and frame,
    // the ground and the generator after every tick.
    uint64_t flight_digest(int ticks) {
        test_world::Digest d;
        for (int i = 0; i < ticks; i++) {
            tick();
            for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next) {
                d.add(n->data->x);
                d.add(n->data->y);
                d.add(n->data->angle);
                d.add(n->data->frame_column);
            }
            for (int c = 0; c < world_width; c++)
                d.add(heights[c]);
            d.add(static_cast<int32_t>(random_state()));
        }
        return d.h;
    }
};

TEST_F(Flight, ADefaultWeaponNeverTriggersInFlight) {
    WeaponType* w = weapon();
    Projectile* p = fly(w, 50, 100, 0, 5.0f);
    for (int i = 0; i < 100; i++)
        tick();
    ASSERT_TRUE(listed(p));
    EXPECT_EQ(p->bursts, 0);
    EXPECT_EQ(p->fuse, -1);
    EXPECT_EQ(projectile_list.count, 1);
}

TEST_F(Flight, BurstsAtTheTopOfTheArcAndVanishes) {
    WeaponType* w = weapon([](WeaponType* w) {
        w->time = 1;
        w->action = 1;
        w->continue_flight = 0;
        w->number = {3, 0};
        w->mass = {1.0f, 0.0f};
    });
    Projectile* p = fly(w, 400, 300, 45, 10.0f);
    int top = 0;
    for (int i = 1; i <= 40 && listed(p); i++) {
        // Where the top lies: the first tick whose upward speed, after that
        // tick's gravity, is less than a whole pixel either way.
        if (!top && std::fabs(p->rise - p->mass) < 1.0f) top = i;
        tick();
        if (!listed(p)) {
            EXPECT_EQ(i, top);
            break;
        }
    }
    EXPECT_FALSE(listed(p));
    ASSERT_EQ(projectile_list.count, 3);
    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next) {
        EXPECT_EQ(n->data->generation, 1);
        EXPECT_EQ(n->data->type, w->warhead);
    }
}

TEST_F(Flight, TheTopLightsTheFuseWhichBurstsThenEveryLoopUpToCount) {
    WeaponType* w = weapon([](WeaponType* w) {
        w->time = 1;
        w->init = -1;
        w->start = {10, 0};
        w->loop = {5, 0};
        w->count = 3;
        w->action = 0;
        w->continue_flight = 1;
        w->mass = {0.1f, 0.0f};
    });
    Projectile* p = fly(w, 400, 300, 90, 2.0f);
    int lit_at = 0;
    std::vector<int> bursts;
    for (int i = 1; i <= 80 && listed(p); i++) {
        int before = p->bursts;
        tick();
        if (!lit_at && p->fuse >= 0) lit_at = i;
        if (p->bursts > before) bursts.push_back(i - lit_at);
    }
    ASSERT_NE(lit_at, 0);
    EXPECT_EQ(bursts, (std::vector<int>{10, 15, 20}));
}

TEST_F(Flight, HomingTurnsTowardsTheTargetByTheTurnRate) {
    struct Case {
        int target_y;
        int expected_angle;             // after one tick, from 0
    } cases[] = {{100, 5}, {500, 355}}; // above: counter-clockwise; below: clockwise
    WeaponType* w = weapon([](WeaponType* w) {
        w->homing = 1;
        w->turnrate = 5;
    });
    for (const Case& c : cases) {
        Tank& target = place_tank(1, 400);
        target.y = c.target_y;
        Projectile* p = fly(w, 400, 300, 0, 0.0f);
        tick();
        EXPECT_EQ(p->angle, c.expected_angle) << "target at row " << c.target_y;
        tick();
        EXPECT_EQ(p->angle, (c.expected_angle * 2) % 360);
        clear_projectiles();
    }
}

TEST_F(Flight, WithNoEnemyLeftHomingFliesStraightOn) {
    WeaponType* w = weapon([](WeaponType* w) {
        w->homing = 1;
        w->time = 3;
    });
    place_tank(0, 100); // only the shooter is left
    Projectile* p = fly(w, 400, 300, 30, 0.0f);
    for (int i = 0; i < 5; i++)
        tick();
    EXPECT_EQ(p->angle, 30);
    EXPECT_EQ(p->bursts, 0);
}

TEST_F(Flight, APlayOnceAnimationVanishesAfterItsLastFrame) {
    // Four frames of 4 pixels, each shown for animrate + 1 ticks.
    WeaponType* w = weapon([this](WeaponType* w) {
        w->bitmap = sheet(16, 4);
        w->width = 4;
        w->animtype = 1;
        w->animrate = {2, 0};
    });
    Projectile* p = fly(w, 400, 300, 0, 0.0f);
    turn_phase = TURN_SHOT_UNDER_WAY;
    int gone_at = 0;
    for (int i = 1; i <= 20 && !gone_at; i++) {
        tick();
        if (!listed(p)) gone_at = i;
    }
    EXPECT_EQ(gone_at, 4 * (2 + 1));
    EXPECT_EQ(turn_phase, TURN_SETTLING);
}

TEST_F(Flight, GenerationsStopTheStagesOfWarheads) {
    WeaponType* w = weapon([](WeaponType* w) {
        w->time = 1;
        w->action = 1;
        w->continue_flight = 0;
        w->generations = 2;
        w->number = {2, 0};
    });
    struct Case {
        int generation;
        bool spawns;
    } cases[] = {{1, true}, {2, false}, {3, false}};
    for (const Case& c : cases) {
        Projectile* p = fly(w, 400, 300, 0, 1.0f, c.generation); // level flight: the top at once
        tick();
        if (c.spawns) {
            EXPECT_FALSE(listed(p));
            EXPECT_EQ(projectile_list.count, 2);
        } else {
            // The burst is counted and flies on without warheads.
            ASSERT_TRUE(listed(p)) << c.generation;
            EXPECT_EQ(p->bursts, 1);
            EXPECT_EQ(projectile_list.count, 1);
        }
        clear_projectiles();
    }
}

TEST_F(Flight, OnlyTheSidesAndTheBottomEndAFlight) {
    WeaponType* w = weapon();
    struct Case {
        int x, y, angle;
        float speed;
        bool kept;
    } cases[] = {
        {2, 300, 180, 5.0f, false}, // out over the left edge
        {797, 300, 0, 5.0f, false}, // and the right one
        {400, -50, 0, 1.0f, true},  // above the top it flies on
        {400, -400, 90, 0.0f, true},
    };
    for (const Case& c : cases) {
        Projectile* p = fly(w, c.x, c.y, c.angle, c.speed);
        for (int i = 0; i < 3; i++)
            tick();
        EXPECT_EQ(listed(p), c.kept) << c.x << "," << c.y;
        clear_projectiles();
    }
}

// A weightless shot would otherwise keep its turn going for ever. The
// minute bounds every flight, however high: no height ends one sooner.
TEST_F(Flight, AFlightEndsAfterSixtySecondsHoweverHighItClimbs) {
    WeaponType* w = weapon();
    Projectile* hovering = fly(w, 400, 300, 0, 0.0f);
    Projectile* rising = fly(w, 200, 300, 90, 50.0f);
    int hovering_gone = 0, rising_gone = 0;
    for (int i = 1; i <= 2000 && (!hovering_gone || !rising_gone); i++) {
        tick();
        if (!hovering_gone && !listed(hovering)) hovering_gone = i;
        if (!rising_gone && !listed(rising)) rising_gone = i;
    }
    EXPECT_EQ(hovering_gone, 60000 / 35 + 1);
    // 50 rows a tick: over 140 world heights up when the minute is over.
    EXPECT_EQ(rising_gone, 60000 / 35 + 1);
}

TEST_F(Flight, WarheadFansSpanTwiceTheSpreadFromTheBase) {
    struct Case {
        int relative;
        int flight_angle;
        int base; // warhead_angle - s/2, plus the flight angle when relative
    } cases[] = {{0, 30, 90 - 10}, {1, 30, 30 + 90 - 10}};
    for (const Case& c : cases) {
        WeaponType* w = weapon([&](WeaponType* w) {
            w->time = 1;
            w->action = 1;
            w->number = {400, 0};
            w->warhead_angle = 90;
            w->warhead_spread = 20;
            w->relative = static_cast<int16_t>(c.relative);
        });
        Projectile* p = fly(w, 400, 300, c.flight_angle, 0.0f);
        tick();
        ASSERT_FALSE(listed(p));
        std::set<int> angles;
        for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next) {
            angles.insert(n->data->angle);
            EXPECT_GE(n->data->speed, 0.0f);
            EXPECT_LE(n->data->speed, 15.9f);
        }
        EXPECT_EQ(*angles.begin(), c.base) << "relative " << c.relative;
        EXPECT_EQ(*angles.rbegin(), c.base + 2 * 20 - 1);
        EXPECT_EQ(angles.size(), 40u); // 400 warheads cover the whole fan
        clear_projectiles();
    }
}

// A warhead of its own kind with no limit on the stages: the field still
// never holds more than the cap, and the volley still ends.
TEST_F(Flight, SelfMultiplyingWarheadsStayWithinTheCap) {
    WeaponType* w = weapon([](WeaponType* w) {
        w->time = 1;
        w->action = 1;
        w->number = {30, 0};
        w->mass = {0.5f, 0.0f};
    });
    // The warhead is the weapon itself, as a type naming its own weapon gives.
    delete w->warhead;
    w->warhead = w;
    arm(w);
    place_tank(0, 100).health = 1 << 30; // the shower must not end the round
    fly(w, 400, 300, 90, 8.0f);
    int most = 0, ticks = 0;
    while (turn_phase != TURN_AIMING && ticks < 3000) {
        tick();
        ticks++;
        most = std::max(most, projectile_list.count);
    }
    w->warhead = nullptr;
    EXPECT_LE(most, MAX_PROJECTILES);
    EXPECT_GT(most, MAX_PROJECTILES / 2) << "the shower grew to the cap";
    EXPECT_EQ(turn_phase, TURN_AIMING) << "the turn passed";
    EXPECT_EQ(projectile_list.count, 0);
}

// Warheads of their own kind that burst on their first tick, fired as an
// endless volley: every tick still ends, and so does the turn, once the
// volley's time is up and its last shot's time with it.
TEST_F(Flight, AnEndlessVolleyOfFirstTickBurstsStillEnds) {
    WeaponType* w = weapon([](WeaponType* w) {
        w->time = 1;
        w->action = 1;
        w->init = 1;
        w->start = {1, 0};
        w->loop = {1, 0};
        w->number = {400, 0};
        w->mass = {0.5f, 0.0f};
        w->rounds = 32767;
        w->delay = 0;
        w->radius = {4, 0};
    });
    delete w->warhead;
    w->warhead = w;
    arm(w);
    place_tank(0, 100).health = 1 << 30;
    place_tank(1, 700).health = 1 << 30;
    tanks[0].turret_angle = 80;
    launch_shot();
    int ticks = 0;
    const int limit = MAX_VOLLEY_TICKS + MAX_FLIGHT_TICKS + 200; // and the ground's settling
    while (current_player == 0 && ticks < limit) {
        tick();
        ticks++;
        ASSERT_LE(projectile_list.count, MAX_PROJECTILES);
    }
    w->warhead = nullptr;
    EXPECT_EQ(current_player, 1) << "the turn passed after " << ticks << " ticks";
    EXPECT_GE(ticks, MAX_VOLLEY_TICKS) << "the volley ran for its time";
}

TEST_F(Flight, ABurstWithoutWarheadsStillEndsTheTurn) {
    WeaponType* w = weapon([](WeaponType* w) {
        w->time = 1;
        w->action = 1;
        w->number = {0, 0};
    });
    arm(w);
    place_tank(0, 100);
    place_tank(1, 700);
    fly(w, 400, 300, 0, 1.0f);
    tick();
    EXPECT_EQ(projectile_list.count, 0);
    EXPECT_EQ(current_player, 1);
    EXPECT_EQ(turn_phase, TURN_AIMING);
}

// Definitions that would divide by zero: a sheet smaller than one frame, a
// float variation below one step, radius and number picks of 0 or less.
TEST_F(Flight, OddDefinitionsFlyWithoutHarm) {
    WeaponType* w = weapon([this](WeaponType* w) {
        w->bitmap = sheet(3, 3);
        w->width = 8;
        w->height = 8;
        w->animtype = 2;
        w->mass = {1.0f, 0.001f};
        w->scale = {0.0f, 0.0f};
        w->radius = {-4, 0};
    });
    Projectile* p = fly(w, 400, 300, 0, 2.0f);
    EXPECT_EQ(p->mass, 1.0f);
    EXPECT_EQ(p->frame_row, 0);
    EXPECT_GT(p->scale, 0.0f);
    for (int i = 0; i < 60 && listed(p); i++) {
        tick();
        if (listed(p)) {
            EXPECT_EQ(p->frame_column, 0);
        }
    }
    EXPECT_FALSE(listed(p));
    EXPECT_EQ(explosion_list.count, 0); // no crater for a radius below 1
}

// Recorded flights: a cluster with variations, fuse and bounces, and a
// homing missile. Every machine of a network game must fly them alike.
TEST_F(Flight, RecordedFlights) {
    WeaponType* cluster = weapon([](WeaponType* w) {
        w->time = 1;
        w->action = 1;
        w->number = {5, 2};
        w->mass = {0.8f, 0.2f};
        w->warhead_angle = 200;
        w->warhead_spread = 70;
        w->relative = 0;
        w->warhead->time = 2;
        w->warhead->action = 2;
        w->warhead->radius = {6, 2};
        w->warhead->angle = 60;
        w->warhead->spread = 20;
        w->warhead->mass = {0.6f, 0.1f};
    });
    WeaponType* homer = weapon([](WeaponType* w) {
        w->homing = 1;
        w->turnrate = 4;
        w->mass = {0.3f, 0.0f};
        w->radius = {15, 5};
    });
    place_tank(0, 120);
    place_tank(1, 650);
    seed_random(2024);
    fly(cluster, 120, 480, 60, 15.0f);
    expect_golden(flight_digest(150), 0x66559242446776f8ull, "cluster");
    clear_projectiles();
    seed_random(77);
    fly(homer, 120, 480, 70, 12.0f);
    expect_golden(flight_digest(120), 0x7c41bb45c78f2cadull, "homing missile");
    END_OF_GOLDENS();
}

} // namespace
