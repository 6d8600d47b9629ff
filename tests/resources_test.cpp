// The generated graphics.dat and loading.dat, read back as the game reads them.
#include <allegro.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/headless.h"
#include "shell/startup.h"
#include "stage_datafiles.h"

namespace {

// Fixture that points the game's datafile globals at the stage's datafiles for each test and gives
// the old pointers back afterwards.
class Resources : public testing::Test {
  protected:
    // Loaded once for the whole suite; if loading fails, every test stops in SetUp.
    static void SetUpTestSuite() { loaded = load_stage_datafiles(&graphics, &loading); }
    void SetUp() override {
        ASSERT_TRUE(loaded) << "no datafiles of this game in " ORDNIVAN_STAGE;
        // Lookups such as gfx_font read graphics_data and loading_data, so the loaded files are
        // swapped in, and the previous pointers are kept for TearDown.
        saved_graphics = graphics_data;
        saved_loading = loading_data;
        graphics_data = graphics;
        loading_data = loading;
    }
    void TearDown() override {
        graphics_data = saved_graphics;
        loading_data = saved_loading;
    }
    // Shared by every test of the suite; loaded stays false unless SetUpTestSuite succeeded.
    static bool loaded;
    static DATAFILE* graphics;
    static DATAFILE* loading;
    DATAFILE* saved_graphics = nullptr;
    DATAFILE* saved_loading = nullptr;
};
bool Resources::loaded = false;
DATAFILE* Resources::graphics = nullptr;
DATAFILE* Resources::loading = nullptr;

// Draws text at the top left of a 64 by 64 bitmap cleared to 0, with a transparent background, and
// counts the pixels that are not 0. If out is given, the bitmap is handed over and the caller must
// destroy it; otherwise it is destroyed here.
int ink_pixels(FONT* f, const char* text, BITMAP** out = nullptr) {
    BITMAP* b = create_bitmap(64, 64);
    clear_to_color(b, 0);
    textout_ex(b, f, text, 0, 0, -1, -1);
    int n = 0;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            n += getpixel(b, x, y) != 0;
    if (out)
        *out = b;
    else
        destroy_bitmap(b);
    return n;
}

} // namespace

TEST_F(Resources, EveryEntryHasTheTypeTheGameReads) {
    // Each check returns nullptr when every entry has the expected type.
    EXPECT_EQ(check_graphics_data(graphics), nullptr);
    EXPECT_EQ(check_loading_data(loading), nullptr);
    EXPECT_TRUE(is_mono_font(gfx_font(GFX_FONT)));
    EXPECT_TRUE(is_color_font(gfx_font(GFX_LARGE_FONT)));
    // The screen behind the splash is cleared to 255 before the fade.
    RGB* lp = static_cast<RGB*>(loading[LOAD_PALETTE].dat);
    // Entry 255 of the loading palette must be black, with red, green and blue summing to 0.
    EXPECT_EQ(lp[255].r + lp[255].g + lp[255].b, 0);
}

TEST_F(Resources, CreditsOpenByNameAsTheCreditsScreenReadsThem) {
    // Allegro's '#' opens the CREDITS object inside graphics.dat by its name.
    PACKFILE* f = pack_fopen(ORDNIVAN_STAGE "/graphics.dat#CREDITS", "rp");
    ASSERT_NE(f, nullptr);
    std::string text;
    for (int c; (c = pack_getc(f)) != EOF;)
        text += static_cast<char>(c);
    pack_fclose(f);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "a last line without a line feed is dropped";
    // Each line, from start up to its line feed, may hold at most 99 characters.
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 99u) << text.substr(start, end - start);
    for (const char* must : {"Ordnivan", "Allegro", "weapons/"})
        EXPECT_NE(text.find(must), std::string::npos) << must;
}

TEST_F(Resources, FontsDrawThePoundSignAndLatin1) {
    for (int entry : {GFX_FONT, GFX_LARGE_FONT}) {
        FONT* f = gfx_font(entry);
        SCOPED_TRACE(entry);
        // A space draws nothing, while the Latin-1 pound sign (0xA3) and é (0xE9) each draw some
        // ink.
        EXPECT_EQ(ink_pixels(f, " "), 0);
        EXPECT_GT(ink_pixels(f, "\xA3"), 0);
        EXPECT_GT(ink_pixels(f, "\xE9"), 0);
        // An ink count that differs from E's shows the pound sign has a glyph of its own.
        EXPECT_NE(ink_pixels(f, "\xA3"), ink_pixels(f, "E"));
    }
    EXPECT_GE(text_height(gfx_font(GFX_LARGE_FONT)), 2 * text_height(gfx_font(GFX_FONT)));
    // The large font is printed with its own colours: more than one of them.
    BITMAP* b = nullptr;
    ink_pixels(gfx_font(GFX_LARGE_FONT), "W", &b);
    std::set<int> colours;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            colours.insert(getpixel(b, x, y));
    destroy_bitmap(b);
    // The W is drawn in the font's own colours and must cover at least four distinct indices,
    // counting the background 0.
    EXPECT_GE(colours.size(), 4u);
}

TEST_F(Resources, MakecolFindsExactMatchesInTheGamePalette) {
    RGB* pal = gfx_palette(GFX_GAME_PALETTE);
    // select_palette makes makecol look colours up in this palette; unselect_palette below puts
    // back the palette in use before.
    select_palette(pal);
    const int colours[][3] = {{255, 99, 0},    {255, 148, 0},   {150, 125, 0},   {100, 100, 100},
                              {125, 125, 125}, {150, 150, 150}, {200, 200, 200}, {0, 0, 150},
                              {0, 0, 175},     {250, 244, 216}, {255, 255, 0},   {255, 255, 255}};
    for (auto& c : colours) {
        int i = makecol(c[0], c[1], c[2]);
        // Allegro palette entries hold 6-bit values, so each 8-bit component is shifted right by
        // 2: 255 becomes 63 and 99 becomes 24. Equality means makecol found an entry with exactly
        // those values.
        EXPECT_EQ(pal[i].r, c[0] >> 2) << c[0] << "," << c[1] << "," << c[2];
        EXPECT_EQ(pal[i].g, c[1] >> 2) << c[0] << "," << c[1] << "," << c[2];
        EXPECT_EQ(pal[i].b, c[2] >> 2) << c[0] << "," << c[1] << "," << c[2];
    }
    unselect_palette();
}

TEST_F(Resources, TemplatesRecolourIntoFiveTanksOffTheFixedColours) {
    // Colour indices that no recoloured pixel may take.
    const std::set<int> fixed = {135, 146, 28, 161, 162, 168, 178};
    struct Case {
        int entry;
        BITMAP* (*recolour)(BITMAP*, int);
    };
    for (Case c : {Case{GFX_TANK_BODY, recolour_body}, Case{GFX_TURRET, recolour_turret}}) {
        SCOPED_TRACE(c.entry);
        BITMAP* tmpl = gfx_bitmap(c.entry);
        std::set<std::string> looks;
        // The template is recoloured for each of five players, and each result is compared with
        // the template pixel by pixel.
        for (int player = 0; player < 5; player++) {
            BITMAP* b = c.recolour(tmpl, player);
            int moved = 0;
            std::string look;
            for (int y = 0; y < b->h; y++)
                for (int x = 0; x < b->w; x++) {
                    int before = getpixel(tmpl, x, y), after = getpixel(b, x, y);
                    look += static_cast<char>(after);
                    if (before == after) continue;
                    moved++;
                    // A moved pixel rises by 12 per player: for player 4, index 180 becomes 228
                    // and 191 becomes 239.
                    EXPECT_EQ(after, before + 12 * player); // never wrapped
                    EXPECT_EQ(fixed.count(after), 0u) << "colour " << after;
                }
            // Every template pixel in the player ramp must move, or a
            // wrap would have left it in player 1's colour.
            int ramp_pixels = 0;
            for (int y = 0; y < tmpl->h; y++)
                for (int x = 0; x < tmpl->w; x++) {
                    int t = getpixel(tmpl, x, y);
                    // Template pixels from 180 to 191 are the player ramp.
                    ramp_pixels += t >= 180 && t <= 191;
                }
            EXPECT_GT(ramp_pixels, 0);
            // Player 0 gets the template unchanged; every other player moves exactly the ramp
            // pixels, so a moved pixel outside the ramp would also fail this check.
            EXPECT_EQ(moved, player == 0 ? 0 : ramp_pixels);
            looks.insert(look);
            destroy_bitmap(b);
        }
        // The five results, each taken as the string of all its pixel indices, must all differ.
        EXPECT_EQ(looks.size(), 5u);
    }
}
