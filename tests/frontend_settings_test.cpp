// The player's settings file: what it holds, what it refuses, and that it is
// written aside and renamed into place in a folder made for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "ai/computer.h"
#include "frontend/settings.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so that carriage returns and every byte come back exactly
// as they were written.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Every field that same compares gets a non-default value: four players, fifteen rounds, computers
// at seats 1 and 3 with different levels, and a name with spaces. A round trip therefore shows
// each field surviving.
Settings some_settings() {
    Settings s;
    s.players = 4;
    s.rounds = 15;
    s.seats[1] = Seat{true, LEVEL_EXPERT};
    s.seats[3] = Seat{true, LEVEL_NOVICE};
    s.name = "Ann of the Hills";
    return s;
}

// A seat's level counts only when that seat is a computer, so a level left over on a person's seat
// does not make two settings differ.
bool same(const Settings& a, const Settings& b) {
    for (int p = 0; p < MAX_PLAYERS; p++)
        if (a.seats[p].computer != b.seats[p].computer ||
            (a.seats[p].computer && a.seats[p].level != b.seats[p].level))
            return false;
    return a.players == b.players && a.rounds == b.rounds && a.name == b.name;
}

TEST(Settings, WhatIsWrittenIsReadBack) {
    const Settings s = some_settings();
    const std::string text = format_settings(s);
    // The header line with its newline is exactly 20 characters: 8 for the word, a space, 8 for
    // "settings", a space, the digit and the newline.
    EXPECT_EQ(text.compare(0, 20, "ordnivan settings 1\n"), 0) << text;
    Settings back;
    std::string reason;
    ASSERT_TRUE(parse_settings(text, &back, &reason)) << reason;
    EXPECT_TRUE(same(s, back));
    // Comments, blank lines, carriage returns and settings left out.
    ASSERT_TRUE(parse_settings("ordnivan settings 1\r\n\r\n# mine\nrounds 3\n", &back, &reason))
        << reason;
    // back still holds s from the first parse, so players 2 and the name "Player" show that
    // parse_settings starts from the defaults, not from whatever out held.
    EXPECT_EQ(back.rounds, 3);
    EXPECT_EQ(back.players, 2);
    EXPECT_FALSE(back.seats[1].computer);
    EXPECT_EQ(back.name, "Player");
}

TEST(Settings, AFileThatDoesNotFitIsRefusedWithItsReason) {
    const std::string head = "ordnivan settings 1\n";
    const struct {
        std::string text;
        const char* reason; // a part of the reason given
        bool other_version;
    } cases[] = {
        {"", "empty", false},
        {"players 3\n", "does not begin with \"ordnivan settings 1\"", false},
        {"ordnivan settings\n", "does not begin", false},
        {"ordnivan settings 2\nplayers 3\n", "version 2, this game reads 1", true},
        {head + "players 7\n", "line 2", false},
        {head + "players -2\n", "line 2", false},
        {head + "players 99999999999999999999\n", "line 2", false},
        {head + "rounds 0\n", "line 2", false},
        {head + "rounds 51\n", "line 2", false},
        {head + "\nseat 6 person\n", "line 3", false},
        {head + "seat 2 computer grandmaster\n", "line 2", false},
        {head + "seat 2 computer\n", "line 2", false},
        {head + "name " + std::string(25, 'x') + "\n", "line 2", false},
        {head + "colour red\n", "line 2 (\"colour red\") is not a setting", false},
        {head + "name A\tB\n", "control character", false},
        {head + std::string(300, 'a') + "\n", "too long", false},
        {head + std::string(5000, '\n'), "longer than a settings file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        Settings out = some_settings();
        std::string reason;
        // other starts as the opposite of the expected answer, so the check proves that
        // parse_settings sets it both ways.
        bool other = !c.other_version;
        EXPECT_FALSE(parse_settings(c.text, &out, &reason, &other));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(other, c.other_version);
        // out starts as some_settings and must still equal it, so a refused text may not be half
        // applied.
        EXPECT_TRUE(same(out, some_settings())) << "a refused file changes nothing";
    }
}

// The folder is named by the process id so that test runs in separate processes do not share it.
// It is removed before and after each test.
class SettingsFile : public testing::Test {
  protected:
    fs::path folder;
    void SetUp() override {
        forget_settings();
        // This sits two levels deep under folders that are removed first, so save_settings has to
        // create both of them.
        folder = fs::temp_directory_path() / ("ordnivan-settings-" + std::to_string(getpid()));
        fs::remove_all(folder);
        // Two folders that do not exist yet, as on a new account.
        game_settings_path = (folder / "share" / "ordnivan" / "setup.cfg").string();
    }
    void TearDown() override {
        forget_settings();
        fs::remove_all(folder);
    }
};

TEST_F(SettingsFile, IsWrittenAsideRenamedAndReadAtTheNextStart) {
    EXPECT_EQ(load_settings(), SETTINGS_ABSENT);
    EXPECT_TRUE(same(remembered, Settings{})) << "no file: the defaults";
    remembered = some_settings();
    ASSERT_TRUE(save_settings());
    EXPECT_EQ(read_file(game_settings_path), format_settings(some_settings()));
    // A file named with ".new" beside the settings file must not outlive the save that renamed it.
    EXPECT_FALSE(fs::exists(game_settings_path + ".new")) << "the file written aside is renamed";
    remembered = Settings{};
    EXPECT_EQ(load_settings(), SETTINGS_READ);
    EXPECT_TRUE(same(remembered, some_settings()));
    // A later save replaces it whole.
    remembered.rounds = 50;
    ASSERT_TRUE(save_settings());
    remembered = Settings{};
    EXPECT_EQ(load_settings(), SETTINGS_READ);
    EXPECT_EQ(remembered.rounds, 50);
}

// A damaged file and another program's file are replaced by the next save. A file that names a
// newer version is kept, and save_settings returns false, so the newer settings survive.
TEST_F(SettingsFile, ARefusedFileIsSaidInOneLineAndOnlyADamagedOneIsWrittenOver) {
    const struct {
        const char* what;
        std::string text;
        bool written_over;
    } cases[] = {
        {"damaged", "ordnivan settings 1\nplayers many\n", true},
        {"another program's", "[internet]\nport = 1\n", true},
        {"a newer version's", "ordnivan settings 2\nplayers 3\nhats 4\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // write_file makes no folders, and the fixture removed them.
        fs::create_directories(fs::path(game_settings_path).parent_path());
        write_file(game_settings_path, c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_settings(), SETTINGS_REFUSED);
        std::string said = testing::internal::GetCapturedStderr();
        // The reason must start exactly ten characters into the message, right after its prefix.
        EXPECT_EQ(said.find(game_settings_path + " is refused: "), 10u) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
        // remembered was set to some_settings in the previous case, so this also shows that a
        // refused load resets to the defaults.
        EXPECT_TRUE(same(remembered, Settings{})) << "the defaults";
        remembered = some_settings();
        EXPECT_EQ(save_settings(), c.written_over);
        EXPECT_EQ(read_file(game_settings_path),
                  c.written_over ? format_settings(some_settings()) : c.text);
    }
}

// A plain file named share blocks create_directories. The save then fails and says why.
TEST_F(SettingsFile, AFolderThatCannotBeMadeIsSaidAndNothingIsKept) {
    // A file stands where the folder should be.
    fs::create_directories(folder);
    write_file(folder / "share", "not a folder");
    remembered = some_settings();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_settings());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the settings are not kept"), std::string::npos) << said;
}

TEST(Settings, TheFileIsInTheDataFolderOfTheUser) {
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    // The values are copied because setenv may overwrite the storage that getenv's pointers point
    // into.
    const std::string saved_xdg = xdg ? xdg : "", saved_home = home ? home : "";
    const struct {
        const char* xdg;
        const char* home;
        const char* path;
    } cases[] = {
        {"/data", "/home/ann", "/data/ordnivan/setup.cfg"},
        {nullptr, "/home/ann", "/home/ann/.local/share/ordnivan/setup.cfg"},
        {"", "/home/ann", "/home/ann/.local/share/ordnivan/setup.cfg"},
        {"relative", "/home/ann", "/home/ann/.local/share/ordnivan/setup.cfg"},
        {nullptr, nullptr, ""},
    };
    // An XDG_DATA_HOME that is absolute is used. One that is unset, empty or relative falls back
    // to HOME/.local/share. With neither set the path is empty.
    for (const auto& c : cases) {
        if (c.xdg)
            setenv("XDG_DATA_HOME", c.xdg, 1);
        else
            unsetenv("XDG_DATA_HOME");
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(default_settings_path(), c.path);
    }
    if (xdg)
        setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    if (home)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace
