// Working a shot out as a careful gunner would: by following the shell's
// flight over the ground in the head. Nothing here touches the battle: the
// trial flights only read the ground and the tanks.
#include <allegro.h>

#include <algorithm>
#include <cmath>

#include "ai/computer.h"
#include "battlefield/terrain.h"
#include "combat/projectiles.h"
#include "definitions/weapons.h"
#include "shell/startup.h"
#include "shell/state.h"

namespace {

// Ground this close to the shooter would catch its own tank in the blast.
constexpr float OWN_BLAST_MARGIN = 10.0f;
// How far past its own blast a shell digs the way open.
enum { DIG_AHEAD = 12 };

float distance_between(float x1, float y1, float x2, float y2) {
    float dx = x2 - x1;
    float dy = y2 - y1;
    return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

bool within_body(const Tank& t, int px, int py) {
    int bw = t.body_sprite->w;
    int bh = t.body_sprite->h;
    return t.x - bw / 2 <= px && px < t.x + bw / 2 && t.y - bh < py && py <= t.y;
}

// The power that lands a shell at the given angle on the mark over open
// ground: with n ticks of flight to cover the distance c along the barrel's
// line, d across and h up, d tan a - mass (n^2 - n) / 2 = h, n = c / v.
// Zero when no power reaches it.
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

// The shell from the muzzle as the flight moves it (the muzzle, the speed,
// the rise and the pull of its mass; the wind plays no part) until it meets
// a tank or the ground or leaves the field. A shell that would strike or
// blast the shooter, unless meant for it, misses widely.
float trial_miss(int player, const Mark& mark, int angle, float power, const WeaponType* type) {
    const Tank& t = tanks[player];
    float mass = type->mass.base;
    float blast = static_cast<float>(type->radius.base);
    float x = static_cast<float>(static_cast<int>(t.x + std::cos(angle * DEG_TO_RAD) * 15));
    float y = static_cast<float>(
        static_cast<int>((t.y - t.body_sprite->h) - std::sin(angle * DEG_TO_RAD) * 15));
    float rise = static_cast<float>(std::sin(angle * DEG_TO_RAD) * power);
    double across = std::cos(angle * DEG_TO_RAD) * power;
    Mark own = tank_mark(player);
    for (int age = 1; age < MAX_FLIGHT_TICKS; age++) {
        x = static_cast<float>(x + across);
        y -= rise;
        rise -= mass;
        if (x > world_width - 1 || x < 0 || y >= SCREEN_H) return WIDE_MISS;
        int px = static_cast<int>(x);
        int py = static_cast<int>(y);
        for (int i = 0; i < player_count; i++) {
            if (tanks[i].destroyed || !within_body(tanks[i], px, py)) continue;
            if (i == mark.tank) return 0.0f;
            if (i == player) return WIDE_MISS;
            return distance_between(x, y, mark.x, mark.y);
        }
        if (py <= 0 || getpixel(terrain_bitmap, px, py) == SKY) continue;
        if (mark.tank != player && distance_between(x, y, own.x, own.y) <= blast + OWN_BLAST_MARGIN)
            return WIDE_MISS;
        return distance_between(x, y, mark.x, mark.y);
    }
    return WIDE_MISS;
}

ShotPlan best_power_at(int player, const Mark& mark, int angle, const WeaponType* type) {
    ShotPlan plan;
    float v = power_for(player, mark, angle, type->mass.base);
    if (v <= 0) return plan;
    int low = static_cast<int>(v);
    for (int power = low; power <= low + 1; power++) {
        if (power < 1 || power > MAX_AIM_POWER) continue;
        float miss = trial_miss(player, mark, angle, static_cast<float>(power), type);
        if (miss < plan.miss) plan = ShotPlan{angle, power, miss};
    }
    return plan;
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
        for (int power = 1; power <= MAX_AIM_POWER; power++)
            if (trial_miss(player, mark, 90, static_cast<float>(power), type) == 0.0f)
                return ShotPlan{90, power, 0.0f};
        return best;
    }
    bool right = mark.x >= t.x;
    int best_taste = 0;
    for (int elevation = MIN_ELEVATION; elevation <= MAX_ELEVATION; elevation++) {
        int angle = right ? elevation : 180 - elevation;
        int turret = angle - tank_lean(t);
        if (turret < 0 || turret > 180) continue;
        ShotPlan p = best_power_at(player, mark, angle, type);
        if (p.angle < 0) continue;
        bool strikes = p.miss <= ON_TARGET;
        bool best_strikes = best.miss <= ON_TARGET;
        int taste = std::abs(elevation - favourite);
        if (strikes && best_strikes ? taste < best_taste : p.miss < best.miss) {
            best = p;
            best_taste = taste;
        }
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
