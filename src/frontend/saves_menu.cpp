#include "frontend/saves_menu.h"

#include <allegro.h>

#include <string>
#include <vector>

#include "feed/save.h"
#include "frontend/list_menu.h"
#include "frontend/widgets.h"
#include "net/saved_game.h"
#include "shell/platform.h"
#include "shell/startup.h"

// The most the list shows: the panel holds this many lines with "Back".
enum { LIST_LINES = 20 };

int run_resume_menu() {
    trace("resume menu");
    std::vector<SaveEntry> saves = list_saves();
    if (saves.size() > LIST_LINES) saves.resize(LIST_LINES);
    if (saves.empty()) {
        tell_in_menu("No saved matches: Escape in a game offers Save and Leave. Enter or Escape");
        return 0;
    }
    std::vector<std::string> lines;
    for (const SaveEntry& e : saves)
        lines.push_back(e.interrupted ? "Continue the interrupted match" : save_list_line(e.save));
    auto take = [](size_t line, std::string* reason, void* context) {
        const SaveEntry& e = (*static_cast<std::vector<SaveEntry>*>(context))[line];
        trace("save chosen: %s", e.path.c_str());
        return load_save_to_resume(e.path, reason);
    };
    // A network game's save opens the host's lobby for its players.
    if (run_list_menu(lines, take, &saves) != 1) return 0;
    return open_resumed_network_game() ? 1 : 0;
}
