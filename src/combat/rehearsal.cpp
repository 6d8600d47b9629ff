#include "combat/rehearsal.h"

#include <utility>

#include "combat/projectiles.h"
#include "combat/tanks.h"
#include "combat/triggers.h"
#include "shell/state.h"

bool rehearsing = false;

namespace {

uint32_t own_state = 1;
Rehearsal* report = nullptr;
// The tick of the rehearsed flight in progress. A projectile's age is not
// it: warheads updated in the tick they are born are a tick older.
int32_t flight_tick = 0;

void swap_lists(ObjectList<Projectile>& a, ObjectList<Projectile>& b) {
    std::swap(a.head, b.head);
    std::swap(a.tail, b.tail);
    std::swap(a.count, b.count);
}

// Everything of the battle a flight reads or writes outside the projectiles
// themselves, taken aside for the rehearsal and put back on every way out.
struct BattleAside {
    ObjectList<Projectile> live; // the battle's projectiles while rehearsing
    int32_t player = current_player;
    int32_t phase = turn_phase;
    int32_t volley = volley_ticks;
    bool armed = proximity_armed;
    bool trigger = space_trigger;
    uint32_t battle_generator = 0;

    BattleAside() {
        swap_lists(live, projectile_list);
        battle_generator = exchange_random_state(own_state);
        rehearsing = true;
    }
    ~BattleAside() {
        // Whatever the rehearsal left in flight (a walk cut short) goes.
        clear_projectiles();
        swap_lists(live, projectile_list);
        own_state = exchange_random_state(battle_generator);
        current_player = player;
        turn_phase = phase;
        volley_ticks = volley;
        proximity_armed = armed;
        space_trigger = trigger;
        rehearsing = false;
        report = nullptr;
    }
    BattleAside(const BattleAside&) = delete;
    BattleAside& operator=(const BattleAside&) = delete;
};

const Projectile* shell_in_flight() {
    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next)
        if (n->data->generation == 0) return n->data;
    return nullptr;
}

} // namespace

void seed_rehearsals(uint32_t seed) {
    uint32_t s = seed % 0x7fffffffu;
    own_state = s ? s : 1;
}

uint32_t rehearsal_random_state() {
    return own_state;
}

bool end_rehearsed_projectile(Projectile* p, int kind, int tank) {
    if (report)
        report->strikes.push_back(
            Strike{kind, tank, p->x, p->y, flight_tick, p->type, p->generation});
    projectile_list.remove(p);
    delete_projectile(p);
    return false;
}

Rehearsal rehearse_shot(const RehearsedShot& shot) {
    Rehearsal r;
    // One rehearsal at a time; none without a weapon or a tank to fire from.
    if (rehearsing || !shot.type || shot.player < 0 || shot.player >= player_count) return r;
    const Tank& t = tanks[shot.player];
    if (t.destroyed || !t.body_sprite) return r;
    BattleAside aside;
    report = &r;
    // As the turn's first shot leaves: the shooter's turn, a new volley,
    // no proximity fuse armed yet.
    current_player = shot.player;
    turn_phase = TURN_SHOT_UNDER_WAY;
    volley_ticks = 0;
    proximity_armed = false;
    int mx = 0, my = 0;
    muzzle_point(t, shot.angle, &mx, &my);
    if (!create_projectile(mx, my, shot.angle, shot.power, const_cast<WeaponType*>(shot.type), 0))
        return r;
    // Every flight ends within MAX_FLIGHT_TICKS; the bound only guards the
    // loop.
    for (int tick = 1; projectile_list.first() && tick <= MAX_FLIGHT_TICKS + 1; tick++) {
        flight_tick = tick;
        space_trigger = shot.trigger_tick > 0 && tick == shot.trigger_tick;
        update_projectiles();
        volley_ticks++;
        r.ticks = tick;
        if (const Projectile* shell = shell_in_flight()) {
            r.shell_x.push_back(shell->x);
            r.shell_y.push_back(shell->y);
        }
    }
    return r;
}
