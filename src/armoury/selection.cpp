#include "armoury/selection.h"

#include <allegro.h>

#include <string>
#include <vector>

#include "combat/impacts.h"
#include "definitions/catalogue.h"
#include "frontend/key_panels.h"
#include "frontend/leaving.h"
#include "frontend/widgets.h"
#include "commands/command.h"
#include "feed/turn_input.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

// Palette index of the ammunition bars.
enum { AMMUNITION_BAR = 168, BAR_FULL = 22 };

SelectionGeometry selection_geometry(int player, int players) {
    SelectionGeometry g;
    int columns = column_count < SELECTION_MAX_COLUMNS ? column_count : SELECTION_MAX_COLUMNS;
    int rows = category_count < SELECTION_MAX_ROWS ? category_count : SELECTION_MAX_ROWS;
    g.columns = columns < 1 ? 1 : columns;
    g.rows = rows < 1 ? 1 : rows;
    g.w = g.columns * SELECTION_CELL_W + 2;
    g.h = g.rows * SELECTION_CELL_H + 28;
    g.y = SELECTION_TOP;
    // The first player's grid stands at the left, the last one's at the
    // right; a game of one player has nowhere else to put it.
    if (players < 2 || player < 0)
        g.x = 5;
    else {
        int p = player < players ? player : players - 1;
        g.x = static_cast<int>(static_cast<double>(SCREEN_W - 10 - g.w) / (players - 1) * p + 5.0);
    }
    return g;
}

int ammunition_bar_width(int32_t owned, int32_t owned_at_round_start) {
    if (owned < 0) return BAR_FULL;
    if (owned == 0) return 0;
    // A count above the round's start (or a start of 0) shows a full bar
    // instead of dividing by zero or running out of the cell.
    if (owned_at_round_start <= 0 || owned >= owned_at_round_start) return BAR_FULL;
    return static_cast<int>(owned * 22.0 / owned_at_round_start);
}

namespace {

// One call of the screen.
struct Selection {
    SelectionGeometry g;
    int player;
    int shields_row;             // category_count - 1
    std::vector<int> row_length; // cells of each row that hold an item and are shown
    int c, r;                    // highlighted cell
    bool pointer;                // the pointer is shown (not on a computer's turn)
};

Selection sel;

FONT* grid_font() {
    return gfx_font(GFX_FONT);
}
int yellow() {
    return makecol(255, 255, 0);
}

int row_length(int r) {
    if (r < 0 || r >= static_cast<int>(sel.row_length.size())) return 0;
    return sel.row_length[r];
}

// Screen row of the grid where row r is drawn: the shields are always the
// last row shown, weapon rows that do not fit are not shown (-1).
int shown_row(int r) {
    if (r == sel.shields_row) return sel.g.rows - 1;
    if (r >= 0 && r < sel.g.rows - 1) return r;
    return -1;
}

bool cell_shown(int c, int r) {
    return c >= 0 && c < sel.g.columns && shown_row(r) >= 0;
}
int cell_x(int c) {
    return sel.g.x + SELECTION_CELL_W * c;
}
int cell_y(int r) {
    return sel.g.y + SELECTION_CELL_H * shown_row(r);
}

int32_t count_of(const WeaponType* w) {
    return w->owned[sel.player];
}
int32_t count_of(const ShieldType* s) {
    return s->owned[sel.player];
}

ShieldType* shield_in_cell(int c, int r) {
    if (r != sel.shields_row || c < 0 || c >= row_length(r)) return nullptr;
    return shield_list.at(static_cast<uint16_t>(c));
}

ListNode<WeaponType>* weapon_in_cell(int c, int r) {
    if (r == sel.shields_row || c < 0 || c >= row_length(r)) return nullptr;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next) {
        WeaponType* w = n->data;
        if (weapon_in_grid(w) && w->grid_column == c && w->grid_row == r) return n;
    }
    return nullptr;
}

bool cell_available(int c, int r);

int shield_index(const ShieldType* shield) {
    return shield_list.index_of(shield);
}

bool any_cell_available() {
    for (int r = 0; r <= sel.shields_row; r++)
        for (int c = 0; c < row_length(r); c++)
            if (cell_available(c, r)) return true;
    return false;
}

// The step every path shares. True when the cell holds an item the player
// has; a cell without an item is never accepted, so no path leaves the
// highlight on an empty cell.
bool select_cell(int c, int r) {
    if (r == sel.shields_row) {
        // Only an index inside the shield list names a shield; past the
        // last one there is no shield and the current weapon stays.
        pending_shield = shield_in_cell(c, r);
        return pending_shield && count_of(pending_shield) != 0;
    }
    pending_shield = nullptr;
    ListNode<WeaponType>* node = weapon_in_cell(c, r);
    if (!node) return false;
    current_weapon = node;
    return count_of(node->data) != 0;
}

void draw_cell_frame(int c, int r, int colour) {
    if (!cell_shown(c, r)) return;
    int x = cell_x(c), y = cell_y(r);
    rect(back_buffer, x + 3, y + 3, x + 25, y + 26, colour);
}

BITMAP* icon_in_cell(int c, int r) {
    if (ShieldType* s = shield_in_cell(c, r)) return s->icon;
    if (ListNode<WeaponType>* n = weapon_in_cell(c, r)) return n->data->icon;
    return nullptr;
}

// Whether the cell holds an item the player has.
bool cell_available(int c, int r) {
    if (ShieldType* s = shield_in_cell(c, r)) return count_of(s) != 0;
    if (ListNode<WeaponType>* n = weapon_in_cell(c, r)) return count_of(n->data) != 0;
    return false;
}

// An item the player has none of is drawn dimmed, two thirds of the way to
// the panel's blue: a thin missing bar alone did not tell it from the rest.
// The dimmed colour of every palette entry, worked out as the screen opens
// from the palette in force.
int dim_table[PAL_SIZE];

void make_dim_table() {
    for (int i = 0; i < PAL_SIZE; i++)
        dim_table[i] = makecol(getr(i) / 3, getg(i) / 3, (getb(i) + 2 * 150) / 3);
}

int dimmed(int colour) {
    return colour > 0 && colour < PAL_SIZE ? dim_table[colour] : colour;
}

void draw_cell_icon(int c, int r) {
    BITMAP* icon = icon_in_cell(c, r);
    if (!icon || !cell_shown(c, r)) return;
    const int x = cell_x(c) + 14 - icon->w / 2, y = cell_y(r) + 15 - icon->h / 2;
    if (cell_available(c, r) || bitmap_color_depth(icon) != 8) {
        draw_sprite(back_buffer, icon, x, y);
        return;
    }
    for (int iy = 0; iy < icon->h; iy++)
        for (int ix = 0; ix < icon->w; ix++) {
            int colour = getpixel(icon, ix, iy);
            if (colour > 0) putpixel(back_buffer, x + ix, y + iy, dimmed(colour));
        }
}

void draw_cell_bar(int c, int r, int32_t owned, int32_t at_round_start) {
    int x = cell_x(c), y = cell_y(r);
    if (owned < 0) {
        rectfill(back_buffer, x + 3, y + 28, x + 25, y + 31, AMMUNITION_BAR);
        draw_sprite(back_buffer, gfx_bitmap(GFX_UNLIMITED_MARK), x + 11, y + 28);
    } else if (owned > 0) {
        rectfill(back_buffer, x + 3, y + 28, x + 3 + ammunition_bar_width(owned, at_round_start),
                 y + 31, AMMUNITION_BAR);
    }
}

void clear_name_line() {
    const SelectionGeometry& g = sel.g;
    rectfill(back_buffer, g.x + 3, g.y + g.h - 20, g.x + g.w - 3, g.y + g.h - 4, inside_blue());
}

void draw_name_line() {
    const char* name = nullptr;
    int32_t count = 0;
    if (pending_shield) {
        name = pending_shield->name;
        count = count_of(pending_shield);
    } else if (current_weapon && current_weapon->data) {
        name = current_weapon->data->name;
        count = count_of(current_weapon->data);
    } else {
        return;
    }
    std::string text = name ? name : "";
    if (count >= 0) text += " (" + std::to_string(count) + ")";
    // Cut to the panel, which may be narrower than a long name.
    while (!text.empty() && text_length(grid_font(), text.c_str()) > sel.g.w - 6)
        text.pop_back();
    const SelectionGeometry& g = sel.g;
    textprintf_centre_ex(back_buffer, grid_font(), g.x + g.w / 2,
                         g.y + g.h - text_height(grid_font()) - 7, text_white(), -1, "%s",
                         text.c_str());
}

void show_panel() {
    const SelectionGeometry& g = sel.g;
    scare_mouse_area(g.x, g.y, g.w + 1, g.h + 1);
    blit(back_buffer, screen, g.x, g.y, g.x, g.y, g.w + 1, g.h + 1);
    unscare_mouse();
}

void before_move() {
    show_mouse(nullptr);
    draw_cell_frame(sel.c, sel.r, inside_blue());
    // The frame may cut into a large icon.
    draw_cell_icon(sel.c, sel.r);
    clear_name_line();
}

void show_new_cell() {
    tanks[sel.player].selected_weapon = current_weapon;
    clear_weapon_window(sel.player);
    draw_cell_frame(sel.c, sel.r, yellow());
    draw_name_line();
    show_panel();
    if (sel.pointer) show_mouse(screen);
}

const char* choice_name() {
    if (pending_shield) return pending_shield->name ? pending_shield->name : "?";
    if (current_weapon && current_weapon->data && current_weapon->data->name)
        return current_weapon->data->name;
    return "?";
}

// The selection opens on the shield chosen, else on the weapon in hand.
void highlight_the_choice() {
    int pending_index = pending_shield ? shield_index(pending_shield) : -1;
    if (pending_index >= 0) {
        sel.c = pending_index;
        sel.r = sel.shields_row;
    } else if (current_weapon && current_weapon->data) {
        sel.c = current_weapon->data->grid_column;
        sel.r = current_weapon->data->grid_row;
    } else {
        sel.c = sel.r = 0;
    }
}

// The choice the grid's state stands for, as a command: the cell, the
// weapon in hand and the shield chosen (a walk onto a shield leaves in hand
// the last weapon it passed, which the command keeps).
Command choice_command(int kind, bool cancel) {
    int weapon = current_weapon ? weapon_list.index_of(current_weapon->data) : -1;
    int shield = pending_shield ? shield_index(pending_shield) : -1;
    return make_command(kind, sel.c, sel.r, weapon, shield, cancel ? 1 : 0);
}

// A move worked out on the grid's state, given as a command: the state is
// put back, and the command moves the highlight when it is applied.
struct Saved {
    int c, r;
    ListNode<WeaponType>* weapon;
    ShieldType* shield;
};
Saved save_choice() {
    return Saved{sel.c, sel.r, current_weapon, pending_shield};
}
void restore_choice(const Saved& s) {
    sel.c = s.c;
    sel.r = s.r;
    current_weapon = s.weapon;
    pending_shield = s.shield;
}
void issue_move(const Saved& before) {
    Command c = choice_command(CMD_HIGHLIGHT, false);
    restore_choice(before);
    issue_command(c);
}

// A grid command's cell and choice, when they name what the grid holds.
bool apply_choice(const Command& c) {
    if (c.a < 0 || c.a >= sel.g.columns || c.b < 0 || c.b > sel.shields_row) return false;
    if (c.c == CELL_DECIDES) {
        sel.c = c.a;
        sel.r = c.b;
        select_cell(c.a, c.b);
        return true;
    }
    if (c.c >= weapon_list.count || c.d >= shield_list.count) return false;
    sel.c = c.a;
    sel.r = c.b;
    current_weapon = c.c >= 0 ? weapon_list.node_at(c.c) : current_weapon;
    pending_shield = c.d >= 0 ? shield_list.at(static_cast<uint16_t>(c.d)) : nullptr;
    return true;
}

// Past the end of a row the walk goes on at the start of the next; past the
// last row, at the first. Empty rows are passed over, which needs at least
// one available cell somewhere (the callers make sure).
void normalise_forward() {
    if (sel.c < 0) sel.c = 0;
    for (int guard = 0; guard <= sel.shields_row + 2; guard++) {
        if (sel.r < 0 || sel.r > sel.shields_row) {
            sel.r = 0;
            continue;
        }
        if (sel.c < row_length(sel.r)) return;
        sel.c = 0;
        sel.r++;
    }
}

// Enough steps to pass every cell of the grid twice: the walks below stop
// well before unless nothing at all is available.
int walk_limit() {
    int cells = 0;
    for (int r = 0; r <= sel.shields_row; r++)
        cells += row_length(r) + 1;
    return 2 * cells + 4;
}

void walk_forward() {
    for (int i = 0; i < walk_limit(); i++) {
        normalise_forward();
        if (select_cell(sel.c, sel.r)) return;
        sel.c++;
    }
}

// An arrow's step: to the nearest cell that way holding an item the player
// has. Left and Right stay in the row; Up and Down go to the nearest shown
// row that way holding one, to its cell nearest this column (of two as near,
// the left one). None that way: the highlight stays (false). A walk row
// after row took Right from the end of a row to an item rows further down.
bool step_towards(int dc, int dr) {
    if (dc != 0) {
        for (int c = sel.c + dc; c >= 0 && c < row_length(sel.r); c += dc)
            if (cell_available(c, sel.r)) {
                sel.c = c;
                return select_cell(sel.c, sel.r);
            }
        return false;
    }
    const int from = shown_row(sel.r);
    int best_r = -1, best_c = -1, best_rows = 0, best_columns = 0;
    for (int r = 0; r <= sel.shields_row; r++) {
        const int at = shown_row(r);
        if (at < 0 || (at - from) * dr <= 0) continue;
        for (int c = 0; c < row_length(r); c++) {
            if (!cell_available(c, r)) continue;
            int rows = (at - from) * dr, columns = c > sel.c ? c - sel.c : sel.c - c;
            if (best_r < 0 || rows < best_rows || (rows == best_rows && columns < best_columns) ||
                (rows == best_rows && columns == best_columns && c < best_c)) {
                best_r = r;
                best_c = c;
                best_rows = rows;
                best_columns = columns;
            }
        }
    }
    if (best_r < 0) return false;
    sel.c = best_c;
    sel.r = best_r;
    return select_cell(sel.c, sel.r);
}

// The cell under the pointer as a grid cell; false outside the grid.
bool pointer_cell(int mx, int my, int* c, int* r) {
    const SelectionGeometry& g = sel.g;
    int column = (mx - g.x - 3) / SELECTION_CELL_W;
    int row = (my - g.y - 3) / SELECTION_CELL_H;
    if (column < 0 || column >= g.columns || row < 0 || row >= g.rows) return false;
    if (row == g.rows - 1)
        *r = sel.shields_row;
    else if (row < sel.shields_row)
        *r = row;
    else
        return false;
    *c = column;
    return true;
}

void draw_grid() {
    const SelectionGeometry& g = sel.g;
    for (int i = 1; i < g.columns; i++)
        rectfill(back_buffer, g.x + 26 * i, g.y + 3, g.x + 26 * i + 2, g.y + g.h - 28,
                 frame_grey());
    for (int j = 1; j <= g.rows; j++)
        rectfill(back_buffer, g.x + 3, g.y + 32 * j, g.x + g.w - 3, g.y + 32 * j + 2, frame_grey());

    for (int r = 0; r < sel.shields_row; r++)
        for (int c = 0; c < row_length(r); c++) {
            ListNode<WeaponType>* n = weapon_in_cell(c, r);
            if (!n) continue;
            WeaponType* w = n->data;
            if (count_of(w) == 0 && w->cost == 0) continue;
            draw_cell_bar(c, r, count_of(w), w->owned_at_round_start[sel.player]);
            draw_cell_icon(c, r);
        }
    for (int c = 0; c < row_length(sel.shields_row); c++) {
        ShieldType* s = shield_in_cell(c, sel.shields_row);
        draw_cell_bar(c, sel.shields_row, count_of(s), s->owned_at_round_start[sel.player]);
        draw_cell_icon(c, sel.shields_row);
    }
}

void measure_rows() {
    sel.shields_row = (category_count > 0 ? category_count : 1) - 1;
    sel.row_length.assign(sel.shields_row + 1, 0);
    // From the cells themselves rather than by counting drawn items, so an
    // item that is not drawn (a free weapon used up) leaves no later item
    // of its row out of reach.
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next) {
        WeaponType* w = n->data;
        if (!weapon_in_grid(w) || w->grid_row < 0 || w->grid_row >= sel.shields_row) continue;
        if (shown_row(w->grid_row) < 0 || w->grid_column >= sel.g.columns) continue;
        if (w->grid_column + 1 > sel.row_length[w->grid_row])
            sel.row_length[w->grid_row] = w->grid_column + 1;
    }
    int shields = shield_list.count < sel.g.columns ? shield_list.count : sel.g.columns;
    sel.row_length[sel.shields_row] = shields;
}

bool key_held(int k) {
    return key[k] != 0;
}

} // namespace

void run_weapon_selection() {
    sel.player = current_player >= 0 && current_player < MAX_PLAYERS ? current_player : 0;
    sel.g = selection_geometry(sel.player, player_count);
    measure_rows();
    make_dim_table();
    const SelectionGeometry& g = sel.g;

    Widget panel;
    create_widget(&panel, g.x, g.y, g.w, g.h, 0, 0, nullptr, nullptr, nullptr, nullptr, -1);
    set_mouse_sprite(gfx_bitmap(GFX_MOUSE_POINTER));
    draw_grid();

    highlight_the_choice();
    draw_cell_frame(sel.c, sel.r, yellow());
    draw_name_line();
    show_panel();

    const TurnSource source = turn_source();
    const bool local = source == SOURCE_KEYBOARD;
    // The pointer is the person's: it moves the highlight only on the
    // person's own turn, and is shown on another machine's turn too, but
    // neither held in the panel nor shown for a computer's, a replay's or
    // a script's choice.
    const bool pointer = local;
    sel.pointer = local || source == SOURCE_NETWORK;
    if (sel.pointer) {
        set_mouse_range(g.x, g.y, g.x + g.w, g.y + g.h);
        position_mouse(g.x + g.w / 2, g.y + g.h / 2);
    }
    // Taken after the move: the pointer put in the middle of the panel is
    // not the player's pointing, so opening and confirming changes nothing.
    int last_mouse_x = mouse_x, last_mouse_y = mouse_y;
    if (sel.pointer) show_mouse(screen);
    trace("weapon selection: player %d opens on %s", sel.player + 1, choice_name());
    bool hovering = false;
    // A button still held from the click that opened the screen must be
    // released before it counts, or a right click would open and at once
    // cancel the screen.
    int prev_buttons = mouse_b;
    ListNode<WeaponType>* entry_weapon = current_weapon;
    ShieldType* entry_shield = pending_shield;

    bool tab_latch = true, right_latch = false, down_latch = false, left_latch = false,
         up_latch = false;
    bool cancelled = false;

    for (;;) {
        if (local) {
            // a. TAB: the next available item, row after row.
            if (key_held(KEY_TAB) && !tab_latch) {
                tab_latch = true;
                hovering = false;
                if (any_cell_available()) {
                    Saved before = save_choice();
                    sel.c++;
                    walk_forward();
                    issue_move(before);
                }
            }
            // b. and c. The arrows, each once a press.
            const struct {
                int scan_code;
                bool* latch;
                int dc, dr;
            } arrows[] = {{KEY_RIGHT, &right_latch, 1, 0},
                          {KEY_DOWN, &down_latch, 0, 1},
                          {KEY_LEFT, &left_latch, -1, 0},
                          {KEY_UP, &up_latch, 0, -1}};
            for (const auto& a : arrows) {
                if (!key_held(a.scan_code) || *a.latch) continue;
                *a.latch = true;
                hovering = false;
                Saved before = save_choice();
                // Nothing that way: the highlight stays where it is.
                if (step_towards(a.dc, a.dr))
                    issue_move(before);
                else
                    restore_choice(before);
            }
            // d. The pointer.
            if (pointer && (mouse_x != last_mouse_x || mouse_y != last_mouse_y)) {
                hovering = false;
                int hc = -1, hr = -1;
                ShieldType* hovered_shield = nullptr;
                ListNode<WeaponType>* hovered_weapon = nullptr;
                if (pointer_cell(mouse_x, mouse_y, &hc, &hr)) {
                    hovered_shield = shield_in_cell(hc, hr);
                    if (hovered_shield && count_of(hovered_shield) != 0) hovering = true;
                    if (!hovered_shield) {
                        hovered_weapon = weapon_in_cell(hc, hr);
                        if (hovered_weapon && count_of(hovered_weapon->data) != 0) hovering = true;
                    }
                }
                if (hovering && (hc != sel.c || hr != sel.r)) {
                    Saved before = save_choice();
                    sel.c = hc;
                    sel.r = hr;
                    if (hovered_shield) {
                        pending_shield = hovered_shield;
                    } else {
                        pending_shield = nullptr;
                        current_weapon = hovered_weapon;
                    }
                    issue_move(before);
                }
                last_mouse_x = mouse_x;
                last_mouse_y = mouse_y;
            }
        }
        // e. A click on an available item confirms it; Escape or the right
        // button keeps what was chosen before the selection opened.
        if (pointer && (mouse_b & 1) && hovering) issue_command(choice_command(CMD_CHOOSE, false));
        if (local && (key_held(KEY_ESC) || (pointer && (mouse_b & 2) && !(prev_buttons & 2)))) {
            Saved now = save_choice();
            int index = entry_shield ? shield_index(entry_shield) : -1;
            if (index >= 0) {
                sel.c = index;
                sel.r = sel.shields_row;
            } else if (entry_weapon && entry_weapon->data) {
                sel.c = entry_weapon->data->grid_column;
                sel.r = entry_weapon->data->grid_row;
            }
            current_weapon = entry_weapon;
            pending_shield = entry_shield;
            Command keep = choice_command(CMD_CHOOSE, true);
            restore_choice(now);
            issue_command(keep);
        }
        // f. ENTER and SPACE confirm the highlighted choice.
        if (local && (key_held(KEY_ENTER) || key_held(KEY_SPACE)))
            issue_command(choice_command(CMD_CHOOSE, false));
        // g. Whatever the turn's source gave: each move shown, the choice
        // closes the selection.
        const bool nothing_more = local ? false : feed_grid_commands();
        bool closed = false;
        Command c;
        while (!closed &&
               take_due_kinds(command_bit(CMD_HIGHLIGHT) | command_bit(CMD_CHOOSE), &c)) {
            before_move();
            if (apply_choice(c)) {
                command_applied(c);
                trace("weapon selection: player %d at %s", sel.player + 1, choice_name());
            }
            if (c.kind == CMD_CHOOSE) {
                closed = true;
                cancelled = c.e != 0;
                if (cancelled) {
                    current_weapon = entry_weapon;
                    pending_shield = entry_shield;
                }
            }
            show_new_cell();
        }
        if (closed || nothing_more) break;
        // h.
        prev_buttons = mouse_b;
        if (local) feed_grid_commands();
        // Another player's grid has no choice of ours to end it: Escape
        // leaves the network game or the replay, and so does the host's
        // going.
        if (!local && leave_grid_wait(key_held(KEY_ESC))) break;
        if (!key_held(KEY_TAB)) tab_latch = false;
        if (!key_held(KEY_RIGHT)) right_latch = false;
        if (!key_held(KEY_DOWN)) down_latch = false;
        if (!key_held(KEY_LEFT)) left_latch = false;
        if (!key_held(KEY_UP)) up_latch = false;
        poll_screenshot_key();
        if (local && key_held(KEY_F1)) show_key_panel(KEY_PANEL_GRID);
        answer_close_button_in_game();
        wait_a_moment();
    }

    show_mouse(nullptr);
    trace("weapon selection: player %d %s %s", sel.player + 1, cancelled ? "keeps" : "chooses",
          choice_name());
    if (cancelled) {
        tanks[sel.player].selected_weapon = current_weapon;
        clear_weapon_window(sel.player);
    }
    set_mouse_range(0, 0, SCREEN_W - 1, SCREEN_H - 1);
    close_widget(&panel);
    while (key_held(KEY_ESC))
        wait_a_moment();
}

void apply_grid_commands_unseen() {
    sel.player = current_player >= 0 && current_player < MAX_PLAYERS ? current_player : 0;
    sel.g = selection_geometry(sel.player, player_count);
    measure_rows();
    ListNode<WeaponType>* entry_weapon = current_weapon;
    ShieldType* entry_shield = pending_shield;
    Command c;
    while (take_due_kinds(command_bit(CMD_HIGHLIGHT) | command_bit(CMD_CHOOSE), &c)) {
        if (apply_choice(c)) command_applied(c);
        if (c.kind == CMD_CHOOSE) {
            if (c.e) {
                current_weapon = entry_weapon;
                pending_shield = entry_shield;
            }
            break;
        }
    }
    tanks[sel.player].selected_weapon = current_weapon;
}

Command grid_choice_for(ListNode<WeaponType>* weapon, ShieldType* shield) {
    sel.player = current_player >= 0 && current_player < MAX_PLAYERS ? current_player : 0;
    sel.g = selection_geometry(sel.player, player_count);
    measure_rows();
    Saved before = save_choice();
    highlight_the_choice();
    // Tab by Tab from where the selection opens, as a hand at the keys
    // would go, until the item is highlighted; an item that is not in the
    // grid at all is given up after every cell twice over, and what is
    // highlighted then is taken.
    auto chosen = [&] {
        if (shield) return pending_shield == shield;
        return !pending_shield && current_weapon == weapon;
    };
    for (int taps = 0; !chosen() && taps < GRID_GIVE_UP_TAPS; taps++) {
        if (!any_cell_available()) break;
        sel.c++;
        walk_forward();
    }
    Command c = choice_command(CMD_CHOOSE, false);
    restore_choice(before);
    return c;
}
