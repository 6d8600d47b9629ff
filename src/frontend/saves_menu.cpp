#include "frontend/saves_menu.h"

#include <allegro.h>

#include <string>
#include <vector>

#include "feed/save.h"
#include "frontend/leaving.h"
#include "frontend/widgets.h"
#include "shell/platform.h"
#include "shell/startup.h"

namespace {

// The most the list shows: the panel holds this many lines with "Back".
enum { LIST_LINES = 20 };

void tell(const std::string& line) {
    trace("resume: %s", line.c_str());
    ask_yes_no(line.c_str());
}

} // namespace

int run_resume_menu() {
    trace("resume menu");
    std::vector<SaveEntry> saves = list_saves();
    if (saves.size() > LIST_LINES) saves.resize(LIST_LINES);
    if (saves.empty()) {
        tell("No saved matches: Escape in a game offers Save and Leave. Enter or Escape");
        return 0;
    }
    std::vector<std::string> lines;
    for (const SaveEntry& e : saves)
        lines.push_back(e.interrupted ? "Continue the interrupted match" : save_list_line(e.save));
    std::vector<const char*> items;
    for (const std::string& l : lines)
        items.push_back(l.c_str());
    items.push_back("Back");
    items.push_back(nullptr);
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
            trace("save chosen: %s", saves[menu.selected].path.c_str());
            if (load_save_to_resume(saves[menu.selected].path, &reason)) {
                outcome = 1;
                break;
            }
            tell(reason + ". Enter or Escape");
            redraw_widget(&menu);
        }
        answer_close_button_in_menu();
        wait_a_moment();
    }
    close_widget(&menu);
    return outcome;
}
