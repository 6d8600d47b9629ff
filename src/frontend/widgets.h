// The small toolkit every menu and side screen is built from: framed panels
// that remember what they cover, lists of text items worked with the mouse
// and the keyboard, and a one-line text field.
#pragma once

#include <allegro.h>

// A grey, round-cornered box with a dark blue inside. It covers w + 1 by
// h + 1 pixels and gives back the picture under it when it closes.
struct Panel {
    int x, y;
    int w, h;
    BITMAP* saved_background; // the back buffer's area when the panel opened
};

// The toolkit's colours, which the shop, the weapon selection and the set-up
// screens draw with too. They are looked up in the palette in force when
// drawing, so a panel drawn after a fade still gets the right indices.
int frame_grey();  // 125, 125, 125: the frame
int inside_blue(); // 0, 0, 150: the inside
int text_white();  // 255, 255, 255: the text

// The widget's own copy of an item text that set_widget_item put in place,
// and the caller's text it stood in for.
struct ItemCopy {
    char* copy;
    const char* original;
};

// A vertical list of text items inside a panel. With no items it is a plain
// panel.
struct Widget {
    Panel panel;
    int row_height;     // font height + 5
    const char** items; // null-terminated; the array belongs to the caller
    int item_count;
    int area_x, area_y, area_w, area_h; // the panel's rectangle again
    int left_margin, top_margin;        // first item's text from the corner
    int alt_key;                        // scan code, -1 for none
    void (*on_activate)(int selected);
    void (*on_alternate)(int selected);
    void (*draw_item_extra)(int item, int colour);
    int prev_buttons; // last update's mouse buttons XOR 3: a set bit means "was up"
    int last_mouse_x, last_mouse_y;
    unsigned char hovering; // the mouse is over the selected item's text
    int repeat_count;       // game ticks towards the next arrow repeat
    int selected;
    ItemCopy* item_copies; // item_count entries, made on the first replacement
};

// A panel with a prompt line and one line of typed text.
struct TextField {
    Panel panel;
    const char* prompt;
    char* text;         // typed so far, or null
    char* initial_text; // copy of the text the field started with, or null
};

// update_widget results.
enum {
    WIDGET_ESCAPE = 0,    // Escape is held
    WIDGET_ACTIVATED = 1, // Enter, or a fresh left click on the hovered item
    WIDGET_ALTERNATE = 2, // the alternate key, or a fresh right click on it
    WIDGET_UNCHANGED = 3,
    WIDGET_MOVED = 4, // the selection changed in this call
};

void open_panel(Panel* panel, int x, int y, int w, int h);
void redraw_panel(Panel* panel, bool show);
void close_panel(Panel* panel);

void create_widget(Widget* widget, int x, int y, int w, int h, int left_margin, int top_margin,
                   const char** items, void (*draw_item_extra)(int item, int colour),
                   void (*on_activate)(int selected), void (*on_alternate)(int selected),
                   int alt_key);
void draw_widget_items(Widget* widget);
int update_widget(Widget* widget);
void highlight_selected(Widget* widget);
// Draws the selected item as the others: a menu does so before a screen
// opens over it, whose panel would otherwise sit on a bar that reaches out
// beside it. highlight_selected (or redraw_widget) shows it again.
void unhighlight_selected(Widget* widget);
// The widget keeps its own copy of text; the caller then calls redraw_widget.
void set_widget_item(Widget* widget, int index, const char* text);
void redraw_widget(Widget* widget);
// A new list of items in the same panel (a list that changes while it is
// shown), with that one selected; drawn at once, without the panel's
// opening.
void set_widget_items(Widget* widget, const char** items, int selected);
void close_widget(Widget* widget);

// Asks for one line of text. initial_text (a new[] string, or null) is taken
// over by the field. Returns a new[] string for the caller, or null when
// nothing was typed and there was no initial text (or Escape left it so).
char* edit_text(TextField* field, int x, int y, int w, int h, const char* prompt,
                char* initial_text);
