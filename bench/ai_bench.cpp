// One turn's decision of a computer player at each level on a five-player
// field, every weapon and shield of the arsenal in stock: the trial flights
// for each enemy and weapon it weighs. Processor time per decision.
#include <benchmark/benchmark.h>

#include <allegro.h>

#include "ai/computer.h"
#include "battlefield/terrain.h"
#include "bench.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "shell/startup.h"
#include "shell/state.h"

// Stocks as a shopping player might have them: two of every weapon on sale.
static void stock_weapons() {
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        n->data->owned[current_player] = n->data->cost > 0 ? 2 : n->data->owned[current_player];
}

// Times the current player's decision at the level the benchmark names.
static void time_decisions(benchmark::State& state, int level) {
    seed_computer_choices(7);
    for (auto _ : state) {
        Decision d = decide_turn(current_player, level);
        benchmark::DoNotOptimize(d.power);
    }
    state.SetLabel(level_name(level));
}

static void BM_ComputerDecision(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    bench_new_round(5, 7);
    stock_weapons();
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
        n->data->owned[current_player] = 1;
    time_decisions(state, level);
}
BENCHMARK(BM_ComputerDecision)
    ->DenseRange(0, LEVEL_COUNT - 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// The worst case: the current tank walled in up to the sky on both sides,
// so that no weapon strikes any enemy and every trial flight of every
// weapon it weighs is flown for every enemy.
static void BM_ComputerDecisionWalledIn(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    bench_new_round(5, 7);
    stock_weapons();
    const Tank& t = tanks[current_player];
    for (int side : {-1, 1}) {
        int x = t.x + side * 40;
        rectfill(terrain_bitmap, x - 10, 1, x + 10, world_height - 1, GROUND);
        for (int c = x - 10; c <= x + 10; c++)
            if (c >= 0 && c < world_width) heights[c] = world_height - 1;
    }
    time_decisions(state, level);
}
BENCHMARK(BM_ComputerDecisionWalledIn)
    ->DenseRange(0, LEVEL_COUNT - 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// Every enemy out of reach at the far end of the field: every weapon it
// weighs is searched over every elevation against every enemy, with the
// longest flights, until the search's budget of trial flights runs out.
static void BM_ComputerDecisionOutOfReach(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    bench_new_round(5, 7);
    stock_weapons();
    const int far = tanks[current_player].x < world_width / 2 ? world_width - 10 : 10;
    for (int i = 0; i < player_count; i++)
        if (i != current_player) tanks[i].x = far;
    time_decisions(state, level);
}
BENCHMARK(BM_ComputerDecisionOutOfReach)
    ->DenseRange(0, LEVEL_COUNT - 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
