// Saving and resuming a match: five computer players some thirty turns
// into a match (their world the widest there is), saved as the turn begins
// and taken up again. "Save" is what Save and Leave and every turn's
// automatic save do: the match taken, written as bytes, and put on disk
// aside and renamed, flushed to the disk. "Resume" reads the bytes, puts
// the players in place and sets up the round with the saved battle in it.
// "bytes" is the save's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ai/computer.h"
#include "bench.h"
#include "commands/command.h"
#include "feed/replay.h"
#include "feed/save.h"
#include "frontend/leaving.h"
#include "rounds/match.h"
#include "rounds/round_end.h"
#include "shell/frame_loop.h"
#include "shell/platform.h"
#include "shell/state.h"

namespace {

int enter_key() {
    return KEY_ENTER << 8;
}
bool answer_yes(const char*) {
    return true;
}

// The save kept as a late turn of a five-player match began.
std::string late_save() {
    bench_new_round(2, 1); // the hooks of a headless frame loop
    read_key_hook = enter_key;
    ask_hook = answer_yes;
    replays_in_memory = true;
    replays_written = false;
    autosave_in_memory = true;
    player_count = 5;
    for (int p = 0; p < MAX_PLAYERS; p++)
        seats[p] = Seat{true, p % LEVEL_COUNT};
    match_rounds = 10;
    current_player = 0;
    forget_computer_turns();
    begin_new_match();
    seed_random(31);
    begin_frame_round();
    for (int passes = 0; command_turn() < 30 && passes < 200000; passes++) {
        game_ticks = 1;
        scroll_ticks = 1;
        if (!run_frame_pass()) begin_frame_round();
    }
    const SavedMatch* kept = kept_save();
    return kept ? encode_save(*kept) : std::string();
}

} // namespace

static void BM_SaveAtATurnsStart(benchmark::State& state) {
    const std::string bytes = late_save();
    if (bytes.empty()) {
        state.SkipWithError("no turn was kept");
        return;
    }
    char folder[] = "/tmp/ordnivan-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no folder to save into");
        return;
    }
    const std::string path = std::string(folder) + "/match.save";
    bool written = true;
    for (auto _ : state) {
        SavedMatch s = capture_saved_match(SAVE_TURN, true);
        written = write_file_atomically(path, encode_save(s)) && written;
    }
    if (!written) state.SkipWithError("the save was not written");
    state.counters["bytes"] = static_cast<double>(bytes.size());
    std::remove(path.c_str());
    rmdir(folder);
    autosave_in_memory = false;
    finish_recording(false);
}
BENCHMARK(BM_SaveAtATurnsStart)->Unit(benchmark::kMillisecond);

static void BM_ResumeAtATurnsStart(benchmark::State& state) {
    const std::string bytes = late_save();
    autosave_in_memory = false;
    bool resumed = !bytes.empty();
    for (auto _ : state) {
        SavedMatch s;
        std::string reason;
        resumed = decode_save(bytes, 0, &s, &reason) && start_resume(s, "", &reason) && resumed;
        begin_new_match();
        round_counter = 0;
        begin_frame_round();
        resumed = !frame_restart_requested() && resumed;
    }
    if (!resumed) state.SkipWithError("the save was not taken up");
    state.counters["bytes"] = static_cast<double>(bytes.size());
    finish_recording(false);
}
BENCHMARK(BM_ResumeAtATurnsStart)->Unit(benchmark::kMillisecond);
