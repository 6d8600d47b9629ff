/*
 * Each F1 panel is a key-and-action table that ends with a line whose keys are null, chosen by
 * kind and measured in the game font. The panel is sized to its widest texts, drawn over the back
 * buffer and copied to the screen. It is held until a fresh key is pressed, then closed with
 * close_panel. The mouse pointer stays hidden from drawing to closing.
 */
#include "frontend/key_panels.h"

#include <allegro.h>

#include <algorithm>

#include "frontend/widgets.h"
#include "rounds/match.h"
#include "shell/platform.h"
#include "shell/startup.h"

namespace {

// A line with empty keys continues the action above it, and the all-empty line is a blank row;
// only the null pair ends the table.
const KeyLine BATTLE[] = {
    {", and .", "drive left and right"},
    {"Left, Right", "turn the turret"},
    {"Shift+Left, Right", "turn it exactly one degree a press"},
    {"Space", "hold to fill the power gauge, let go to fire"},
    {"", "(a tap is no shot; Escape takes it back)"},
    {"Up, Down", "set the power F fires with"},
    {"F", "fire at exactly that power"},
    {"Tab, right button", "choose a weapon or a shield"},
    {"Mouse left, right", "look around a battlefield wider than the screen"},
    {"D", "blow up your own tank"},
    {"R", "redraw the screen"},
    {"F12", "save a screenshot"},
    {"Escape", "game menu: Save and Leave, Quit Game, Main Menu"},
    {"", "(watching a network game: leaves at once)"},
    {"F1", "these keys"},
    {"", ""},
    {"Under the slots:", "your angle (and the real one on a slope),"},
    {"", "power to fire with (last shot's in brackets),"},
    {"", "weapon and how many left,"},
    {"", "money, round of the match"},
    {nullptr, nullptr},
};

const KeyLine SHOP[] = {
    {"Up, Down, mouse", "move through a list"},
    {"Enter, left click", "open a category; buy one of an item"},
    {"S, right click", "sell one back for half its price"},
    {"Escape", "back to the categories; done shopping"},
    {"F12", "save a screenshot"},
    {"F1", "these keys"},
    {nullptr, nullptr},
};

const KeyLine GRID[] = {
    {"Arrows, mouse", "move to a weapon or a shield"},
    {"Tab", "the next one you own"},
    {"Enter, Space, left click", "take it (a shield goes up at the next fire)"},
    {"Escape, right click", "keep the weapon you had"},
    {"F12", "save a screenshot"},
    {"F1", "these keys"},
    {nullptr, nullptr},
};

// Indexed by the KeyPanel value, so the order must follow the enum's.
const char* TITLES[KEY_PANEL_KINDS] = {"Keys in battle", "Keys in the shop",
                                       "Keys of the weapon selection"};

// The keys' column and the actions' column each as wide as their longest
// text, a clear gap between them and the same margin at both sides: a
// fixed column ran "left click" into its action and the longest action
// into the frame.
enum { LINE_H = 14, MARGIN = 24, COLUMN_GAP = 24, MAX_PANEL_W = 780 };

// Stops at the first null keys. Lines whose keys are an empty string still count, so the blank and
// continuation rows get their own rows.
int line_count(const KeyLine* lines) {
    int n = 0;
    while (lines[n].keys)
        n++;
    return n;
}

} // namespace

// Every other value, KEY_PANEL_KINDS included, gets the battle keys.
const KeyLine* key_panel_lines(KeyPanel panel) {
    switch (panel) {
    case KEY_PANEL_SHOP:
        return SHOP;
    case KEY_PANEL_GRID:
        return GRID;
    default:
        return BATTLE;
    }
}

void show_key_panel(KeyPanel kind) {
    // An out-of-range kind becomes the battle panel before TITLES is indexed with it.
    if (kind < 0 || kind >= KEY_PANEL_KINDS) kind = KEY_PANEL_BATTLE;
    trace("key panel: %s", TITLES[kind]);
    const KeyLine* lines = key_panel_lines(kind);
    const int n = line_count(lines);
    FONT* f = gfx_font(GFX_FONT);
    int keys_w = 0, actions_w = 0;
    for (int i = 0; i < n; i++) {
        keys_w = std::max(keys_w, text_length(f, lines[i].keys));
        actions_w = std::max(actions_w, text_length(f, lines[i].action));
    }
    // With the widest keys at 150 pixels, the actions start at 24 + 150 + 24 = 198 from the
    // panel's left.
    const int action_x = MARGIN + keys_w + COLUMN_GAP;
    // The panel is as wide as the columns plus the right margin or the title plus both margins,
    // whichever is wider, but never more than 780. For example, 198 + 300 + 24 = 522 for actions
    // 300 wide.
    const int panel_w = std::min(
        static_cast<int>(MAX_PANEL_W),
        std::max(action_x + actions_w + MARGIN, text_length(f, TITLES[kind]) + 2 * MARGIN));
    // That leaves 38 pixels above the first row, 14 per line, and room for the closing note drawn
    // 20 above the bottom.
    const int h = 70 + n * LINE_H;
    const int x = SCREEN_W / 2 - panel_w / 2;
    const int y = 70;
    const int white = makecol(255, 255, 255);
    const int yellow = makecol(255, 255, 0);
    // Light enough to read on the navy panel.
    const int light_grey = makecol(200, 200, 200);

    // The battle keeps the status bar out of its drawing; the panel lies
    // below it anyway, and everywhere else the whole screen is drawn on.
    scare_mouse();
    Panel panel;
    open_panel(&panel, x, y, panel_w, h);
    textout_centre_ex(back_buffer, f, TITLES[kind], x + panel_w / 2, y + 14, white, -1);
    for (int i = 0; i < n; i++) {
        int row = y + 38 + i * LINE_H;
        textout_ex(back_buffer, f, lines[i].keys, x + MARGIN, row, yellow, -1);
        textout_ex(back_buffer, f, lines[i].action, x + action_x, row, white, -1);
    }
    textout_centre_ex(back_buffer, f, "Any key closes this panel", x + panel_w / 2, y + h - 20,
                      light_grey, -1);
    // Only the panel's rectangle, one pixel wider and taller, goes to the screen.
    blit(back_buffer, screen, x, y, x, y, panel_w + 1, h + 1);
    wait_for_fresh_key(-1);
    close_panel(&panel);
    unscare_mouse();
    trace("key panel closed");
}
