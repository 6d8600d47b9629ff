#include "sim/battle_runner.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

#include "ai/computer.h"
#include "armoury/selection.h"
#include "armoury/shop.h"
#include "commands/command.h"
#include "feed/turn_input.h"
#include "battlefield/terrain.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/rehearsal.h"
#include "combat/shields.h"
#include "combat/tanks.h"
#include "definitions/catalogue.h"
#include "frontend/leaving.h"
#include "rounds/round_end.h"
#include "rounds/turns.h"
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
    // The round's winner: the one tank left, if any.
    int left = -1, living = 0;
    for (int p = 0; p < player_count; p++)
        if (!tanks[p].destroyed) {
            left = p;
            living++;
        }
    if (living == 1) b.summary.wins[left]++;
    // Between rounds, before the next set-up: the shop's place in a game.
    if (b.shop)
        for (int p = 0; p < player_count; p++)
            b.summary.items_bought +=
                computer_seat(p) ? shop_for_computer(p, seats[p].level) : shop_simple_step(p);
    begin_frame_round();
    if (battle_moment_hook) battle_moment_hook(BATTLE_ROUND_BEGUN);
    b.summary.rounds++;
    b.round_over = true;
    for (int& n : b.stranded)
        n = 0;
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

// The weapon selection opens and the item is chosen in it, reached Tab by
// Tab as a player at the keys would.
void choose_in_grid(ListNode<WeaponType>* weapon, ShieldType* shield) {
    // The selection keeps an owned weapon in hand as it opens; the way to
    // the item starts from there.
    keep_an_owned_weapon();
    issue_command(make_command(CMD_OPEN_GRID));
    issue_command(grid_choice_for(weapon, shield));
}

// The shield is chosen in the weapon selection and raised with the next
// command, as a player at the keys does.
void raise_chosen_shield(Battle& b, ShieldType* type) {
    choose_in_grid(nullptr, type);
    pass(b);
    if (b.round_over || pending_shield != type) return;
    issue_command(make_command(CMD_RAISE_SHIELD));
    pass(b);
}

// A command of the step (a column driven, a degree turned) given in each of
// up to `passes` passes while `more` says so.
template <typename More> void repeat(Battle& b, int kind, int direction, int passes, More more) {
    for (int i = 0; i < passes && more() && !b.round_over; i++) {
        issue_command(make_command(kind, direction));
        pass(b);
    }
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
// The simulated shoppers aim with the computer players' trial flights, lean
// to an elevation of their own each turn and let the hand slip a little.

// Each turn the player leans to an elevation among these, and one shot in
// SLIP_ODDS goes a gauge step too strong, one too weak.
enum { MIN_FAVOURITE = 20, MAX_FAVOURITE = 70, SLIP_ODDS = 5 };
// Ticks of driving, a column each, when the enemy is out of reach, and how
// near it the tank drives (a Pea Shooter at full power carries about a
// thousand columns over flat ground); how far a drive must get not to count
// as walled in.
enum { DRIVE_PASSES = 300, WITHIN_REACH = 700, DIG_AHEAD = 12 };
// Turns in a row without a road or a shot to an enemy before a player gives
// up the round with the self-destruct key.
enum { GIVE_UP_TURNS = 10 };
// A healing weapon is fired at the shooter's own tank below this health.
enum { HEAL_BELOW = 70 };

// The weapon in hand if it can strike the mark, else the first owned one
// that can, else the one that comes nearest. Healing is for the shooter.
ShotPlan plan_with_owned(int player, const Mark& mark, int favourite,
                         ListNode<WeaponType>*& weapon) {
    ShotPlan plan = plan_shot(player, mark, weapon->data, favourite);
    if (plan.miss <= ON_TARGET) return plan;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next) {
        if (n == weapon || n->data->owned[player] == 0 || weapon_heals(n->data)) continue;
        ShotPlan p = plan_shot(player, mark, n->data, favourite);
        if (p.miss < plan.miss) {
            plan = p;
            weapon = n;
            if (p.miss <= ON_TARGET) break;
        }
    }
    return plan;
}

// What a shopping player fires: mostly something bought or given in stock,
// now and then whatever is owned, the endless Pea Shooter among it. A
// healing weapon waits until the tank needs it.
ListNode<WeaponType>* shopping_weapon(int player, Choices& choose) {
    auto useful = [player](const WeaponType* w) {
        return w->owned[player] > 0 && (!weapon_heals(w) || tanks[player].health < HEAL_BELOW);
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
// it with, and in `trigger` the tick of the flight to press the fire key in
// (0 for none). The weapon may change for one that reaches.
int aim_shopping_shot(Battle& b, int player, ListNode<WeaponType>*& weapon, Choices& choose,
                      int& trigger) {
    Tank& t = tanks[player];
    trigger = 0;
    // The same draws every turn, whatever the field looks like.
    int favourite = choose.below(MAX_FAVOURITE - MIN_FAVOURITE + 1) + MIN_FAVOURITE;
    int slip = choose.below(SLIP_ODDS);
    int guess = choose.below(25) + 6;
    // The trial flights draw from a generator of the players' own.
    seed_rehearsals(static_cast<uint32_t>(choose.below(0x7ffffffe)) + 1);
    begin_aiming();
    int target = nearest_living_enemy(player);
    if (target < 0) return guess;
    bool right = tanks[target].x >= t.x;
    Mark mark = weapon_heals(weapon->data) ? tank_mark(player) : tank_mark(target);
    ShotPlan plan = weapon_heals(weapon->data) ? plan_shot(player, mark, weapon->data, favourite)
                                               : plan_with_owned(player, mark, favourite, weapon);
    if (plan.angle < 0 && mark.tank != player && !t.shield) {
        // Out of reach, or no shot that would spare the shooter: drive
        // towards the enemy for a while and work the shot out again there.
        int from = t.x;
        repeat(b, CMD_DRIVE, right ? 1 : -1, DRIVE_PASSES,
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
    int turret = std::min(180, std::max(0, angle - tank_lean(t)));
    repeat(b, CMD_TURN_TURRET, 1, 200, [&] { return t.turret_angle < turret; });
    repeat(b, CMD_TURN_TURRET, -1, 200, [&] { return t.turret_angle > turret; });
    if (b.round_over || t.destroyed) return guess;
    // The tank may have slid or the ground settled while the turret turned:
    // the power is worked out again for where the barrel points now.
    int now = t.turret_angle + tank_lean(t);
    int power = plan.angle >= 0 ? plan.power : guess;
    trigger = plan.angle >= 0 ? plan.trigger : 0;
    if (plan.angle >= 0 && now != plan.angle && mark.tank != player) {
        ShotPlan again = best_power_at(player, mark, now, weapon->data);
        if (again.angle >= 0) {
            power = again.power;
            trigger = again.trigger;
        }
    }
    // The hand slips now and then by a step of the gauge.
    if (slip == 0) power++;
    if (slip == 1) power--;
    return std::min(static_cast<int>(MAX_AIM_POWER), std::max(1, power));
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

namespace {

// The turn's shot as the controller launched it. Read when the turn has
// passed, the gauge and the weapon may already be the next round's (its
// gauge starts at 10) or the weapon kept after an emptied one.
struct ShotLeft {
    bool left = false;
    std::string weapon;
    int power = 0;
};
ShotLeft shot_left;

// The turn's line: its shot, or no weapon and power 0 for a turn without
// one.
void record_turn(Battle& b, int turn, int player, void (*on_turn)(const TurnRecord&, void*),
                 void* context) {
    b.summary.turns_played = turn;
    if (on_turn)
        on_turn(TurnRecord{turn, player, shot_left.weapon, shot_left.power, battle_digest()},
                context);
    shot_left = ShotLeft{};
}

// The weapon of the turn in the weapon selection, then the shot at the
// power (the gauge's steps, at least the least a shot leaves with).
// Returns the passes that ran (the last of them fired).
int choose_and_fire(Battle& b, ListNode<WeaponType>* weapon, int power) {
    int passes = 0;
    if (current_weapon != weapon || pending_shield) {
        choose_in_grid(weapon, nullptr);
        pass(b);
        passes++;
        if (b.round_over) return passes;
    }
    const Tank& t = tanks[current_player];
    power = std::min(static_cast<int>(MAX_AIM_POWER),
                     std::max(static_cast<int>(LEAST_AIM_POWER), power));
    issue_command(make_command(CMD_FIRE, t.x, t.y, t.turret_angle, t.tilt_degrees, power));
    pass(b);
    return passes + 1;
}

// A turn of computer players: passes until the next turn begins, with the
// weapon and power of its first shot.
void computer_turn(Battle& b, int turn, void (*on_turn)(const TurnRecord&, void*), void* context,
                   std::set<const WeaponType*>& fired) {
    int player = current_player;
    int32_t serial = turns_begun;
    bool shot = false;
    for (int ticks = 0; turns_begun == serial && !b.round_over; ticks++) {
        if (ticks > MAX_TICKS_PER_TURN) {
            b.summary.stalled = true;
            break;
        }
        pass(b);
        if (!shot && turn_phase != TURN_AIMING && current_weapon && current_weapon->data) {
            shot = true;
            fired.insert(current_weapon->data);
        }
    }
    record_turn(b, turn, player, on_turn, context);
}

} // namespace

static void tell_shot_leaving() {
    if (!shot_left.left && current_weapon && current_weapon->data) {
        shot_left.left = true;
        shot_left.weapon = current_weapon->data->name ? current_weapon->data->name : "";
        shot_left.power = static_cast<int>(firing_power);
    }
    if (battle_moment_hook) battle_moment_hook(BATTLE_SHOT_FIRED);
}

BattleSummary run_battle(const BattleSettings& settings, void (*on_turn)(const TurnRecord&, void*),
                         void* context) {
    Battle b;
    shot_leaving_hook = tell_shot_leaving;
    shot_left = ShotLeft{};
    Choices choose(settings.seed);
    mouse_movement_hook = no_mouse_movement;
    key_waiting_hook = no_key_waiting;
    read_key_hook = enter_key;
    // The players mean what they press: blowing up is never asked back.
    ask_hook = answer_yes;
    // Rounds end and begin anew without the explosion's pictures, the
    // winner's key and the shop; the wreckage's draws are made all the same.
    bool screens = round_end_screens;
    round_end_screens = false;

    player_count = settings.players;
    seat_people_only();
    bool computers = false;
    for (int p = 0; p < player_count && p < MAX_PLAYERS; p++) {
        int level = settings.seat_levels[p] >= 0 ? settings.seat_levels[p] : settings.level;
        if (level >= 0) {
            seats[p] = Seat{true, level};
            computers = true;
        }
    }
    // The runner's own players give their commands themselves; computers
    // play as in a game.
    scripted_turns = !computers;
    current_player = 0;
    ticks_since_shot = 0;
    pending_shield = nullptr;
    start_new_game();
    seed_random(static_cast<int32_t>(settings.seed));
    reset_computer_players();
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
    if (battle_moment_hook) battle_moment_hook(BATTLE_ROUND_BEGUN);

    std::set<const WeaponType*> fired;
    b.summary.weapon_count = weapon_list.count;
    for (int turn = 1; turn <= settings.turns; turn++) {
        if (settings.rounds > 0 && b.summary.rounds > settings.rounds) break;
        b.round_over = false;
        if (settings.still_seats[current_player] && turn_phase == TURN_AIMING) {
            // A still seat gives its turn straight to the next player.
            int player = current_player;
            next_turn();
            record_turn(b, turn, player, on_turn, context);
            continue;
        }
        if (computers) {
            computer_turn(b, turn, on_turn, context, fired);
            if (b.summary.stalled) break;
            continue;
        }
        int player = current_player;
        Tank& t = tanks[player];

        // Aim: now and then a few steps along the ground, then the turret.
        if (choose.below(4) == 0) {
            int steps = choose.below(21) - 10;
            repeat(b, CMD_DRIVE, steps < 0 ? -1 : 1, steps < 0 ? -steps : steps,
                   [] { return true; });
        }
        ListNode<WeaponType>* weapon = nullptr;
        int power = 0;
        int trigger = 0; // the tick of the flight the fire key is planned for
        if (settings.shop) {
            // Only what the player owns: a shield now and then, a weapon, and
            // a shot worked out for it.
            ListNode<ShieldType>* shield = shield_list.node_at(choose.below(shield_list.count));
            if (shield && shield->data->owned[player] != 0 && choose.below(8) == 0)
                raise_chosen_shield(b, shield->data);
            weapon = shopping_weapon(player, choose);
            if (weapon && !b.round_over) {
                power = aim_shopping_shot(b, player, weapon, choose, trigger);
                if (b.round_over || t.destroyed) {
                    // Ground gave way under the tank while it aimed: the turn
                    // is over without a shot, and still has its line.
                    record_turn(b, turn, player, on_turn, context);
                    continue;
                }
            }
        } else {
            // Up and towards the middle of the living enemies.
            int target = choose.below(66) + 15;
            if (enemies_lie_left(player)) target = 180 - target;
            repeat(b, CMD_TURN_TURRET, 1, 200, [&] { return t.turret_angle < target; });
            repeat(b, CMD_TURN_TURRET, -1, 200, [&] { return t.turret_angle > target; });
            if (b.round_over) continue;
            if (shield_list.count > 0 && choose.below(8) == 0)
                raise_chosen_shield(b, shield_list.node_at(choose.below(shield_list.count))->data);
            weapon = weapon_list.node_at(choose.below(weapon_list.count));
            power = choose.below(25) + 6;
        }
        if (b.round_over) continue;
        if (!weapon) {
            // Nothing left to fire, or no way to the enemy: the player's
            // only move is to blow up.
            issue_command(make_command(CMD_SELF_DESTRUCT));
            pass(b);
            for (int t = 0; turn_phase != TURN_AIMING && !b.round_over && t < MAX_TICKS_PER_TURN;
                 t++)
                pass(b);
            record_turn(b, turn, player, on_turn, context);
            continue;
        }
        int space_at = choose.below(40) + 5;
        fired.insert(weapon->data);
        choose_and_fire(b, weapon, power);
        int flight = 1;

        while (turn_phase != TURN_AIMING && !b.round_over) {
            // A weapon set off by the fire key gets it in the tick its shot
            // was worked out for, or else for a few ticks at random. The
            // volley has counted one tick less before the tick's pass.
            bool press = trigger > 0 ? weapon->data->time == 0 && volley_ticks == trigger - 1
                                     : weapon->data->time == 0 && flight >= space_at &&
                                           flight < space_at + 3;
            if (press) issue_command(make_command(CMD_TRIGGER, volley_ticks));
            pass(b);
            if (++flight > MAX_TICKS_PER_TURN) {
                b.summary.stalled = true;
                break;
            }
        }
        b.summary.turns_played = turn;
        if (trace_enabled()) {
            trace("turn %d took %d ticks; round %d, wind %d", turn, flight, b.summary.rounds,
                  static_cast<int>(wind));
            for (int i = 0; i < player_count; i++)
                trace("  tank %d at %d,%d health %d%s%s", i, static_cast<int>(tanks[i].x),
                      static_cast<int>(tanks[i].y), static_cast<int>(tanks[i].health),
                      tanks[i].destroyed ? " destroyed" : "", tanks[i].shield ? " shielded" : "");
        }
        record_turn(b, turn, player, on_turn, context);
        if (b.summary.stalled) break;
    }
    b.summary.weapons_fired = static_cast<int>(fired.size());
    scripted_turns = false;
    seat_people_only();
    round_end_screens = screens;
    shot_leaving_hook = nullptr;
    return b.summary;
}
