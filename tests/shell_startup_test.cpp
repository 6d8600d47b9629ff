/*
 * Tests start-up: the command-line readers, the loading screen's pips, per-player recolouring of
 * tank sprites, and the type checks on the datafiles. The pip and sprite tests draw with Allegro
 * on real bitmaps and the global screen. The pip test also swaps the global loading_data and
 * resets the global load_counter, putting both back before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <allegro.h>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/frame_loop.h"
#include "shell/startup.h"
#include "shell/state.h"

// Only an exact, case-sensitive -window or /window, anywhere among the arguments, asks for a
// window. Near misses such as -Window, --window or -windows do not.
TEST(CommandLine, OnlyDashOrSlashWindowSelectsAWindow) {
    struct Case {
        std::vector<std::string> args;
        bool window;
    } cases[] = {
        {{"-window"}, true},   {{"/window"}, true},   {{"-fast", "-window"}, true},
        {{}, false},           {{"-Window"}, false},  {{"window"}, false},
        {{"--window"}, false}, {{"-windows"}, false}, {{"-"}, false},
        {{""}, false},
    };
    for (const Case& t : cases) {
        // argv is built as a C program receives it: the program name, the arguments, then a null,
        // with the count leaving out the null. The strings stay alive in t.args for each call.
        std::vector<char*> argv = {const_cast<char*>("ordnivan")};
        for (const std::string& a : t.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        EXPECT_EQ(wants_window(static_cast<int>(argv.size()) - 1, argv.data()), t.window)
            << (t.args.empty() ? "(none)" : t.args.back());
    }
}

namespace {

// A loading.dat stand-in: a 4x4 pip of colour 9 and a 200x100 splash.
struct FakeLoadingData {
    BITMAP* pip = create_bitmap(4, 4);
    BITMAP* splash = create_bitmap(200, 100);
    PALETTE palette = {};
    DATAFILE entries[4] = {};
    // saved is taken when the object is built, before the constructor body points loading_data at
    // entries, so the destructor can restore whatever was there.
    DATAFILE* saved = loading_data;

    FakeLoadingData() {
        // Colour 9 differs from the splash's 3 and the cleared screen's 0, so a pip shows by
        // colour alone. The palette entry is all zeros; only its type is read.
        clear_to_color(pip, 9);
        clear_to_color(splash, 3);
        entries[0] = {pip, DAT_BITMAP, 0, nullptr};
        entries[1] = {palette, DAT_PALETTE, 0, nullptr};
        entries[2] = {splash, DAT_BITMAP, 0, nullptr};
        entries[3] = {nullptr, DAT_END, 0, nullptr};
        loading_data = entries;
    }
    ~FakeLoadingData() {
        loading_data = saved;
        destroy_bitmap(pip);
        destroy_bitmap(splash);
    }
};

} // namespace

// Pip k appears once load_counter passes 43k: 1 to 43 objects show one pip, 44 to 86 two, and 87
// three. Each case clears the screen, zeroes the counter and counts load_progress(nullptr) calls.
// The checks at x,y and at x+3,y+3 cover opposite corners of the 4x4 pip.
TEST(LoadingPips, OnePipForEvery43Objects) {
    FakeLoadingData fake;
    int x0, y0, x1, y1, x2, y2;
    loading_pip_position(0, &x0, &y0);
    loading_pip_position(1, &x1, &y1);
    loading_pip_position(2, &x2, &y2);
    // 400 + 200/2 + k (4 + 15) + 15, and 300 + 100 - 60.
    EXPECT_EQ(x0, 515);
    EXPECT_EQ(x1, 534);
    EXPECT_EQ(x2, 553);
    EXPECT_EQ(y0, 340);
    EXPECT_EQ(y2, 340);

    struct Case {
        int objects;
        bool pips[3];
    } cases[] = {{1, {true, false, false}},
                 {43, {true, false, false}},
                 {44, {true, true, false}},
                 {86, {true, true, false}},
                 {87, {true, true, true}}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.objects);
        clear_to_color(screen, 0);
        load_counter = 0;
        for (int i = 0; i < t.objects; i++)
            load_progress(nullptr);
        EXPECT_EQ(load_counter, t.objects);
        const int xs[3] = {x0, x1, x2};
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(getpixel(screen, xs[k], y0) == 9, t.pips[k]) << "pip " << k;
            EXPECT_EQ(getpixel(screen, xs[k] + 3, y0 + 3) == 9, t.pips[k]) << "pip " << k;
        }
    }
    // load_counter is global, so it is zeroed here for later tests.
    load_counter = 0;
}

// Each player's sprites move palette indices up by 12 per player, except indices kept as they are.
// The body keeps 0 to 6 and the listed indices; the turret keeps only 0 and 161; both keep any
// index whose shift would pass 255. For player 3, index 20 becomes 56, while 230 stays because 230
// + 36 = 266. Each recolour call returns a new bitmap, which the test destroys.
TEST(TankSprites, RecolouringKeepsTheExceptionsAndNeverWraps) {
    // A template holding every palette index once.
    BITMAP* all = create_bitmap(16, 16);
    // Index c sits at column c % 16, row c / 16, so the 16x16 bitmap holds each of 0 to 255 once.
    for (int c = 0; c < 256; c++)
        putpixel(all, c % 16, c / 16, c);
    const std::vector<int> kept_body = {31,  59,  76,  83,  90,  94,  95, 99,
                                        101, 105, 111, 114, 119, 121, 161};
    for (int player = 0; player < MAX_PLAYERS; player++) {
        SCOPED_TRACE(player);
        BITMAP* body = recolour_body(all, player);
        BITMAP* turret = recolour_turret(all, player);
        for (int c = 0; c < 256; c++) {
            int b = getpixel(body, c % 16, c / 16);
            int t = getpixel(turret, c % 16, c / 16);
            bool body_kept =
                c <= 6 || std::find(kept_body.begin(), kept_body.end(), c) != kept_body.end();
            bool wraps = c + 12 * player > 255;
            EXPECT_EQ(b, body_kept || wraps ? c : c + 12 * player) << "body colour " << c;
            EXPECT_EQ(t, c == 0 || c == 161 || wraps ? c : c + 12 * player)
                << "turret colour " << c;
        }
        destroy_bitmap(body);
        destroy_bitmap(turret);
    }
    destroy_bitmap(all);
}

TEST(Datafiles, TheChecksNameTheFirstWrongEntry) {
    // Types only: the checks never look inside the objects.
    auto graphics = [](int count) {
        // Builds count entries followed by DAT_END. All are bitmaps except fonts at 17 and 18 and
        // palettes at 19 and 26, each set only when count leaves room for it.
        std::vector<DATAFILE> d(count + 1);
        for (int i = 0; i < count; i++)
            d[i] = {nullptr, DAT_BITMAP, 0, nullptr};
        if (count > 17) d[17].type = d[18].type = DAT_FONT;
        if (count > 19) d[19].type = DAT_PALETTE;
        if (count > 26) d[26].type = DAT_PALETTE;
        d[count] = {nullptr, DAT_END, 0, nullptr};
        return d;
    };
    // 44 entries of this shape pass, even with entry 8 of another type, and 42 are refused. Each
    // broken 43-entry file must name the entry whose type is wrong.
    auto good = graphics(44);
    good[8].type = DAT_DATA; // entry 8 may hold anything
    EXPECT_EQ(check_graphics_data(good.data()), nullptr);

    auto short_file = graphics(42);
    ASSERT_NE(check_graphics_data(short_file.data()), nullptr);

    auto no_font = graphics(43);
    no_font[17].type = DAT_BITMAP;
    ASSERT_NE(check_graphics_data(no_font.data()), nullptr);
    EXPECT_STREQ(check_graphics_data(no_font.data()), "entry 17 is not a font");

    auto no_palette = graphics(43);
    no_palette[26].type = DAT_DATA;
    ASSERT_NE(check_graphics_data(no_palette.data()), nullptr);
    EXPECT_STREQ(check_graphics_data(no_palette.data()), "entry 26 is not a palette");

    // The loading file must be bitmap, palette, bitmap. A bitmap in the palette's place is
    // refused, and so is a file that ends after its first entry.
    DATAFILE loading[4] = {{nullptr, DAT_BITMAP, 0, nullptr},
                           {nullptr, DAT_PALETTE, 0, nullptr},
                           {nullptr, DAT_BITMAP, 0, nullptr},
                           {nullptr, DAT_END, 0, nullptr}};
    EXPECT_EQ(check_loading_data(loading), nullptr);
    loading[1].type = DAT_BITMAP;
    EXPECT_NE(check_loading_data(loading), nullptr);
    loading[1] = {nullptr, DAT_END, 0, nullptr};
    EXPECT_NE(check_loading_data(loading), nullptr);
}

// Switches may start with -, -- or /. Of -window and -fullscreen, the later one wins, and unknown
// switches and stray words are passed over. -play counts comma-separated seats, which must number
// 2 to 5, and -scale takes 1 to 8. A failure's error names the fault, gives an example after "for
// instance" and stays on one line; fields are compared only on success.
TEST(CommandLine, SwitchesAreReadAndABadOneIsNamed) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool window, full_screen, help, version;
        int scale, seats;
        const char* error_names; // a part of the error line, when not ok
    } cases[] = {
        {{}, true, false, false, false, false, 0, 0, ""},
        {{"-window", "-scale", "3"}, true, true, false, false, false, 3, 0, ""},
        {{"/scale", "8", "-fullscreen"}, true, false, true, false, false, 8, 0, ""},
        {{"-fullscreen", "-window"}, true, true, false, false, false, 0, 0, ""},
        {{"-window", "-fullscreen"}, true, false, true, false, false, 0, 0, ""},
        {{"--help"}, true, false, false, true, false, 0, 0, ""},
        {{"-h", "-scale", "oops"}, false, false, false, true, false, 0, 0, "not 'oops'"},
        {{"-version"}, true, false, false, false, true, 0, 0, ""},
        {{"-play", "person,computer:expert,person"}, true, false, false, false, false, 0, 3, ""},
        {{"-unknown", "stray"}, true, false, false, false, false, 0, 0, ""},
        {{"-scale", "0"}, false, false, false, false, false, 0, 0, "from 1 to 8"},
        {{"-scale", "9"}, false, false, false, false, false, 0, 0, "not '9'"},
        {{"-scale", "2x"}, false, false, false, false, false, 0, 0, "not '2x'"},
        {{"-scale"}, false, false, false, false, false, 0, 0, "-scale needs"},
        {{"-play"}, false, false, false, false, false, 0, 0, "no seats"},
        {{"-replay"}, false, false, false, false, false, 0, 0, "name the replay file"},
        {{"--replay", ""}, false, false, false, false, false, 0, 0, "name the replay file"},
        {{"-play", "person"}, false, false, false, false, false, 0, 0, "2 to 5 seats"},
    };
    for (const Case& t : cases) {
        std::vector<char*> argv = {const_cast<char*>("ordnivan")};
        std::string shown;
        for (const std::string& a : t.args) {
            argv.push_back(const_cast<char*>(a.c_str()));
            shown += a + " ";
        }
        argv.push_back(nullptr);
        CommandLine line;
        bool ok = read_command_line(static_cast<int>(argv.size()) - 1, argv.data(), &line);
        ASSERT_EQ(ok, t.ok) << shown << line.error;
        if (!ok) {
            EXPECT_NE(line.error.find(t.error_names), std::string::npos) << shown << line.error;
            EXPECT_NE(line.error.find("for instance"), std::string::npos) << line.error;
            EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
            continue;
        }
        EXPECT_EQ(line.window, t.window) << shown;
        EXPECT_EQ(line.full_screen, t.full_screen) << shown;
        EXPECT_EQ(line.help, t.help) << shown;
        EXPECT_EQ(line.version, t.version) << shown;
        EXPECT_EQ(line.scale, t.scale) << shown;
        EXPECT_EQ(line.play_seats, t.seats) << shown;
    }
    // Each spelling of the replay switch takes the next argument as the file name.
    for (const char* form : {"-replay", "--replay", "/replay"}) {
        std::vector<char*> argv = {const_cast<char*>("ordnivan"), const_cast<char*>(form),
                                   const_cast<char*>("old.replay"), nullptr};
        CommandLine line;
        ASSERT_TRUE(read_command_line(3, argv.data(), &line)) << form;
        EXPECT_EQ(line.replay, "old.replay") << form;
    }
}

TEST(CommandLine, TheHelpHasALineForEverySwitchItReads) {
    // Each listed switch must start a help line, after a newline and two spaces and followed by a
    // space. version_text is the name, the test's version macro and a newline.
    const std::string help = help_text();
    for (const char* name :
         {"-window", "-fullscreen", "-scale N", "-play SEATS", "--help", "--version"})
        EXPECT_NE(help.find(std::string("\n  ") + name + " "), std::string::npos) << name;
    // end is set in the condition before each use. Each newline-ended line must be at most 120
    // characters; a final line with no newline is not measured.
    for (size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, 120u) << help.substr(at, end - at);
    EXPECT_EQ(std::string(version_text()),
              std::string("ordnivan ") + ORDNIVAN_VERSION_FOR_TESTS + "\n");
}
