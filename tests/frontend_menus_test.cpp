#include <gtest/gtest.h>

#include <allegro.h>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "ai/computer.h"
#include "frontend/menus.h"
#include "frontend/screens.h"
#include "frontend/settings.h"
#include "frontend/widgets.h"
#include "net/network.h"
#include "net/setup.h"
#include "rounds/match.h"
#include "shell/headless.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "stage_datafiles.h"

namespace {

// A player at the keyboard, as a timeline: each step holds some keys for a
// number of waits (one wait is one pass of whatever loop is running, and
// raises both tick counters by one), may type characters, and may run a
// check when it begins.
struct Step {
    std::vector<int> held;
    int waits;
    std::string typed;
    bool key_pending = false; // a key press sits in the keyboard buffer
    std::function<void()> at_start;
    int held_waits = -1; // the keys go up after this many waits; -1: for the whole step
};

std::vector<Step> script;
size_t step_index = 0;
int step_waits = 0;
int total_waits = 0;
bool key_pending = false;
std::deque<int> typed_keys;
std::function<void()> on_every_wait;

void begin_step() {
    memset(const_cast<char*>(key), 0, KEY_MAX);
    key_pending = false;
    if (step_index >= script.size()) return;
    const Step& s = script[step_index];
    for (int k : s.held)
        key[k] = 1;
    for (char c : s.typed)
        typed_keys.push_back(static_cast<unsigned char>(c));
    key_pending = s.key_pending;
    if (s.at_start) s.at_start();
}

void scripted_wait() {
    if (++total_waits > 200000) throw std::runtime_error("a wait that never ends");
    if (on_every_wait) on_every_wait();
    raise_ticks(1, 1);
    if (step_index < script.size() && ++step_waits == script[step_index].held_waits)
        memset(const_cast<char*>(key), 0, KEY_MAX);
    if (step_index < script.size() && step_waits >= script[step_index].waits) {
        step_index++;
        step_waits = 0;
        begin_step();
    }
}
bool scripted_key_waiting() {
    return key_pending || !typed_keys.empty();
}
int scripted_read_key() {
    if (typed_keys.empty()) return 0;
    int c = typed_keys.front();
    typed_keys.pop_front();
    return c;
}

// Building blocks of a timeline. A press holds its key for some passes (two
// by default; longer than a panel's animation to see that a held key is not
// taken twice), then leaves the screen time for its panels before the next.
Step press(int k, int then_idle = 60, int held = 2) {
    return Step{{k}, held + then_idle, "", false, nullptr, held};
}
Step arrow(int k) {
    return Step{{k}, 1, "", false, nullptr};
}
Step idle(int waits) {
    return Step{{}, waits, "", false, nullptr};
}
Step hold(int k, int waits) {
    return Step{{k}, waits, "", false, nullptr};
}
Step check(std::function<void()> f) {
    return Step{{}, 1, "", false, std::move(f)};
}

void run_script(const std::vector<Step>& steps) {
    script = steps;
    step_index = 0;
    step_waits = 0;
    total_waits = 0;
    typed_keys.clear();
    begin_step();
}

class Menus : public testing::Test {
  protected:
    static DATAFILE* loaded_graphics;
    static DATAFILE* loaded_loading;
    static bool loaded;

    static void SetUpTestSuite() {
        loaded = load_stage_datafiles(&loaded_graphics, &loaded_loading);
    }
    static void TearDownTestSuite() {
        if (!loaded) return;
        unload_datafile(loaded_graphics);
        unload_datafile(loaded_loading);
    }

    DATAFILE* saved_graphics = nullptr;
    DATAFILE* saved_loading = nullptr;
    void (*saved_wait)() = nullptr;
    bool (*saved_waiting)() = nullptr;
    int (*saved_read)() = nullptr;

    void SetUp() override {
        ASSERT_TRUE(loaded) << "no datafiles of this game in " ORDNIVAN_STAGE;
        saved_graphics = graphics_data;
        saved_loading = loading_data;
        graphics_data = loaded_graphics;
        loading_data = loaded_loading;
        select_palette(gfx_palette(GFX_GAME_PALETTE));
        if (!back_buffer) back_buffer = create_bitmap(800, 600);
        clear_to_color(back_buffer, 168);
        blit(back_buffer, screen, 0, 0, 0, 0, 800, 600);
        memset(const_cast<char*>(key), 0, KEY_MAX);
        mouse_x = mouse_y = mouse_b = 0;
        game_ticks = scroll_ticks = 0;
        saved_wait = wait_hook;
        saved_waiting = key_waiting_hook;
        saved_read = read_key_hook;
        wait_hook = scripted_wait;
        key_waiting_hook = scripted_key_waiting;
        read_key_hook = scripted_read_key;
        on_every_wait = nullptr;
        run_script({});
        if (!player_name) {
            player_name = new char[7];
            strcpy(player_name, "Player");
        }
    }
    void TearDown() override {
        if (!loaded) return;
        wait_hook = saved_wait;
        key_waiting_hook = saved_waiting;
        read_key_hook = saved_read;
        on_every_wait = nullptr;
        memset(const_cast<char*>(key), 0, KEY_MAX);
        unselect_palette();
        graphics_data = saved_graphics;
        loading_data = saved_loading;
    }

    static BITMAP* copy_of(BITMAP* from, int x, int y, int w, int h) {
        BITMAP* b = create_bitmap(w, h);
        blit(from, b, x, y, 0, 0, w, h);
        return b;
    }
    static bool same_pixels(BITMAP* a, BITMAP* b) {
        if (a->w != b->w || a->h != b->h) return false;
        for (int y = 0; y < a->h; y++)
            if (memcmp(a->line[y], b->line[y], a->w) != 0) return false;
        return true;
    }
};
DATAFILE* Menus::loaded_graphics = nullptr;
DATAFILE* Menus::loaded_loading = nullptr;
bool Menus::loaded = false;

std::string temp_path(const char* name) {
    return std::string(testing::TempDir()) + "ordnivan_menus_" + name;
}

TEST_F(Menus, PlayersItemCyclesTwoToFiveAndShowsTheNumber) {
    // The inside of the set-up panel after each choice of "Players".
    const int x = 335, y = 350, w = 130, h = 160;
    std::vector<BITMAP*> shown;
    std::vector<int> counts;
    auto capture = [&] {
        shown.push_back(copy_of(screen, x + 3, y + 3, w - 5, h - 5));
        counts.push_back(player_count);
    };
    std::vector<Step> steps = {idle(20), arrow(KEY_DOWN), idle(5)};
    for (int i = 0; i < 4; i++) {
        steps.push_back(press(KEY_ENTER, 20, 15));
        steps.push_back(check(capture));
    }
    steps.push_back(press(KEY_ESC));
    run_script(steps);
    EXPECT_EQ(run_local_setup(), 0) << "Escape leaves the set-up as Back";

    // The same panel drawn straight from the widget toolkit with the label
    // that should be showing, the "Players" item highlighted.
    const int expected[] = {3, 4, 5, 2};
    ASSERT_EQ(shown.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(counts[i], expected[i]) << "choice " << i + 1;
        char label[32];
        snprintf(label, sizeof label, "Players: %d", expected[i]);
        const char* items[] = {"Start", label, "Rounds: 10", "Seats", "Back", nullptr};
        run_script({});
        Widget reference;
        create_widget(&reference, x, y, w, h, 30, 35, items, nullptr, nullptr, nullptr, -1);
        reference.selected = 1;
        draw_widget_items(&reference);
        BITMAP* want = copy_of(screen, x + 3, y + 3, w - 5, h - 5);
        close_widget(&reference);
        EXPECT_TRUE(same_pixels(shown[i], want)) << "the panel does not show \"" << label << "\"";
        destroy_bitmap(want);
        destroy_bitmap(shown[i]);
    }
}

// The local set-up starts from the players, rounds and seats of the last
// game it started, also in a program started anew (the settings file read
// again); what is changed and left with Escape is not kept.
TEST_F(Menus, TheLocalSetUpRemembersPlayersRoundsAndSeats) {
    game_settings_path = temp_path("setup.cfg");
    remove(game_settings_path.c_str());
    load_settings();
    seat_people_only();
    // Three players, 11 rounds, seat 2 a gunner, then Start.
    run_script({idle(20),
                arrow(KEY_DOWN),
                idle(5),
                press(KEY_ENTER, 20, 15),
                arrow(KEY_DOWN),
                idle(5),
                hold(KEY_RIGHT, 1),
                idle(5),
                arrow(KEY_DOWN),
                idle(5),
                press(KEY_ENTER, 60, 15),
                arrow(KEY_DOWN),
                idle(5),
                press(KEY_ENTER, 20, 15),
                press(KEY_ENTER, 20, 15),
                press(KEY_ESC, 60, 15),
                arrow(KEY_UP),
                idle(5),
                arrow(KEY_UP),
                idle(5),
                arrow(KEY_UP),
                idle(5),
                press(KEY_ENTER)});
    ASSERT_EQ(run_local_setup(), 1);
    ASSERT_EQ(player_count, 3);
    ASSERT_EQ(match_rounds, 11);
    ASSERT_TRUE(seats[1].computer);
    ASSERT_EQ(seats[1].level, LEVEL_GUNNER);

    // The next game's set-up, in this program and in one started anew.
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "started anew" : "the same program");
        seat_people_only();
        player_count = 2;
        match_rounds = 10;
        if (restarted) {
            remembered = Settings{};
            ASSERT_EQ(load_settings(), SETTINGS_READ);
        }
        int shown_players = 0;
        // Four players and seat 1 a computer, then Escape.
        run_script({idle(20), check([&] { shown_players = player_count; }), arrow(KEY_DOWN),
                    idle(5), press(KEY_ENTER, 20, 15), arrow(KEY_DOWN), idle(5), arrow(KEY_DOWN),
                    idle(5), press(KEY_ENTER, 60, 15), press(KEY_ENTER, 20, 15),
                    press(KEY_ESC, 60, 15), press(KEY_ESC)});
        EXPECT_EQ(run_local_setup(), 0);
        EXPECT_EQ(player_count, 4) << "the set-up was changed";
        EXPECT_TRUE(seats[0].computer) << "the set-up was changed";
        apply_remembered_setup();
        EXPECT_EQ(shown_players, 3);
        EXPECT_EQ(match_rounds, 11);
        EXPECT_TRUE(seats[1].computer);
        EXPECT_EQ(seats[1].level, LEVEL_GUNNER);
        EXPECT_FALSE(seats[0].computer);
        EXPECT_FALSE(seats[2].computer);
    }
    seat_people_only();
    remove(game_settings_path.c_str());
}

// The main menu driven from the title to a started local game: the child
// process ends with 42 when the menu returned a two-player local game, and
// with the exit screen's code when the menu took a key for a request to exit.
struct MenuRoute {
    const char* what;
    std::vector<Step> detour; // from the main menu, ending back in it on "Local Game"
    int exit_code;
};

TEST_F(Menus, EscapeInASubMenuReturnsToTheMainMenuAndExitGoesThroughTheExitScreen) {
    const std::vector<MenuRoute> routes = {
        {"Escape in the local set-up", {press(KEY_ENTER, 60, 30), press(KEY_ESC, 60, 30)}, 42},
        {"Escape in the network menu, after a set-up that failed",
         {arrow(KEY_DOWN), idle(5), press(KEY_ENTER), arrow(KEY_DOWN), idle(5),
          press(KEY_ENTER, 60, 30), press(KEY_ESC, 60, 30), arrow(KEY_UP), idle(5)},
         42},
        {"Back in the network menu",
         {arrow(KEY_DOWN), idle(5), press(KEY_ENTER), arrow(KEY_UP), idle(5), press(KEY_ENTER),
          arrow(KEY_UP), idle(5)},
         42},
        {"Escape in the main menu", {press(KEY_ESC)}, 0},
        {"Exit in the main menu", {arrow(KEY_UP), idle(5), press(KEY_ENTER)}, 0},
    };
    // Hosting fails at once: network.cfg switches the networking off.
    char config[] = "/tmp/ordnivan-menus-netcfg-XXXXXX";
    int fd = mkstemp(config);
    ASSERT_GE(fd, 0);
    const char disabled[] = "[internet]\ndisable = yes\n";
    ASSERT_EQ(write(fd, disabled, sizeof disabled - 1), static_cast<ssize_t>(sizeof disabled - 1));
    close(fd);
    setup_config_path = config;
    testing::FLAGS_gtest_death_test_style = "fast";
    for (const MenuRoute& route : routes) {
        std::vector<Step> steps = {Step{{}, 300, "", true, nullptr}}; // a key ends the title burst
        steps.insert(steps.end(), route.detour.begin(), route.detour.end());
        steps.push_back(press(KEY_ENTER)); // "Local Game"
        steps.push_back(press(KEY_ENTER)); // "Start"
        EXPECT_EXIT(
            {
                run_script(steps);
                network_game = 0;
                run_main_menu();
                bool local_two =
                    player_count == 2 && network_game == 0 && step_index >= script.size() - 1;
                exit(local_two ? 42 : 43);
            },
            testing::ExitedWithCode(route.exit_code), "")
            << route.what;
    }
    setup_config_path = nullptr;
    unlink(config);
}

TEST_F(Menus, NameEntryReplacesTheNameAndCutsItAtTheLimit) {
    struct Case {
        const char* what;
        std::string typed;
        const char* name;
    } cases[] = {
        {"a new name", "\b\b\b\b\b\bAnn\r", "Ann"},
        {"Escape keeps the old name", "\b\bxy\x1b", "Player"},
        {"a long name is cut", "Player" + std::string(30, 'x') + "\r", "PlayerPlayerxxxxxxxxxxxx"},
    };
    for (const Case& c : cases) {
        delete[] player_name;
        player_name = new char[7];
        strcpy(player_name, "Player");
        run_script({Step{{}, 1, c.typed, false, nullptr}});
        run_name_entry();
        EXPECT_STREQ(player_name, c.name) << c.what;
        EXPECT_LE(strlen(player_name), static_cast<size_t>(PLAYER_NAME_LIMIT)) << c.what;
    }
}

// The readme fills the screen: 54 rows of text from (30, 20). Up and Down
// move a line while held, Page Up and Page Down a page less a row, Home and
// End to the first and the last page, and no further than the last line on
// the last row.
TEST_F(Menus, ReadmeScrollsByLinePageAndToItsEndsOnlyAsFarAsItsLastPage) {
    auto numbered = [](int n, const char* end, bool final_end) {
        std::string text;
        for (int i = 0; i < n; i++) {
            char line[32];
            snprintf(line, sizeof line, "Line %03d", i);
            text += line;
            if (i < n - 1 || final_end) text += end;
        }
        return text;
    };
    auto line = [](int i) {
        char text[32];
        snprintf(text, sizeof text, "Line %03d", i);
        return std::string(text);
    };
    const int ROWS = 54;
    struct Case {
        const char* what;
        bool exists;
        std::string text;
        std::vector<std::pair<Step, std::string>> moves; // a key, then the first row
    };
    const std::string missing = "The file ordnivan_menus_readme.txt could not be opened.";
    const Case cases[] = {
        {"10 lines do not scroll",
         true,
         numbered(10, "\n", true),
         {{hold(KEY_DOWN, 200), line(0)}, {press(KEY_PGDN), line(0)}, {press(KEY_END), line(0)}}},
        {"a page and 23 lines stop with line 23 first",
         true,
         numbered(ROWS + 23, "\n", true),
         {{hold(KEY_DOWN, 200), line(23)}, {hold(KEY_UP, 200), line(0)}}},
        {"carriage returns are dropped and an unterminated last line kept",
         true,
         numbered(ROWS + 23, "\r\n", false),
         {{hold(KEY_DOWN, 200), line(23)}, {press(KEY_HOME), line(0)}}},
        {"pages, ends and lines in a long text",
         true,
         numbered(200, "\n", true),
         {{press(KEY_PGDN), line(ROWS - 1)},
          {press(KEY_PGDN), line(2 * (ROWS - 1))},
          {press(KEY_END), line(200 - ROWS)},
          {press(KEY_PGDN), line(200 - ROWS)},
          {press(KEY_PGUP), line(200 - ROWS - (ROWS - 1))},
          {arrow(KEY_DOWN), line(200 - ROWS - (ROWS - 1) + 1)},
          {press(KEY_HOME), line(0)},
          {press(KEY_PGUP), line(0)}}},
        {"a missing file says so", false, "", {{hold(KEY_DOWN, 200), missing}}},
        // The game font is 8 pixels wide: 92 characters fit between the margins.
        {"a long line is cut into rows at a space",
         true,
         [] {
             std::string words;
             for (int i = 0; i < 20; i++)
                 words += "alpha ";
             return words + "\n";
         }(),
         {{hold(KEY_DOWN, 200),
           [] {
               std::string row = "alpha";
               for (int i = 1; i < 15; i++)
                   row += " alpha";
               return row;
           }()}}},
    };
    ASSERT_EQ(text_length(gfx_font(GFX_FONT), "abcdefgh"), 64);
    const std::string path = temp_path("readme.txt");
    const int font_h = text_height(gfx_font(GFX_FONT));
    const int white = makecol(255, 255, 255), blue = makecol(0, 0, 150);
    // What the first text row shows: a picture of the given line on the panel.
    auto first_row_shows = [&](const std::string& text) {
        BITMAP* want = create_bitmap(740, font_h);
        clear_to_color(want, blue);
        textout_ex(want, gfx_font(GFX_FONT), text.c_str(), 0, 0, white, -1);
        BITMAP* got = copy_of(screen, 30, 20, 740, font_h);
        bool same = same_pixels(want, got);
        destroy_bitmap(want);
        destroy_bitmap(got);
        return same;
    };
    // The last row holds the line ROWS - 1 after the first.
    auto last_row_shows = [&](const std::string& text) {
        BITMAP* want = create_bitmap(740, font_h);
        clear_to_color(want, blue);
        textout_ex(want, gfx_font(GFX_FONT), text.c_str(), 0, 0, white, -1);
        BITMAP* got = copy_of(screen, 30, 20 + (ROWS - 1) * font_h, 740, font_h);
        bool same = same_pixels(want, got);
        destroy_bitmap(want);
        destroy_bitmap(got);
        return same;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove(path.c_str());
        if (c.exists) {
            FILE* f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fwrite(c.text.data(), 1, c.text.size(), f);
            fclose(f);
        }
        // Where the text is no longer than a page, the first row never moves.
        const std::string top =
            c.exists && c.text.compare(0, 4, "Line") == 0 ? line(0) : c.moves.front().second;
        bool at_top = false;
        std::vector<std::string> wrong;
        std::vector<Step> steps = {idle(20), check([&] { at_top = first_row_shows(top); })};
        for (const auto& m : c.moves) {
            steps.push_back(m.first);
            steps.push_back(idle(2));
            const std::string want = m.second;
            const bool long_text = c.text.size() > 1000;
            steps.push_back(check([&, want, long_text] {
                if (!first_row_shows(want)) wrong.push_back("not \"" + want + "\" first");
                // In the long text the row under the page's last is never shown
                // empty: the page is full.
                if (long_text && !last_row_shows(line(std::stoi(want.substr(5)) + ROWS - 1)))
                    wrong.push_back("the page from \"" + want + "\" is not full");
            }));
        }
        steps.push_back(press(KEY_ESC));
        run_script(steps);
        run_readme_viewer(path.c_str());
        EXPECT_TRUE(at_top);
        EXPECT_TRUE(wrong.empty()) << wrong.front();
    }
    remove(path.c_str());
}

// A datafile holding one named data object, as the resource generator
// writes them.
void write_datafile_with(const std::string& path, const char* name, const std::string& data) {
    std::string out;
    auto put32 = [&out](long v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((v >> shift) & 0xff);
    };
    put32(F_NOPACK_MAGIC);
    put32(DAT_MAGIC);
    put32(1);
    put32(DAT_PROPERTY);
    put32(DAT_NAME);
    put32(static_cast<long>(strlen(name)));
    out += name;
    put32(DAT_DATA);
    put32(static_cast<long>(data.size()));
    put32(static_cast<long>(data.size()));
    out += data;
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(out.data(), 1, out.size(), f);
    fclose(f);
}

TEST_F(Menus, CreditsDrawUnderscoreLinesWithoutItInTheHighlightColour) {
    struct Case {
        const char* what;
        const char* object_name;
        std::vector<std::pair<std::string, int>> shown; // text and colour of the lines from the top
    };
    const int white = makecol(255, 255, 255);
    const Case cases[] = {
        {"a heading and a plain line", "CREDITS", {{"Heading", HIGHLIGHT}, {"Plain", white}}},
        {"no CREDITS object",
         "OTHER",
         {{"The credits could not be found in graphics.dat.", white}}},
    };
    const std::string path = temp_path("credits.dat");
    FONT* f = gfx_font(GFX_FONT);
    const int font_h = text_height(f);
    for (const Case& c : cases) {
        write_datafile_with(path, c.object_name, "_Heading\r\nPlain\n");
        // Every distinct picture of the scrolling band.
        std::vector<BITMAP*> frames;
        on_every_wait = [&] {
            BITMAP* now = copy_of(screen, 0, 280, 800, 320);
            if (frames.empty() || !same_pixels(frames.back(), now))
                frames.push_back(now);
            else
                destroy_bitmap(now);
        };
        run_script({});
        run_credits((path + "#CREDITS").c_str());
        on_every_wait = nullptr;

        // The band as it should look when the text's top line stands at row 400.
        BITMAP* want = create_bitmap(800, 320);
        clear_to_color(want, 168);
        for (size_t i = 0; i < c.shown.size(); i++)
            textout_centre_ex(want, f, c.shown[i].first.c_str(), 400,
                              120 + static_cast<int>(i) * font_h, c.shown[i].second, -1);
        bool seen = false;
        for (BITMAP* b : frames)
            seen = seen || same_pixels(b, want);
        EXPECT_TRUE(seen) << c.what << " (" << frames.size() << " frames)";
        EXPECT_EQ(getpixel(screen, 400, 400), 168) << c.what << ": the text scrolls away entirely";
        for (BITMAP* b : frames)
            destroy_bitmap(b);
        destroy_bitmap(want);
    }
    remove(path.c_str());
}

} // namespace
