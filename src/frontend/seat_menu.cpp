// The local set-up's seats: each a person or a computer player of a level.
#include <allegro.h>

#include <cstdio>

#include "ai/computer.h"
#include "frontend/menus.h"
#include "frontend/widgets.h"
#include "shell/platform.h"
#include "shell/state.h"

namespace {

// "2: Person", "3: Computer (Expert)".
void seat_text(int seat, char* text, size_t size) {
    if (seats[seat].computer)
        snprintf(text, size, "%d: Computer (%s)", seat + 1, level_title(seats[seat].level));
    else
        snprintf(text, size, "%d: Person", seat + 1);
}

// Person, then each level from the weakest, then a person again.
void next_kind(Seat& s) {
    if (!s.computer) {
        s = Seat{true, LEVEL_NOVICE};
    } else if (s.level + 1 < LEVEL_COUNT) {
        s.level++;
    } else {
        s = Seat{false, LEVEL_NOVICE};
    }
}

} // namespace

void run_seat_setup() {
    trace("seat set-up");
    int n = player_count < MAX_PLAYERS ? player_count : MAX_PLAYERS;
    char texts[MAX_PLAYERS][40];
    const char* items[MAX_PLAYERS + 2] = {};
    for (int p = 0; p < n; p++) {
        seat_text(p, texts[p], sizeof texts[p]);
        items[p] = texts[p];
    }
    items[n] = "Done";
    items[n + 1] = nullptr;
    Widget menu;
    // Wide enough for "5: Computer (Veteran)" in the game font.
    create_widget(&menu, 290, 330, 220, 30 + 20 * (n + 1), 20, 15, items, nullptr, nullptr, nullptr,
                  -1);
    draw_widget_items(&menu);
    for (;;) {
        int result = update_widget(&menu);
        if (result == WIDGET_ESCAPE) break;
        if (result == WIDGET_ACTIVATED) {
            if (menu.selected >= n) break;
            int p = menu.selected;
            next_kind(seats[p]);
            char text[40];
            seat_text(p, text, sizeof text);
            set_widget_item(&menu, p, text);
            redraw_widget(&menu);
            trace("seat %d: %s", p + 1, seat_description(p).c_str());
            while (key[KEY_ENTER])
                wait_a_moment();
        }
        wait_a_moment();
    }
    close_widget(&menu);
    while (key[KEY_ENTER] || key[KEY_ESC])
        wait_a_moment();
}
