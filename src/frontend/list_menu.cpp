/*
 * Shows the given lines and "Back" in a panel across the screen and hands each Enter on a line to
 * the caller's take function, which decides whether the list ends.
 */
#include "frontend/list_menu.h"

#include <allegro.h>

#include "frontend/leaving.h"
#include "frontend/widgets.h"
#include "shell/platform.h"
#include "shell/startup.h"

// Reuses the yes-or-no question panel and drops its answer, so Enter and Escape both just close
// it.
void tell_in_menu(const std::string& line) {
    trace("told: %s", line.c_str());
    ask_yes_no(line.c_str());
}

int run_list_menu(const std::vector<std::string>& lines,
                  bool (*take)(size_t line, std::string* reason, void* context), void* context) {
    // These pointers point into the strings of lines, so lines must outlive the widget.
    std::vector<const char*> items;
    for (const std::string& l : lines)
        items.push_back(l.c_str());
    items.push_back("Back");
    items.push_back(nullptr);
    // "Back" sits at the index just after the caller's lines, so this index identifies it.
    const int back = static_cast<int>(lines.size());
    FONT* f = gfx_font(GFX_FONT);
    const int row = text_height(f) + 5;
    const int h = (back + 1) * row + 30;
    Widget menu;
    create_widget(&menu, 100, SCREEN_H / 2 - h / 2, 600, h, 15, 15, items.data(), nullptr, nullptr,
                  nullptr, -1);
    draw_widget_items(&menu);
    int outcome = 0;
    for (;;) {
        int result = update_widget(&menu);
        if (result == WIDGET_ESCAPE) break;
        if (result == WIDGET_ACTIVATED) {
            if (menu.selected == back) break;
            std::string reason;
            if (take(static_cast<size_t>(menu.selected), &reason, context)) {
                outcome = 1;
                break;
            }
            // The reason is shown with its own way out appended, and the list is then redrawn over
            // the spot the panel covered.
            tell_in_menu(reason + ". Enter or Escape");
            redraw_widget(&menu);
        }
        // The window's close button ends the program from here, as in the other menus.
        answer_close_button_in_menu();
        wait_a_moment();
    }
    close_widget(&menu);
    return outcome;
}
