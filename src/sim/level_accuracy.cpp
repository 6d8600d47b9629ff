#include "sim/level_accuracy.h"

#include <allegro.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "ai/computer.h"
#include "battlefield/terrain.h"
#include "combat/tanks.h"
#include "definitions/weapons.h"
#include "sim/battle_runner.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

namespace {

enum { SHOOTER = 0, TARGET = 1 };

struct Watch {
    LevelAccuracy* counts = nullptr;
    bool pending = false; // a shot of the shooter's turn not yet counted
    bool first = false;
    bool open = false; // the battle's field: open ground, or a hill between
    bool off = false;  // the pending shot was aimed off
    std::string weapon;
    bool shot_this_round = false;
    std::mt19937 layout{1}; // the fields' own draws, from the battle's seed
};
Watch watch;

// The round's field, laid over the one the round set up: flat ground, the
// shooter on the left, the target 250 to 600 columns to its right, and for
// the hill series a rounded hill of 60 to 160 rows halfway between them.
void lay_out_field() {
    if (!terrain_bitmap || !heights || world_width < 800) return;
    const int surface = world_height - 150;
    const int shooter_x = 60 + static_cast<int>(watch.layout() % 100);
    const int distance = 250 + static_cast<int>(watch.layout() % 351);
    const int hill_h = watch.open ? 0 : 60 + static_cast<int>(watch.layout() % 101);
    const int hill_half_w = distance / 5;
    const int hill_x = shooter_x + distance / 2;
    clear_to_color(terrain_bitmap, SKY);
    for (int x = 0; x <= world_width; x++) {
        int rise = 0;
        if (hill_h > 0 && std::abs(x - hill_x) < hill_half_w)
            rise = static_cast<int>(
                hill_h * (0.5 + 0.5 * std::cos(3.14159265 * (x - hill_x) / hill_half_w)));
        heights[x] = world_height - surface + rise;
        slopes[x] = 0;
        if (x < world_width)
            vline(terrain_bitmap, x, world_height - heights[x], world_height - 1, GROUND);
    }
    const int xs[2] = {shooter_x, shooter_x + distance};
    for (int p = 0; p < 2; p++) {
        Tank& t = tanks[p];
        t.x = xs[p];
        t.y = world_height - heights[t.x];
        compute_tilt(t);
    }
    camera_x = 0;
    redraw_view();
}

void count(bool hit) {
    ShotCount& all = watch.open ? watch.counts->open : watch.counts->hill;
    all.shots++;
    all.hits += hit;
    ShotCount& intent = watch.off ? watch.counts->aimed_off : watch.counts->aimed_true;
    intent.shots++;
    intent.hits += hit;
    if (getenv("ORDNIVAN_ACCURACY_DETAIL"))
        fprintf(stderr, "%s %s %s\n", watch.weapon.c_str(), watch.off ? "off" : "true",
                hit ? "hit" : "miss");
    if (watch.first) {
        ShotCount& first = watch.open ? watch.counts->first_open : watch.counts->first_hill;
        first.shots++;
        first.hits += hit;
    }
    watch.pending = false;
}

void on_moment(BattleMoment moment) {
    if (moment == BATTLE_SHOT_FIRED) {
        if (current_player != SHOOTER) return;
        watch.pending = true;
        watch.first = !watch.shot_this_round;
        watch.shot_this_round = true;
        watch.off = last_computer_decision().aimed_off;
        watch.weapon = current_weapon && current_weapon->data && current_weapon->data->name
                           ? current_weapon->data->name
                           : "?";
        // The target stands for the whole battle: full health before each shot.
        tanks[TARGET].health = 100;
    } else if (moment == BATTLE_ROUND_BEGUN) {
        lay_out_field();
    } else if (moment == BATTLE_ROUND_OVER) {
        // The round's last shot: the tanks are as it left them.
        if (watch.pending) count(tanks[TARGET].destroyed || tanks[TARGET].health < 100);
        watch.shot_this_round = false;
    }
}

void on_turn(const TurnRecord& r, void*) {
    if (r.player != SHOOTER || !watch.pending) return;
    count(tanks[TARGET].destroyed || tanks[TARGET].health < 100);
}

void add(ShotCount& to, const ShotCount& from) {
    to.shots += from.shots;
    to.hits += from.hits;
}

std::string rate(const ShotCount& c) {
    char text[32];
    if (c.shots == 0)
        snprintf(text, sizeof text, "%12s", "-");
    else
        snprintf(text, sizeof text, "%4ld/%-4ld %3.0f%%", c.hits, c.shots,
                 100.0 * static_cast<double>(c.hits) / static_cast<double>(c.shots));
    return text;
}

} // namespace

LevelAccuracy measure_level_accuracy(const AccuracySettings& settings) {
    LevelAccuracy result;
    result.level = settings.level;
    watch = Watch{};
    watch.counts = &result;
    void (*saved_hook)(BattleMoment) = battle_moment_hook;
    battle_moment_hook = on_moment;
    for (int b = 0; b < settings.battles; b++) {
        BattleSettings s;
        s.seed = settings.first_seed + static_cast<uint32_t>(b);
        s.players = 2;
        s.turns = 2 * settings.shots;
        s.shop = true;
        s.stock = settings.stock;
        s.seat_levels[SHOOTER] = settings.level;
        s.still_seats[TARGET] = true;
        watch.pending = false;
        watch.shot_this_round = false;
        // Open ground and a hill by turns; each battle's field from its seed.
        watch.open = b % 2 == 0;
        watch.layout.seed(s.seed);
        run_battle(s, on_turn, nullptr);
        // A shot whose turn the battle's end cut short is not counted.
        watch.pending = false;
        result.battles++;
    }
    battle_moment_hook = saved_hook;
    watch = Watch{};
    return result;
}

std::string format_level_accuracy(const std::vector<LevelAccuracy>& levels) {
    std::string out;
    char line[256];
    snprintf(line, sizeof line, "%-9s %16s %16s %16s %16s %16s %16s %16s\n", "level", "first, open",
             "first, hill", "all, open", "all, hill", "all", "aimed true", "aimed off");
    out += line;
    for (const LevelAccuracy& l : levels) {
        ShotCount all;
        add(all, l.open);
        add(all, l.hill);
        snprintf(line, sizeof line, "%-9s %16s %16s %16s %16s %16s %16s %16s\n",
                 level_name(l.level), rate(l.first_open).c_str(), rate(l.first_hill).c_str(),
                 rate(l.open).c_str(), rate(l.hill).c_str(), rate(all).c_str(),
                 rate(l.aimed_true).c_str(), rate(l.aimed_off).c_str());
        out += line;
    }
    return out;
}
