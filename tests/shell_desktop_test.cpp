/*
 * Tests the display side of the shell. picture_size_in picks the size the picture is drawn at in a
 * window. make_enlargement builds the column and row tables that enlarge_rect, window_to_picture
 * and picture_to_window all read. The settings functions read, write and locate the saved display
 * choice. The Enlargement tests build the tables once per case and check both the pixels drawn and
 * the tables themselves. The settings tests work in a fresh temporary folder, and the one that
 * changes HOME and XDG_DATA_HOME restores both before it ends.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "frontend/menus.h"
#include "shell/command_line.h"
#include "shell/desktop.h"
#include "shell/settings.h"

// With whole_first, the table expects the largest factor of 2 or more of the picture when one
// fits, and otherwise the largest 4:3 size that fits. So 2048x1536 gives 1600x1200, while 1024x768
// gives itself rather than 800x600. 1920x1080 fits no 2x, so both modes give 1080*4/3 = 1440 by
// 1080, and 1904x1016 gives 1016*4/3 = 1354.67, cut to 1354. A nonzero scale is used where it
// fits; if it does not (2399 wide at scale 3), the size falls back as for scale 0.
TEST(Enlargement, PictureSizeKeepsWholePixelsWhereTheyFitElseTheShape) {
    struct Case {
        int w, h, scale;
        bool whole_first;
        int picture_w, picture_h;
    } cases[] = {
        {800, 600, 0, true, 800, 600},     {1024, 768, 0, true, 1024, 768},
        {2048, 1536, 0, true, 1600, 1200}, {2048, 1536, 0, false, 2048, 1536},
        {1920, 1080, 0, true, 1440, 1080}, {1920, 1080, 0, false, 1440, 1080},
        {3840, 2160, 0, true, 2400, 1800}, {3840, 2160, 0, false, 2880, 2160},
        {1904, 1016, 0, true, 1354, 1016}, {2560, 1440, 0, true, 1600, 1200},
        {2400, 1800, 3, true, 2400, 1800}, {2399, 1800, 3, true, 1600, 1200},
        {3840, 2160, 1, false, 800, 600},  {1920, 1080, 2, false, 1440, 1080},
        {700, 500, 0, true, 666, 500},     {1, 1, 0, true, 1, 1},
    };
    for (const Case& t : cases) {
        int pw = 0, ph = 0;
        picture_size_in(t.w, t.h, t.scale, t.whole_first, &pw, &ph);
        EXPECT_EQ(pw, t.picture_w) << t.w << "x" << t.h << " scale " << t.scale;
        EXPECT_EQ(ph, t.picture_h) << t.w << "x" << t.h << " scale " << t.scale;
        // Whatever the case, the picture never exceeds the window. The bound is at least 1 because
        // a 1x1 window still gets a 1x1 picture.
        EXPECT_LE(pw, std::max(t.w, 1));
        EXPECT_LE(ph, std::max(t.h, 1));
    }
}

namespace {

// An 800x600 picture of `bytes` bytes a pixel where no two neighbours agree.
std::vector<uint8_t> test_picture(int bytes) {
    // Each byte depends only on its index, so a test can recompute what any source position holds.
    std::vector<uint8_t> p(static_cast<size_t>(PICTURE_W) * PICTURE_H * bytes);
    for (size_t i = 0; i < p.size(); i++)
        p[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    return p;
}

} // namespace

// Each output pixel must equal the source pixel under its centre. At 1600 wide, x=3 has its centre
// at 3.5, and 3.5*800/1600 = 1.75 gives source column 1. At 400 wide, x=1 gives 1.5*2 = 3, so odd
// source columns are shown and even ones are dropped.
TEST(Enlargement, EveryPixelIsTheSourcePixelUnderItsCentre) {
    struct Case {
        int picture_w, picture_h, bytes;
    } cases[] = {{1600, 1200, 4}, {2400, 1800, 4}, {1440, 1080, 4}, {1024, 768, 1},
                 {1600, 1200, 2}, {1354, 1016, 3}, {800, 600, 4},   {400, 300, 1}};
    for (const Case& t : cases) {
        std::vector<uint8_t> from = test_picture(t.bytes);
        std::vector<uint8_t> to(static_cast<size_t>(t.picture_w) * t.picture_h * t.bytes, 0);
        // The window is exactly the picture's size, so there are no bars and the output buffer is
        // picture_w by picture_h.
        Enlargement e = make_enlargement(t.picture_w, t.picture_h, t.picture_w, t.picture_h);
        PixelRect out = enlarge_rect(e, from.data(), PICTURE_W * t.bytes, to.data(),
                                     t.picture_w * t.bytes, t.bytes, {0, 0, PICTURE_W, PICTURE_H});
        EXPECT_EQ(out.w, t.picture_w);
        EXPECT_EQ(out.h, t.picture_h);
        int wrong = 0;
        for (int y = 0; y < t.picture_h; y++)
            for (int x = 0; x < t.picture_w; x++) {
                // The centre of enlarged pixel x is at x + 0.5.
                const int sx = static_cast<int>((x + 0.5) * PICTURE_W / t.picture_w);
                const int sy = static_cast<int>((y + 0.5) * PICTURE_H / t.picture_h);
                for (int b = 0; b < t.bytes; b++)
                    wrong += to[(static_cast<size_t>(y) * t.picture_w + x) * t.bytes + b] !=
                             from[(static_cast<size_t>(sy) * PICTURE_W + sx) * t.bytes + b];
            }
        EXPECT_EQ(wrong, 0) << t.picture_w << "x" << t.picture_h << ", " << t.bytes << " bytes";
        // At a whole factor k every source pixel becomes a k by k square.
        if (t.picture_w % PICTURE_W == 0) {
            const int k = t.picture_w / PICTURE_W;
            for (int s = 0; s < PICTURE_W; s++)
                EXPECT_EQ(e.first_column[s], s * k);
        }
    }
}

// Enlarges the whole picture once as the reference, then redraws each rectangle into a buffer
// filled with 0xAB. Inside the returned area every byte must match the reference, and outside it
// nothing may change. The rectangles include ones cut by the picture's edges and one wholly beyond
// it at x=801.
TEST(Enlargement, ARectangleWritesOnlyItsOwnEnlargedPixels) {
    const int bytes = 4, pw = 1440, ph = 1080;
    std::vector<uint8_t> from = test_picture(bytes);
    Enlargement e = make_enlargement(1920, 1080, pw, ph);
    // (1920-1440)/2 = 240 centres the picture, and at full height there is no top bar.
    EXPECT_EQ(e.picture_x, 240);
    EXPECT_EQ(e.picture_y, 0);
    // The buffer is picture-sized, so enlarge_rect's output and returned area are in picture
    // coordinates; picture_x matters only to the pointer mappings.
    std::vector<uint8_t> whole(static_cast<size_t>(pw) * ph * bytes, 0);
    enlarge_rect(e, from.data(), PICTURE_W * bytes, whole.data(), pw * bytes, bytes,
                 {0, 0, PICTURE_W, PICTURE_H});
    struct Case {
        PixelRect r;
    } cases[] = {{{380, 400, 81, 62}}, {{0, 0, 1, 1}},          {{799, 599, 5, 5}},
                 {{-10, -10, 20, 20}}, {{0, 0, PICTURE_W, 50}}, {{801, 0, 10, 10}}};
    for (const Case& t : cases) {
        std::vector<uint8_t> part(whole.size(), 0xAB);
        PixelRect out =
            enlarge_rect(e, from.data(), PICTURE_W * bytes, part.data(), pw * bytes, bytes, t.r);
        int inside_wrong = 0, outside_touched = 0;
        for (int y = 0; y < ph; y++)
            for (int x = 0; x < pw; x++) {
                const bool inside =
                    x >= out.x && x < out.x + out.w && y >= out.y && y < out.y + out.h;
                const size_t at = (static_cast<size_t>(y) * pw + x) * bytes;
                for (int b = 0; b < bytes; b++) {
                    if (inside)
                        inside_wrong += part[at + b] != whole[at + b];
                    else
                        outside_touched += part[at + b] != 0xAB;
                }
                // Inside means showing a pixel of the rectangle.
                if (inside) {
                    EXPECT_GE(e.source_column[x], t.r.x);
                    EXPECT_LT(e.source_column[x], t.r.x + t.r.w);
                }
            }
        EXPECT_EQ(inside_wrong, 0) << t.r.x << "," << t.r.y;
        EXPECT_EQ(outside_touched, 0) << t.r.x << "," << t.r.y;
    }
}

// Window points, sampled every 3 columns and 7 rows, must map to source_column and source_row at
// the point less the picture's offset. Every picture pixel on every fifth row is then warped to
// the window and mapped back, and must return unchanged.
TEST(Enlargement, ThePointerPointsAtThePixelShownUnderIt) {
    struct Case {
        int window_w, window_h, picture_w, picture_h;
    } cases[] = {{1600, 1200, 1600, 1200}, {2400, 1800, 2400, 1800}, {1024, 768, 1024, 768},
                 {1920, 1080, 1440, 1080}, {2048, 1536, 1600, 1200}, {800, 600, 800, 600}};
    for (const Case& t : cases) {
        Enlargement e = make_enlargement(t.window_w, t.window_h, t.picture_w, t.picture_h);
        // Every window point inside the picture: the pixel it shows.
        for (int y = e.picture_y; y < e.picture_y + e.picture_h; y += 7)
            for (int x = e.picture_x; x < e.picture_x + e.picture_w; x += 3) {
                int px, py;
                window_to_picture(e, x, y, &px, &py);
                ASSERT_EQ(px, e.source_column[x - e.picture_x]) << x;
                ASSERT_EQ(py, e.source_row[y - e.picture_y]) << y;
            }
        // Every picture pixel: a warp to it lands on a point that shows it.
        for (int py = 0; py < PICTURE_H; py += 5)
            for (int px = 0; px < PICTURE_W; px++) {
                int x, y, back_x, back_y;
                picture_to_window(e, px, py, &x, &y);
                window_to_picture(e, x, y, &back_x, &back_y);
                ASSERT_EQ(back_x, px) << t.picture_w;
                ASSERT_EQ(back_y, py) << t.picture_h;
            }
        // Points in the bars are beyond the picture's edges.
        if (e.picture_x > 0) {
            int px, py;
            window_to_picture(e, 0, e.picture_y, &px, &py);
            EXPECT_LT(px, 0);
            window_to_picture(e, t.window_w - 1, e.picture_y, &px, &py);
            EXPECT_GE(px, PICTURE_W);
        }
    }
}

namespace {

// mkdtemp replaces the six X's to make a uniquely named folder. The destructor deletes the folder
// and everything in it, expecting rm to exit with 0.
struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        char name[] = "/tmp/ordnivan-settings-XXXXXX";
        path = mkdtemp(name);
    }
    ~ScratchFolder() {
        std::string command = "rm -rf '" + path + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
};

} // namespace

// The two folders above the file do not exist yet, so the first read meets a missing file and the
// first write must create them.
TEST(Settings, WrittenAsideAndReadBack) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/deeper/ordnivan/settings.cfg";
    std::string refusal, why;
    // A missing file is not a refusal: the choice falls back to full screen at scale 0, which the
    // menu shows as Fit.
    DisplayChoice none = read_display_settings(path, &refusal);
    EXPECT_TRUE(refusal.empty()) << refusal;
    EXPECT_TRUE(none.full_screen);
    EXPECT_EQ(none.scale, 0);
    for (DisplayChoice c : {DisplayChoice{false, 3}, DisplayChoice{true, 0},
                            DisplayChoice{false, 0}, DisplayChoice{true, MAX_SCALE}}) {
        ASSERT_TRUE(write_display_settings(path, c, &why)) << why;
        DisplayChoice back = read_display_settings(path, &refusal);
        EXPECT_TRUE(refusal.empty()) << refusal;
        EXPECT_EQ(back.full_screen, c.full_screen);
        EXPECT_EQ(back.scale, c.scale);
    }
    // Nothing is left beside it.
    std::string listing =
        "ls -A '" + scratch.path + "/deeper/ordnivan' > '" + scratch.path + "/listing'";
    ASSERT_EQ(system(listing.c_str()), 0);
    std::ifstream in(scratch.path + "/listing");
    std::string only, more;
    std::getline(in, only);
    EXPECT_EQ(only, "settings.cfg");
    EXPECT_FALSE(std::getline(in, more)) << more;
}

// Each file is wrong in one way. The refusal must name the fault or quote the bad value, include
// the file's path, and fit on one line. The whole file is set aside: even the first case's display
// = window is dropped, and the choice stays full screen at Fit.
TEST(Settings, AFileThatDoesNotFitIsRefusedWithOneLine) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/settings.cfg";
    struct Case {
        const char* text;
        const char* named;
    } cases[] = {
        {"display = window\nscale = 2\n", "no version"},
        {"version = 2\ndisplay = window\n", "another version"},
        {"version = one\n", "another version"},
        {"version = 1\ndisplay = sideways\n", "'sideways'"},
        {"version = 1\nscale = 9\n", "'9'"},
        {"version = 1\nscale = -1\n", "'-1'"},
        {"version = 1\nscale = 2x\n", "'2x'"},
        {"version = 1\nthis line has no equals sign\n", "without '='"},
    };
    for (const Case& t : cases) {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(t.text, f);
        fclose(f);
        std::string refusal;
        DisplayChoice c = read_display_settings(path, &refusal);
        EXPECT_NE(refusal.find(t.named), std::string::npos) << t.text << " -> " << refusal;
        EXPECT_NE(refusal.find(path), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
        EXPECT_TRUE(c.full_screen) << t.text;
        EXPECT_EQ(c.scale, 0) << t.text;
    }
    // Comments, blank lines and keys of other versions' are passed over.
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("# mine\n\nversion = 1\ncolour = blue\ndisplay = window\nscale = 2\n", f);
    fclose(f);
    std::string refusal;
    DisplayChoice c = read_display_settings(path, &refusal);
    EXPECT_TRUE(refusal.empty()) << refusal;
    EXPECT_FALSE(c.full_screen);
    EXPECT_EQ(c.scale, 2);
}

// XDG_DATA_HOME is used only when it is absolute. A relative or empty value gives way to HOME plus
// .local/share, and with neither set the path is empty.
TEST(Settings, ThePlayersFolderComesFromXdgDataHomeElseHome) {
    const char* saved_xdg = getenv("XDG_DATA_HOME");
    const char* saved_home = getenv("HOME");
    // Later setenv calls may change the memory getenv points to, so the values are copied first.
    // The saved pointers only tell whether each variable was set.
    std::string xdg = saved_xdg ? saved_xdg : "", home = saved_home ? saved_home : "";
    struct Case {
        const char* xdg;
        const char* home;
        const char* path;
    } cases[] = {
        {"/x/data", "/home/p", "/x/data/ordnivan/settings.cfg"},
        {"relative", "/home/p", "/home/p/.local/share/ordnivan/settings.cfg"},
        {"", "/home/p", "/home/p/.local/share/ordnivan/settings.cfg"},
        {nullptr, "/home/p", "/home/p/.local/share/ordnivan/settings.cfg"},
        {nullptr, nullptr, ""},
    };
    for (const Case& t : cases) {
        if (t.xdg)
            setenv("XDG_DATA_HOME", t.xdg, 1);
        else
            unsetenv("XDG_DATA_HOME");
        if (t.home)
            setenv("HOME", t.home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(settings_path(), t.path);
    }
    if (saved_xdg)
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    if (saved_home)
        setenv("HOME", home.c_str(), 1);
    else
        unsetenv("HOME");
}

// next_scale steps 0 (Fit), 1, 2 up to the largest scale that fits, then back to 0. A largest of 0
// still offers 1, and a current scale above the largest (5 with 2) goes straight to 0.
TEST(SettingsMenu, SizesStepUpToTheLargestThatFitsThenBackToFit) {
    struct Case {
        int largest;
        std::vector<int> steps;
    } cases[] = {{1, {0, 1, 0}}, {3, {0, 1, 2, 3, 0}}, {0, {0, 1, 0}}, {2, {5, 0, 1, 2, 0}}};
    for (const Case& t : cases)
        for (size_t i = 0; i + 1 < t.steps.size(); i++)
            EXPECT_EQ(next_scale(t.steps[i], t.largest), t.steps[i + 1]) << t.largest;
    EXPECT_STREQ(display_item_text(DisplayChoice{true, 0}), "Display: Full Screen");
    EXPECT_STREQ(display_item_text(DisplayChoice{false, 0}), "Display: Window");
    EXPECT_EQ(size_item_text(DisplayChoice{false, 0}), "Size: Fit");
    EXPECT_EQ(size_item_text(DisplayChoice{false, 3}), "Size: 3x");
}
