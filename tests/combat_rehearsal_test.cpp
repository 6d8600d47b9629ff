// Rehearsed shots over the shipped arsenal: a rehearsal reports where the
// real shot strikes when both draw alike, and leaves the battle exactly as
// it found it, its generator included.
#include <vector>

#include "ai/computer.h"
#include "battlefield/deformation.h"
#include "combat/rehearsal.h"
#include "combat/tanks.h"
#include "combat/triggers.h"
#include "rounds_game.h"

using rounds_game::RoundGame;
using rounds_game::weapon_named;

namespace {

// Returns the first type in shield_list whose effect.base is 1, or nullptr when no listed type has
// that value; the caller passes the result to raise_shield unchecked.
ShieldType* deflecting_shield() {
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
        if (n->data->effect.base == 1) return n->data;
    return nullptr;
}

// Copies b->w bytes from each row, top to bottom, so the vector holds h*w bytes and any row
// padding past the width is left out; two bitmaps compare equal only when every copied byte
// matches.
std::vector<uint8_t> pixels(BITMAP* b) {
    std::vector<uint8_t> out;
    for (int y = 0; y < b->h; y++)
        out.insert(out.end(), b->line[y], b->line[y] + b->w);
    return out;
}

// The battle as far as a rehearsal could touch it.
struct Snapshot {
    // The battle's generator state; if a rehearsal drew even once from it, this differs
    // afterwards.
    uint32_t generator;
    uint64_t digest;
    std::vector<uint8_t> terrain, back, shown;
    int health[MAX_PLAYERS];
    // Compared as a pointer, so replacing the battle's projectile list is caught even when the
    // count comes out the same.
    ListNode<Projectile>* first;
    int projectiles;
    int phase, volley, player;
    bool armed, trigger;
    int explosions;
    int camera, scroll;

    // Reads every watched global at one moment; a test takes one snapshot before rehearse_shot and
    // one after, then compares them.
    static Snapshot take() {
        Snapshot s;
        s.generator = random_state();
        s.digest = battle_digest();
        s.terrain = pixels(terrain_bitmap);
        s.back = pixels(back_buffer);
        s.shown = pixels(screen);
        for (int i = 0; i < MAX_PLAYERS; i++)
            s.health[i] = tanks[i].health;
        s.first = projectile_list.first();
        s.projectiles = projectile_list.count;
        s.phase = turn_phase;
        s.volley = volley_ticks;
        s.player = current_player;
        s.armed = proximity_armed;
        s.trigger = space_trigger;
        s.explosions = explosion_list.count;
        s.camera = camera_x;
        s.scroll = scroll_target;
        return s;
    }
};

// Each field gets its own non-fatal check, so one call reports every difference at once, labelled
// with what.
void expect_unchanged(const Snapshot& a, const Snapshot& b, const char* what) {
    EXPECT_EQ(a.generator, b.generator) << what << ": the battle's generator was drawn from";
    EXPECT_EQ(a.digest, b.digest) << what;
    EXPECT_TRUE(a.terrain == b.terrain) << what << ": the ground changed";
    EXPECT_TRUE(a.back == b.back) << what << ": the back buffer was drawn on";
    EXPECT_TRUE(a.shown == b.shown) << what << ": the screen was drawn on";
    for (int i = 0; i < MAX_PLAYERS; i++)
        EXPECT_EQ(a.health[i], b.health[i]) << what << ": tank " << i;
    // Pointer identity, not contents.
    EXPECT_EQ(a.first, b.first) << what << ": the battle's projectiles";
    EXPECT_EQ(a.projectiles, b.projectiles) << what;
    EXPECT_EQ(a.phase, b.phase) << what;
    EXPECT_EQ(a.volley, b.volley) << what;
    EXPECT_EQ(a.player, b.player) << what;
    EXPECT_EQ(a.armed, b.armed) << what;
    EXPECT_EQ(a.trigger, b.trigger) << what;
    EXPECT_EQ(a.explosions, b.explosions) << what;
    EXPECT_EQ(a.camera, b.camera) << what;
    EXPECT_EQ(a.scroll, b.scroll) << what;
}

class Rehearsals : public RoundGame {};

// Each weapon aimed at the tank 250 columns away by the computers' own
// search, then rehearsed with its generator in the battle's state and fired
// for real: the shell flies the same path tick by tick, and the first
// strike that changes the field comes at the tick, the place and the tank
// the rehearsal reported.
TEST_F(Rehearsals, TheStrikeReportedIsWhereTheRealShotLands) {
    struct Case {
        const char* weapon;
        bool shield_on_target;
    };
    const Case cases[] = {
        {"Pea Shooter", false},    {"Heavy Shell", false},   {"Bouncing Betty", false},
        {"Homing Missile", false}, {"Firecracker", false},   {"Splitter", false},
        {"Cluster Bomb", false},   {"Grasshopper", false},   {"Trigger Shell", false},
        {"Proximity Flak", false}, {"Shovel Charge", false}, {"Pea Shooter", true},
    };
    // Each case rebuilds the field with flat_field(250), so the previous case's state cannot carry
    // over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weapon);
        ListNode<WeaponType>* w = weapon_named(c.weapon);
        ASSERT_NE(w, nullptr);
        flat_field(250);
        // Only the last case raises a shield on the target.
        if (c.shield_on_target) raise_shield(tanks[1], deflecting_shield());
        begin_aiming();
        // A negative plan.angle fails the case.
        ShotPlan plan = plan_shot(0, tank_mark(1), w->data, 45);
        ASSERT_GE(plan.angle, 0);

        // Starting the rehearsal generator from the battle's current state is what lets the
        // rehearsed flight and the real one make the same draws.
        seed_rehearsals(random_state());
        RehearsedShot shot;
        shot.player = 0;
        shot.angle = plan.angle;
        shot.power = static_cast<float>(plan.power);
        shot.type = w->data;
        shot.trigger_tick = plan.trigger;
        Rehearsal r = rehearse_shot(shot);
        ASSERT_FALSE(r.strikes.empty());
        // Strikes of kind STRIKE_LEFT or STRIKE_VANISHED are skipped; the real flight below is
        // compared only with the first strike of another kind.
        const Strike* first = nullptr;
        for (const Strike& s : r.strikes)
            if (s.kind != STRIKE_LEFT && s.kind != STRIKE_VANISHED) {
                first = &s;
                break;
            }
        ASSERT_NE(first, nullptr);

        // Sets the globals that launch_shot reads, fires while the phase is TURN_AIMING, then
        // marks the shot as under way with one round fired.
        current_weapon = w;
        tanks[0].turret_angle = plan.angle;
        firing_power = static_cast<float>(plan.power);
        turn_phase = TURN_AIMING;
        launch_shot();
        turn_phase = TURN_SHOT_UNDER_WAY;
        shots_fired = 1;
        proximity_armed = false;
        // Recorded before the flight so a deflection can be seen either as the shield going or as
        // its hits_left changing.
        const int hits_left = tanks[1].shield ? tanks[1].shield->hits_left : 0;
        const bool shielded = tanks[1].shield != nullptr;
        int tick = 0;
        bool changed = false;
        // Stops at the first change, when no projectile is left, or after MAX_FLIGHT_TICKS ticks.
        while (!changed && projectile_list.first() && tick < MAX_FLIGHT_TICKS) {
            tick++;
            // The trigger is held only on plan.trigger, the same tick given to the rehearsal as
            // trigger_tick.
            space_trigger = tick == plan.trigger;
            update_projectiles();
            volley_ticks++;
            // Picks the last generation-0 projectile in the list; positions are compared only for
            // ticks the rehearsal recorded, so with 30 recorded positions tick 31 onwards goes
            // unchecked.
            const Projectile* shell = nullptr;
            for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
                if (n->data->generation == 0) shell = n->data;
            if (shell && static_cast<size_t>(tick) <= r.shell_x.size()) {
                EXPECT_EQ(shell->x, r.shell_x[tick - 1]) << "tick " << tick;
                EXPECT_EQ(shell->y, r.shell_y[tick - 1]) << "tick " << tick;
            }
            bool deflected =
                shielded && (!tanks[1].shield || tanks[1].shield->hits_left != hits_left);
            // Both tanks are expected to start at health 100, so any other value counts as a
            // strike.
            changed = explosion_list.count > 0 || tanks[0].health != 100 ||
                      tanks[1].health != 100 || deflected;
        }
        ASSERT_TRUE(changed) << "the real shot never struck";
        // tick counts from 1, the same way first->tick is expected to count.
        EXPECT_EQ(tick, first->tick);
        if (first->kind == STRIKE_SHIELD) {
            EXPECT_EQ(first->tank, 1);
            EXPECT_EQ(explosion_list.count, 0);
        } else {
            ASSERT_GT(explosion_list.count, 0);
            const Explosion* e = explosion_list.first()->data;
            EXPECT_EQ(e->x, static_cast<int>(first->x));
            EXPECT_EQ(e->y, static_cast<int>(first->y));
            // For STRIKE_TANK on tank 1, tank 1 must have lost health and tank 0 must still have
            // 100; for any other kind, neither tank may have lost health.
            for (int i = 0; i < 2; i++) {
                bool struck = (first->kind == STRIKE_TANK || first->kind == STRIKE_SPLASH) &&
                              first->tank == i;
                EXPECT_EQ(tanks[i].health != 100, struck) << "tank " << i;
            }
        }
        // Clears projectiles, explosions and the shield so the next case starts empty.
        clear_projectiles();
        clear_explosions();
        discard_shield(tanks[1]);
    }
}

// A rehearsal in the middle of a turn (a shot of the battle in the air,
// the proximity fuse armed, the fire key's trigger on, another player's
// turn) changes nothing of it, whatever the weapon does.
TEST_F(Rehearsals, ARehearsalLeavesTheBattleAsItWas) {
    const char* weapons[] = {"Pea Shooter",   "Homing Missile", "Firecracker", "Bouncing Betty",
                             "Trigger Shell", "Proximity Flak", "Megaton"};
    flat_field(300);
    raise_shield(tanks[1], deflecting_shield());
    // Sets up a turn in progress: player 1's Pea Shooter shell is in the air, volley_ticks is 7,
    // and the proximity and trigger flags are on.
    current_player = 1;
    current_weapon = weapon_named("Pea Shooter");
    firing_power = 3;
    launch_shot();
    turn_phase = TURN_SHOT_UNDER_WAY;
    volley_ticks = 7;
    proximity_armed = true;
    space_trigger = true;
    // Copies the back buffer onto the screen so the screen snapshot compares real content.
    blit(back_buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    // Seeded once; the rehearsal generator's state then carries on from one rehearsal to the next.
    seed_rehearsals(99);
    for (const char* name : weapons) {
        ListNode<WeaponType>* w = weapon_named(name);
        ASSERT_NE(w, nullptr) << name;
        for (int angle : {30, 60, 89, 150}) {
            Snapshot before = Snapshot::take();
            // Must differ after the rehearsal, showing that it drew from its own generator while
            // the battle's stayed put.
            uint32_t own = rehearsal_random_state();
            RehearsedShot shot;
            shot.player = 0;
            shot.angle = angle;
            shot.power = 20;
            shot.type = w->data;
            shot.trigger_tick = 12;
            Rehearsal r = rehearse_shot(shot);
            EXPECT_FALSE(r.strikes.empty()) << name;
            expect_unchanged(before, Snapshot::take(), name);
            // The rehearsing flag has to be off again once rehearse_shot returns.
            EXPECT_FALSE(rehearsing);
            EXPECT_NE(rehearsal_random_state(), own) << name << ": drew nothing of its own";
        }
    }
}

} // namespace
