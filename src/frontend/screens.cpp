#include "frontend/screens.h"

#include <allegro.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "definitions/catalogue.h"
#include "frontend/leaving.h"
#include "frontend/widgets.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"

enum {
    MENU_BACKGROUND = 168,
    EXIT_BACKGROUND = 178,
    CREDITS_MAX_LINE = 99,
    README_MAX_LINE = 199,
};

static FONT* game_font() {
    return gfx_font(GFX_FONT);
}

void read_text_lines(int (*next_byte)(void*), void* source, int max_length, TextLines* lines) {
    std::string line;
    bool open_line = false;
    for (int c = next_byte(source); c != EOF; c = next_byte(source)) {
        if (c == 13) continue;
        if (c == 10) {
            lines->add(new std::string(line));
            line.clear();
            open_line = false;
            continue;
        }
        open_line = true;
        // The rest of an over-long line is left out rather than wrapped: the
        // screens have room for one row per line.
        if (static_cast<int>(line.size()) < max_length) line += static_cast<char>(c);
    }
    // A text whose last line has no line feed still shows that line.
    if (open_line) lines->add(new std::string(line));
}

static int next_pack_byte(void* source) {
    return pack_getc(static_cast<PACKFILE*>(source));
}
static int next_file_byte(void* source) {
    return fgetc(static_cast<FILE*>(source));
}

static void wait_scroll_ticks(int count) {
    while (scroll_ticks < count)
        wait_a_moment();
    scroll_ticks = 0;
}

void run_credits(const char* source) {
    trace("credits");
    TextLines lines;
    if (PACKFILE* f = pack_fopen(source, "rp")) {
        read_text_lines(next_pack_byte, f, CREDITS_MAX_LINE, &lines);
        pack_fclose(f);
    }
    // A damaged or foreign graphics.dat may lack the text: one line says so
    // rather than an empty screen that seems to hang.
    if (lines.count == 0)
        lines.add(new std::string("The credits could not be found in graphics.dat."));

    FONT* f = game_font();
    const int line_height = text_height(f);
    const int white = makecol(255, 255, 255);
    scroll_ticks = 0;
    for (int pos = SCREEN_H; pos >= 300 - lines.count * line_height; pos -= 5) {
        rectfill(back_buffer, 0, 280, SCREEN_W, SCREEN_H, MENU_BACKGROUND);
        int i = 0;
        for (ListNode<std::string>* n = lines.first(); n; n = n->next, i++) {
            int ypos = pos + i * line_height;
            if (ypos <= 299) continue;
            if (ypos >= SCREEN_H) break;
            const std::string& text = *n->data;
            if (!text.empty() && text[0] == '_')
                textout_centre_ex(back_buffer, f, text.c_str() + 1, 400, ypos, HIGHLIGHT, -1);
            else
                textout_centre_ex(back_buffer, f, text.c_str(), 400, ypos, white, -1);
        }
        blit(back_buffer, screen, 0, 280, 0, 280, SCREEN_W, 320);
        answer_close_button_in_menu();
        wait_scroll_ticks(7);
    }
    lines.clear_and_delete();
}

// The readme's lines are cut into rows that fit the panel, at spaces where
// they can be: a text written for a wider window stays readable instead of
// losing its line ends at the frame.
static void wrap_lines(TextLines* lines, FONT* f, int width) {
    TextLines rows;
    for (ListNode<std::string>* n = lines->first(); n; n = n->next) {
        std::string rest = *n->data;
        for (;;) {
            if (text_length(f, rest.c_str()) <= width) {
                rows.add(new std::string(rest));
                break;
            }
            size_t fit = 0;
            while (fit < rest.size() && text_length(f, rest.substr(0, fit + 1).c_str()) <= width)
                fit++;
            if (fit == 0) fit = 1;
            // At the last space that fits, unless that would leave only the
            // indentation; a word wider than the panel is cut where it must.
            size_t cut = rest.rfind(' ', fit);
            size_t indent = rest.find_first_not_of(' ');
            if (cut == std::string::npos || indent == std::string::npos || cut <= indent) cut = fit;
            rows.add(new std::string(rest.substr(0, cut)));
            size_t next = rest.find_first_not_of(' ', cut);
            if (next == std::string::npos) break;
            rest = rest.substr(next);
        }
    }
    lines->clear_and_delete();
    for (ListNode<std::string>* n = rows.first(); n; n = n->next)
        lines->add(n->data);
}

// The readme fills the screen: a panel over all of it, the text in rows
// between margins, and under them how to move and leave.
enum { README_TEXT_X = 30, README_TEXT_Y = 20, README_FOOTER_H = 30 };

// The keys' line, under the text.
static int readme_footer_y() {
    return SCREEN_H - README_FOOTER_H;
}

// Rows of text the page holds.
static int readme_rows() {
    return (readme_footer_y() - 8 - README_TEXT_Y) / text_height(game_font());
}

// The first shown line of the last page: the last line on the last row.
static int last_first_line(const TextLines& lines) {
    int last = lines.count - readme_rows();
    return last > 0 ? last : 0;
}

static void show_readme_page(const TextLines& lines, int first) {
    FONT* f = game_font();
    const int white = makecol(255, 255, 255);
    // Long lines stop at the panel's inner edge: what the panel covers is
    // all it gives back when it closes.
    int cx1, cy1, cx2, cy2;
    get_clip_rect(back_buffer, &cx1, &cy1, &cx2, &cy2);
    set_clip_rect(back_buffer, 5, 5, SCREEN_W - 6, SCREEN_H - 6);
    rectfill(back_buffer, 5, 5, SCREEN_W - 6, SCREEN_H - 6, inside_blue());
    const int rows = readme_rows();
    int i = 0, row = 0;
    for (ListNode<std::string>* n = lines.first(); n && row < rows; n = n->next, i++) {
        if (i < first) continue;
        textout_ex(back_buffer, f, n->data->c_str(), README_TEXT_X,
                   README_TEXT_Y + row * text_height(f), white, -1);
        row++;
    }
    BITMAP* corner = gfx_bitmap(GFX_README_PICTURE);
    draw_sprite(back_buffer, corner, SCREEN_W - README_TEXT_X - corner->w, readme_footer_y() - 2);
    // How to read on and how to leave, and where the page stands.
    textout_ex(back_buffer, f, "Arrows, Page Up, Page Down, Home, End: scroll    Escape: back",
               README_TEXT_X, readme_footer_y(), makecol(255, 255, 0), -1);
    char where[48];
    snprintf(where, sizeof where, "Lines %d-%d of %d", lines.count > 0 ? first + 1 : 0, first + row,
             static_cast<int>(lines.count));
    textout_ex(back_buffer, f, where, README_TEXT_X, readme_footer_y() + 12, makecol(200, 200, 200),
               -1);
    set_clip_rect(back_buffer, cx1, cy1, cx2, cy2);
    blit(back_buffer, screen, 5, 5, 5, 5, SCREEN_W - 10, SCREEN_H - 10);
}

// A key that acts once when pressed and, held, again after a pause and then
// every few scroll ticks.
struct RepeatingKey {
    int scan_code;
    bool held = false;
    int32_t due = 0;
    bool pressed(int32_t now, int first_repeat, int repeat) {
        if (!key[scan_code]) {
            held = false;
            return false;
        }
        if (!held) {
            held = true;
            due = now + first_repeat;
            return true;
        }
        if (now < due) return false;
        due = now + repeat;
        return true;
    }
};

void run_readme_viewer(const char* path) {
    trace("readme viewer");
    Widget panel;
    create_widget(&panel, 0, 0, SCREEN_W - 1, SCREEN_H - 1, 0, 0, nullptr, nullptr, nullptr,
                  nullptr, -1);

    TextLines lines;
    if (FILE* file = fopen(path, "rb")) {
        read_text_lines(next_file_byte, file, README_MAX_LINE, &lines);
        fclose(file);
    } else {
        // Told in one line instead of an empty panel that looks broken.
        lines.add(new std::string(std::string("The file ") + get_filename(path) +
                                  " could not be opened."));
    }
    wrap_lines(&lines, game_font(), SCREEN_W - 2 * README_TEXT_X);
    clear_keybuf();

    int first = 0;
    show_readme_page(lines, first);
    // Arrows a line every two scroll ticks (30 ms) while held; the page keys
    // a page a press, repeating after a pause; Home and End once a press.
    RepeatingKey up{KEY_UP}, down{KEY_DOWN}, page_up{KEY_PGUP}, page_down{KEY_PGDN}, home{KEY_HOME},
        end{KEY_END};
    int32_t ticks = 0;
    while (!key[KEY_ESC]) {
        ticks += scroll_ticks;
        scroll_ticks = 0;
        const int page = readme_rows() - 1;
        int to = first;
        if (up.pressed(ticks, 2, 2)) to--;
        if (down.pressed(ticks, 2, 2)) to++;
        if (page_up.pressed(ticks, 30, 10)) to -= page;
        if (page_down.pressed(ticks, 30, 10)) to += page;
        if (home.pressed(ticks, 1 << 30, 1 << 30)) to = 0;
        if (end.pressed(ticks, 1 << 30, 1 << 30)) to = last_first_line(lines);
        to = std::max(0, std::min(to, last_first_line(lines)));
        if (to != first) {
            first = to;
            show_readme_page(lines, first);
            trace("readme at line %d", first + 1);
        }
        answer_close_button_in_menu();
        wait_a_moment();
    }
    close_widget(&panel);
    lines.clear_and_delete();
}

static int brightest_index(const RGB* palette) {
    int best = 0, best_sum = -1;
    for (int i = 1; i < PAL_SIZE; i++) {
        int sum = palette[i].r + palette[i].g + palette[i].b;
        if (sum > best_sum) {
            best = i;
            best_sum = sum;
        }
    }
    return best;
}

void run_exit_screen(int code) {
    trace("exit screen");
    get_palette(game_palette);
    fade_from(game_palette, black_palette, 4);

    clear_to_color(screen, EXIT_BACKGROUND);
    BITMAP* title = gfx_bitmap(GFX_TITLE);
    BITMAP* top = gfx_bitmap(GFX_EXIT_PICTURE);
    BITMAP* bottom = gfx_bitmap(GFX_EXIT_PICTURE_2);
    draw_sprite(screen, title, SCREEN_W / 2 - title->w / 2, 10);
    draw_sprite(screen, top, SCREEN_W / 2 - top->w / 2, title->h + 20);
    draw_sprite(screen, bottom, SCREEN_W / 2 - bottom->w / 2, 350);
    // The line sits in the empty band the lower picture leaves for it, in
    // the exit palette's brightest colour: the game's highlight index is a
    // navy there, unreadable on the near-black background.
    FONT* f = game_font();
    textout_centre_ex(screen, f, "Thank you for playing Ordnivan!", SCREEN_W / 2, 430,
                      brightest_index(gfx_palette(GFX_EXIT_PALETTE)), -1);
    fade_from(black_palette, gfx_palette(GFX_EXIT_PALETTE), 4);

    // 9 seconds, or until a key.
    scroll_ticks = 0;
    clear_keybuf();
    while (scroll_ticks < 600 && !key_waiting())
        wait_a_moment();
    fade_from(gfx_palette(GFX_EXIT_PALETTE), black_palette, 4);
    leave_program(code);
}

void leave_program(int code) {
    trace("leaving with code %d", code);
    // The weapons and shields go back before the lists that hold them are
    // torn down with the program, so a memory checker sees nothing dropped.
    free_catalogue();
    exit(code);
}
