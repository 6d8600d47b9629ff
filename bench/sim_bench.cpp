// A full round of ordnivan-sim: five players from a fixed seed until the
// round is won, played headless by the game's own code. "x_real_time" is
// the game time simulated per second of processor time (ticks / 28.57 per
// second): how many times faster than a real game it runs.
#include <benchmark/benchmark.h>

#include "bench.h"
#include "ai/computer.h"
#include "feed/replay.h"
#include "sim/battle_runner.h"
#include "shell/state.h"

namespace {

constexpr uint32_t SIM_SEED = 7;
constexpr int SIM_PLAYERS = 5;
constexpr double TICKS_PER_SECOND = 1000.0 / 35.0;

// A round starts with every tank alive; once one has gone, all of them
// alive again means the next round has been set up.
struct RoundEnd {
    bool a_tank_has_gone = false;
    int turns = 0; // the turn that ended the first round, 0 while none has
};

void note_round_end(const TurnRecord& r, void* context) {
    RoundEnd* end = static_cast<RoundEnd*>(context);
    if (end->turns != 0) return;
    if (tanks_left < player_count)
        end->a_tank_has_gone = true;
    else if (end->a_tank_has_gone)
        end->turns = r.turn;
}

// The number of turns the first round of the seed takes, found by playing it.
int turns_of_first_round() {
    BattleSettings s;
    s.seed = SIM_SEED;
    s.players = SIM_PLAYERS;
    s.turns = 300;
    RoundEnd end;
    run_battle(s, note_round_end, &end);
    return end.turns > 0 ? end.turns : s.turns;
}

} // namespace

static void BM_SimFullRound(benchmark::State& state) {
    BattleSettings s;
    s.seed = SIM_SEED;
    s.players = SIM_PLAYERS;
    s.turns = turns_of_first_round();
    int64_t ticks = 0;
    for (auto _ : state) {
        BattleSummary summary = run_battle(s, nullptr, nullptr);
        ticks = summary.ticks;
        benchmark::DoNotOptimize(summary.rounds);
    }
    state.counters["turns"] = s.turns;
    state.counters["ticks"] = static_cast<double>(ticks);
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(ticks) / TICKS_PER_SECOND,
                           benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SimFullRound)->Unit(benchmark::kMillisecond);

// Checking a recorded match headless: ten rounds of two computer players
// with the shop between rounds, recorded once, then played again from its
// commands until every recorded turn has passed. "bytes_per_round" is the
// size of the replay's file for one round.
static void BM_ReplayCheckTenRounds(benchmark::State& state) {
    BattleSettings s;
    s.seed = SIM_SEED;
    s.players = 2;
    s.turns = 100000;
    s.rounds = 10;
    s.shop = true;
    s.seat_levels[0] = LEVEL_EXPERT;
    s.seat_levels[1] = LEVEL_VETERAN;
    replays_in_memory = true;
    BattleSummary recorded = run_battle(s, nullptr, nullptr);
    Replay replay = recorded_replay();
    replays_in_memory = false;
    const size_t bytes = encode_replay(replay).size();
    bool matched = true;
    for (auto _ : state) {
        std::string reason;
        matched = check_replay(replay, nullptr, nullptr, &reason) && matched;
        benchmark::DoNotOptimize(reason);
    }
    if (!matched) state.SkipWithError("the replay did not play to its digests");
    state.counters["rounds"] = recorded.rounds;
    state.counters["turns"] = static_cast<double>(replay.turns.size());
    state.counters["bytes_per_round"] =
        static_cast<double>(bytes) / (recorded.rounds > 0 ? recorded.rounds : 1);
}
BENCHMARK(BM_ReplayCheckTenRounds)->Unit(benchmark::kMillisecond);
