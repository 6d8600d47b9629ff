/*
 * Turns the remembered set-up into the versioned text of the settings file and back, and moves it
 * between that file and the local set-up's globals. load_settings reads the file at
 * game_settings_path through parse_settings into `remembered`, keeping the defaults when it is
 * missing or refused. save_settings writes format_settings's text to a ".new" file beside it and
 * renames that over the old one. A refused file of another version sets a flag that load and save
 * share, so nothing is written over it in that run. remember_local_setup copies the globals in and
 * saves, and apply_remembered_setup copies them back out.
 */
#include "frontend/settings.h"

#include "shell/player_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "frontend/menus.h"
#include "rounds/match.h"
#include "shell/platform.h"

Settings remembered;
std::string game_settings_path;

namespace {

// A settings file is a few short lines: anything much longer is not one.
enum { LONGEST_FILE = 4096, LONGEST_LINE = 200 };

// A file of a newer version was refused: it stays as that version wrote it.
bool keep_file_as_it_is = false;

void say(const std::string& line) {
    fprintf(stderr, "ordnivan: %s\n", line.c_str());
    trace("settings: %s", line.c_str());
}

// A whole number from the text, nothing else on it, within low..high.
bool whole_number(const std::string& text, long low, long high, long* out) {
    // At most nine digits keeps strtol well inside a long, and the digit check refuses an empty or
    // signed text ("-1", "+3") before strtol sees it.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    long v = strtol(text.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    *out = v;
    return true;
}

// Only spaces separate words, and a run of them gives no empty word: "  seat  2 person" gives
// "seat", "2", "person".
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

} // namespace

std::string default_settings_path() {
    const std::string base = player_data_folder();
    return base.empty() ? "" : base + "/setup.cfg";
}

std::string format_settings(const Settings& s) {
    std::string text = "ordnivan settings " + std::to_string(SETUP_FILE_VERSION) + "\n";
    text += "players " + std::to_string(s.players) + "\n";
    text += "rounds " + std::to_string(s.rounds) + "\n";
    // Every seat up to MAX_PLAYERS is written, not only the first `players`, so seats set for a
    // larger game survive a smaller one.
    for (int p = 0; p < MAX_PLAYERS; p++) {
        text += "seat " + std::to_string(p + 1);
        text += s.seats[p].computer ? std::string(" computer ") + level_name(s.seats[p].level)
                                    : std::string(" person");
        text += "\n";
    }
    // The name goes out as the rest of its line, which is how parse_settings reads it back, so
    // "Ann Lee" keeps its space.
    text += "name " + s.name + "\n";
    return text;
}

bool parse_settings(const std::string& text, Settings* out, std::string* reason,
                    bool* other_version) {
    // Starts from the defaults: a missing line keeps its default, and a repeated line's last value
    // wins.
    Settings s;
    if (other_version) *other_version = false;
    if (text.size() > LONGEST_FILE) {
        *reason = "longer than a settings file can be";
        return false;
    }
    size_t at = 0;
    int number = 0;
    bool headed = false;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Stepping past the end stops the loop, so a final line feed does not count as an extra
        // empty line.
        at = end + 1;
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = "line " + std::to_string(number);
        if (line.size() > LONGEST_LINE) {
            *reason = where + " is too long";
            return false;
        }
        // Tabs are refused here too, so words_of only ever has to split on spaces.
        for (char c : line)
            if (static_cast<unsigned char>(c) < 32) {
                *reason = where + " holds a control character";
                return false;
            }
        std::vector<std::string> w = words_of(line);
        // The first line, even a blank one, must be the header; comment lines are allowed only
        // after it.
        if (!headed) {
            long version = 0;
            // Any version number is accepted at first, so that "ordnivan settings 2" is reported
            // as another version rather than as damage.
            if (w.size() != 3 || w[0] != "ordnivan" || w[1] != "settings" ||
                !whole_number(w[2], 0, 999999, &version)) {
                *reason = "it does not begin with \"ordnivan settings " +
                          std::to_string(SETUP_FILE_VERSION) + "\"";
                return false;
            }
            if (version != SETUP_FILE_VERSION) {
                if (other_version) *other_version = true;
                *reason = "it is of version " + std::to_string(version) + ", this game reads " +
                          std::to_string(SETUP_FILE_VERSION);
                return false;
            }
            headed = true;
            continue;
        }
        // words_of never gives an empty word, so w[0][0] exists.
        if (w.empty() || w[0][0] == '#') continue;
        long v = 0;
        if (w[0] == "players" && w.size() == 2 && whole_number(w[1], 2, MAX_PLAYERS, &v)) {
            s.players = static_cast<int32_t>(v);
        } else if (w[0] == "rounds" && w.size() == 2 &&
                   whole_number(w[1], MATCH_ROUNDS_MIN, MATCH_ROUNDS_MAX, &v)) {
            s.rounds = static_cast<int32_t>(v);
        } else if (w[0] == "seat" && w.size() >= 3 && whole_number(w[1], 1, MAX_PLAYERS, &v) &&
                   ((w.size() == 3 && w[2] == "person") ||
                    (w.size() == 4 && w[2] == "computer" && level_from_name(w[3].c_str()) >= 0))) {
            // whole_number limited v to 1..MAX_PLAYERS, so v - 1 is a valid seat.
            s.seats[v - 1] = w[2] == "person" ? Seat{false, LEVEL_NOVICE}
                                              : Seat{true, level_from_name(w[3].c_str())};
        } else if (w[0] == "name" && line.size() > 5 && line.compare(0, 5, "name ") == 0 &&
                   line.size() - 5 <= PLAYER_NAME_LIMIT) {
            s.name = line.substr(5);
        } else {
            *reason = where + " (\"" + line + "\") is not a setting of this game";
            return false;
        }
    }
    if (!headed) {
        *reason = "it is empty";
        return false;
    }
    *out = s;
    return true;
}

SettingsRead load_settings() {
    // Each load starts from the defaults, and a refusal from an earlier load no longer blocks
    // saving.
    keep_file_as_it_is = false;
    remembered = Settings{};
    if (game_settings_path.empty()) return SETTINGS_ABSENT;
    FILE* f = fopen(game_settings_path.c_str(), "rb");
    if (!f) {
        // A missing file is the ordinary first run and is said nothing about; any other failure
        // is.
        if (errno != ENOENT) say(game_settings_path + ": cannot be read (" + strerror(errno) + ")");
        return SETTINGS_ABSENT;
    }
    std::string text;
    char buffer[512];
    size_t n;
    // Reading stops once the text passes LONGEST_FILE, leaving it long enough for parse_settings
    // to refuse without reading a huge file whole.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= LONGEST_FILE)
        text.append(buffer, n);
    fclose(f);
    Settings read;
    std::string reason;
    bool other_version = false;
    if (!parse_settings(text, &read, &reason, &other_version)) {
        // Another version's file is that version's to keep; a damaged one
        // gives way to the next settings this game writes.
        keep_file_as_it_is = other_version;
        say(game_settings_path + " is refused: " + reason + "; the game starts from its defaults" +
            (keep_file_as_it_is ? " and leaves the file as it is" : ""));
        return SETTINGS_REFUSED;
    }
    remembered = read;
    trace("settings read from %s", game_settings_path.c_str());
    return SETTINGS_READ;
}

bool save_settings() {
    if (game_settings_path.empty() || keep_file_as_it_is) return false;
    size_t slash = game_settings_path.rfind('/');
    // A path without a slash is written in the current folder, and make_folders is not called for
    // it.
    std::string folder = slash == std::string::npos ? "." : game_settings_path.substr(0, slash);
    if (slash != std::string::npos && !make_folders(folder)) {
        say("the folder " + folder + " cannot be made (" + strerror(errno) +
            "); the settings are not kept");
        return false;
    }
    const std::string aside = game_settings_path + ".new";
    const std::string text = format_settings(remembered);
    FILE* f = fopen(aside.c_str(), "wb");
    bool written = f && fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f) {
        // Each step runs even after an earlier one failed, so the file is always closed; fsync
        // puts the new text on disk before the rename replaces the old file.
        written = fflush(f) == 0 && written;
        written = fsync(fileno(f)) == 0 && written;
        written = fclose(f) == 0 && written;
    }
    if (!written || rename(aside.c_str(), game_settings_path.c_str()) != 0) {
        say(game_settings_path + " cannot be written (" + strerror(errno) +
            "); the settings are not kept");
        // The aside file is removed so that a failed write leaves no ".new" behind.
        remove(aside.c_str());
        return false;
    }
    trace("settings written to %s", game_settings_path.c_str());
    return true;
}

void forget_settings() {
    remembered = Settings{};
    game_settings_path.clear();
    keep_file_as_it_is = false;
}

void remember_local_setup() {
    remembered.players = player_count;
    remembered.rounds = match_rounds;
    for (int p = 0; p < MAX_PLAYERS; p++)
        remembered.seats[p] = seats[p];
    // A failed write is reported by save_settings alone; the remembered values stay in force for
    // this run either way.
    save_settings();
}

void apply_remembered_setup() {
    player_count = remembered.players;
    // Rounds go through clamp_match_rounds on the way back; players and seats are copied as they
    // stand.
    match_rounds = clamp_match_rounds(remembered.rounds);
    for (int p = 0; p < MAX_PLAYERS; p++)
        seats[p] = remembered.seats[p];
}
