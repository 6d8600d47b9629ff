/*
 * Turns argv into a CommandLine and supplies the texts printed for --help and --version.
 * read_command_line walks the arguments once from argv[1] and matches each against the known
 * switches through is_switch. A switch that takes a value consumes the next argument by stepping i
 * past it. The first switch that cannot be used stops the walk with false and a message in error,
 * so later arguments are never read, and arguments that match no switch are skipped silently.
 */
#include "shell/command_line.h"

#include <cstdlib>
#include <cstring>

#ifndef ORDNIVAN_VERSION
// Used only when the build does not define it; version_text splices it into its literal, so it
// must stay a string literal.
#define ORDNIVAN_VERSION "0.863"
#endif

// "-name" or "/name", exactly; the two help switches also take "--name".
static bool is_switch(const char* arg, const char* name, bool double_dash = false) {
    // The double-dash form is tried only for switches that pass double_dash, so "--window" matches
    // nothing and is skipped as an unknown word.
    if (double_dash && arg[0] == '-' && arg[1] == '-' && strcmp(arg + 2, name) == 0) return true;
    return (arg[0] == '-' || arg[0] == '/') && strcmp(arg + 1, name) == 0;
}

bool read_command_line(int argc, char** argv, CommandLine* out) {
    *out = CommandLine{};
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (is_switch(a, "help", true) || strcmp(a, "-h") == 0) {
            out->help = true;
        } else if (is_switch(a, "version", true)) {
            out->version = true;
        } else if (is_switch(a, "window")) {
            out->window = true;
            out->full_screen = false;
        } else if (is_switch(a, "fullscreen")) {
            out->full_screen = true;
            out->window = false;
        } else if (is_switch(a, "scale")) {
            char* end = nullptr;
            // Refuses a missing value, one with no digits (end == value) and one with trailing
            // text: -scale 3x fails, while -scale 2 sets 2 and the i++ below skips the 2.
            long n = value ? strtol(value, &end, 10) : 0;
            if (!value || end == value || *end != '\0' || n < 1 || n > MAX_SCALE) {
                out->error = std::string("-scale needs a whole number from 1 to ") +
                             std::to_string(MAX_SCALE) +
                             (value ? ", not '" + std::string(value) + "'" : "") +
                             "; for instance -scale 2 (without it the window fits the desktop)";
                return false;
            }
            out->scale = static_cast<int>(n);
            i++;
        } else if (is_switch(a, "replay", true)) {
            if (!value || !*value) {
                out->error = "-replay: name the replay file to play; for instance -replay "
                             "~/.local/share/ordnivan/replays/NAME (Replays in the main menu "
                             "lists them)";
                return false;
            }
            out->replay = value;
            i++;
        } else if (is_switch(a, "resume", true)) {
            out->resume = true;
            // The file is optional: a word after the switch that is no
            // switch itself names it.
            if (value && *value && value[0] != '-') {
                out->resume_file = value;
                i++;
            }
        } else if (is_switch(a, "play")) {
            // Kept as the message when there is no word after -play; otherwise parse_seat_list may
            // replace it, and a count of 0 from it means the list was refused.
            std::string reason = "no seats after it";
            int n = value ? parse_seat_list(value, out->play, &reason) : 0;
            if (n == 0) {
                out->error = "-play: " + reason +
                             "; for instance -play person,computer:expert (levels: novice, "
                             "gunner, veteran, expert)";
                return false;
            }
            out->play_seats = n;
            i++;
        }
    }
    return true;
}

const char* help_text() {
    return "Usage: ordnivan [-window | -fullscreen] [-scale N] [-play SEATS | -replay FILE | "
           "-resume [FILE]]\n"
           "Turn-based artillery for two to five players; the manual is ordnivan(6).\n"
           "  -window       play in a window (also /window)\n"
           "  -fullscreen   fill the whole desktop, the picture kept in shape with bars at its "
           "sides\n"
           "  -scale N      enlarge the 800x600 picture N times (1 to 8); without it, as large "
           "as fits\n"
           "  -play SEATS   start a local game at once, e.g. -play person,computer:expert (levels: "
           "novice, gunner, veteran, expert)\n"
           "  -replay FILE  play a recorded game at once (Replays in the main menu lists them)\n"
           "  -resume [FILE] go on with a saved match (without FILE the newest; Resume in the "
           "main menu lists them)\n"
           "  --help        print this help and leave\n"
           "  --version     print the version and leave\n";
}

const char* version_text() {
    return "ordnivan " ORDNIVAN_VERSION "\n";
}

const char* version_number() {
    return ORDNIVAN_VERSION;
}
