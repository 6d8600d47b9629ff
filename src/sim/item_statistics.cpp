#include "sim/item_statistics.h"

#include <algorithm>
#include <cstdio>

#include "battlefield/terrain.h"
#include "combat/shields.h"
#include "definitions/catalogue.h"
#include "shell/state.h"

namespace {

// The counting of one run of measure_items.
struct Watch {
    ItemStatistics* stats = nullptr;
    // The shot under way: who fired what, and every tank's health and every
    // player's shield stock as it left.
    bool shot_pending = false;
    int shooter = 0;
    int weapon = -1;
    bool target_in_open = false;
    int32_t health_before[MAX_PLAYERS] = {};
    bool alive_before[MAX_PLAYERS] = {};
    std::vector<int32_t> stock_before; // shield by shield, player by player
    // Each player's span from one shot of theirs to the next: the shield
    // raised for it (-1 for none) and the health lost to others meanwhile.
    bool span_open[MAX_PLAYERS] = {};
    int span_shield[MAX_PLAYERS] = {};
    double span_taken[MAX_PLAYERS] = {};
};

Watch watch;

std::vector<int32_t> shield_stock() {
    std::vector<int32_t> stock;
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++)
            stock.push_back(n->data->owned[p]);
    return stock;
}

int32_t at_least_zero(int32_t health) {
    return health < 0 ? 0 : health;
}

void close_span(int player) {
    if (!watch.span_open[player]) return;
    int s = watch.span_shield[player];
    if (s >= 0) {
        watch.stats->shields[s].raised++;
        watch.stats->shields[s].damage_taken += watch.span_taken[player];
    } else {
        watch.stats->bare_spans++;
        watch.stats->bare_damage_taken += watch.span_taken[player];
    }
    watch.span_open[player] = false;
}

} // namespace

bool nearest_enemy_in_open(int player) {
    const Tank& me = tanks[player];
    int best = -1;
    for (int i = 0; i < player_count; i++) {
        if (i == player || tanks[i].destroyed) continue;
        if (best < 0 || std::abs(tanks[i].x - me.x) < std::abs(tanks[best].x - me.x)) best = i;
    }
    if (best < 0 || !heights) return false;
    const Tank& them = tanks[best];
    int from = std::min(me.x, them.x), to = std::max(me.x, them.x);
    for (int x = std::max(from, 0); x <= to && x < world_width; x++) {
        double along = to == from ? 0.0 : static_cast<double>(x - me.x) / (them.x - me.x);
        double line = me.y + along * (them.y - me.y);
        // Rows grow downward: ground above the line has a smaller row. A few
        // rows of give for the tanks' own footing.
        if (world_height - heights[x] < line - 3) return false;
    }
    return true;
}

namespace {

// The shot's turn is over, or its round: what it did to every tank, and the
// shields it used up.
void settle_shot() {
    if (!watch.shot_pending) return;
    watch.shot_pending = false;
    WeaponTally& w = watch.stats->weapons[watch.weapon];
    bool hit = false;
    for (int i = 0; i < player_count; i++) {
        if (!watch.alive_before[i]) continue;
        // A tank cannot lose more than it had; the blow that destroys it
        // counts for the health it took.
        double lost = at_least_zero(watch.health_before[i]) - at_least_zero(tanks[i].health);
        if (i == watch.shooter) {
            w.shooter_damage += lost;
            continue;
        }
        if (lost > 0) {
            w.enemy_damage += lost;
            hit = true;
        }
        if (watch.span_open[i]) watch.span_taken[i] += lost;
    }
    if (hit) w.hits++;
    if (watch.target_in_open) {
        w.open_shots++;
        if (hit) w.open_hits++;
    }
    std::vector<int32_t> stock = shield_stock();
    int players = MAX_PLAYERS;
    for (size_t k = 0; k < stock.size() && k < watch.stock_before.size(); k++)
        if (stock[k] < watch.stock_before[k])
            watch.stats->shields[k / players].worn_out += watch.stock_before[k] - stock[k];
}

void on_moment(BattleMoment moment) {
    if (moment == BATTLE_ROUND_BEGUN) return;
    if (moment == BATTLE_ROUND_OVER) {
        settle_shot();
        for (int i = 0; i < MAX_PLAYERS; i++)
            close_span(i);
        return;
    }
    settle_shot();
    int p = current_player;
    int weapon = current_weapon ? weapon_list.index_of(current_weapon->data) : -1;
    if (weapon < 0) return;
    close_span(p);
    watch.span_open[p] = true;
    watch.span_taken[p] = 0;
    // A shield drops as its owner's turn begins, so one up now was raised
    // for this turn.
    watch.span_shield[p] = tanks[p].shield ? shield_list.index_of(tanks[p].shield->type) : -1;
    watch.shot_pending = true;
    watch.shooter = p;
    watch.weapon = weapon;
    watch.stats->weapons[weapon].shots++;
    watch.target_in_open = nearest_enemy_in_open(p);
    for (int i = 0; i < MAX_PLAYERS; i++) {
        watch.health_before[i] = tanks[i].health;
        watch.alive_before[i] = i < player_count && !tanks[i].destroyed;
    }
    watch.stock_before = shield_stock();
}

void on_turn(const TurnRecord&, void*) {
    watch.stats->turns++;
    settle_shot();
}

} // namespace

ItemStatistics measure_items(const BattleSettings& settings, int battles) {
    ItemStatistics stats;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next) {
        WeaponTally t;
        t.name = n->data->name ? n->data->name : "?";
        t.cost = n->data->cost;
        stats.weapons.push_back(t);
    }
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next) {
        ShieldTally t;
        t.name = n->data->name ? n->data->name : "?";
        t.cost = n->data->cost;
        stats.shields.push_back(t);
    }
    watch = Watch();
    watch.stats = &stats;
    void (*saved)(BattleMoment) = battle_moment_hook;
    battle_moment_hook = on_moment;
    for (int b = 0; b < battles; b++) {
        BattleSettings s = settings;
        s.seed = settings.seed + static_cast<uint32_t>(b);
        run_battle(s, on_turn, nullptr);
        // The last turn's span ends with the battle, as a round's would.
        on_moment(BATTLE_ROUND_OVER);
        stats.battles++;
    }
    battle_moment_hook = saved;
    watch = Watch();
    return stats;
}

static std::string money(double value) {
    char b[32];
    snprintf(b, sizeof b, "%.3f", value);
    return b;
}

std::string format_item_statistics(const ItemStatistics& s) {
    std::string out;
    char line[256];
    snprintf(line, sizeof line, "%ld battles, %ld turns\n\n", s.battles, s.turns);
    out += line;
    snprintf(line, sizeof line, "%-16s %5s %6s %6s %5s %6s %8s %8s %8s\n", "weapon", "GBP", "shots",
             "hits", "hit%", "open%", "dmg/shot", "dmg/GBP", "own/shot");
    out += line;
    for (const WeaponTally& w : s.weapons) {
        if (w.shots == 0) {
            snprintf(line, sizeof line, "%-16s %5d %6d\n", w.name.c_str(), w.cost, 0);
            out += line;
            continue;
        }
        double per_shot = w.enemy_damage / static_cast<double>(w.shots);
        char open[16] = "-";
        if (w.open_shots > 0)
            snprintf(open, sizeof open, "%.1f",
                     100.0 * static_cast<double>(w.open_hits) / static_cast<double>(w.open_shots));
        snprintf(line, sizeof line, "%-16s %5d %6ld %6ld %5.1f %6s %8.1f %8s %8.1f\n",
                 w.name.c_str(), w.cost, w.shots, w.hits,
                 100.0 * static_cast<double>(w.hits) / w.shots, open, per_shot,
                 w.cost > 0 ? money(per_shot / w.cost).c_str() : "free",
                 w.shooter_damage / static_cast<double>(w.shots));
        out += line;
    }
    // A shield's worth: the health its owner lost while it was up, against
    // the same span with none; per GBP over what it used up.
    double bare = s.bare_spans ? s.bare_damage_taken / static_cast<double>(s.bare_spans) : 0;
    snprintf(line, sizeof line, "\n%-16s %5s %6s %6s %8s %8s %8s %9s\n", "shield", "GBP", "raised",
             "spent", "raises/1", "taken", "spared", "spared/GBP");
    out += line;
    snprintf(line, sizeof line, "%-16s %5s %6ld %6s %8s %8.1f\n", "(none)", "", s.bare_spans, "",
             "", bare);
    out += line;
    for (const ShieldTally& t : s.shields) {
        if (t.raised == 0) {
            snprintf(line, sizeof line, "%-16s %5d %6d\n", t.name.c_str(), t.cost, 0);
            out += line;
            continue;
        }
        double taken = t.damage_taken / static_cast<double>(t.raised);
        double spared = bare - taken;
        char raises[16], per_money[16];
        if (t.worn_out > 0) {
            double per_item = static_cast<double>(t.raised) / static_cast<double>(t.worn_out);
            snprintf(raises, sizeof raises, "%.1f", per_item);
            if (t.cost > 0)
                snprintf(per_money, sizeof per_money, "%s",
                         money(spared * per_item / t.cost).c_str());
            else
                snprintf(per_money, sizeof per_money, "free");
        } else {
            snprintf(raises, sizeof raises, "never");
            snprintf(per_money, sizeof per_money, "-");
        }
        snprintf(line, sizeof line, "%-16s %5d %6ld %6ld %8s %8.1f %8.1f %9s\n", t.name.c_str(),
                 t.cost, t.raised, t.worn_out, raises, taken, spared, per_money);
        out += line;
    }
    return out;
}
