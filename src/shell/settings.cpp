/*
 * Reads and writes settings.cfg in the player's data folder. The reader applies "key = value"
 * lines to a copy of the defaults and returns either that copy or the untouched defaults with a
 * one-line refusal. The version is checked only after every line is read. The writer writes the
 * whole file beside the target under a name carrying the process id, syncs it and renames it into
 * place.
 */
#include "shell/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/command_line.h"
#include "shell/player_files.h"

std::string settings_path() {
    const std::string base = player_data_folder();
    return base.empty() ? "" : base + "/settings.cfg";
}

DisplayChoice default_display_choice() {
    return DisplayChoice{true, 0};
}

// Strips spaces, tabs, CR and LF from both ends; an all-blank string gives "" because a is npos.
static std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

DisplayChoice read_display_settings(const std::string& path, std::string* refusal) {
    refusal->clear();
    DisplayChoice choice = default_display_choice();
    if (path.empty()) return choice;
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return choice;
    // Changes go into read, so a refused file leaves choice as the plain defaults to return.
    DisplayChoice read = choice;
    // -1 means no version line was seen; -2 means one whose value is not a number. Neither equals
    // SETTINGS_VERSION.
    int version = -1;
    std::string problem;
    char line[256];
    // Only short lines are ours; a longer one is read on in pieces and
    // refused as a value that does not fit.
    for (int n = 0; problem.empty() && n < 1000 && fgets(line, sizeof line, f); n++) {
        // Reading stops at the first problem or after 1000 lines.
        std::string text = line;
        if (text.empty() || text[0] == '#' || trimmed(text).empty()) continue;
        size_t eq = text.find('=');
        if (eq == std::string::npos) {
            problem = "a line without '='";
            break;
        }
        std::string key = trimmed(text.substr(0, eq)), value = trimmed(text.substr(eq + 1));
        char* end = nullptr;
        long number = strtol(value.c_str(), &end, 10);
        // The whole value must be digits: "12" passes, "12x" and "" do not. Unknown keys are
        // skipped, and a repeated key keeps its last value.
        const bool is_number = !value.empty() && *end == '\0';
        if (key == "version") {
            version = is_number ? static_cast<int>(number) : -2;
        } else if (key == "display") {
            if (value == "window")
                read.full_screen = false;
            else if (value == "fullscreen")
                read.full_screen = true;
            else
                problem = "display is '" + value + "', not window or fullscreen";
        } else if (key == "scale") {
            // 0 stands for as large as fits, as the written file explains.
            if (is_number && number >= 0 && number <= MAX_SCALE)
                read.scale = static_cast<int>(number);
            else
                problem = "scale is '" + value + "', not 0 to " + std::to_string(MAX_SCALE);
        }
    }
    fclose(f);
    // A problem found in the lines takes precedence over a version mismatch.
    if (problem.empty() && version != SETTINGS_VERSION)
        problem = version == -1 ? "it names no version"
                                : "it is of another version than this game's " +
                                      std::to_string(SETTINGS_VERSION);
    if (!problem.empty()) {
        *refusal = path + " is not used (" + problem +
                   "): the game starts full screen, as large as fits; Settings in the main "
                   "menu writes it anew";
        return choice;
    }
    return read;
}

bool write_display_settings(const std::string& path, DisplayChoice choice, std::string* why) {
    if (path.empty()) {
        *why = "neither XDG_DATA_HOME nor HOME says where the player's folder is";
        return false;
    }
    // A folder that cannot be made shows up as the fopen failure below, with its errno.
    make_folders(path.substr(0, path.rfind('/')));
    // The process id keeps two running games from writing the same aside file.
    const std::string aside = path + ".new-" + std::to_string(getpid());
    FILE* f = fopen(aside.c_str(), "w");
    if (!f) {
        *why = "cannot write " + aside + ": " + strerror(errno);
        return false;
    }
    fprintf(f,
            "# Ordnivan's settings, written by the game (Settings in the main menu).\n"
            "version = %d\n"
            "# window or fullscreen\n"
            "display = %s\n"
            "# how many times the picture is enlarged: 1 to %d, or 0 for as large as fits\n"
            "scale = %d\n",
            static_cast<int>(SETTINGS_VERSION), choice.full_screen ? "fullscreen" : "window",
            static_cast<int>(MAX_SCALE), choice.scale);
    // fsync runs only when fflush succeeded; fclose below runs either way.
    const bool written = fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (fclose(f) != 0 || !written || rename(aside.c_str(), path.c_str()) != 0) {
        *why = "cannot write " + path + ": " + strerror(errno);
        // Removing the aside file leaves any earlier settings.cfg in place.
        unlink(aside.c_str());
        return false;
    }
    return true;
}
