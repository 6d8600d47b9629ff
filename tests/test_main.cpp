// Starts Allegro without a display for every test: memory bitmaps stand in
// for the screen, and the tests raise the timer counters themselves.
#include <allegro.h>
#include <gtest/gtest.h>

#include "shell/headless.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    start_headless_allegro();
    return RUN_ALL_TESTS();
}
