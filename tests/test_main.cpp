// Starts Allegro without a display for every test: memory bitmaps stand in
// for the screen, and the tests raise the timer counters themselves. Before
// every test the shared state goes back to what it was right after start-up,
// so no test sees what another left, whatever the order or the process.
#include <allegro.h>
#include <gtest/gtest.h>

#include "feed/replay.h"
#include "fresh_state.h"
#include "shell/headless.h"

namespace {

struct FreshStateBeforeEveryTest : testing::EmptyTestEventListener {
    // Runs before the fixture is made, so its SetUp starts from fresh state.
    void OnTestStart(const testing::TestInfo&) override { restore_fresh_state(); }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    start_headless_allegro();
    // The tests' games leave no replays in the player's folder; the tests of
    // replays write theirs where they choose.
    replays_written = false;
    remember_fresh_state();
    testing::UnitTest::GetInstance()->listeners().Append(new FreshStateBeforeEveryTest);
    return RUN_ALL_TESTS();
}
