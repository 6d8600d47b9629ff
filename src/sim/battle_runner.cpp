#include "sim/battle_runner.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

#include "armoury/shop.h"
#include "battlefield/terrain.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "combat/tanks.h"
#include "definitions/catalogue.h"
#include "frontend/leaving.h"
#include "rounds/round_end.h"
#include "shell/frame_loop.h"
#include "shell/headless.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

void (*battle_moment_hook)(BattleMoment moment) = nullptr;

namespace {

bool palette_selected = false;

int no_mouse_movement() {
    return 0;
}
bool no_key_waiting() {
    return false;
}
// Any modal wait for a key ends at once.
int enter_key() {
    return (KEY_ENTER << 8) | '\r';
}

bool answer_yes(const char*) {
    return true;
}

// The players' own choices: a Mersenne twister, whose sequence the standard
// fixes, reduced by plain remainders (the library's distributions differ
// between implementations).
struct Choices {
    std::mt19937 generator;
    explicit Choices(uint32_t seed) : generator(seed ^ 0x9e3779b9u) {}
    int below(int n) {
        return n > 0 ? static_cast<int>(generator() % static_cast<uint32_t>(n)) : 0;
    }
};

struct Battle {
    BattleSummary summary;
    bool round_over = false;
    bool shop = false;
    int passes_per_tick = 1;
    // Turns in a row in which a player found no shot that reaches an enemy.
    int stranded[MAX_PLAYERS] = {};
};

void release_keys() {
    key[KEY_COMMA] = key[KEY_STOP] = key[KEY_LEFT] = key[KEY_RIGHT] = key[KEY_SPACE] = 0;
}

// One pass of the frame loop with one game tick due. A round that ends in
// it is followed by the next round's set-up, as at the top of the loop.
void pass(Battle& b) {
    game_ticks = 1;
    scroll_ticks = 1;
    b.summary.ticks++;
    bool on = run_frame_pass();
    for (int i = 1; on && i < b.passes_per_tick; i++) {
        game_ticks = 0;
        on = run_frame_pass();
    }
    if (on) return;
    if (battle_moment_hook) battle_moment_hook(BATTLE_ROUND_OVER);
    release_keys();
    // Between rounds, before the next set-up: the shop's place in a game.
    if (b.shop)
        for (int p = 0; p < player_count; p++)
            b.summary.items_bought += shop_simple_step(p);
    begin_frame_round();
    b.summary.rounds++;
    b.round_over = true;
    for (int& n : b.stranded)
        n = 0;
}

template <typename T> ListNode<T>* node_at(ObjectList<T>& list, int index) {
    ListNode<T>* n = list.first();
    for (int i = 0; n && i < index; i++)
        n = n->next;
    return n;
}

// What the turn controller does on the first press of fire.
void fire_first_shot(int player) {
    Tank& t = tanks[player];
    if (marker_save && marker_prev_y != -1) {
        int mx = t.x - camera_x - marker_save->w / 2;
        int my = t.y - camera_y - 100;
        blit(marker_save, back_buffer, 0, 0, mx, my, marker_save->w, marker_save->h);
    }
    if (battle_moment_hook) battle_moment_hook(BATTLE_SHOT_FIRED);
    launch_shot();
    current_weapon->data->owned[player]--;
    turn_phase = TURN_SHOT_UNDER_WAY;
    shots_fired = 1;
    proximity_armed = false;
    marker_prev_y = -1;
    clear_weapon_window(player);
}

// One of the weapons the player owns, or none.
ListNode<WeaponType>* owned_weapon(int player, Choices& choose) {
    int owned = 0;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (n->data->owned[player] != 0) owned++;
    if (owned == 0) return nullptr;
    int pick = choose.below(owned);
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (n->data->owned[player] != 0 && pick-- == 0) return n;
    return nullptr;
}

void raise_chosen_shield(int player, ShieldType* type) {
    raise_shield(tanks[player], type);
    pending_shield = nullptr;
    clear_weapon_window(player);
    tanks[player].selected_weapon = current_weapon = weapon_list.first();
}

// Holds a key for up to `passes` passes while `more` says so.
template <typename More> void hold(Battle& b, int key_index, int passes, More more) {
    for (int i = 0; i < passes && more() && !b.round_over; i++) {
        key[key_index] = 1;
        pass(b);
    }
    key[key_index] = 0;
}

bool enemies_lie_left(int player) {
    long sum = 0;
    int n = 0;
    for (int i = 0; i < player_count; i++)
        if (i != player && !tanks[i].destroyed) {
            sum += tanks[i].x;
            n++;
        }
    return n > 0 && sum < static_cast<long>(tanks[player].x) * n;
}

// ---------------------------------------------------------------------------
// Aiming in shopping battles: the player works out a shot as a careful
// gunner would, by following the shell's flight in the head, and then lets
// the hand slip a little. Nothing here touches the battle: the trial flights
// only read the ground and the tanks, and every choice comes from `choose`.

// The power gauge's full reading, and the elevations a player tries.
enum { MAX_SIM_POWER = 32, MIN_ELEVATION = 5, MAX_ELEVATION = 85 };
// Each turn the player leans to an elevation among these, and one shot in
// SLIP_ODDS goes a gauge step too strong, one too weak.
enum { MIN_FAVOURITE = 20, MAX_FAVOURITE = 70, SLIP_ODDS = 5 };
// Ticks of driving, a column each, when the enemy is out of reach, and how
// near it the tank drives (a Pea Shooter at full power carries about a
// thousand columns over flat ground); how far past its own blast a shell
// digs the way open when driving gets nowhere.
enum { DRIVE_PASSES = 300, WITHIN_REACH = 700, DIG_AHEAD = 12 };
// Turns in a row without a road or a shot to an enemy before a player gives
// up the round with the self-destruct key.
enum { GIVE_UP_TURNS = 10 };
// A healing weapon is fired at the shooter's own tank below this health.
enum { HEAL_BELOW = 70 };
// A trial flight that never comes near the mark.
constexpr float WIDE_MISS = 1.0e9f;
// Off the mark's centre by no more than this, the shell strikes the body.
constexpr float ON_TARGET = 6.0f;
// Ground this close to the shooter would catch its own tank in the blast.
constexpr float OWN_BLAST_MARGIN = 10.0f;

// Where a shot is meant to go: a tank's centre, or a patch of ground
// (tank -1).
struct Mark {
    float x;
    float y;
    int tank;
};

struct ShotPlan {
    int angle = -1; // world degrees, turret and lean together; -1 for none
    int power = 0;
    float miss = WIDE_MISS;
};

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

Mark tank_mark(int i) {
    const Tank& t = tanks[i];
    return Mark{static_cast<float>(t.x), static_cast<float>(t.y - t.body_sprite->h / 2), i};
}

// The tank's lean in degrees, counter-clockwise positive: the tilt is kept
// as an angle of a whole turn, so leaning right reads above 180.
int lean(const Tank& t) {
    int tilt = t.tilt_degrees % 360;
    if (tilt < 0) tilt += 360;
    return tilt > 180 ? tilt - 360 : tilt;
}

// The living enemy nearest along the ground, or none.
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

bool heals(const WeaponType* type) {
    return type->damage.base < 0;
}

// Follows one shell from the muzzle as the flight moves it (the muzzle, the
// speed, the rise and the pull of its mass, no wind) until it meets a tank or
// the ground or leaves the field, and tells how far from the mark that was.
// A shell that would strike or blast the shooter, unless meant for it,
// misses widely.
float trial_miss(int player, const Mark& mark, int angle, float power, float mass, float blast) {
    const Tank& t = tanks[player];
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

// The gauge's whole steps on either side of the power worked out; the
// better of them at this angle.
ShotPlan best_power_at(int player, const Mark& mark, int angle, float mass, float blast) {
    ShotPlan plan;
    float v = power_for(player, mark, angle, mass);
    if (v <= 0) return plan;
    int low = static_cast<int>(v);
    for (int power = low; power <= low + 1; power++) {
        if (power < 1 || power > MAX_SIM_POWER) continue;
        float miss = trial_miss(player, mark, angle, static_cast<float>(power), mass, blast);
        if (miss < plan.miss) plan = ShotPlan{angle, power, miss};
    }
    return plan;
}

// Every angle the turret can take that throws up towards the mark; of the
// shots that strike, the one nearest the player's favourite elevation, else
// the one that lands nearest. A target behind a hill is shot at all the
// same: the crater opens the way for the next shot.
ShotPlan plan_shot(int player, const Mark& mark, const WeaponType* type, int favourite) {
    const Tank& t = tanks[player];
    float mass = type->mass.base;
    float blast = static_cast<float>(type->radius.base);
    ShotPlan best;
    if (mark.tank == player) {
        // Straight up and back down onto the tank: the least power that does.
        int turret = 90 - lean(t);
        if (turret < 0 || turret > 180) return best;
        for (int power = 1; power <= MAX_SIM_POWER; power++)
            if (trial_miss(player, mark, 90, static_cast<float>(power), mass, blast) == 0.0f)
                return ShotPlan{90, power, 0.0f};
        return best;
    }
    bool right = mark.x >= t.x;
    int best_taste = 0;
    for (int elevation = MIN_ELEVATION; elevation <= MAX_ELEVATION; elevation++) {
        int angle = right ? elevation : 180 - elevation;
        int turret = angle - lean(t);
        if (turret < 0 || turret > 180) continue;
        ShotPlan p = best_power_at(player, mark, angle, mass, blast);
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

// The weapon in hand if it can strike the mark, else the first owned one
// that can, else the one that comes nearest. Healing is for the shooter.
ShotPlan plan_with_owned(int player, const Mark& mark, int favourite,
                         ListNode<WeaponType>*& weapon) {
    ShotPlan plan = plan_shot(player, mark, weapon->data, favourite);
    if (plan.miss <= ON_TARGET) return plan;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next) {
        if (n == weapon || n->data->owned[player] == 0 || heals(n->data)) continue;
        ShotPlan p = plan_shot(player, mark, n->data, favourite);
        if (p.miss < plan.miss) {
            plan = p;
            weapon = n;
            if (p.miss <= ON_TARGET) break;
        }
    }
    return plan;
}

// The ground a little way towards the enemy, past the shell's own blast.
Mark ground_ahead(int player, bool right, const WeaponType* type) {
    const Tank& t = tanks[player];
    int step = static_cast<int>(type->radius.base + OWN_BLAST_MARGIN) + DIG_AHEAD;
    int x = std::min(world_width - 1, std::max(0, t.x + (right ? step : -step)));
    float surface =
        heights ? static_cast<float>(world_height - heights[x]) : static_cast<float>(t.y);
    return Mark{static_cast<float>(x), surface, -1};
}

// What a shopping player fires: mostly something bought or given in stock,
// now and then whatever is owned, the endless Pea Shooter among it. A
// healing weapon waits until the tank needs it.
ListNode<WeaponType>* shopping_weapon(int player, Choices& choose) {
    auto useful = [player](const WeaponType* w) {
        return w->owned[player] > 0 && (!heals(w) || tanks[player].health < HEAL_BELOW);
    };
    int stocked = 0;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (useful(n->data)) stocked++;
    int pick = choose.below(stocked);
    if (stocked == 0 || choose.below(4) == 0) return owned_weapon(player, choose);
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (useful(n->data) && pick-- == 0) return n;
    return nullptr;
}

// Turns the turret for a shot at the nearest living enemy, or at the
// shooter's own tank with a healing weapon, and returns the power to fire
// it with. The weapon may change for one that reaches.
int aim_shopping_shot(Battle& b, int player, ListNode<WeaponType>*& weapon, Choices& choose) {
    Tank& t = tanks[player];
    // The same draws every turn, whatever the field looks like.
    int favourite = choose.below(MAX_FAVOURITE - MIN_FAVOURITE + 1) + MIN_FAVOURITE;
    int slip = choose.below(SLIP_ODDS);
    int guess = choose.below(25) + 6;
    int target = nearest_living_enemy(player);
    if (target < 0) return guess;
    bool right = tanks[target].x >= t.x;
    Mark mark = heals(weapon->data) ? tank_mark(player) : tank_mark(target);
    ShotPlan plan = heals(weapon->data) ? plan_shot(player, mark, weapon->data, favourite)
                                        : plan_with_owned(player, mark, favourite, weapon);
    if (plan.angle < 0 && mark.tank != player && !t.shield) {
        // Out of reach, or no shot that would spare the shooter: drive
        // towards the enemy for a while and work the shot out again there.
        int from = t.x;
        hold(b, right ? KEY_STOP : KEY_COMMA, DRIVE_PASSES,
             [&] { return std::abs(tanks[target].x - t.x) > WITHIN_REACH; });
        if (b.round_over || t.destroyed || tanks[target].destroyed) return guess;
        mark = tank_mark(target);
        plan = plan_with_owned(player, mark, favourite, weapon);
        bool stuck = plan.angle < 0 && std::abs(t.x - from) < DIG_AHEAD;
        if (stuck && ++b.stranded[player] >= GIVE_UP_TURNS) {
            // Cut off turn after turn, with no road and no shot left: the
            // player ends the stalemate as a player at the keys would.
            weapon = nullptr;
            b.summary.surrenders++;
            return 0;
        }
        if (stuck) {
            // Walled in: the ground ahead is blown away to open the road.
            mark = ground_ahead(player, right, weapon->data);
            plan = plan_shot(player, mark, weapon->data, favourite);
        }
    }
    if (plan.angle >= 0 && mark.tank == target) b.stranded[player] = 0;
    int angle = plan.angle >= 0 ? plan.angle : right ? favourite : 180 - favourite;
    int turret = std::min(180, std::max(0, angle - lean(t)));
    hold(b, KEY_LEFT, 200, [&] { return t.turret_angle < turret; });
    hold(b, KEY_RIGHT, 200, [&] { return t.turret_angle > turret; });
    if (b.round_over || t.destroyed) return guess;
    // The tank may have slid or the ground settled while the turret turned:
    // the power is worked out again for where the barrel points now.
    int now = t.turret_angle + lean(t);
    int power = plan.angle >= 0 ? plan.power : guess;
    if (plan.angle >= 0 && now != plan.angle && mark.tank != player) {
        ShotPlan again = best_power_at(player, mark, now, weapon->data->mass.base,
                                       static_cast<float>(weapon->data->radius.base));
        if (again.angle >= 0) power = again.power;
    }
    // The hand slips now and then by a step of the gauge.
    if (slip == 0) power++;
    if (slip == 1) power--;
    return std::min(static_cast<int>(MAX_SIM_POWER), std::max(1, power));
}

} // namespace

bool prepare_headless_battle(const char* folder, std::string* reason) {
    if (!load_datafiles_from(folder)) {
        *reason = std::string("no graphics.dat and loading.dat of this game in ") + folder;
        return false;
    }
    if (!back_buffer) back_buffer = create_bitmap(SCREEN_W, SCREEN_H);
    if (!status_bar) status_bar = create_sub_bitmap(back_buffer, 0, 0, SCREEN_W, 50);
    // makecol finds the game's colours in its palette.
    select_palette(gfx_palette(GFX_GAME_PALETTE));
    palette_selected = true;
    build_tank_sprites();
    free_catalogue();
    build_catalogue(folder);
    if (weapon_list.count == 0) {
        *reason = std::string("no weapon in ") + folder + "/weapons";
        return false;
    }
    return true;
}

void release_headless_battle() {
    for (int i = 0; i < MAX_PLAYERS; i++)
        discard_shield(tanks[i]);
    clear_projectiles();
    free_catalogue();
    current_weapon = nullptr;
    for (int i = 0; i < MAX_PLAYERS; i++)
        tanks[i].selected_weapon = nullptr;
    if (palette_selected) unselect_palette();
    palette_selected = false;
}

BattleSummary run_battle(const BattleSettings& settings, void (*on_turn)(const TurnRecord&, void*),
                         void* context) {
    Battle b;
    Choices choose(settings.seed);
    mouse_movement_hook = no_mouse_movement;
    key_waiting_hook = no_key_waiting;
    read_key_hook = enter_key;
    // The players mean what they press: blowing up is never asked back.
    ask_hook = answer_yes;
    release_keys();
    // Rounds end and begin anew without the explosion's pictures, the
    // winner's key and the shop; the wreckage's draws are made all the same.
    bool screens = round_end_screens;
    round_end_screens = false;

    player_count = settings.players;
    current_player = 0;
    ticks_since_shot = 0;
    pending_shield = nullptr;
    start_new_game();
    seed_random(static_cast<int32_t>(settings.seed));
    b.shop = settings.shop;
    b.passes_per_tick = settings.passes_per_tick < 1 ? 1 : settings.passes_per_tick;
    auto starting = [&settings](int initial, int cost) {
        if (!settings.shop) return -1;
        return settings.stock > 0 && cost > 0 ? settings.stock : initial;
    };
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++)
            n->data->owned[p] = starting(n->data->initial, n->data->cost);
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++)
            n->data->owned[p] = starting(n->data->initial, n->data->cost);
    begin_frame_round();

    std::set<const WeaponType*> fired;
    b.summary.weapon_count = weapon_list.count;
    for (int turn = 1; turn <= settings.turns; turn++) {
        b.round_over = false;
        int player = current_player;
        Tank& t = tanks[player];

        // Aim: now and then a few steps along the ground, then the turret.
        if (choose.below(4) == 0) {
            int steps = choose.below(21) - 10;
            hold(b, steps < 0 ? KEY_COMMA : KEY_STOP, steps < 0 ? -steps : steps,
                 [] { return true; });
        }
        ListNode<WeaponType>* weapon = nullptr;
        int power = 0;
        if (settings.shop) {
            // Only what the player owns: a shield now and then, a weapon, and
            // a shot worked out for it.
            ListNode<ShieldType>* shield = node_at(shield_list, choose.below(shield_list.count));
            if (shield && shield->data->owned[player] != 0 && choose.below(8) == 0)
                raise_chosen_shield(player, shield->data);
            weapon = shopping_weapon(player, choose);
            if (weapon) {
                power = aim_shopping_shot(b, player, weapon, choose);
                if (b.round_over || t.destroyed) {
                    // Ground gave way under the tank while it aimed: the turn
                    // is over without a shot, and still has its line.
                    b.summary.turns_played = turn;
                    if (on_turn) on_turn(TurnRecord{turn, player, "", 0, battle_digest()}, context);
                    continue;
                }
            }
        } else {
            // Up and towards the middle of the living enemies.
            int target = choose.below(66) + 15;
            if (enemies_lie_left(player)) target = 180 - target;
            hold(b, KEY_LEFT, 200, [&] { return t.turret_angle < target; });
            hold(b, KEY_RIGHT, 200, [&] { return t.turret_angle > target; });
            if (b.round_over) continue;
            if (shield_list.count > 0 && choose.below(8) == 0)
                raise_chosen_shield(player,
                                    node_at(shield_list, choose.below(shield_list.count))->data);
            weapon = node_at(weapon_list, choose.below(weapon_list.count));
            power = choose.below(25) + 6;
        }
        if (!weapon) {
            // Nothing left to fire, or no way to the enemy: the player's
            // only move is to blow up.
            key[KEY_D] = 1;
            pass(b);
            key[KEY_D] = 0;
            b.summary.turns_played = turn;
            for (int t = 0; turn_phase != TURN_AIMING && !b.round_over && t < MAX_TICKS_PER_TURN;
                 t++)
                pass(b);
            if (on_turn) on_turn(TurnRecord{turn, player, "", 0, battle_digest()}, context);
            continue;
        }
        current_weapon = t.selected_weapon = weapon;
        firing_power = static_cast<float>(power);
        int space_at = choose.below(40) + 5;
        fired.insert(weapon->data);
        fire_first_shot(player);

        int flight = 0;
        while (turn_phase != TURN_AIMING && !b.round_over) {
            // A weapon set off by the fire key gets it for a few ticks.
            key[KEY_SPACE] = weapon->data->time == 0 && flight >= space_at && flight < space_at + 3;
            pass(b);
            if (++flight > MAX_TICKS_PER_TURN) {
                b.summary.stalled = true;
                break;
            }
        }
        key[KEY_SPACE] = 0;
        b.summary.turns_played = turn;
        if (trace_enabled()) {
            trace("turn %d took %d ticks; round %d, wind %d", turn, flight, b.summary.rounds,
                  static_cast<int>(wind));
            for (int i = 0; i < player_count; i++)
                trace("  tank %d at %d,%d health %d%s%s", i, static_cast<int>(tanks[i].x),
                      static_cast<int>(tanks[i].y), static_cast<int>(tanks[i].health),
                      tanks[i].destroyed ? " destroyed" : "", tanks[i].shield ? " shielded" : "");
        }
        if (on_turn) {
            TurnRecord r{turn, player, weapon->data->name ? weapon->data->name : "",
                         static_cast<int>(firing_power), battle_digest()};
            on_turn(r, context);
        }
        if (b.summary.stalled) break;
    }
    b.summary.weapons_fired = static_cast<int>(fired.size());
    release_keys();
    round_end_screens = screens;
    return b.summary;
}
