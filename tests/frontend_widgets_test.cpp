/*
 * Tests the frontend's panels, menu widgets and text field on a headless screen, using the game's
 * own datafiles. Input comes through the global key array, the mouse variables and the hooks for
 * waiting and reading keys. The fixture paints a striped picture onto both the back buffer and the
 * screen and keeps a copy, so closing any panel can be checked pixel for pixel against what it
 * covered. Waits go through counting_wait, which raises the ticks so key repeats and opening
 * animations advance. A widget's life here is create_widget, draw_widget_items, a series of
 * update_widget calls, then close_widget.
 */
#include <gtest/gtest.h>

#include <allegro.h>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/widgets.h"
#include "shell/headless.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "stage_datafiles.h"

namespace {

// Counts waits and stops a run-away loop instead of hanging the test.
int waits = 0;
void counting_wait() {
    // The limit of 10000 makes a loop that never ends fail the test with an exception instead of
    // hanging it.
    if (++waits > 10000) throw std::runtime_error("a wait that never ends");
    raise_ticks(1, 1);
}

class Widgets : public testing::Test {
  protected:
    static DATAFILE* loaded_graphics;
    static DATAFILE* loaded_loading;
    static bool loaded;

    static void SetUpTestSuite() {
        // The datafiles are loaded once for the whole suite. If loading fails, every SetUp stops
        // at its assertion.
        loaded = load_stage_datafiles(&loaded_graphics, &loaded_loading);
    }
    static void TearDownTestSuite() {
        // Nothing was loaded, so there is nothing to unload.
        if (!loaded) return;
        unload_datafile(loaded_graphics);
        unload_datafile(loaded_loading);
    }

    // Per-test copies of the globals the fixture replaces, put back in TearDown.
    DATAFILE* saved_graphics = nullptr;
    DATAFILE* saved_loading = nullptr;
    void (*saved_wait)() = nullptr;
    BITMAP* background = nullptr;

    void SetUp() override {
        // ORDNIVAN_STAGE is a string literal, joined at compile time to the message.
        ASSERT_TRUE(loaded) << "no datafiles of this game in " ORDNIVAN_STAGE;
        saved_graphics = graphics_data;
        saved_loading = loading_data;
        graphics_data = loaded_graphics;
        loading_data = loaded_loading;
        // Only makecol's table: the headless screen has no hardware palette.
        select_palette(gfx_palette(GFX_GAME_PALETTE));
        // The back buffer outlives a single test. It is made only once and repainted each time.
        if (!back_buffer) back_buffer = create_bitmap(800, 600);
        // Stripes, so that a wrongly restored row shows.
        for (int row = 0; row < 600; row++)
            hline(back_buffer, 0, row, 799, 30 + row % 50);
        background = create_bitmap(800, 600);
        // This copy is the reference that shows_background compares against.
        blit(back_buffer, background, 0, 0, 0, 0, 800, 600);
        blit(back_buffer, screen, 0, 0, 0, 0, 800, 600);
        // key is declared volatile, and memset will not take such a pointer, hence the cast.
        memset(const_cast<char*>(key), 0, KEY_MAX);
        mouse_x = 0;
        mouse_y = 0;
        mouse_b = 0;
        game_ticks = 0;
        waits = 0;
        saved_wait = wait_hook;
        wait_hook = counting_wait;
    }
    void TearDown() override {
        // If loading failed, SetUp asserted before it replaced any global, so there is nothing to
        // put back.
        if (!loaded) return;
        wait_hook = saved_wait;
        memset(const_cast<char*>(key), 0, KEY_MAX);
        mouse_b = 0;
        destroy_bitmap(background);
        unselect_palette();
        graphics_data = saved_graphics;
        loading_data = saved_loading;
    }

    // True when every pixel of the rectangle shows what lay there before
    // the widget.
    bool shows_background(BITMAP* bmp, int x, int y, int w, int h) {
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++)
                if (getpixel(bmp, i, j) != getpixel(background, i, j)) return false;
        return true;
    }
    // Unlike shows_background, the corners here are inclusive at both ends.
    int count_colour(BITMAP* bmp, int x0, int y0, int x1, int y1, int colour) {
        int n = 0;
        for (int j = y0; j <= y1; j++)
            for (int i = x0; i <= x1; i++)
                n += getpixel(bmp, i, j) == colour;
        return n;
    }
    static int text_y(const Widget& w, int i) {
        // Row i's text begins top_margin below the panel's top, plus i whole rows.
        return w.panel.y + w.top_margin + i * w.row_height;
    }
    // A point inside the bar's cream part, right of any text.
    static int cream_colour_at_bar(const Widget& w, int i) {
        // Five pixels in from the right edge and two below the top of the text, where no item's
        // letters reach.
        return getpixel(screen, w.panel.x + w.panel.w - 5, text_y(w, i) + 2);
    }
};
DATAFILE* Widgets::loaded_graphics = nullptr;
DATAFILE* Widgets::loaded_loading = nullptr;
bool Widgets::loaded = false;

// This is passed as draw_item_extra. Item numbers outside the vector are counted but not stored.
std::vector<int> extra_colour; // last colour draw_item_extra got, per item
int extra_calls = 0;
void record_extra(int item, int colour) {
    extra_calls++;
    if (item >= 0 && item < static_cast<int>(extra_colour.size())) extra_colour[item] = colour;
}

// A tap of an arrow (80 to 130 ms, three or four ticks) moves one item; held,
// it repeats after nine ticks (about 0.3 s), then every three.
TEST_F(Widgets, HeldDownMovesAtOnceThenAfterNineTicksThenEveryThreeAndWraps) {
    const char* items[] = {"Local Game", "Network Game", "Exit", nullptr};
    extra_colour.assign(3, -1);
    Widget w;
    create_widget(&w, 325, 340, 150, 150, 30, 30, items, record_extra, nullptr, nullptr, -1);
    draw_widget_items(&w);
    ASSERT_EQ(w.item_count, 3);
    EXPECT_EQ(w.selected, 0);
    // This call, with no arrow held, lets the next press count as new.
    EXPECT_EQ(update_widget(&w), WIDGET_UNCHANGED); // no arrow held: arms the next press

    key[KEY_DOWN] = 1;
    // Tick 0 is the call right after the press; every later call follows one tick.
    const int expected_selected[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 0, 0, 0, 1, 1};
    for (int tick = 0; tick < 17; tick++) {
        if (tick > 0) wait_a_moment();
        int before = w.selected;
        int result = update_widget(&w);
        EXPECT_EQ(w.selected, expected_selected[tick]) << "tick " << tick;
        EXPECT_EQ(result, w.selected != before ? WIDGET_MOVED : WIDGET_UNCHANGED)
            << "tick " << tick;
        for (int i = 0; i < 3; i++) {
            bool lit = i == w.selected;
            // The selected item gets HIGHLIGHT from the callback and a cream bar. Every other item
            // gets white and the panel's blue.
            EXPECT_EQ(extra_colour[i], lit ? HIGHLIGHT : makecol(255, 255, 255))
                << "tick " << tick << " item " << i;
            EXPECT_EQ(cream_colour_at_bar(w, i), lit ? makecol(250, 244, 216) : makecol(0, 0, 150))
                << "tick " << tick << " item " << i;
        }
    }
    // Released and pressed again: the move comes in the very next call.
    key[KEY_DOWN] = 0;
    // Releasing takes one call, so that pressing the other arrow starts a fresh press.
    update_widget(&w);
    key[KEY_UP] = 1;
    EXPECT_EQ(update_widget(&w), WIDGET_MOVED);
    EXPECT_EQ(w.selected, 0);
    key[KEY_UP] = 0;
    close_widget(&w);
    // Panels cover both edges, so w + 1 by h + 1 pixels.
    EXPECT_TRUE(shows_background(screen, 325, 340, 151, 151));
}

TEST_F(Widgets, OnlyAnItemsTextReactsToTheMouse) {
    const char* items[] = {"A much longer item", "Go", nullptr};
    FONT* f = gfx_font(GFX_FONT);
    // Hit columns run from x + left through x + left + text_length inclusive. Rows are text_height
    // + 5 tall, starting at y + top. row1_y is the middle of the second row.
    const int x = 200, y = 200, left = 20, top = 15;
    const int short_end = x + left + text_length(f, "Go");
    const int long_end = x + left + text_length(f, items[0]);
    const int row_h = text_height(f) + 5;
    const int row1_y = y + top + row_h + row_h / 2;
    struct Case {
        const char* what;
        int mx, my;
        int selected;
        int hovering;
    } cases[] = {
        {"on the short text's last column", short_end, row1_y, 1, 1},
        {"on the short text's first column", x + left, row1_y, 1, 1},
        {"just beyond the short text", short_end + 1, row1_y, 0, 0},
        {"beyond it, below the long text's end", long_end, row1_y, 0, 0},
        {"left of the text", x + left - 1, row1_y, 0, 0},
        {"above the first row", x + left, y + top - 1, 0, 0},
        {"below the last row", x + left, y + top + 2 * row_h, 0, 0},
        {"on the first row's long text", long_end, y + top, 0, 1},
    };
    for (const Case& c : cases) {
        Widget w;
        create_widget(&w, x, y, 350, 100, left, top, items, nullptr, nullptr, nullptr, -1);
        draw_widget_items(&w);
        mouse_x = c.mx;
        mouse_y = c.my;
        int result = update_widget(&w);
        EXPECT_EQ(w.selected, c.selected) << c.what;
        EXPECT_EQ(w.hovering, c.hovering) << c.what;
        // hovering is a flag here, 1 whenever the pointer is on any item's text. The result is
        // WIDGET_MOVED only when the selection leaves item 0.
        EXPECT_EQ(result, c.selected != 0 ? WIDGET_MOVED : WIDGET_UNCHANGED) << c.what;
        close_widget(&w);
    }
}

// The pointer stays at x + left + 1. A click counts only on a fresh press over an item: a button
// held while moving onto it, or held from the click that opened the widget, only moves the
// selection. The right button gives the alternate action once per press. After the keyboard moves
// the selection, a click under the still pointer on another item does nothing.
TEST_F(Widgets, AClickCountsOnlyWhenTheButtonWentDownOverTheItem) {
    const char* items[] = {"Start", "Players: 2", "Back", nullptr};
    const int x = 350, y = 350, left = 30, top = 35;
    const int row_h = text_height(gfx_font(GFX_FONT)) + 5;
    const int on_item1 = y + top + row_h + 2, off = 10;
    struct Step {
        int my; // the pointer stands at x + left + 1 on this row (or far off)
        int buttons;
        bool down_key;
        int result;
        int selected;
    };
    struct Scenario {
        const char* what;
        int my_at_creation;
        int buttons_at_creation;
        std::vector<Step> steps;
    } scenarios[] = {
        {"button held while moving onto the item",
         off,
         0,
         {{off, 1, false, WIDGET_UNCHANGED, 0},
          {on_item1, 1, false, WIDGET_MOVED, 1},
          {on_item1, 1, false, WIDGET_UNCHANGED, 1},
          {on_item1, 0, false, WIDGET_UNCHANGED, 1},
          {on_item1, 1, false, WIDGET_ACTIVATED, 1}}},
        {"button still held from the click that opened the widget",
         on_item1,
         1,
         {{on_item1, 1, false, WIDGET_MOVED, 1},
          {on_item1, 0, false, WIDGET_UNCHANGED, 1},
          {on_item1, 1, false, WIDGET_ACTIVATED, 1}}},
        {"right button: the alternate action, once per press",
         off,
         0,
         {{on_item1, 0, false, WIDGET_MOVED, 1},
          {on_item1, 2, false, WIDGET_ALTERNATE, 1},
          {on_item1, 2, false, WIDGET_UNCHANGED, 1},
          {on_item1, 0, false, WIDGET_UNCHANGED, 1},
          {on_item1, 2, false, WIDGET_ALTERNATE, 1}}},
        {"the keyboard moved the selection away from the resting pointer",
         off,
         0,
         {{on_item1, 0, false, WIDGET_MOVED, 1},
          {on_item1, 0, true, WIDGET_MOVED, 2},
          {on_item1, 1, false, WIDGET_UNCHANGED, 2}}},
    };
    for (const Scenario& s : scenarios) {
        mouse_x = x + left + 1;
        mouse_y = s.my_at_creation;
        mouse_b = s.buttons_at_creation;
        Widget w;
        create_widget(&w, x, y, 100, 120, left, top, items, nullptr, nullptr, nullptr, -1);
        draw_widget_items(&w);
        int n = 0;
        for (const Step& st : s.steps) {
            mouse_y = st.my;
            mouse_b = st.buttons;
            key[KEY_DOWN] = st.down_key;
            EXPECT_EQ(update_widget(&w), st.result) << s.what << ", step " << n;
            EXPECT_EQ(w.selected, st.selected) << s.what << ", step " << n;
            n++;
        }
        key[KEY_DOWN] = 0;
        mouse_b = 0;
        close_widget(&w);
    }
}

// Enter wins over both Escape and the alternate key. The alternate key, given to create_widget as
// KEY_S, wins over Escape. Keys held from one case into the next, like S in the fifth and sixth,
// are reported again on each call.
TEST_F(Widgets, KeysForResults) {
    const char* items[] = {"Weapons", "Shields", nullptr};
    struct Case {
        bool enter, escape, alternate;
        int result;
    } cases[] = {
        {true, true, false, WIDGET_ACTIVATED},  {false, true, false, WIDGET_ESCAPE},
        {true, false, false, WIDGET_ACTIVATED}, {false, false, false, WIDGET_UNCHANGED},
        {false, false, true, WIDGET_ALTERNATE}, {false, true, true, WIDGET_ALTERNATE},
        {true, false, true, WIDGET_ACTIVATED},
    };
    Widget w;
    create_widget(&w, 100, 100, 200, 100, 20, 20, items, nullptr, nullptr, nullptr, KEY_S);
    draw_widget_items(&w);
    for (const Case& c : cases) {
        key[KEY_ENTER] = c.enter;
        key[KEY_ESC] = c.escape;
        key[KEY_S] = c.alternate;
        EXPECT_EQ(update_widget(&w), c.result) << c.enter << c.escape << c.alternate;
    }
    memset(const_cast<char*>(key), 0, KEY_MAX);
    close_widget(&w);
}

TEST_F(Widgets, AWidgetWithoutItemsIsAPlainPanel) {
    const char* none[] = {nullptr};
    const char** lists[] = {none, nullptr};
    // Both an empty list and a null list give zero items.
    for (const char** items : lists) {
        extra_calls = 0;
        Widget w;
        create_widget(&w, 150, 300, 500, 290, 0, 0, items, record_extra, nullptr, nullptr, KEY_S);
        EXPECT_EQ(w.item_count, 0);
        draw_widget_items(&w);
        highlight_selected(&w);
        // Everything that would choose, move or activate an item.
        mouse_x = 152;
        mouse_y = 301;
        mouse_b = 1;
        key[KEY_DOWN] = key[KEY_ENTER] = key[KEY_S] = 1;
        for (int i = 0; i < 5; i++) {
            wait_a_moment();
            EXPECT_EQ(update_widget(&w), WIDGET_UNCHANGED);
        }
        key[KEY_ESC] = 1;
        EXPECT_EQ(update_widget(&w), WIDGET_ESCAPE);
        memset(const_cast<char*>(key), 0, KEY_MAX);
        mouse_b = 0;
        EXPECT_EQ(w.selected, 0);
        EXPECT_EQ(extra_calls, 0);
        // The inside is all dark blue: no bar, no text.
        EXPECT_EQ(count_colour(screen, 155, 305, 645, 585, makecol(0, 0, 150)), 491 * 281);
        close_widget(&w);
        EXPECT_TRUE(shows_background(screen, 150, 300, 501, 291));
        // The widget must also restore the back buffer, not just the screen.
        EXPECT_TRUE(shows_background(back_buffer, 150, 300, 501, 291));
    }
}

// The highlighted item's text lies wholly on the bar's cream, with a cream
// row above and below its ink, descenders too (the bar's dark lower edge ran
// into the letters); unhighlighting draws it as any other item.
TEST_F(Widgets, TheHighlightBarHoldsItsTextAndCanBeTakenOff) {
    // "Gypsy query" has descenders, which test the bar's lower edge.
    const char* items[] = {"Local Game", "Gypsy query", "Back", nullptr};
    const int cream = makecol(250, 244, 216), blue = makecol(0, 0, 150);
    FONT* f = gfx_font(GFX_FONT);
    for (int selected = 0; selected < 3; selected++) {
        SCOPED_TRACE(items[selected]);
        Widget w;
        create_widget(&w, 325, 340, 150, 150, 30, 30, items, nullptr, nullptr, nullptr, -1);
        w.selected = selected;
        draw_widget_items(&w);
        // The text's ink where the widget draws it.
        const int text_x = 325 + 30, text_y = 340 + 30 + selected * w.row_height;
        BITMAP* ink = create_bitmap(text_length(f, items[selected]), text_height(f));
        // The text is drawn in colour 1 on 0, so any nonzero pixel is ink. first and last are its
        // top and bottom inked rows.
        clear_to_color(ink, 0);
        textout_ex(ink, f, items[selected], 0, 0, 1, -1);
        int first = ink->h, last = -1;
        for (int y = 0; y < ink->h; y++)
            for (int x = 0; x < ink->w; x++)
                if (getpixel(ink, x, y)) {
                    first = std::min(first, y);
                    last = std::max(last, y);
                }
        ASSERT_LE(first, last);
        for (int x = 0; x < ink->w; x++) {
            EXPECT_EQ(getpixel(screen, text_x + x, text_y + first - 1), cream) << "above, " << x;
            // These are the cream rows directly above and below the ink, across the text's full
            // width.
            EXPECT_EQ(getpixel(screen, text_x + x, text_y + last + 1), cream) << "below, " << x;
        }
        for (int y = first; y <= last; y++)
            for (int x = 0; x < ink->w; x++) {
                if (getpixel(ink, x, y)) continue;
                // Inside the inked rows, every pixel that is not ink must be cream.
                ASSERT_EQ(getpixel(screen, text_x + x, text_y + y), cream) << x << "," << y;
            }
        // Taken off: the row is the panel's blue around white letters.
        unhighlight_selected(&w);
        // The check extends 20 pixels either side of the text, so that the taken-off bar leaves
        // nothing behind.
        for (int y = first - 1; y <= last + 1; y++)
            for (int x = -20; x < ink->w + 20; x++) {
                int shown = getpixel(screen, text_x + x, text_y + y);
                bool inked = x >= 0 && x < ink->w && y < ink->h && getpixel(ink, x, y) > 0;
                ASSERT_EQ(shown, inked ? makecol(255, 255, 255) : blue) << x << "," << y;
            }
        destroy_bitmap(ink);
        close_widget(&w);
    }
}

TEST_F(Widgets, PanelsOfEveryHeightOpenAndCloseBackToWhatTheyCovered) {
    const int x = 300, y = 250, w = 120;
    const int grey = makecol(125, 125, 125), blue = makecol(0, 0, 150);
    // The heights include 0 and very small ones, alongside sizes large enough for rounded corners.
    for (int h : {0, 1, 2, 3, 5, 6, 9, 10, 11, 80, 150}) {
        Panel p;
        waits = 0;
        try {
            open_panel(&p, x, y, w, h);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "h " << h << ": opening: " << e.what();
            continue;
        }
        int open_waits = waits;
        // Opening must wait at least once: panels are not drawn in a single step.
        EXPECT_GT(open_waits, 0) << "h " << h;
        ASSERT_NE(p.saved_background, nullptr);
        // The frame is on the back buffer and the screen alike.
        EXPECT_TRUE(count_colour(screen, x, y, x + w, y + h, grey) > 0) << "h " << h;
        for (int j = y; j <= y + h; j++)
            for (int i = x; i <= x + w; i++)
                if (getpixel(screen, i, j) != getpixel(back_buffer, i, j)) {
                    ADD_FAILURE() << "h " << h << ": screen differs at " << i << "," << j;
                    // This leaves both loops after the first difference, so one failure is
                    // reported.
                    j = y + h + 1;
                    break;
                }
        // For tall panels, the corner pixel still shows the background, which makes the corner
        // rounded. The side frame is three pixels wide: x and x+2 are grey and x+3 is blue. The
        // bottom edge is grey at h-2 and blue at h-3.
        if (h >= 20) {
            EXPECT_EQ(getpixel(back_buffer, x, y), getpixel(background, x, y))
                << "rounded corner, h " << h;
            EXPECT_EQ(getpixel(back_buffer, x + w - 3, y + 3), grey) << "rounded corner, h " << h;
            EXPECT_EQ(getpixel(back_buffer, x, y + h / 2), grey) << "h " << h;
            EXPECT_EQ(getpixel(back_buffer, x + 2, y + h / 2), grey) << "h " << h;
            EXPECT_EQ(getpixel(back_buffer, x + 3, y + h / 2), blue) << "h " << h;
            EXPECT_EQ(getpixel(back_buffer, x + w / 2, y + h - 2), grey) << "h " << h;
            EXPECT_EQ(getpixel(back_buffer, x + w / 2, y + h - 3), blue) << "h " << h;
            EXPECT_EQ(getpixel(back_buffer, x + w - 4, y + 4), blue) << "corner inside, h " << h;
        }
        waits = 0;
        try {
            close_panel(&p);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "h " << h << ": closing: " << e.what();
            continue;
        }
        EXPECT_GT(waits, 0) << "h " << h;
        EXPECT_EQ(p.saved_background, nullptr);
        // The whole picture: a frame drawn beyond the panel's own area
        // would never be taken back.
        EXPECT_TRUE(shows_background(back_buffer, 0, 0, 800, 600)) << "h " << h;
        EXPECT_TRUE(shows_background(screen, 0, 0, 800, 600)) << "h " << h;
    }
}

TEST_F(Widgets, ReplacedItemTextsAreTheWidgetsOwn) {
    const char* items[] = {"Start", "Players: 2", "Back", nullptr};
    const char* original = items[1];
    Widget w;
    create_widget(&w, 350, 350, 100, 120, 30, 35, items, nullptr, nullptr, nullptr, -1);
    draw_widget_items(&w);
    char text[32];
    for (int n = 3; n <= 5; n++) {
        snprintf(text, sizeof text, "Players: %d", n);
        // The caller's items array shows the new text while the widget is open. Scribbling the
        // buffer afterwards must not reach the widget, because it keeps its own copy.
        set_widget_item(&w, 1, text);
        strcpy(text, "scribbled"); // the caller's buffer is not kept
        redraw_widget(&w);
    }
    EXPECT_STREQ(items[1], "Players: 5");
    // Indices 3 and -1 are outside the three items and must leave every entry as it was.
    set_widget_item(&w, 3, "out of range");
    set_widget_item(&w, -1, "out of range");
    EXPECT_STREQ(items[0], "Start");
    EXPECT_STREQ(items[2], "Back");
    close_widget(&w);
    // Closing puts the caller's original pointer back into the array.
    EXPECT_EQ(items[1], original);
}

// Keystrokes for edit_text, as readkey() gives them.
std::vector<int> typed;
// Counts reads made after the script ran out. Such reads get Enter, so an edit that reads too far
// ends instead of hanging.
size_t next_typed = 0;
int reads_past_end = 0;
bool cursor_at_first_read = false;
bool first_read = true;
Panel field_area;

int key_code(char c) {
    return static_cast<unsigned char>(c);
}
bool keys_waiting() {
    return true;
}
// The first read happens after edit_text has drawn its field. It records whether anything white,
// meaning text or cursor, lies on the text line. That line sits 5 pixels above the field's bottom,
// one text height tall.
int next_key() {
    if (first_read) {
        first_read = false;
        // Anything white on the text line is the text and its cursor.
        FONT* f = gfx_font(GFX_FONT);
        int line_y = field_area.y + field_area.h - 5 - text_height(f);
        int white = makecol(255, 255, 255);
        cursor_at_first_read = false;
        for (int j = line_y; j < line_y + text_height(f); j++)
            for (int i = field_area.x + 3; i <= field_area.x + field_area.w - 3; i++)
                if (getpixel(screen, i, j) == white) cursor_at_first_read = true;
    }
    if (next_typed < typed.size()) return typed[next_typed++];
    reads_past_end++;
    return 13;
}

TEST_F(Widgets, TextField) {
    const int ESC = 27, BACKSPACE = 8, ENTER = 13, TAB = 9;
    // Key values follow readkey: the character is in the low byte and the scan code is shifted
    // above it. A key with no character has a low byte of 0.
    const int LEFT_ARROW = KEY_LEFT << 8, F1 = KEY_F1 << 8;
    struct Case {
        const char* what;
        const char* initial; // null: no initial text
        std::vector<int> keys;
        const char* result; // null: no text
        bool cursor_shown;
    } cases[] = {
        {"Backspace on an empty text does nothing", "", {BACKSPACE, BACKSPACE, ENTER}, "", true},
        {"Escape after editing gives back the starting text",
         "Player",
         {key_code('1'), BACKSPACE, BACKSPACE, ESC},
         "Player",
         true},
        {"Escape on a field that started empty", nullptr, {ESC}, nullptr, false},
        {"Escape after typing on a field that started empty",
         nullptr,
         {key_code('a'), ESC},
         nullptr,
         false},
        {"Enter at once on a field that started empty", nullptr, {ENTER}, nullptr, false},
        {"typing onto the starting text",
         "Player",
         {key_code(' '), key_code('T'), key_code('w'), key_code('o'), ENTER},
         "Player Two",
         true},
        {"typing into a field that started empty",
         nullptr,
         {key_code('1'), key_code('0'), ENTER},
         "10",
         false},
        {"Backspace removes the last characters",
         "Player",
         {BACKSPACE, BACKSPACE, ENTER},
         "Play",
         true},
        {"keys without a character change nothing", "ab", {LEFT_ARROW, F1, ENTER}, "ab", true},
        {"control characters are taken like letters",
         "a",
         {(KEY_TAB << 8) | TAB, ENTER},
         "a\t",
         true},
        {"the scan code does not matter, only the character",
         nullptr,
         {(KEY_B << 8) | key_code('b'), (KEY_ENTER_PAD << 8) | ENTER},
         "b",
         false},
    };
    // The key hooks are replaced for this test only and restored at its end.
    bool (*saved_waiting)() = key_waiting_hook;
    int (*saved_read)() = read_key_hook;
    key_waiting_hook = keys_waiting;
    read_key_hook = next_key;
    const int x = 300, y = 280, w = 200, h = 40;
    field_area = Panel{x, y, w, h, nullptr};
    for (const Case& c : cases) {
        typed = c.keys;
        next_typed = 0;
        reads_past_end = 0;
        first_read = true;
        char* initial = nullptr;
        if (c.initial) {
            // Each starting text is a fresh new[] copy handed to edit_text. The test frees only
            // the result.
            initial = new char[strlen(c.initial) + 1];
            strcpy(initial, c.initial);
        }
        TextField field;
        char* result = edit_text(&field, x, y, w, h, "Name:", initial);
        if (c.result)
            EXPECT_STREQ(result, c.result) << c.what;
        else
            EXPECT_EQ(result, nullptr) << c.what;
        EXPECT_EQ(next_typed, c.keys.size()) << c.what;
        EXPECT_EQ(reads_past_end, 0) << c.what;
        // A field given a text, even an empty one, shows its cursor before the first key. A field
        // given null shows nothing white.
        EXPECT_EQ(cursor_at_first_read, c.cursor_shown) << c.what;
        // The field's panel covers w + 1 by h + 1 pixels, edges included.
        EXPECT_TRUE(shows_background(screen, x, y, w + 1, h + 1)) << c.what;
        delete[] result;
    }
    key_waiting_hook = saved_waiting;
    read_key_hook = saved_read;
}

} // namespace
