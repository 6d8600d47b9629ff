// One turn's decision of a computer player at each level on a five-player
// field, every weapon and shield of the arsenal in stock: the trial flights
// for each enemy and weapon it weighs. Processor time per decision.
#include <benchmark/benchmark.h>

#include "ai/computer.h"
#include "bench.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "shell/state.h"

static void BM_ComputerDecision(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    bench_new_round(5, 7);
    // Stocks as a shopping player might have them: a few of everything.
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        n->data->owned[current_player] = n->data->cost > 0 ? 2 : n->data->owned[current_player];
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
        n->data->owned[current_player] = 1;
    seed_computer_choices(7);
    for (auto _ : state) {
        Decision d = decide_turn(current_player, level);
        benchmark::DoNotOptimize(d.power);
    }
    state.SetLabel(level_name(level));
}
BENCHMARK(BM_ComputerDecision)
    ->DenseRange(0, LEVEL_COUNT - 1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
