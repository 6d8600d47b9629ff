// Computer players' seats, levels, decisions and turns.
#include "ai/computer.h"

#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "armoury/shop.h"
#include "battlefield/terrain.h"
#include "combat/projectiles.h"
#include "combat/rehearsal.h"
#include "combat/triggers.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "armoury/selection.h"
#include "combat/impacts.h"
#include "commands/command.h"
#include "feed/replay.h"
#include "net/network.h"
#include "net/watchers.h"
#include "rounds/match.h"
#include "shell/platform.h"
#include "shell/state.h"

Seat seats[MAX_PLAYERS] = {};

namespace {

// What sets one level apart from another: how often its aim is true, and
// the judgement of targets, weapons, shields and healing. No level sees
// more than a person at its seat would.
//
// A shot aimed off is worked out as carefully as a true one, for a patch of
// ground beside the tank, just past what the weapon's blast and warheads
// reach, short or long: a near miss, as a person's is. So the share of
// shots that hit is the level's own whatever weapon it fires: with a
// slipping hand on the gauge instead, a Megaton or a cluster forgave every
// slip, and a novice who shopped hit as often as an expert.
struct LevelTraits {
    const char* name;
    const char* title;
    int aim_percent; // shots aimed true at a tank; -1: as the match needs
    bool rates_weapons;
    bool picks_weakest;  // else the nearest (the novice: any)
    int heal_below;      // health under which it heals, 0 never
    bool raises_shields; // when an enemy in reach could hurt it
    int shield_below;    // ... and its health is under this
    bool digs_out;       // a digging charge when walled in
};

const LevelTraits LEVELS[LEVEL_COUNT] = {
    {"novice", "Novice", 20, false, false, 0, false, 0, false},
    {"gunner", "Gunner", 40, true, false, 25, false, 0, false},
    {"veteran", "Veteran", 58, true, true, 40, true, 50, true},
    {"expert", "Expert", 75, true, true, 50, true, 75, true},
    // The expert's judgement (a novice's while it leads by far); its aim as
    // the match needs.
    {"adaptive", "Adaptive", -1, true, true, 50, true, 75, true},
};

// The adaptive level's share of true aim: the aim that the share of the
// others' shots it has seen strike in this match stands for, more as its
// own shots strike less often than theirs, then more for what it is behind
// them by (rounds won, the match's damage dealt, this round's health), less
// for what it leads by; never all or nothing. Tuned with ordnivan-sim's
// tournament against each fixed level, where it wins about half the rounds.
enum {
    // Shots taken as seen before any is, striking this share of the time.
    ADAPTIVE_SEEN_BEFORE = 4,
    ADAPTIVE_SEEN_SHARE = 35,
    // Tenths of a point of aim for each point its shots' share is below theirs.
    ADAPTIVE_PER_SHARE = 10,
    ADAPTIVE_PER_ROUND = 30,
    ADAPTIVE_PER_HUNDRED_DAMAGE = 20,
    ADAPTIVE_PER_TEN_HEALTH = 12,
    ADAPTIVE_LEAST = 3,
    ADAPTIVE_MOST = 97,
    // Below this share of true aim it chooses as a novice does.
    ADAPTIVE_CAREFUL = 25,
};
// An aimed-off shot comes down this far past the weapon's reach at least,
// and up to this much further; when a rehearsal finds it would strike the
// tank all the same, it is aimed again further off, a few times.
enum { OFF_MARGIN = 10, OFF_SPREAD = 50, OFF_STEP = 40, OFF_TRIES = 4, OFF_WEAPONS = 3 };
// Rehearsals more of a chosen shot whose flight chance changes; the share
// of all its rehearsals that must strike for a true shot to count as sure
// (a shot aimed off must strike in none).
enum { RELIABILITY_TRIALS = 2, SURE_PERCENT = 85 };
// Rehearsals the shot aimed off may fly with each weapon it tries.
enum { OFF_BUDGET = 400 };

// Columns a computer drives towards an enemy out of reach in one go, and
// the ticks it gives the drive before it works the shot out again.
enum { DRIVE_COLUMNS = 150, DRIVE_SPARE_TICKS = 40 };
// An enemy within these columns is in reach of its shells.
enum { IN_REACH = 700 };
// Turns in a row cut off from every enemy before a computer gives up a
// round with the self-destruct key, as a person at the keys would.
enum { GIVE_UP_TURNS = 10 };
// How many of its best weapons a computer tries on each enemy.
enum { WEAPONS_TRIED = 4 };
// Ticks of turning before the turret is taken as it stands.
enum { TURRET_TICKS = 400 };

std::mt19937 choices(0x9e3779b9u);
// Whether a shot is aimed true, and how far off: a generator of the aim's
// own, so the choices of targets and weapons go on as they would.
std::mt19937 aim_draws(0x7f4a7c15u);
Decision last_decision{};

// What every player's shots have done in this match, as anyone watching
// sees it: turns with a shot, and of those the turns in which its player
// took health off another tank (the standings' damage grew).
struct MatchWatch {
    int32_t seedings = -1;
    int32_t round = 0;
    int32_t turn = -1;
    int32_t player = -1;
    bool fired = false;
    int32_t damage_before = 0;
    int32_t shots[MAX_PLAYERS] = {};
    int32_t hits[MAX_PLAYERS] = {};
};
MatchWatch match_watch;

void watch_the_match() {
    MatchWatch& w = match_watch;
    // A new battle or a new match: nothing seen yet.
    if (w.seedings != battle_seedings || match_round < w.round) w = MatchWatch{};
    w.seedings = battle_seedings;
    w.round = match_round;
    if (w.turn != turns_begun) {
        if (w.fired && w.player >= 0 && w.player < MAX_PLAYERS) {
            w.shots[w.player]++;
            if (standings[w.player].damage_dealt > w.damage_before) w.hits[w.player]++;
        }
        w.turn = turns_begun;
        w.player = current_player;
        w.fired = false;
        w.damage_before = current_player >= 0 && current_player < MAX_PLAYERS
                              ? standings[current_player].damage_dealt
                              : 0;
    }
    if (turn_phase != TURN_AIMING) w.fired = true;
}

// ---- The weapons a computer works with ----

// A weapon worth aiming at a tank: weapons with no warhead worth the name
// (the digging charges) are for opening the way.
bool aimable(const WeaponType* w) {
    return !weapon_heals(w) && w->damage.base + (w->warhead ? 1 : 0) > 5;
}

bool digs(const WeaponType* w) {
    return !weapon_heals(w) && w->damage.base <= 5 && w->radius.base >= 20;
}

std::vector<ListNode<WeaponType>*> owned_weapons(int player, bool (*fits)(const WeaponType*)) {
    std::vector<ListNode<WeaponType>*> out;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (n->data && n->data->owned[player] != 0 && fits(n->data)) out.push_back(n);
    return out;
}

// ---- The turn in progress ----

enum {
    STAGE_DECIDE,
    STAGE_DRIVE,
    STAGE_SHIELD,
    STAGE_RAISE,
    STAGE_WEAPON,
    STAGE_TURRET,
    STAGE_FIRE,
    STAGE_TRIGGER,
    STAGE_DESTRUCT,
    STAGE_DONE
};

struct Turn {
    int32_t round = -1;
    int32_t serial = -1;
    int32_t player = -1;
    int stage = STAGE_DONE;
    Decision d{};
    int level = 0;
    int ticks = 0;      // of the stage in progress
    int start_x = 0;    // where a drive began
    bool drove = false; // this turn, before the shot was worked out again
    int attempts = 0;
};

Turn turn;
// The battle seeding the computers' own generator was last started from.
int32_t seen_seedings = -1;
int stranded[MAX_PLAYERS] = {};
// The turn (turns_begun) in which each player last raised a shield. A shield
// that counts its deflections costs nothing when it lasts to its owner's
// next turn, so two computers raising one every turn would shield each
// other's shots away for ever: a computer raises one every other turn of
// its own at most.
int32_t shield_turn[MAX_PLAYERS] = {-100, -100, -100, -100, -100};

// The turret angle that points the barrel at a world angle, as launch_shot
// adds the tilt to it.
int turret_for(const Tank& t, int world_angle) {
    int turret = world_angle - tank_lean(t);
    return std::min(180, std::max(0, turret));
}

struct Option {
    int target = -1;
    ListNode<WeaponType>* weapon = nullptr;
    ShotPlan plan;
};

// The first of the weapons (best first) that strikes the enemy, else the
// one that comes nearest.
// A weapon whose flight the battle's draws can change (warheads that fan
// out at random, a homing head): one rehearsal that strikes says little.
bool chancy(const WeaponType* w) {
    return w->warhead != nullptr || w->homing != 0;
}

// How sure a shot is to strike the mark's tank: the share, in percent, of
// its rehearsals that do, with a few more of a shot whose flight chance
// changes. One that flies the same every time is sure or hopeless.
int strikes_percent(int player, const Mark& mark, const ShotPlan& p, const WeaponType* w) {
    int samples = p.samples, struck = p.struck;
    if (chancy(w))
        for (int i = 0; i < RELIABILITY_TRIALS; i++) {
            ShotPlan again = trial_shot(player, mark, p.angle, p.power, w);
            samples += again.samples;
            struck += again.struck;
        }
    return samples > 0 ? 100 * struck / samples : 0;
}

// Whether no rehearsal of the shot strikes the mark's tank: once for a shot
// that flies the same every time, a few times more for one that does not.
bool spares(int player, const Mark& mark, const ShotPlan& p, const WeaponType* w) {
    ShotPlan against = trial_shot(player, mark, p.angle, p.power, w);
    return against.struck == 0 && strikes_percent(player, mark, against, w) == 0;
}

// Of the weapons (best first), the first whose shot strikes the enemy every
// time it is rehearsed again, else the one that strikes most often, else
// the one that comes nearest: a level that rates its weapons fires what it
// can count on (a fan of sparks that strikes one time in two made even an
// expert's aim a toss of a coin).
Option best_option(int player, int enemy, const std::vector<ListNode<WeaponType>*>& weapons,
                   int favourite, bool weighs_chances) {
    Option best;
    best.target = enemy;
    int best_sure = -1;
    Mark mark = tank_mark(enemy);
    for (ListNode<WeaponType>* w : weapons) {
        ShotPlan p = plan_shot(player, mark, w->data, favourite);
        if (p.angle < 0) continue;
        const bool strikes = p.miss <= ON_TARGET;
        if (!strikes || !weighs_chances) {
            if (best_sure < 0 && p.miss < best.plan.miss) {
                best.plan = p;
                best.weapon = w;
            }
            if (strikes) break;
            continue;
        }
        int sure = strikes_percent(player, mark, p, w->data);
        if (sure > best_sure) {
            best.plan = p;
            best.weapon = w;
            best_sure = sure;
        }
        if (sure >= SURE_PERCENT) break;
    }
    return best;
}

} // namespace

// The damage a weapon may bring, whole volley and warheads together.
int weapon_value(const WeaponType* w) {
    int rounds = std::max<int>(1, w->rounds);
    int v = std::max<int>(0, w->damage.base) * rounds;
    if (w->warhead && w->warhead != w)
        v += std::max<int>(0, w->warhead->damage.base) * std::max<int>(1, w->number.base) * rounds;
    return v;
}

// ---- Seats and levels ----

const char* level_name(int level) {
    return level >= 0 && level < LEVEL_COUNT ? LEVELS[level].name : "?";
}

const char* level_title(int level) {
    return level >= 0 && level < LEVEL_COUNT ? LEVELS[level].title : "?";
}

int level_from_name(const char* name) {
    for (int i = 0; i < LEVEL_COUNT; i++)
        if (name && strcmp(name, LEVELS[i].name) == 0) return i;
    return -1;
}

int parse_seat_list(const char* list, Seat* out, std::string* reason) {
    std::string text = list ? list : "";
    int count = 0;
    size_t at = 0;
    for (;;) {
        size_t comma = text.find(',', at);
        std::string word =
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (count == MAX_PLAYERS) {
            *reason = "at most 5 seats";
            return 0;
        }
        Seat s{false, LEVEL_NOVICE};
        if (word == "person") {
            s.computer = false;
        } else if (word.compare(0, 9, "computer:") == 0 && level_from_name(word.c_str() + 9) >= 0) {
            s.computer = true;
            s.level = level_from_name(word.c_str() + 9);
        } else if (word == "computer") {
            s.computer = true;
            s.level = LEVEL_GUNNER;
        } else {
            *reason = "'" + word + "' is not person or computer:LEVEL (novice, gunner, " +
                      "veteran, expert)";
            return 0;
        }
        out[count++] = s;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (count < 2) {
        *reason = "a game needs 2 to 5 seats";
        return 0;
    }
    return count;
}

void seat_people_only() {
    for (Seat& s : seats)
        s = Seat{false, LEVEL_NOVICE};
}

bool computer_seat(int player) {
    return player >= 0 && player < MAX_PLAYERS && seats[player].computer;
}

// In a network game the host plays the computers it seated; the other
// machines see their turns as they see any other machine's.

const char* computer_label(int player) {
    static char labels[MAX_PLAYERS][40];
    if (!computer_seat(player)) return nullptr;
    snprintf(labels[player], sizeof labels[player], "Computer %d (%s)", player + 1,
             level_title(seats[player].level));
    return labels[player];
}

bool person_at_this_machine() {
    // A replay goes on by itself: its messages stay a moment and pass.
    if (replay_playing()) return false;
    // A watcher's machine has a person, but no seat to answer for: the
    // pauses pass by themselves, as the players' machines go on.
    if (network_game) return !watching_game();
    for (int p = 0; p < player_count && p < MAX_PLAYERS; p++)
        if (!seats[p].computer) return true;
    return false;
}

void watch_without_a_person(int ticks) {
    int32_t until = game_ticks_elapsed() + ticks;
    // Bounded by waits as well, should the timer stand still.
    for (int waits = 0; game_ticks_elapsed() < until && waits < 50 * ticks; waits++) {
        if (key_waiting()) {
            read_key();
            break;
        }
        wait_a_moment();
    }
}

void trace_seats() {
    for (int p = 0; p < player_count && p < MAX_PLAYERS; p++)
        trace("seat %d: %s", p + 1, seat_description(p).c_str());
}

std::string seat_description(int player) {
    if (!computer_seat(player)) return "person";
    return std::string("computer ") + level_name(seats[player].level);
}

void forget_computer_turns() {
    turn = Turn();
    match_watch = MatchWatch{};
    seen_seedings = -1;
    seed_rehearsals(1);
    for (int p = 0; p < MAX_PLAYERS; p++) {
        stranded[p] = 0;
        shield_turn[p] = -100;
    }
}

void seed_computer_choices(uint32_t seed) {
    choices.seed(seed ^ 0x9e3779b9u);
    aim_draws.seed(seed ^ 0x7f4a7c15u);
    seed_rehearsals(seed);
}

const Decision& last_computer_decision() {
    return last_decision;
}

int aim_percent(int player, int level) {
    if (level < 0 || level >= LEVEL_COUNT) level = LEVEL_NOVICE;
    if (LEVELS[level].aim_percent >= 0) return LEVELS[level].aim_percent;
    if (player < 0 || player >= MAX_PLAYERS) return 50;
    // The others it measures itself against: the people, if any play;
    // else everybody else.
    bool people = false;
    for (int i = 0; i < player_count && i < MAX_PLAYERS; i++)
        if (i != player && !computer_seat(i)) people = true;
    int best_rounds = 0, best_damage = 0, health = 0, living = 0, shots = 0, hits = 0;
    for (int i = 0; i < player_count && i < MAX_PLAYERS; i++) {
        if (i == player || (people && computer_seat(i))) continue;
        shots += match_watch.shots[i];
        hits += match_watch.hits[i];
        best_rounds = std::max(best_rounds, static_cast<int>(standings[i].rounds_won));
        best_damage = std::max(best_damage, static_cast<int>(standings[i].damage_dealt));
        if (!tanks[i].destroyed) {
            health += std::max(0, static_cast<int>(tanks[i].health));
            living++;
        }
    }
    const int rounds_behind = best_rounds - standings[player].rounds_won;
    const int damage_behind = best_damage - standings[player].damage_dealt;
    const int own = std::max(0, static_cast<int>(tanks[player].health));
    const int health_behind = living > 0 ? health / living - own : 0;
    auto share = [](int struck, int fired) {
        return (100 * struck + ADAPTIVE_SEEN_SHARE * ADAPTIVE_SEEN_BEFORE) /
               (fired + ADAPTIVE_SEEN_BEFORE);
    };
    const int seen = share(hits, shots);
    const int own_seen = share(match_watch.hits[player], match_watch.shots[player]);
    // Fewer turns strike than are aimed true (shields, digging, healing,
    // the chance of a burst): measured over the fixed levels' matches, a
    // share seen of 22% stands for an aim of 20%, one of 50% for 75%.
    int percent = 2 * seen - 24 + ADAPTIVE_PER_SHARE * (seen - own_seen) / 10 +
                  ADAPTIVE_PER_ROUND * rounds_behind +
                  ADAPTIVE_PER_HUNDRED_DAMAGE * damage_behind / 100 +
                  ADAPTIVE_PER_TEN_HEALTH * health_behind / 10;
    return std::min(static_cast<int>(ADAPTIVE_MOST),
                    std::max(static_cast<int>(ADAPTIVE_LEAST), percent));
}

int computer_choice_below(int n) {
    return n > 0 ? static_cast<int>(choices() % static_cast<uint32_t>(n)) : 0;
}

namespace {

int aim_draw_below(int n) {
    return n > 0 ? static_cast<int>(aim_draws() % static_cast<uint32_t>(n)) : 0;
}

// How far from a tank's mark a shot of the type may come down and still
// hurt it: its blast, the warheads' blast and fan, half a tank.
float reach_of(const WeaponType* w) {
    float reach = static_cast<float>(std::max<int>(0, w->radius.base));
    if (w->warhead && w->warhead != w)
        reach += static_cast<float>(std::max<int>(0, w->warhead->radius.base)) + 20.0f;
    return reach + 12.0f;
}

// The shot aimed off: at the ground beside the target, short or long, past
// the weapon's reach; further off while a rehearsal finds it would strike
// the target all the same. A weapon whose warheads reach too far to miss
// gives way to the next of the others it owns, those with the smallest
// reach first. Keeps the true shot when no shot off can be worked out, and
// the last worked out when every one would strike all the same.
void aim_off(int player, Decision& d, int favourite, bool long_side, int extra) {
    const Mark tank = tank_mark(d.target);
    const bool right = tanks[d.target].x >= tanks[player].x;
    const float away = (long_side == right) ? 1.0f : -1.0f;
    std::vector<ListNode<WeaponType>*> others = owned_weapons(player, aimable);
    std::stable_sort(others.begin(), others.end(),
                     [](ListNode<WeaponType>* a, ListNode<WeaponType>* b) {
                         return reach_of(a->data) < reach_of(b->data);
                     });
    others.insert(others.begin(), d.weapon);
    int weapons_tried = 0;
    for (ListNode<WeaponType>* n : others) {
        if (n == d.weapon && weapons_tried > 0) continue;
        if (weapons_tried++ >= OFF_WEAPONS) break;
        const WeaponType* w = n->data;
        // A budget of its own for each weapon, the true shot's search may
        // have spent the first; a smaller one, so that a decision stays quick.
        begin_aiming_within(OFF_BUDGET);
        for (int attempt = 0; attempt < OFF_TRIES; attempt++) {
            float off = reach_of(w) + OFF_MARGIN + extra + attempt * OFF_STEP;
            int x = static_cast<int>(tank.x + away * off);
            x = std::min(world_width - 1, std::max(0, x));
            float ground = heights ? static_cast<float>(world_height - heights[x]) : tank.y;
            Mark beside{static_cast<float>(x), ground, -1};
            ShotPlan p = plan_shot(player, beside, w, favourite);
            if (p.angle < 0) continue;
            d.weapon = n;
            d.angle = p.angle;
            d.power = p.power;
            d.trigger = p.trigger;
            d.aim = beside;
            d.aimed_off = true;
            // Rehearsed against the tank itself: a shot off that still
            // strikes it is aimed again, further off.
            if (spares(player, tank, p, w)) return;
        }
    }
}

} // namespace

// ---- Deciding a turn ----

namespace {

Decision decide(int player, int level) {
    if (level < 0 || level >= LEVEL_COUNT) level = LEVEL_NOVICE;
    LevelTraits traits = LEVELS[level];
    // The adaptive level leading the match plays carelessly too, as a
    // player who feels safe: whatever weapon comes to hand, at any enemy,
    // no shield, no healing.
    if (traits.aim_percent < 0 && aim_percent(player, level) < ADAPTIVE_CAREFUL)
        traits = LEVELS[LEVEL_NOVICE];
    const Tank& t = tanks[player];
    // The same draws every turn, whatever the field looks like, so a
    // decision never shifts the ones after it.
    int favourite = computer_choice_below(51) + 20;
    int pick = computer_choice_below(1000);
    // The aim's own draws: whether it is true this time, and if not, which
    // side of the tank and how far past the weapon's reach.
    const int aim_roll = aim_draw_below(100);
    const bool long_side = aim_draw_below(2) == 1;
    const int off_extra = aim_draw_below(OFF_SPREAD + 1);
    // The trial flights draw from a generator of the computer's own, started
    // afresh from its choices, never from the battle's.
    seed_rehearsals(static_cast<uint32_t>(computer_choice_below(0x7ffffffe)) + 1);
    begin_aiming();

    Decision d{};
    d.target = -1;
    d.aim = Mark{0, 0, -1};
    d.aimed_off = false;
    d.angle = -1;
    d.weapon = nullptr;
    d.shield = nullptr;

    // Healing first when low and the kit is at hand.
    if (traits.heal_below > 0 && t.health < traits.heal_below) {
        // Straight up and back down: the least power above a tap that does.
        for (ListNode<WeaponType>* n : owned_weapons(player, weapon_heals)) {
            ShotPlan p = plan_shot(player, tank_mark(player), n->data, favourite);
            if (p.value > 0) {
                d.target = player;
                d.aim = tank_mark(player);
                d.weapon = n;
                d.angle = p.angle;
                d.power = p.power;
                return d;
            }
        }
    }

    std::vector<ListNode<WeaponType>*> weapons = owned_weapons(player, aimable);
    if (traits.rates_weapons) {
        std::stable_sort(weapons.begin(), weapons.end(),
                         [](ListNode<WeaponType>* a, ListNode<WeaponType>* b) {
                             return weapon_value(a->data) > weapon_value(b->data);
                         });
        if (weapons.size() > WEAPONS_TRIED) weapons.resize(WEAPONS_TRIED);
    } else if (!weapons.empty()) {
        // Whatever comes to hand.
        ListNode<WeaponType>* one = weapons[pick % weapons.size()];
        weapons.assign(1, one);
    }
    if (weapons.empty()) {
        // Nothing it could aim: the first weapon it owns, straight ahead.
        for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
            if (n->data && n->data->owned[player] != 0 && !weapon_heals(n->data)) {
                weapons.push_back(n);
                break;
            }
    }
    if (weapons.empty()) {
        d.self_destruct = true;
        return d;
    }

    std::vector<int> enemies;
    for (int i = 0; i < player_count; i++)
        if (i != player && !tanks[i].destroyed) enemies.push_back(i);
    if (enemies.empty()) return d;

    Option chosen;
    if (!traits.rates_weapons) {
        // Any enemy at all.
        chosen = best_option(player, enemies[pick % enemies.size()], weapons, favourite, false);
    } else if (!traits.picks_weakest) {
        chosen = best_option(player, nearest_living_enemy(player), weapons, favourite, true);
    } else {
        // The weakest it can strike; of equals, the nearest, which can hurt
        // it most.
        std::vector<int> order = enemies;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            if (tanks[a].health != tanks[b].health) return tanks[a].health < tanks[b].health;
            return std::abs(tanks[a].x - t.x) < std::abs(tanks[b].x - t.x);
        });
        for (int e : order) {
            Option o = best_option(player, e, weapons, favourite, true);
            if (o.plan.miss <= ON_TARGET) {
                chosen = o;
                break;
            }
            if (o.plan.miss < chosen.plan.miss) chosen = o;
        }
    }

    d.target = chosen.target;
    if (d.target >= 0) d.aim = tank_mark(d.target);
    d.weapon = chosen.weapon ? chosen.weapon : weapons.front();
    d.angle = chosen.plan.angle;
    d.power = chosen.plan.power;
    d.trigger = chosen.plan.trigger;
    bool strikes = chosen.plan.miss <= ON_TARGET;
    // The level's aim: this time true, or off beside the tank.
    if (strikes && d.target >= 0 && d.target != player && chosen.weapon &&
        aim_roll >= aim_percent(player, level))
        aim_off(player, d, favourite, long_side, off_extra);

    if (!strikes && !t.shield) {
        int enemy = chosen.target >= 0 ? chosen.target : nearest_living_enemy(player);
        bool right = enemy >= 0 && tanks[enemy].x >= t.x;
        if (turn.drove && std::abs(t.x - turn.start_x) < 12) {
            // Walled in: blow the ground ahead away, or give up at last.
            if (++stranded[player] >= GIVE_UP_TURNS) {
                d.self_destruct = true;
                return d;
            }
            std::vector<ListNode<WeaponType>*> diggers = owned_weapons(player, digs);
            ListNode<WeaponType>* w =
                traits.digs_out && !diggers.empty() ? diggers.front() : weapons.front();
            Mark ground = ground_ahead(player, right, w->data);
            ShotPlan p = plan_shot(player, ground, w->data, favourite);
            if (p.angle >= 0) {
                d.target = -1;
                d.aim = ground;
                d.weapon = w;
                d.angle = p.angle;
                d.power = p.power;
                d.trigger = p.trigger;
            }
        } else if (!turn.drove && enemy >= 0) {
            d.drive = right ? DRIVE_COLUMNS : -DRIVE_COLUMNS;
            return d;
        }
    }
    if (strikes) stranded[player] = 0;

    // A shield while an enemy in reach could hurt it.
    bool rested = turns_begun - shield_turn[player] > 2 * player_count;
    if (traits.raises_shields && !t.shield && t.health < traits.shield_below && rested) {
        bool threatened = false;
        for (int e : enemies)
            if (std::abs(tanks[e].x - t.x) < IN_REACH && tanks[e].health >= 40) threatened = true;
        ShieldType* best = nullptr;
        for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
            if (n->data->owned[player] > 0 && (!best || n->data->cost > best->cost)) best = n->data;
        if (threatened && best) {
            d.shield = best;
            shield_turn[player] = turns_begun;
        }
    }
    if (d.angle < 0) {
        // No flight reaches: up and towards the enemy.
        bool right = d.target < 0 || tanks[d.target].x >= t.x;
        d.angle = right ? favourite : 180 - favourite;
        d.power = 20;
        d.trigger = 0;
    }
    return d;
}

} // namespace

Decision decide_turn(int player, int level) {
    last_decision = decide(player, level);
    return last_decision;
}

// ---- Playing it ----

void reset_computer_players() {
    turn = Turn{};
    for (int& s : stranded)
        s = 0;
    for (int32_t& s : shield_turn)
        s = -100;
}

namespace {

void begin_turn(int level) {
    turn.level = level;
    turn.stage = STAGE_DECIDE;
    turn.drove = false;
    turn.start_x = tanks[current_player].x;
    turn.attempts = 0;
    turn.ticks = 0;
}

void next_stage(int stage) {
    turn.stage = stage;
    turn.ticks = 0;
    turn.attempts = 0;
}

void decide_now() {
    const LevelTraits& traits = LEVELS[turn.level];
    turn.d = decide_turn(current_player, turn.level);
    trace("computer %d (%s) decides: target %d, %s, angle %d, power %d%s%s%s%s%s",
          static_cast<int>(current_player) + 1, traits.name, static_cast<int>(turn.d.target),
          turn.d.weapon && turn.d.weapon->data->name ? turn.d.weapon->data->name : "no weapon",
          static_cast<int>(turn.d.angle), static_cast<int>(turn.d.power),
          turn.d.aimed_off ? ", aimed off" : "", turn.d.drive ? ", drives first" : "",
          turn.d.shield ? ", raises a shield" : "", turn.d.self_destruct ? ", gives up" : "",
          turn.d.trigger > 0 ? (", fire key at tick " + std::to_string(turn.d.trigger)).c_str()
                             : "");
    if (turn.d.self_destruct)
        next_stage(STAGE_DESTRUCT);
    else if (turn.d.drive != 0)
        next_stage(STAGE_DRIVE);
    else
        next_stage(STAGE_SHIELD);
}

// The power for the barrel as it points now (the tank may have slid while
// the turret turned), for where the shot was meant to come down.
int power_now() {
    const Tank& t = tanks[current_player];
    int power = turn.d.power;
    if (turn.d.weapon && turn.d.angle >= 0) {
        int now = t.turret_angle + tank_lean(t);
        if (turn.d.target >= 0 && turn.d.target != current_player && now != turn.d.angle) {
            ShotPlan again = best_power_at(current_player, turn.d.aim, now, turn.d.weapon->data);
            if (again.angle >= 0) {
                power = again.power;
                turn.d.trigger = again.trigger;
            }
        }
    }
    // A tap under the gauge's first step is no shot: at least two steps.
    return std::min(static_cast<int>(MAX_AIM_POWER), std::max(2, power));
}

// The weapon selection opens and the item is chosen in it, as a person
// reaches it with Tab.
void choose_in_grid(ListNode<WeaponType>* weapon, ShieldType* shield) {
    // The selection keeps an owned weapon in hand as it opens; the way to
    // the item starts from there.
    keep_an_owned_weapon();
    issue_command(make_command(CMD_OPEN_GRID));
    issue_command(grid_choice_for(weapon, shield));
}

void play_stage(bool tick_due) {
    Tank& t = tanks[current_player];
    switch (turn.stage) {
    case STAGE_DECIDE:
        decide_now();
        break;
    case STAGE_DRIVE: {
        int moved = t.x - turn.start_x;
        bool done = t.shield ||
                    (turn.d.drive > 0 ? moved >= turn.d.drive : moved <= turn.d.drive) ||
                    turn.ticks > std::abs(turn.d.drive) + DRIVE_SPARE_TICKS;
        if (done) {
            turn.drove = true;
            turn.stage = STAGE_DECIDE;
            turn.d = decide_turn(current_player, turn.level);
            if (turn.d.self_destruct)
                next_stage(STAGE_DESTRUCT);
            else
                next_stage(STAGE_SHIELD);
            break;
        }
        if (tick_due) {
            issue_command(make_command(CMD_DRIVE, turn.d.drive > 0 ? 1 : -1));
            turn.ticks++;
        }
        break;
    }
    case STAGE_SHIELD:
        if (!turn.d.shield || turn.d.shield->owned[current_player] <= 0 || t.shield) {
            next_stage(STAGE_WEAPON);
        } else if (pending_shield == turn.d.shield) {
            next_stage(STAGE_RAISE);
        } else if (turn.attempts++ < 2) {
            choose_in_grid(nullptr, turn.d.shield);
        } else {
            next_stage(STAGE_WEAPON);
        }
        break;
    case STAGE_RAISE:
        // One press of fire raises the chosen shield; the turn goes on.
        if (turn.attempts++ == 0) {
            issue_command(make_command(CMD_RAISE_SHIELD));
        } else if (!pending_shield) {
            next_stage(STAGE_WEAPON);
        } else if (turn.attempts > 4) {
            next_stage(STAGE_WEAPON);
        }
        break;
    case STAGE_WEAPON:
        if (!turn.d.weapon || (current_weapon == turn.d.weapon && !pending_shield) ||
            turn.attempts >= 2) {
            next_stage(STAGE_TURRET);
        } else {
            turn.attempts++;
            choose_in_grid(turn.d.weapon, nullptr);
        }
        break;
    case STAGE_TURRET: {
        int want = turret_for(t, turn.d.angle);
        if (t.turret_angle == want || turn.ticks > TURRET_TICKS) {
            next_stage(STAGE_FIRE);
            // The same pass presses fire: nothing moves in between.
            play_stage(false);
            break;
        }
        if (tick_due) {
            issue_command(make_command(CMD_TURN_TURRET, t.turret_angle < want ? 1 : -1));
            turn.ticks++;
        }
        break;
    }
    case STAGE_FIRE:
        if (turn.attempts++ == 0) {
            issue_command(
                make_command(CMD_FIRE, t.x, t.y, t.turret_angle, t.tilt_degrees, power_now()));
        } else if (turn_phase == TURN_AIMING && turn.attempts > 3) {
            // The shot did not leave (the weapon ran out on the way): the
            // turn is worked out again from the weapon.
            next_stage(STAGE_WEAPON);
        }
        if (turn_phase != TURN_AIMING)
            next_stage(turn.d.trigger > 0 && current_weapon && current_weapon->data->time == 0
                           ? STAGE_TRIGGER
                           : STAGE_DONE);
        break;
    case STAGE_TRIGGER: {
        // The fire key sets the shell off in the tick of the flight worked
        // out: given in the step before that tick's, when the volley has
        // counted one tick less. In a shared battle the press acts
        // TRIGGER_LEAD_TICKS later, so it comes as much sooner.
        int lead = shared_battle ? TRIGGER_LEAD_TICKS : 0;
        int press_at = std::max(0, static_cast<int>(turn.d.trigger) - 1 - lead);
        if (volley_ticks == press_at) {
            if (tick_due) issue_command(make_command(CMD_TRIGGER, volley_ticks + lead));
        } else if (volley_ticks > press_at) {
            next_stage(STAGE_DONE);
        }
        break;
    }
    case STAGE_DESTRUCT:
        if (turn.attempts++ == 0) issue_command(make_command(CMD_SELF_DESTRUCT));
        break;
    default:
        break;
    }
}

} // namespace

void follow_battle_seedings() {
    // A battle seeded anew (a new game, a network game's shared seed, the
    // runner's next battle) starts the computers' own generator from it.
    if (battle_seedings != seen_seedings) {
        seen_seedings = battle_seedings;
        seed_computer_choices(battle_seed);
        reset_computer_players();
    }
    // Every player's shots, whoever has the turn: the adaptive level's
    // measure of the match.
    watch_the_match();
}

void drive_computer_player() {
    bool tick_due = game_ticks > 0;
    if (turn.round != round_counter || turn.serial != turns_begun ||
        turn.player != current_player) {
        if (turn_phase != TURN_AIMING) return;
        turn.round = round_counter;
        turn.serial = turns_begun;
        turn.player = current_player;
        begin_turn(seats[current_player].level);
    }
    if (turn_phase != TURN_AIMING && turn.stage != STAGE_FIRE && turn.stage != STAGE_TRIGGER)
        return;
    play_stage(tick_due);
}

// ---- A saved match ----

// Text, as the standard library writes its twister: the same library reads
// it back to the same draws.
// C2 adds the aim's generator and what the adaptive level has seen of the
// match; a C1 save (before either) starts them as a new battle would.
std::string capture_computer_memory() {
    std::ostringstream out;
    out << "C2 " << seen_seedings << ' ' << rehearsal_random_state();
    for (int p = 0; p < MAX_PLAYERS; p++)
        out << ' ' << stranded[p] << ' ' << shield_turn[p];
    out << ' ' << choices;
    const MatchWatch& w = match_watch;
    out << ' ' << (w.seedings == seen_seedings ? 1 : 0) << ' ' << w.round << ' ' << w.turn << ' '
        << w.player << ' ' << (w.fired ? 1 : 0) << ' ' << w.damage_before;
    for (int p = 0; p < MAX_PLAYERS; p++)
        out << ' ' << w.shots[p] << ' ' << w.hits[p];
    out << ' ' << aim_draws;
    return out.str();
}

bool restore_computer_memory(const std::string& bytes) {
    // A saved twister is about 7 KB of text; a larger one is not ours.
    if (bytes.size() > 65536) return false;
    std::istringstream in(bytes);
    std::string tag;
    int32_t seen = 0;
    uint32_t rehearsal = 0;
    int stuck[MAX_PLAYERS];
    int32_t shielded[MAX_PLAYERS];
    in >> tag >> seen >> rehearsal;
    if (!in || (tag != "C1" && tag != "C2") || rehearsal == 0 || rehearsal >= 0x7fffffffu)
        return false;
    for (int p = 0; p < MAX_PLAYERS; p++) {
        in >> stuck[p] >> shielded[p];
        if (!in || stuck[p] < 0) return false;
    }
    std::mt19937 generator;
    in >> generator;
    if (in.fail()) return false;
    MatchWatch watched;
    std::mt19937 aim(0x7f4a7c15u);
    if (tag == "C2") {
        int same_battle = 0, fired = 0;
        in >> same_battle >> watched.round >> watched.turn >> watched.player >> fired >>
            watched.damage_before;
        for (int p = 0; p < MAX_PLAYERS; p++)
            in >> watched.shots[p] >> watched.hits[p];
        in >> aim;
        if (in.fail() || same_battle < 0 || same_battle > 1 || fired < 0 || fired > 1) return false;
        for (int p = 0; p < MAX_PLAYERS; p++)
            if (watched.shots[p] < 0 || watched.hits[p] < 0 || watched.hits[p] > watched.shots[p])
                return false;
        watched.seedings = same_battle ? seen : -1;
        watched.fired = fired != 0;
    } else {
        aim.seed(static_cast<uint32_t>(battle_seed) ^ 0x7f4a7c15u);
    }
    in >> std::ws;
    if (!in.eof()) return false;
    seen_seedings = seen;
    seed_rehearsals(rehearsal);
    for (int p = 0; p < MAX_PLAYERS; p++) {
        stranded[p] = stuck[p];
        shield_turn[p] = shielded[p];
    }
    choices = generator;
    aim_draws = aim;
    match_watch = watched;
    turn = Turn{};
    return true;
}
