// The battlefield's costs: terrain generation, the worst game tick we can
// build split into its steps, and one settling pass under a hill.
//
// The worst tick: five players (a 2000-pixel world), three shields raised,
// 40 projectiles in view with sprites drawn twice their size and spinning,
// 500 debris particles, settling spans over more than 1000 columns, and the
// drawing and screen copies of the pass, all into memory bitmaps. The
// budget is 1% of the 35 ms tick: "pct_of_tick" is the share one step takes.
#include <benchmark/benchmark.h>

#include <chrono>

#include <allegro.h>

#include "battlefield/deformation.h"
#include "battlefield/terrain.h"
#include "bench.h"
#include "combat/impacts.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "combat/tanks.h"
#include "definitions/catalogue.h"
#include "rounds/turns.h"
#include "feed/turn_input.h"
#include "shell/frame_loop.h"
#include "shell/state.h"
#include "shell/view.h"

namespace {

constexpr int32_t SEED = 20240611;
constexpr int PROJECTILES = 40;
constexpr int CRATERS = 11;
constexpr int CRATER_RADIUS = 45; // 11 craters 100 columns apart: 1000+ columns to settle
constexpr float SPRITE_SCALE = 2.0f;
constexpr double TICK_SECONDS = 0.035;

// Seconds per iteration as a percentage of the tick.
benchmark::Counter share_of_tick() {
    return benchmark::Counter(TICK_SECONDS / 100.0, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// Weapons with a sprite of their own, so that the drawing scales and turns
// real pictures rather than the 2 by 2 stand-in.
std::vector<WeaponType*> pictured_weapons() {
    std::vector<WeaponType*> found;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next) {
        BITMAP* b = n->data->bitmap;
        if (b && b != default_bitmap && b->w >= 6 && b->h >= 4) found.push_back(n->data);
    }
    if (found.empty())
        for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
            found.push_back(n->data);
    return found;
}

void raise_three_shields() {
    for (int i = 0; i < MAX_PLAYERS; i++)
        discard_shield(tanks[i]);
    ListNode<ShieldType>* s = shield_list.first();
    for (int i = 0; i < 3 && s; i++) {
        raise_shield(tanks[i], s->data);
        if (s->next) s = s->next;
    }
}

void launch_projectiles() {
    std::vector<WeaponType*> weapons = pictured_weapons();
    for (int i = 0; i < PROJECTILES; i++) {
        int x = camera_x + 20 + i * 19;
        int y = 80 + (i % 8) * 12;
        Projectile* p = create_projectile(x, y, 30 + i * 3, 4.0f, weapons[i % weapons.size()], 0);
        if (!p) continue;
        // Twice the size and spinning: the dearest way to draw a sprite.
        p->scale = SPRITE_SCALE;
        p->spinrate = 16;
        destroy_bitmap(p->save);
        p->save = create_bitmap(
            projectile_save_size(frame_width(p->type), frame_height(p->type), p->scale),
            projectile_save_size(frame_width(p->type), frame_height(p->type), p->scale));
        save_projectile_background(p);
    }
}

// Craters just under the ground across the first 1100 columns: their
// debris fills the field's 500 particles and their roofs must settle.
void blow_craters() {
    for (int i = 0; i < CRATERS; i++) {
        int x = 50 + i * 100;
        int y = world_height - heights[x] + CRATER_RADIUS + 5;
        create_explosion(x, y, CRATER_RADIUS);
    }
}

void build_worst_field(bool shields) {
    settle_list.clear_and_delete();
    bench_new_round(5, SEED);
    if (shields)
        raise_three_shields();
    else
        for (int i = 0; i < MAX_PLAYERS; i++)
            discard_shield(tanks[i]);
    blow_craters();
    launch_projectiles();
    turn_phase = TURN_SHOT_UNDER_WAY;
    shots_fired = 1;
    current_player = 3; // no shield of its own: the shields stay up
    game_ticks = 1;
    scroll_ticks = 1;
    // The first pass draws everything once, so the measured one finds the
    // saved backgrounds and the screen as any later tick does.
    run_frame_pass();
    game_ticks = 1;
    scroll_ticks = 1;
    debris_step_due = true;
    settle_step_due = true;
    drop_step_due = true;
}

template <typename Step>
void run_on_worst_field(benchmark::State& state, Step step, bool shields = true) {
    for (auto _ : state) {
        state.PauseTiming();
        build_worst_field(shields);
        state.ResumeTiming();
        step();
    }
    state.counters["pct_of_tick"] = share_of_tick();
    state.counters["projectiles"] = projectile_list.count;
    state.counters["debris"] = debris_count;
}

} // namespace

static void BM_TerrainGeneration(benchmark::State& state) {
    const int players = static_cast<int>(state.range(0));
    bench_new_round(players, SEED);
    for (auto _ : state) {
        seed_random(SEED);
        generate_terrain();
        benchmark::DoNotOptimize(heights[world_width / 2]);
    }
    state.counters["world_width"] = world_width;
}
BENCHMARK(BM_TerrainGeneration)->DenseRange(2, 5)->Unit(benchmark::kMillisecond);

// The whole pass of the frame loop on the worst field, plus the settling
// passes of its tick (which the loop itself leaves until nothing flies).
static void BM_WorstTick_Whole(benchmark::State& state) {
    run_on_worst_field(state, [] {
        run_frame_pass();
        settle_passes(SETTLE_PASSES_PER_TICK);
    });
}
BENCHMARK(BM_WorstTick_Whole)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The same with no shield raised: the debris step then draws the tanks once
// after all the explosions' dirt rather than after each explosion's.
static void BM_WorstTick_WholeWithoutShields(benchmark::State& state) {
    run_on_worst_field(
        state,
        [] {
            run_frame_pass();
            settle_passes(SETTLE_PASSES_PER_TICK);
        },
        false);
}
BENCHMARK(BM_WorstTick_WholeWithoutShields)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The pass alone, without the settling passes.
static void BM_WorstTick_FramePass(benchmark::State& state) {
    run_on_worst_field(state, [] { run_frame_pass(); });
}
BENCHMARK(BM_WorstTick_FramePass)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The pass's steps one by one, in the loop's order, each timed on its own
// (microseconds per pass): which of them bound the tick.
static void BM_WorstTick_FramePassSteps(benchmark::State& state) {
    struct Step {
        const char* name;
        void (*run)();
    };
    static const Step steps[] = {
        {"scroll_us", scroll_camera},
        {"input_us", handle_turn_input},
        {"marker_clouds_us", update_marker_and_clouds},
        {"tanks_tick_us", update_tanks_tick},
        {"combat_frame_us", draw_combat_frame},
        {"after_checks_us", after_frame_checks},
        {"screen_us", update_screen},
    };
    double spent[sizeof steps / sizeof steps[0]] = {};
    for (auto _ : state) {
        state.PauseTiming();
        build_worst_field(true);
        state.ResumeTiming();
        for (size_t k = 0; k < sizeof steps / sizeof steps[0]; k++) {
            const auto start = std::chrono::steady_clock::now();
            steps[k].run();
            spent[k] +=
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count();
        }
    }
    for (size_t k = 0; k < sizeof steps / sizeof steps[0]; k++)
        state.counters[steps[k].name] =
            benchmark::Counter(spent[k], benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WorstTick_FramePassSteps)->Iterations(200)->Unit(benchmark::kMicrosecond);

static void BM_WorstTick_Projectiles(benchmark::State& state) {
    run_on_worst_field(state, [] {
        for (ListNode<Projectile>* n = projectile_list.first(); n;) {
            ListNode<Projectile>* next = n->next;
            update_projectile(n->data);
            n = next;
        }
    });
}
BENCHMARK(BM_WorstTick_Projectiles)->Iterations(200)->Unit(benchmark::kMicrosecond);

static void BM_WorstTick_Debris(benchmark::State& state) {
    run_on_worst_field(state, [] {
        for (ListNode<Explosion>* n = explosion_list.first(); n; n = n->next)
            erase_debris(n->data);
        update_all_debris();
    });
}
BENCHMARK(BM_WorstTick_Debris)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The same step with no shield raised, when the tanks go over the dirt once.
static void BM_WorstTick_DebrisWithoutShields(benchmark::State& state) {
    run_on_worst_field(
        state,
        [] {
            for (ListNode<Explosion>* n = explosion_list.first(); n; n = n->next)
                erase_debris(n->data);
            update_all_debris();
        },
        false);
}
BENCHMARK(BM_WorstTick_DebrisWithoutShields)->Iterations(200)->Unit(benchmark::kMicrosecond);

static void BM_WorstTick_Settling(benchmark::State& state) {
    run_on_worst_field(state, [] { settle_passes(SETTLE_PASSES_PER_TICK); });
}
BENCHMARK(BM_WorstTick_Settling)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The same settling with no shield raised: what the one drawing of the
// three shields at the tick's end, from the decoration's numbers, costs.
static void BM_WorstTick_SettlingWithoutShields(benchmark::State& state) {
    run_on_worst_field(
        state, [] { settle_passes(SETTLE_PASSES_PER_TICK); }, false);
}
BENCHMARK(BM_WorstTick_SettlingWithoutShields)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Tanks, shields, clouds, the marker, projectiles and status figures drawn
// into the back buffer (the debris has a step of its own).
static void BM_WorstTick_Drawing(benchmark::State& state) {
    run_on_worst_field(state, [] {
        debris_step_due = false;
        update_marker_and_clouds();
        erase_tanks();
        tick_tank_shields();
        save_tank_backgrounds();
        draw_tanks();
        draw_combat_frame();
    });
}
BENCHMARK(BM_WorstTick_Drawing)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The rectangles copied from the back buffer to the (memory) screen.
static void BM_WorstTick_ScreenCopies(benchmark::State& state) {
    run_on_worst_field(state, [] { update_screen(); });
}
BENCHMARK(BM_WorstTick_ScreenCopies)->Iterations(200)->Unit(benchmark::kMicrosecond);

// A radius-60 crater whose top lies 5 pixels under the highest ground: the
// hill's roof hangs over it, and one pass drops every hanging column a pixel.
static void BM_SettlePassAfterCrater(benchmark::State& state) {
    int hill = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settle_list.clear_and_delete();
        bench_new_round(2, SEED);
        hill = 70;
        for (int x = 70; x < world_width - 70; x++)
            if (heights[x] > heights[hill]) hill = x;
        create_explosion(hill, world_height - heights[hill] + 65, 60);
        state.ResumeTiming();
        benchmark::DoNotOptimize(settle_pass());
    }
    state.counters["pct_of_tick"] = share_of_tick();
    state.counters["hill_height"] = heights[hill];
}
BENCHMARK(BM_SettlePassAfterCrater)->Iterations(300)->Unit(benchmark::kMicrosecond);

// A pass of the frame loop while a player aims and touches nothing, with a
// game tick due (arg 1) or only a scroll tick (arg 0): what a waiting game
// spends on each of its 95 wake-ups a second.
static void BM_IdleAimingPass(benchmark::State& state) {
    settle_list.clear_and_delete();
    bench_new_round(2, SEED);
    for (int i = 0; i < 50; i++) {
        game_ticks = 1;
        scroll_ticks = 1;
        run_frame_pass();
    }
    for (auto _ : state) {
        game_ticks = static_cast<int32_t>(state.range(0));
        scroll_ticks = 1;
        run_frame_pass();
    }
    state.counters["pct_of_tick"] = share_of_tick();
}
BENCHMARK(BM_IdleAimingPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
