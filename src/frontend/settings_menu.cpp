/*
 * Runs the display menu. Activating the first item toggles full screen and activating the second
 * steps the window scale; each change is applied at once with choose_display and written with
 * write_display_settings, and a write that fails is only traced. After each change both labels are
 * rebuilt from the choice and the panel is redrawn.
 */
#include <allegro.h>

#include "frontend/leaving.h"
#include "frontend/menus.h"
#include "frontend/widgets.h"
#include "shell/desktop.h"
#include "shell/platform.h"
#include "shell/settings.h"

const char* display_item_text(DisplayChoice choice) {
    return choice.full_screen ? "Display: Full Screen" : "Display: Window";
}

std::string size_item_text(DisplayChoice choice) {
    return choice.scale == 0 ? "Size: Fit" : "Size: " + std::to_string(choice.scale) + "x";
}

// Cycles 1, 2, … up to largest, then 0 (Fit), then 1 again: with largest 3, 3 gives 0 and 0 gives
// 1. A largest below 1 counts as 1, giving 0, 1, 0.
int next_scale(int scale, int largest) {
    if (largest < 1) largest = 1;
    return scale >= largest ? 0 : scale + 1;
}

void run_settings_menu() {
    trace("settings");
    DisplayChoice choice = display_choice();
    // size_label holds the string whose c_str() goes into items, so it must outlive the widget.
    std::string size_label = size_item_text(choice);
    const char* items[] = {display_item_text(choice), size_label.c_str(), "Back", nullptr};
    enum { DISPLAY, SIZE, BACK };
    Widget menu;
    // Wide enough for "Display: Full Screen", and over the whole main menu.
    create_widget(&menu, 290, 340, 220, 150, 30, 35, items, nullptr, nullptr, nullptr, -1);
    draw_widget_items(&menu);
    for (;;) {
        int result = update_widget(&menu);
        if (result == WIDGET_ESCAPE) break;
        if (result == WIDGET_ACTIVATED) {
            if (menu.selected == BACK) break;
            if (menu.selected == DISPLAY)
                choice.full_screen = !choice.full_screen;
            else
                choice.scale = next_scale(choice.scale, largest_window_scale());
            choose_display(choice);
            std::string why;
            if (!write_display_settings(settings_path(), choice, &why))
                trace("settings not kept: %s", why.c_str());
            set_widget_item(&menu, DISPLAY, display_item_text(choice));
            // set_widget_item copies the text, so the temporary string may end with the statement.
            set_widget_item(&menu, SIZE, size_item_text(choice).c_str());
            redraw_widget(&menu);
            trace("settings: %s, %s", display_item_text(choice), size_item_text(choice).c_str());
            // Waiting for Enter to be released makes one press change the setting once.
            while (key[KEY_ENTER])
                wait_a_moment();
        }
        answer_close_button_in_menu();
        wait_a_moment();
    }
    close_widget(&menu);
}
