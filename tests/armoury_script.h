// Drives the armoury's modal screens in the tests: every wait of a screen
// runs the next step of a script of key presses, pointer moves and checks,
// and raises the timer counters as the timers would.
#pragma once

#include <gtest/gtest.h>

#include <allegro.h>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>

#include "rounds/match.h"
#include "shell/headless.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "stage_datafiles.h"

struct InputScript {
    struct Step {
        int waits_before; // waits that pass before the step runs
        std::function<void()> action;
    };
    std::deque<Step> steps;
    int waits = 0;
    int limit = 20000;      // a screen that never returns fails instead of hanging
    int waits_per_tick = 1; // several passes of a loop within one game tick

    void then(int waits_before, std::function<void()> action) {
        steps.push_back({waits_before, action});
    }
    // A key held for a few waits, after a pause long enough for any panel
    // animation before it to finish.
    void press(int scan_code, int pause = 40, int hold = 2) {
        then(pause, [scan_code] { key[scan_code] = 1; });
        then(hold, [scan_code] { key[scan_code] = 0; });
    }
    void move_pointer(int x, int y, int pause = 40) {
        then(pause, [x, y] {
            mouse_x = x;
            mouse_y = y;
        });
    }
    void click(int buttons, int pause = 10, int hold = 2) {
        then(pause, [buttons] { mouse_b = buttons; });
        then(hold, [] { mouse_b = 0; });
    }

    void on_wait() {
        if (++waits > limit) throw std::runtime_error("a screen that never returns");
        if (waits % waits_per_tick == 0) raise_ticks(1, 1);
        if (steps.empty()) return;
        if (steps.front().waits_before > 0) {
            steps.front().waits_before--;
            return;
        }
        std::function<void()> action = steps.front().action;
        steps.pop_front();
        action();
    }

    static InputScript*& running() {
        static InputScript* script = nullptr;
        return script;
    }
    static void hook() { running()->on_wait(); }
};

// Loads the generated datafiles once and gives each test of the armoury a
// clean input state, the game palette and a back buffer.
class ArmouryScreen : public testing::Test {
  protected:
    static DATAFILE* loaded_graphics;
    static DATAFILE* loaded_loading;
    static bool loaded;

    static void SetUpTestSuite() {
        if (loaded_graphics) return;
        loaded = load_stage_datafiles(&loaded_graphics, &loaded_loading);
    }

    InputScript script;
    DATAFILE* saved_graphics = nullptr;
    DATAFILE* saved_loading = nullptr;
    void (*saved_wait)() = nullptr;
    BITMAP* saved_status_bar = nullptr;
    BITMAP* own_status_bar = nullptr;

    void SetUp() override {
        ASSERT_TRUE(loaded) << "no datafiles of this game in " ORDNIVAN_STAGE;
        saved_graphics = graphics_data;
        saved_loading = loading_data;
        graphics_data = loaded_graphics;
        loading_data = loaded_loading;
        memcpy(game_palette, gfx_palette(GFX_GAME_PALETTE), sizeof(PALETTE));
        for (int i = 0; i < 255; i++)
            white_palette[i].r = white_palette[i].g = white_palette[i].b = 63;
        set_palette(game_palette);
        if (!back_buffer) back_buffer = create_bitmap(800, 600);
        set_clip_rect(back_buffer, 0, 0, 799, 599);
        clear_to_color(back_buffer, SKY);
        blit(back_buffer, screen, 0, 0, 0, 0, 800, 600);
        saved_status_bar = status_bar;
        own_status_bar = create_sub_bitmap(back_buffer, 0, 0, 800, 50);
        status_bar = own_status_bar;
        memset(const_cast<char*>(key), 0, KEY_MAX);
        mouse_x = mouse_y = mouse_b = 0;
        game_ticks = 0;
        saved_wait = wait_hook;
        InputScript::running() = &script;
        wait_hook = InputScript::hook;
        // The scripts time the screens themselves; the hand-over between
        // players has tests of its own.
        hand_over_banners = false;
    }
    void TearDown() override {
        if (!loaded) return;
        wait_hook = saved_wait;
        hand_over_banners = true;
        InputScript::running() = nullptr;
        memset(const_cast<char*>(key), 0, KEY_MAX);
        mouse_b = 0;
        status_bar = saved_status_bar;
        destroy_bitmap(own_status_bar);
        graphics_data = saved_graphics;
        loading_data = saved_loading;
    }

    // True when the screen's rectangle shows what the reference bitmap shows there.
    static bool screen_matches(BITMAP* reference, int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                if (getpixel(screen, x, y) != getpixel(reference, x, y)) return false;
        return true;
    }
};
inline DATAFILE* ArmouryScreen::loaded_graphics = nullptr;
inline DATAFILE* ArmouryScreen::loaded_loading = nullptr;
inline bool ArmouryScreen::loaded = false;
