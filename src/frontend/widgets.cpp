#include "frontend/widgets.h"

#include <allegro.h>
#include <cstring>

#include "frontend/leaving.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

int frame_grey() {
    return makecol(125, 125, 125);
}
int inside_blue() {
    return makecol(0, 0, 150);
}
int text_white() {
    return makecol(255, 255, 255);
}
static int bar_cream() {
    return makecol(250, 244, 216);
}

static FONT* game_font() {
    return gfx_font(GFX_FONT);
}

// A held arrow moves the selection at once, again after about 0.3 s, then
// every three game ticks.
enum { ARROW_FIRST_REPEAT_TICKS = 9, ARROW_REPEAT_TICKS = 3 };

// A panel only a few pixels high would otherwise step by h / 10 = 0 and
// never finish opening or closing.
static int animation_step(int h) {
    return h / 10 > 0 ? h / 10 : 1;
}

static void draw_frame(const Panel* p) {
    int grey = frame_grey(), blue = inside_blue();
    int x = p->x, y = p->y, w = p->w, h = p->h;
    // The corners and the inset fills of a panel smaller than its rounding
    // reach outside its area, where nothing would ever take them back.
    int cx1, cy1, cx2, cy2;
    get_clip_rect(back_buffer, &cx1, &cy1, &cx2, &cy2);
    add_clip_rect(back_buffer, x, y, x + w, y + h);
    const int cx[4] = {x + 5, x + w - 5, x + 5, x + w - 5};
    const int cy[4] = {y + 5, y + 5, y + h - 5, y + h - 5};
    for (int i = 0; i < 4; i++) {
        circlefill(back_buffer, cx[i], cy[i], 5, grey);
        circlefill(back_buffer, cx[i], cy[i], 2, blue);
    }
    rectfill(back_buffer, x, y + 5, x + w, y + h - 5, grey);
    rectfill(back_buffer, x + 3, y + 5, x + w - 3, y + h - 5, blue);
    rectfill(back_buffer, x + 5, y, x + w - 5, y + h, grey);
    rectfill(back_buffer, x + 5, y + 3, x + w - 5, y + h - 3, blue);
    set_clip_rect(back_buffer, cx1, cy1, cx2, cy2);
}

void open_panel(Panel* panel, int x, int y, int w, int h) {
    panel->x = x;
    panel->y = y;
    panel->w = w;
    panel->h = h;
    panel->saved_background = create_bitmap(w + 1, h + 1);
    blit(back_buffer, panel->saved_background, x, y, 0, 0, w + 1, h + 1);

    int grey = frame_grey(), blue = inside_blue();
    int middle = y + h / 2;
    int step = animation_step(h);
    // The box grows out of its middle line in about six ticks.
    for (float s = 0; h / 2 >= s; s += step) {
        int t = static_cast<int>(s);
        rectfill(back_buffer, x, middle - t, x + w, middle + t, grey);
        if (t >= 3) rectfill(back_buffer, x + 3, middle - t + 3, x + w - 3, middle + t - 3, blue);
        show_area(x, middle - t, w + 1, 2 * t + 1);
        wait_for_game_tick();
    }
    redraw_panel(panel, true);
}

void redraw_panel(Panel* panel, bool show) {
    blit(panel->saved_background, back_buffer, 0, 0, panel->x, panel->y, panel->w + 1,
         panel->h + 1);
    draw_frame(panel);
    if (show) show_area(panel->x, panel->y, panel->w + 1, panel->h + 1);
}

void close_panel(Panel* panel) {
    int x = panel->x, y = panel->y, w = panel->w, h = panel->h;
    BITMAP* saved = panel->saved_background;
    if (!saved) return;
    int grey = frame_grey(), blue = inside_blue();
    int middle = y + h / 2;
    int step = animation_step(h);
    for (float s = 2 * h / 5; s >= 0; s -= step) {
        int t = static_cast<int>(s);
        int band_top = 2 * h / 5 - t;
        int band_rows = h / 5 + 2 * t + 6;
        blit(saved, back_buffer, 0, band_top, x, y + band_top, w + 1, band_rows);
        rectfill(back_buffer, x, middle - t, x + w, middle + t, grey);
        if (t > 2) rectfill(back_buffer, x + 3, middle - t + 3, x + w - 3, middle + t - 3, blue);
        show_area(x, y + band_top, w + 1, band_rows);
        wait_for_game_tick();
    }
    // The whole area rather than only the middle band: with the one-pixel
    // steps of a very low panel the shrinking bands leave rows of frame
    // behind.
    blit(saved, back_buffer, 0, 0, x, y, w + 1, h + 1);
    show_area(x, y, w + 1, h + 1);
    // A panel gives its picture back once; a second close finds nothing to
    // restore instead of a freed bitmap.
    destroy_bitmap(saved);
    panel->saved_background = nullptr;
}

// Geometry of item i's highlight bar. The font leaves two blank rows above
// its ink and none below a descender, so the bar reaches two rows further
// down than it starts above the text: its cream middle holds the whole ink
// with a row to spare at either side (it ended on the ink's last row, and
// the bar's dark edge, in the text's own colour, ran into the letters).
static int bar_top(const Widget* wg, int i) {
    return wg->panel.y + wg->top_margin + i * wg->row_height - 1;
}
static int bar_bottom(const Widget* wg, int i) {
    return wg->panel.y + wg->top_margin + (i + 1) * wg->row_height - 3;
}

static void draw_item_text(Widget* wg, int i, int colour) {
    textout_ex(back_buffer, game_font(), wg->items[i], wg->panel.x + wg->left_margin,
               wg->panel.y + wg->top_margin + i * wg->row_height, colour, -1);
    if (wg->draw_item_extra) wg->draw_item_extra(i, colour);
}

static void show_bar(Widget* wg, int i) {
    int left = wg->panel.x + 3, top = bar_top(wg, i);
    int w = wg->panel.w - 5, h = bar_bottom(wg, i) - top + 1;
    scare_mouse_area(left, top, w, h);
    show_area(left, top, w, h);
    unscare_mouse();
}

static void highlight_item(Widget* wg, int i) {
    int left = wg->panel.x + 3, right = wg->panel.x + wg->panel.w - 3;
    int top = bar_top(wg, i), bottom = bar_bottom(wg, i);
    rectfill(back_buffer, left, top, right, bottom, HIGHLIGHT);
    rectfill(back_buffer, left, top + 2, right, bottom - 2, bar_cream());
    draw_item_text(wg, i, HIGHLIGHT);
    show_bar(wg, i);
}

static void unhighlight_item(Widget* wg, int i) {
    rectfill(back_buffer, wg->panel.x + 3, bar_top(wg, i), wg->panel.x + wg->panel.w - 3,
             bar_bottom(wg, i), inside_blue());
    draw_item_text(wg, i, text_white());
    show_bar(wg, i);
}

static void select_item(Widget* wg, int i) {
    if (i == wg->selected) return;
    unhighlight_item(wg, wg->selected);
    wg->selected = i;
    highlight_item(wg, i);
}

void create_widget(Widget* widget, int x, int y, int w, int h, int left_margin, int top_margin,
                   const char** items, void (*draw_item_extra)(int item, int colour),
                   void (*on_activate)(int selected), void (*on_alternate)(int selected),
                   int alt_key) {
    widget->row_height = text_height(game_font()) + 5;
    widget->items = items;
    widget->item_count = 0;
    while (items && items[widget->item_count])
        widget->item_count++;
    widget->area_x = x;
    widget->area_y = y;
    widget->area_w = w;
    widget->area_h = h;
    widget->left_margin = left_margin;
    widget->top_margin = top_margin;
    widget->alt_key = alt_key;
    widget->on_activate = on_activate;
    widget->on_alternate = on_alternate;
    widget->draw_item_extra = draw_item_extra;
    // A button already held when the widget appears (the click that opened
    // it) must be released before it can click an item.
    widget->prev_buttons = mouse_b ^ 3;
    widget->last_mouse_x = SCREEN_W + 1;
    widget->last_mouse_y = SCREEN_H + 1;
    widget->hovering = 0;
    widget->repeat_count = 0;
    widget->selected = 0;
    widget->item_copies = nullptr;
    open_panel(&widget->panel, x, y, w, h);
}

void draw_widget_items(Widget* widget) {
    for (int i = 0; i < widget->item_count; i++)
        draw_item_text(widget, i, text_white());
    const Panel& p = widget->panel;
    scare_mouse_area(p.x, p.y, p.w + 1, p.h + 1);
    show_area(p.x, p.y, p.w + 1, p.h + 1);
    unscare_mouse();
    highlight_selected(widget);
}

void highlight_selected(Widget* widget) {
    if (widget->selected >= 0 && widget->selected < widget->item_count)
        highlight_item(widget, widget->selected);
}

void unhighlight_selected(Widget* widget) {
    if (widget->selected >= 0 && widget->selected < widget->item_count)
        unhighlight_item(widget, widget->selected);
}

static bool key_held(int scan_code) {
    return scan_code >= 0 && scan_code < KEY_MAX && key[scan_code];
}

int update_widget(Widget* widget) {
    const int entry_selection = widget->selected;
    const int count = widget->item_count;
    const int x = widget->panel.x, y = widget->panel.y;

    int mx = mouse_x, my = mouse_y;
    if (mx != widget->last_mouse_x || my != widget->last_mouse_y) {
        widget->last_mouse_x = mx;
        widget->last_mouse_y = my;
        widget->hovering = 0;
        int first_row_y = y + widget->top_margin;
        if (count > 0 && my >= first_row_y && my < first_row_y + count * widget->row_height) {
            int row = (my - first_row_y) / widget->row_height;
            int text_left = x + widget->left_margin;
            // Only the text reacts, not the empty rest of a wide row.
            if (mx >= text_left && mx <= text_left + text_length(game_font(), widget->items[row])) {
                select_item(widget, row);
                widget->hovering = 1;
            }
        }
    }

    if (game_ticks != 0) {
        game_ticks = 0;
        widget->repeat_count++;
        if (widget->repeat_count >= ARROW_REPEAT_TICKS) {
            // Past the repeat period only when the arrows were up before:
            // this is a fresh press, and its first repeat waits longer, so
            // that an ordinary tap moves one item.
            bool fresh = widget->repeat_count > ARROW_REPEAT_TICKS;
            widget->repeat_count = fresh ? ARROW_REPEAT_TICKS - ARROW_FIRST_REPEAT_TICKS : 0;
            int before = widget->selected;
            if (count > 0 && key[KEY_DOWN])
                select_item(widget, (widget->selected + 1) % count);
            else if (count > 0 && key[KEY_UP])
                select_item(widget, (widget->selected + count - 1) % count);
            // The pointer may rest on another item's text: a click must not
            // activate the item the keyboard has just chosen.
            if (widget->selected != before) widget->hovering = 0;
        }
    }
    if (!key[KEY_UP] && !key[KEY_DOWN]) {
        // The next arrow press moves the selection at once.
        game_ticks = 1;
        widget->repeat_count = ARROW_REPEAT_TICKS;
    }

    const int buttons = mouse_b;
    const bool fresh_left = (buttons & 1) && (widget->prev_buttons & 1) && widget->hovering;
    const bool fresh_right = (buttons & 2) && (widget->prev_buttons & 2) && widget->hovering;
    // A widget without items is a plain panel: there is nothing to choose.
    if (count > 0 && (key[KEY_ENTER] || fresh_left)) {
        widget->prev_buttons = buttons ^ 3;
        if (!widget->on_activate) return WIDGET_ACTIVATED;
        widget->on_activate(widget->selected);
        while (key[KEY_ENTER])
            wait_a_moment();
    } else if (count > 0 && (key_held(widget->alt_key) || fresh_right)) {
        widget->prev_buttons = buttons ^ 3;
        if (!widget->on_alternate) return WIDGET_ALTERNATE;
        widget->on_alternate(widget->selected);
        while (key_held(widget->alt_key))
            wait_a_moment();
    }

    widget->prev_buttons = buttons ^ 3;
    if (key[KEY_ESC]) return WIDGET_ESCAPE;
    return widget->selected == entry_selection ? WIDGET_UNCHANGED : WIDGET_MOVED;
}

static char* copy_text(const char* text) {
    if (!text) return nullptr;
    char* copy = new char[strlen(text) + 1];
    strcpy(copy, text);
    return copy;
}

void set_widget_item(Widget* widget, int index, const char* text) {
    if (index < 0 || index >= widget->item_count || !text) return;
    // The caller's array may hold string literals: only the widget's own
    // copies are ever freed, and on closing the caller's texts go back in.
    if (!widget->item_copies) widget->item_copies = new ItemCopy[widget->item_count]();
    ItemCopy& slot = widget->item_copies[index];
    char* copy = copy_text(text);
    if (slot.copy)
        delete[] slot.copy;
    else
        slot.original = widget->items[index];
    slot.copy = copy;
    widget->items[index] = copy;
}

// The texts set_widget_item copied go, and the list's own come back.
static void release_item_copies(Widget* widget) {
    if (widget->item_copies) {
        for (int i = 0; i < widget->item_count; i++) {
            ItemCopy& slot = widget->item_copies[i];
            if (!slot.copy) continue;
            widget->items[i] = slot.original;
            delete[] slot.copy;
        }
        delete[] widget->item_copies;
        widget->item_copies = nullptr;
    }
}

void set_widget_items(Widget* widget, const char** items, int selected) {
    // The copies set_widget_item made belong to the old list.
    release_item_copies(widget);
    widget->items = items;
    widget->item_count = 0;
    while (items && items[widget->item_count])
        widget->item_count++;
    widget->selected = selected >= 0 && selected < widget->item_count ? selected : 0;
    // Only a pointer that moves chooses anew: one resting on the list must
    // not take the choice from the keyboard whenever the list changes.
    widget->hovering = 0;
    redraw_widget(widget);
}

void redraw_widget(Widget* widget) {
    redraw_panel(&widget->panel, false);
    draw_widget_items(widget);
}

void close_widget(Widget* widget) {
    show_mouse(nullptr);
    close_panel(&widget->panel);
    release_item_copies(widget);
}

static void draw_text_field(TextField* field, bool fill) {
    const Panel& p = field->panel;
    FONT* f = game_font();
    int white = text_white();
    if (fill) rectfill(back_buffer, p.x + 3, p.y + 3, p.x + p.w - 3, p.y + p.h - 3, inside_blue());
    textout_centre_ex(back_buffer, f, field->prompt ? field->prompt : "", p.x + p.w / 2, p.y + 5,
                      white, -1);
    // The cursor shows once there is text, an empty text included.
    if (field->text)
        textprintf_centre_ex(back_buffer, f, p.x + p.w / 2, p.y + p.h - 5 - text_height(f), white,
                             -1, "%s_", field->text);
    show_area(p.x, p.y, p.w, p.h);
}

char* edit_text(TextField* field, int x, int y, int w, int h, const char* prompt,
                char* initial_text) {
    field->prompt = prompt;
    // The text grows in a buffer of the field's own: the caller's string is
    // only as long as its text.
    field->text = copy_text(initial_text);
    field->initial_text = copy_text(initial_text);
    delete[] initial_text;
    open_panel(&field->panel, x, y, w, h);
    draw_text_field(field, false);
    clear_keybuf();

    for (;;) {
        while (!key_waiting()) {
            // The text fields are the menus' (name, address): the close
            // button leaves at once there too.
            answer_close_button_in_menu();
            wait_a_moment();
        }
        int code = read_key() & 0xff;
        if (code == 27) {
            if (field->text) {
                delete[] field->text;
                field->text = copy_text(field->initial_text);
            }
            break;
        }
        if (code == 13) break;
        if (code == 8) {
            if (field->text && field->text[0]) {
                field->text[strlen(field->text) - 1] = '\0';
                draw_text_field(field, true);
            }
            continue;
        }
        if (code == 0) continue;
        size_t length = field->text ? strlen(field->text) : 0;
        char* longer = new char[length + 2];
        if (field->text) memcpy(longer, field->text, length);
        longer[length] = static_cast<char>(code);
        longer[length + 1] = '\0';
        delete[] field->text;
        field->text = longer;
        draw_text_field(field, true);
    }

    close_panel(&field->panel);
    delete[] field->initial_text;
    field->initial_text = nullptr;
    char* result = field->text;
    field->text = nullptr;
    return result;
}
