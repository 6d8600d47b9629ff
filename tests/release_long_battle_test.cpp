// A short version of scripts/soak for every test run: a battle of many
// rounds must not keep more heap at its end than after its first rounds.
// The allocator's own count of bytes in use is exact, so a leak of a few
// bytes a turn shows where the resident size would hide it. The first
// measure is taken after the first round has ended, since the first round
// end makes its lasting surfaces once.
#include <gtest/gtest.h>

#include <malloc.h>

#include "battlefield_world.h"
#include "sim/battle_runner.h"
#include "shell/startup.h"

namespace {

struct HeapWatch {
    int early_turn, late_turn;
    size_t early = 0, late = 0;
};

void watch_heap(const TurnRecord& r, void* context) {
    HeapWatch* w = static_cast<HeapWatch*>(context);
    if (r.turn == w->early_turn) w->early = mallinfo2().uordblks;
    if (r.turn == w->late_turn) w->late = mallinfo2().uordblks;
}

TEST(LongBattle, HeapInUseDoesNotGrowOverManyRounds) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps its own heap, of which mallinfo2 knows nothing
    // (it answers 0); there LeakSanitizer watches the sanitized battle.
    GTEST_SKIP() << "the allocator's count is AddressSanitizer's";
#endif
    std::string reason;
    ASSERT_TRUE(prepare_headless_battle(ORDNIVAN_STAGE, &reason)) << reason;
    BattleSettings settings;
    settings.seed = 2024;
    settings.players = 5;
    settings.turns = 600;
    HeapWatch w{250, 600};
    BattleSummary s = run_battle(settings, watch_heap, &w);
    release_headless_battle();
    unload_datafile(graphics_data);
    unload_datafile(loading_data);
    graphics_data = loading_data = nullptr;
    test_world::use_stand_in();

    ASSERT_FALSE(s.stalled);
    ASSERT_EQ(s.turns_played, 600);
    EXPECT_GE(s.rounds, 3) << "too few rounds to see a round's leftovers pile up";
    ASSERT_GT(w.early, 0u);
    const long growth = static_cast<long>(w.late) - static_cast<long>(w.early);
    printf("heap in use %zu bytes after turn 250, %zu after turn 600 (%+ld), %d rounds\n", w.early,
           w.late, growth, s.rounds);
    // 350 turns at even 100 bytes a turn would pass 32 KB.
    EXPECT_LT(growth, 32 * 1024);
}

} // namespace
