// Starts Allegro headless and loads the shipped resources and arsenal once;
// then the registered benchmarks run. ORDNIVAN_STAGE in the environment
// names another game folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "sim/battle_runner.h"
#include "definitions/catalogue.h"
#include "rounds/round_end.h"
#include "shell/frame_loop.h"
#include "shell/headless.h"
#include "shell/platform.h"
#include "shell/state.h"
#include "shell/view.h"

// Uses the ORDNIVAN_STAGE environment variable when it is set and non-empty; otherwise falls back
// to the ORDNIVAN_STAGE value the build defines.
const char* bench_stage() {
    const char* env = getenv("ORDNIVAN_STAGE");
    return env && *env ? env : ORDNIVAN_STAGE;
}

// These input hooks report no mouse movement and no key waiting, so a headless frame loop reads no
// input.
static int no_mouse_movement() {
    return 0;
}
static bool no_key_waiting() {
    return false;
}

void bench_new_round(int players, int32_t seed) {
    round_end_screens = false;
    mouse_movement_hook = no_mouse_movement;
    key_waiting_hook = no_key_waiting;
    // Clears every key so that no key left held by an earlier run carries into the new round.
    for (int k = 0; k < KEY_MAX; k++)
        key[k] = 0;
    player_count = players;
    start_new_game();
    current_player = 0;
    pending_shield = nullptr;
    // Every weapon and shield gets owned -1 for all MAX_PLAYERS seats, not just the `players` in
    // play, so stocks set by an earlier benchmark never carry over.
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++)
            n->data->owned[p] = -1;
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++)
            n->data->owned[p] = -1;
    seed_random(seed);
    begin_frame_round();
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Exits with 2 for unrecognised arguments and 1 when startup fails.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    if (!start_headless_allegro()) {
        fprintf(stderr, "ordnivan-bench: Allegro did not start\n");
        return 1;
    }
    std::string reason;
    if (!prepare_headless_battle(bench_stage(), &reason)) {
        fprintf(stderr, "ordnivan-bench: %s\n", reason.c_str());
        return 1;
    }
    // The resources are loaded once before any benchmark runs and released only after all of them
    // finish.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    release_headless_battle();
    return 0;
}
