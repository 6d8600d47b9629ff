/*
 * Lists the replay files in the replays folder, newest first, and plays the one the player picks.
 * Each file is read and decoded once just to build its list line; the chosen file is read and
 * decoded again against this machine's weapon catalogue digest before start_replay takes it. The
 * list menu's callback reaches the chosen path through the context pointer.
 */
#include "frontend/replays_menu.h"

#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <vector>

#include "shell/player_files.h"
#include "feed/replay.h"
#include "frontend/leaving.h"
#include "frontend/list_menu.h"
#include "frontend/widgets.h"
#include "net/setup.h"
#include "shell/platform.h"
#include "shell/startup.h"

namespace {

// The most a list shows: the panel holds this many lines with "Back".
enum { LIST_LINES = 20, MOST_FILE = 16 << 20 };

// The digest is worked out from the catalogue folder's files at the first call and kept in
// replay_catalogue_digest, so later calls reuse it while it stays nonzero.
uint64_t own_catalogue() {
    if (replay_catalogue_digest == 0)
        replay_catalogue_digest = catalogue_files_digest(setup_catalogue_folder);
    return replay_catalogue_digest;
}

} // namespace

std::string replay_list_line(const Replay& r) {
    char date[32];
    std::time_t when = static_cast<std::time_t>(r.header.started);
    std::tm local{};
    localtime_r(&when, &local);
    std::strftime(date, sizeof date, "%d %b %H:%M", &local);
    std::string names;
    for (int p = 0; p < r.header.players; p++) {
        if (p) names += ", ";
        names += r.header.player[p].name;
    }
    // Keeps the names to at most 34 characters: 40 characters become the first 31 plus "...".
    if (names.size() > 34) names = names.substr(0, 31) + "...";
    char line[160];
    // The winner is checked against the player count before it indexes the player array; anything
    // else reads as not finished.
    if (r.ended && r.winner >= 0 && r.winner < r.header.players)
        std::snprintf(line, sizeof line, "%s  %s  %d round%s  %s won", date, names.c_str(),
                      r.rounds_played, r.rounds_played == 1 ? "" : "s",
                      r.header.player[r.winner].name.c_str());
    else
        std::snprintf(line, sizeof line, "%s  %s  not finished", date, names.c_str());
    return line;
}

bool load_replay_to_play(const std::string& path, std::string* reason) {
    std::string bytes;
    if (!read_whole_file(path, MOST_FILE, &bytes)) {
        *reason = path + " cannot be read";
        return false;
    }
    Replay r;
    if (!decode_replay(bytes, own_catalogue(), &r, reason)) return false;
    // A decode can succeed and still leave a reason; that text only goes to the trace.
    if (!reason->empty()) trace("replay: %s", reason->c_str());
    return start_replay(r, reason);
}

int run_replays_menu() {
    trace("replays menu");
    const std::string folder = replays_folder();
    std::vector<std::string> files;
    if (DIR* d = folder.empty() ? nullptr : opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // Requiring more than 7 characters skips a file named just ".replay".
            if (n.size() > 7 && n.compare(n.size() - 7, 7, ".replay") == 0) files.push_back(n);
        }
        closedir(d);
    }
    // Newest first: the names begin with the time the match began.
    std::sort(files.rbegin(), files.rend());
    std::vector<std::string> lines, paths;
    for (const std::string& name : files) {
        // Unreadable or undecodable files are skipped without using a line, so the list holds the
        // newest 20 that decode.
        if (static_cast<int>(lines.size()) >= LIST_LINES) break;
        std::string bytes, reason;
        Replay r;
        const std::string path = folder + "/" + name;
        if (!read_whole_file(path, MOST_FILE, &bytes) || !decode_replay(bytes, 0, &r, &reason))
            continue;
        lines.push_back(replay_list_line(r));
        paths.push_back(path);
    }
    if (lines.empty()) {
        tell_in_menu("No replays yet: every game you play is kept. Enter or Escape");
        return 0;
    }
    // The lambda captures nothing so it can pass as a plain callback; lines and paths are filled
    // together, so a line's index is its path's index.
    auto take = [](size_t line, std::string* reason, void* context) {
        const std::string& path = (*static_cast<std::vector<std::string>*>(context))[line];
        trace("replay chosen: %s", path.c_str());
        return load_replay_to_play(path, reason);
    };
    return run_list_menu(lines, take, &paths);
}
