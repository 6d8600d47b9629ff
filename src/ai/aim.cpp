// Working a shot out as a careful gunner would: by trying it in the head.
// Every trial is a rehearsal of the shot through the game's own flight code
// (combat/rehearsal.h), so bouncers, homing missiles, bursts, fuses and the
// fire key's own triggers are aimed as they really fly, and nothing of the
// battle changes. The plain shell's flight equations only narrow the search
// for the power.
#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ai/computer.h"
#include "battlefield/terrain.h"
#include "combat/projectiles.h"
#include "combat/rehearsal.h"
#include "combat/tanks.h"
#include "definitions/weapons.h"
#include "shell/startup.h"
#include "shell/state.h"

namespace {

// Ground this close to the shooter would catch its own tank in the blast.
constexpr float OWN_BLAST_MARGIN = 10.0f;
// Warheads fan out at random: one of the few spreads rehearsed coming down
// this much nearer still warns of the many that were not.
constexpr float WARHEAD_MARGIN = 30.0f;
// How far past its own blast a shell digs the way open.
enum { DIG_AHEAD = 12 };
// The fire key sets a shell off over its target no lower than this above
// the target's centre, so the warheads spread before they come down.
constexpr float TRIGGER_CLEARANCE = 12.0f;
// Elevations are first tried this far apart, then next to the best one.
// A weapon that bursts into warheads is weighed over the whole range, for
// the elevation that brings the most of them down on the target (a low
// peak for sparks that live a moment, a high one for a wide fan), more
// coarsely since every shot weighed is flown several times.
enum { ELEVATION_STEP = 2, BURST_ELEVATION_STEP = 4 };
// Trials one decision flies at most (a walled-in tank would otherwise try
// every elevation of every weapon against every enemy); the rest of the
// search is given up and the best so far kept.
enum { REHEARSAL_BUDGET = 1000 };
// A weapon whose warheads fan out at random is rehearsed this many times
// for each shot weighed: one spread may spare the shooter by luck where the
// real one would not, or bring down more than it usually does.
enum { BURST_SAMPLES = 3 };

int rehearsals_flown = 0;

float distance_between(float x1, float y1, float x2, float y2) {
    float dx = x2 - x1;
    float dy = y2 - y1;
    return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

// The power that lands a plain shell at the given angle on the mark over
// open ground: with n ticks of flight to cover the distance c along the
// barrel's line, d across and h up, d tan a - mass (n^2 - n) / 2 = h,
// n = c / v. Zero when no power reaches it.
float power_for(int player, const Mark& mark, int angle, float mass) {
    const Tank& t = tanks[player];
    double a = angle * DEG_TO_RAD;
    double mx = static_cast<int>(t.x + std::cos(a) * 15);
    double my = static_cast<int>((t.y - t.body_sprite->h) - std::sin(a) * 15);
    double d = mark.x - mx;
    double h = my - mark.y;
    double c = std::cos(a);
    if (d * c <= 0 || mass <= 0) return 0; // the barrel points away, or nothing falls
    double along = d / c;
    double q2 = d * std::tan(a) - h;
    double q1 = mass * along / 2;
    double q0 = -mass * along * along / 2;
    if (q2 <= 0) return 0;
    double v = (-q1 + std::sqrt(q1 * q1 - 4 * q2 * q0)) / (2 * q2);
    return v > 0 && v < 1000 ? static_cast<float>(v) : 0;
}

// What a rehearsal says of a shot at the mark.
struct Trial {
    ShotPlan plan;
    // How far past the mark the projectiles ended on average, along the
    // line from the shooter (negative: short of it): what the power
    // search closes in on.
    float overshoot = 0;
    bool harms = false; // it strikes or blasts the shooter
};

bool better(const ShotPlan& a, const ShotPlan& b) {
    if (a.value != b.value) return a.value > b.value;
    return a.miss < b.miss;
}

// A shot that would strike or blast the shooter, unless meant for it, or
// that its own shield would turn away, misses widely.
Trial judge(const Rehearsal& r, int player, const Mark& mark) {
    Trial out;
    const Mark own = tank_mark(player);
    const bool right = mark.x >= tanks[player].x;
    bool& harms = out.harms;
    double across = 0;
    int ends = 0;
    for (const Strike& s : r.strikes) {
        across += s.x;
        ends++;
        bool on_tank = s.kind == STRIKE_TANK || s.kind == STRIKE_SPLASH;
        if (on_tank && mark.tank >= 0 && s.tank == mark.tank) {
            out.plan.value += std::max(1, std::abs(static_cast<int>(s.type->damage.base)));
            out.plan.miss = 0;
            continue;
        }
        if (mark.tank != player) {
            if ((on_tank || s.kind == STRIKE_SHIELD) && s.tank == player) harms = true;
            float margin = OWN_BLAST_MARGIN + (s.generation > 0 ? WARHEAD_MARGIN : 0.0f);
            bool lands =
                s.kind == STRIKE_GROUND || s.kind == STRIKE_TANK || s.kind == STRIKE_SPLASH;
            if (lands && distance_between(s.x, s.y, own.x, own.y) <= s.type->radius.base + margin)
                harms = true;
        }
        if (s.kind == STRIKE_LEFT) continue;
        out.plan.miss = std::min(out.plan.miss, distance_between(s.x, s.y, mark.x, mark.y));
    }
    if (ends > 0) out.overshoot = static_cast<float>((across / ends - mark.x) * (right ? 1 : -1));
    if (harms) {
        out.plan.miss = WIDE_MISS;
        out.plan.value = 0;
    }
    return out;
}

Rehearsal fly(int player, int angle, int power, const WeaponType* type, int trigger) {
    RehearsedShot shot;
    shot.player = player;
    shot.angle = angle;
    shot.power = static_cast<float>(power);
    shot.type = type;
    shot.trigger_tick = trigger;
    rehearsals_flown++;
    return rehearse_shot(shot);
}

// The ticks at which the fire key would set the shell off over the mark:
// where it passes nearest above it, and the tick before.
void trigger_ticks(const Rehearsal& r, const Mark& mark, int out[2]) {
    out[0] = out[1] = 0;
    float nearest = WIDE_MISS;
    for (size_t i = 0; i < r.shell_x.size(); i++) {
        if (r.shell_y[i] > mark.y - TRIGGER_CLEARANCE) continue;
        float across = std::fabs(r.shell_x[i] - mark.x);
        if (across < nearest) {
            nearest = across;
            out[0] = static_cast<int>(i) + 1;
        }
    }
    if (out[0] > 1) out[1] = out[0] - 1;
}

bool bursts(const WeaponType* type) {
    return type->warhead != nullptr;
}

// Samples of the same shot taken together: harmful if any sample harms
// the shooter, the damage added up over the samples, the nearest miss,
// and the average overshoot.
Trial sampled(const Rehearsal* runs, int count, int player, const Mark& mark) {
    Trial out;
    bool harms = false;
    out.plan.samples = count;
    for (int i = 0; i < count; i++) {
        Trial t = judge(runs[i], player, mark);
        harms = harms || t.harms;
        out.plan.struck += t.plan.value > 0;
        out.plan.value += t.plan.value;
        out.plan.miss = std::min(out.plan.miss, t.plan.miss);
        out.overshoot += t.overshoot / count;
    }
    out.harms = harms;
    if (harms) {
        out.plan.miss = WIDE_MISS;
        out.plan.value = 0;
        out.plan.struck = 0;
    }
    return out;
}

Trial try_shot(int player, const Mark& mark, int angle, int power, const WeaponType* type) {
    const int samples = bursts(type) ? BURST_SAMPLES : 1;
    Rehearsal runs[BURST_SAMPLES];
    for (int i = 0; i < samples; i++)
        runs[i] = fly(player, angle, power, type, 0);
    Trial t = sampled(runs, samples, player, mark);
    t.plan.angle = angle;
    t.plan.power = power;
    // The fire key's own trigger: the power is searched for the shell as
    // it flies untouched, and the key is pressed over the target.
    if (type->time == 0 && mark.tank >= 0 && mark.tank != player) {
        int ticks[2];
        trigger_ticks(runs[0], mark, ticks);
        for (int tick : ticks) {
            if (tick <= 0) continue;
            for (int i = 0; i < samples; i++)
                runs[i] = fly(player, angle, power, type, tick);
            Trial pressed = sampled(runs, samples, player, mark);
            if (better(pressed.plan, t.plan)) {
                t.plan.miss = pressed.plan.miss;
                t.plan.value = pressed.plan.value;
                t.plan.struck = pressed.plan.struck;
                t.plan.trigger = tick;
            }
        }
    }
    return t;
}

bool strikes(const ShotPlan& p, const Mark& mark) {
    return mark.tank >= 0 ? p.value > 0 : p.miss <= ON_TARGET;
}

} // namespace

bool weapon_heals(const WeaponType* type) {
    return type->damage.base < 0;
}

Mark tank_mark(int i) {
    const Tank& t = tanks[i];
    return Mark{static_cast<float>(t.x), static_cast<float>(t.y - t.body_sprite->h / 2), i};
}

// The tilt is kept as an angle of a whole turn, so leaning right reads above
// 180.
int tank_lean(const Tank& t) {
    int tilt = t.tilt_degrees % 360;
    if (tilt < 0) tilt += 360;
    return tilt > 180 ? tilt - 360 : tilt;
}

int nearest_living_enemy(int player) {
    int best = -1;
    for (int i = 0; i < player_count; i++) {
        if (i == player || tanks[i].destroyed) continue;
        if (best < 0 ||
            std::abs(tanks[i].x - tanks[player].x) < std::abs(tanks[best].x - tanks[player].x))
            best = i;
    }
    return best;
}

void begin_aiming() {
    rehearsals_flown = 0;
}

void begin_aiming_within(int rehearsals) {
    rehearsals_flown =
        REHEARSAL_BUDGET - std::min(static_cast<int>(REHEARSAL_BUDGET), std::max(0, rehearsals));
}

int rehearsals_since_aiming_began() {
    return rehearsals_flown;
}

ShotPlan trial_shot(int player, const Mark& mark, int angle, int power, const WeaponType* type) {
    return try_shot(player, mark, angle, power, type).plan;
}

// Closes in on the power whose projectiles end around the mark, from the
// plain shell's estimate outwards, then halving the bracket; the best of
// the powers tried.
ShotPlan best_power_at(int player, const Mark& mark, int angle, const WeaponType* type) {
    Trial tried[MAX_AIM_POWER + 1];
    bool done[MAX_AIM_POWER + 1] = {};
    auto at = [&](int power) -> const Trial& {
        if (!done[power]) {
            tried[power] = try_shot(player, mark, angle, power, type);
            done[power] = true;
        }
        return tried[power];
    };
    float v = power_for(player, mark, angle, type->mass.base);
    // A shell that bursts at its peak is meant to peak over the mark, twice
    // as far as it would land: about 1.4 times the power over open ground.
    if (type->time == 1 && bursts(type)) v *= 1.41f;
    int guess = v > 0 ? static_cast<int>(v) : (LEAST_AIM_POWER + MAX_AIM_POWER) / 2;
    guess = std::min(static_cast<int>(MAX_AIM_POWER),
                     std::max(static_cast<int>(LEAST_AIM_POWER), guess));
    int short_of = LEAST_AIM_POWER - 1, past = MAX_AIM_POWER + 1;
    int power = guess;
    for (int probe = 0; past - short_of > 1 && probe < MAX_AIM_POWER; probe++) {
        bool under = at(power).overshoot < 0;
        if (under)
            short_of = power;
        else
            past = power;
        // One step from the estimate first: it is usually that close.
        int next = probe == 0 ? (under ? power + 1 : power - 1) : (short_of + past) / 2;
        if (next <= short_of || next >= past) next = (short_of + past) / 2;
        power = next;
    }
    ShotPlan best;
    for (int p = LEAST_AIM_POWER; p <= MAX_AIM_POWER; p++)
        if (done[p] && better(tried[p].plan, best)) best = tried[p].plan;
    // Short of the mark at full power, or past it at the least: no shot at
    // this angle, unless one struck all the same.
    bool out_of_reach = past > MAX_AIM_POWER || short_of < LEAST_AIM_POWER;
    if (out_of_reach && !strikes(best, mark)) return ShotPlan{};
    return best;
}

// A target behind a hill is shot at all the same: the crater opens the way
// for the next shot.
ShotPlan plan_shot(int player, const Mark& mark, const WeaponType* type, int favourite) {
    const Tank& t = tanks[player];
    ShotPlan best;
    if (mark.tank == player) {
        // Straight up and back down onto the tank: the least power that does.
        int turret = 90 - tank_lean(t);
        if (turret < 0 || turret > 180) return best;
        for (int power = LEAST_AIM_POWER; power <= MAX_AIM_POWER; power++) {
            ShotPlan p = trial_shot(player, mark, 90, power, type);
            if (p.value > 0) return p;
        }
        return best;
    }
    bool right = mark.x >= t.x;
    favourite = std::min(static_cast<int>(MAX_ELEVATION),
                         std::max(static_cast<int>(MIN_ELEVATION), favourite));
    int best_elevation = -1;
    const bool weigh_all = bursts(type);
    const int step = weigh_all ? BURST_ELEVATION_STEP : ELEVATION_STEP;
    auto consider = [&](int elevation) {
        int angle = right ? elevation : 180 - elevation;
        int turret = angle - tank_lean(t);
        if (turret < 0 || turret > 180) return;
        ShotPlan p = best_power_at(player, mark, angle, type);
        if (p.angle < 0) return;
        // Tried nearest the favourite first: of equals the earlier stays.
        if (better(p, best)) {
            best = p;
            best_elevation = elevation;
        }
    };
    // Nearest the favourite elevation first, a step apart.
    for (int k = 0; k <= MAX_ELEVATION - MIN_ELEVATION; k += step) {
        for (int side : {1, -1}) {
            if (k == 0 && side < 0) continue;
            int elevation = favourite + side * k;
            if (elevation < MIN_ELEVATION || elevation > MAX_ELEVATION) continue;
            if (rehearsals_flown >= REHEARSAL_BUDGET) return best;
            consider(elevation);
            if (!weigh_all && strikes(best, mark)) return best;
        }
    }
    if (best_elevation >= 0 && (weigh_all || !strikes(best, mark))) {
        // The elevations between the best one and its neighbours.
        int around = best_elevation;
        for (int k = 1; k < step; k++)
            for (int elevation : {around - k, around + k})
                if (elevation >= MIN_ELEVATION && elevation <= MAX_ELEVATION &&
                    rehearsals_flown < REHEARSAL_BUDGET)
                    consider(elevation);
    }
    return best;
}

Mark ground_ahead(int player, bool right, const WeaponType* type) {
    const Tank& t = tanks[player];
    int step = static_cast<int>(type->radius.base + OWN_BLAST_MARGIN) + DIG_AHEAD;
    int x = std::min(world_width - 1, std::max(0, t.x + (right ? step : -step)));
    float surface =
        heights ? static_cast<float>(world_height - heights[x]) : static_cast<float>(t.y);
    return Mark{static_cast<float>(x), surface, -1};
}
