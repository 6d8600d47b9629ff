// The catalogue built from the shipped arsenal: every weapons/*.wep and
// shields/*.shl read, with their pictures and sounds, as at start-up.
#include <benchmark/benchmark.h>

#include "bench.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "definitions/catalogue.h"
#include "shell/state.h"

static void BM_CatalogueLoad(benchmark::State& state) {
    // Nothing may point into the catalogue while it is rebuilt.
    for (int i = 0; i < MAX_PLAYERS; i++) {
        discard_shield(tanks[i]);
        tanks[i].selected_weapon = nullptr;
    }
    clear_projectiles();
    current_weapon = nullptr;
    pending_shield = nullptr;
    for (auto _ : state) {
        free_catalogue();
        build_catalogue(bench_stage());
        benchmark::DoNotOptimize(weapon_list.count);
    }
    state.counters["weapons"] = weapon_list.count;
    state.counters["shields"] = shield_list.count;
}
BENCHMARK(BM_CatalogueLoad)->Unit(benchmark::kMillisecond);
