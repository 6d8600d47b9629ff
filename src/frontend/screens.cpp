#include "frontend/screens.h"

#include <allegro.h>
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
    README_ROWS = 17,
    README_TEXT_WIDTH = 640 - 190, // from the text's left edge to the frame, less a margin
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

static void show_readme_page(const TextLines& lines, int first) {
    FONT* f = game_font();
    const int white = makecol(255, 255, 255);
    // Long lines stop at the panel's inner edge: what the panel covers is
    // all it gives back when it closes.
    int cx1, cy1, cx2, cy2;
    get_clip_rect(back_buffer, &cx1, &cy1, &cx2, &cy2);
    set_clip_rect(back_buffer, 155, 305, 644, 584);
    int i = 0, row = 0;
    for (ListNode<std::string>* n = lines.first(); n && row < README_ROWS; n = n->next, i++) {
        if (i < first) continue;
        textout_ex(back_buffer, f, n->data->c_str(), 190, 314 + row * text_height(f), white, -1);
        row++;
    }
    BITMAP* corner = gfx_bitmap(GFX_README_PICTURE);
    draw_sprite(back_buffer, corner, 640 - corner->w, 570);
    // How to read on and how to leave, under the text.
    textout_ex(back_buffer, f, "Up, Down: scroll    Escape: back", 190, 572, makecol(255, 255, 0),
               -1);
    set_clip_rect(back_buffer, cx1, cy1, cx2, cy2);
    blit(back_buffer, screen, 155, 305, 155, 305, 490, 280);
}

void run_readme_viewer(const char* path) {
    trace("readme viewer");
    Widget panel;
    create_widget(&panel, 150, 300, 500, 290, 0, 0, nullptr, nullptr, nullptr, nullptr, -1);

    TextLines lines;
    if (FILE* file = fopen(path, "rb")) {
        read_text_lines(next_file_byte, file, README_MAX_LINE, &lines);
        fclose(file);
    } else {
        // Told in one line instead of an empty panel that looks broken.
        lines.add(new std::string(std::string("The file ") + get_filename(path) +
                                  " could not be opened."));
    }
    wrap_lines(&lines, game_font(), README_TEXT_WIDTH);
    clear_keybuf();

    int first = 0;
    show_readme_page(lines, first);
    while (!key[KEY_ESC]) {
        if (scroll_ticks > 1 && (key[KEY_UP] || key[KEY_DOWN])) {
            scroll_ticks = 0;
            // The last page keeps the last line in the sixteenth row.
            if (key[KEY_UP]) {
                if (first > 0) first--;
            } else if (first < lines.count - 16) {
                first++;
            }
            rectfill(back_buffer, 155, 305, 645, 585, makecol(0, 0, 150));
            show_readme_page(lines, first);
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
    trace("leaving with code %d", code);
    fade_from(gfx_palette(GFX_EXIT_PALETTE), black_palette, 4);
    // The weapons and shields go back before the lists that hold them are
    // torn down with the program, so a memory checker sees nothing dropped.
    free_catalogue();
    exit(code);
}
