/*
 * Finds the player's data folder from the environment, creates a chain of folders, writes a file
 * through a ".new" file beside it that is flushed, synced and renamed over the target, and reads a
 * whole file up to a size cap. The functions share no state. write_file_atomically does not create
 * folders, so a caller whose folder may be missing runs make_folders first.
 */
#include "shell/player_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::string player_data_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/ordnivan";
    if (home && home[0] == '/') return std::string(home) + "/.local/share/ordnivan";
    return "";
}

bool make_folders(const std::string& path) {
    // Each '/' after the first character ends a prefix to create, and i == size creates the whole
    // path: "/a/b" makes "/a" at i=2, then "/a/b" at i=4. Starting at 1 skips the root.
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool write_file_atomically(const std::string& path, const std::string& bytes) {
    std::string aside = path + ".new";
    FILE* f = std::fopen(aside.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    // On any failure the aside file is removed and the file at path is not touched.
    if (!ok || std::rename(aside.c_str(), path.c_str()) != 0) {
        std::remove(aside.c_str());
        return false;
    }
    return true;
}

bool read_whole_file(const std::string& path, size_t most, std::string* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char chunk[65536];
    size_t n;
    bytes->clear();
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes->append(chunk, n);
        // No file of ours is anywhere near this: a larger one is not one.
        if (bytes->size() > most) break;
    }
    std::fclose(f);
    // A file over the cap gives false, with bytes holding the first chunks read.
    return bytes->size() <= most;
}
