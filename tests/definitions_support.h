// Scratch folders of weapon and shield files for the definition tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "definitions/catalogue.h"

// A fresh folder with weapons/ and shields/, removed (with the catalogue
// built from it) when the test ends.
struct DefinitionFolder {
    std::filesystem::path root;

    DefinitionFolder() {
        static int serial = 0;
        root = std::filesystem::temp_directory_path() /
               ("ordnivan-defs-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "weapons");
        std::filesystem::create_directories(root / "shields");
    }
    ~DefinitionFolder() {
        free_catalogue();
        std::filesystem::remove_all(root);
    }
    std::string path(const std::string& relative) const { return (root / relative).string(); }
    void write(const std::string& relative, const std::string& text) const {
        std::ofstream(root / relative, std::ios::binary) << text;
    }
    void build() const { build_catalogue(root.string().c_str()); }
};

inline WeaponType* weapon_at(int index) {
    return weapon_list.at(static_cast<uint16_t>(index));
}
inline ShieldType* shield_at(int index) {
    return shield_list.at(static_cast<uint16_t>(index));
}

// Collects the warnings of the definition reader while it lives.
struct WarningLog {
    static std::vector<std::pair<std::string, std::string>>& entries() {
        static std::vector<std::pair<std::string, std::string>> all;
        return all;
    }
    static void record(const char* file, int line, const char* message) {
        std::string place =
            std::filesystem::path(file).filename().string() + ":" + std::to_string(line);
        entries().push_back({place, message});
    }
    WarningLog() {
        entries().clear();
        definition_warning_hook = record;
    }
    ~WarningLog() { definition_warning_hook = nullptr; }
};
