#include "frontend/menus.h"

#include <allegro.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/computer.h"
#include "frontend/leaving.h"
#include "frontend/screens.h"
#include "frontend/settings.h"
#include "frontend/widgets.h"
#include "net/network.h"
#include "net/setup.h"
#include "net/watchers.h"
#include "frontend/replays_menu.h"
#include "frontend/saves_menu.h"
#include "rounds/match.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"

enum { MENU_BACKGROUND = 168, BURST_PIECES = 25, BURST_MAX_VERTICES = 5, BURST_AREA = 60 };

static const float DEGREES_TO_RADIANS = 0.017455555555555554f;

static void wait_until_released(int first_key, int second_key) {
    while (key[first_key] || (second_key >= 0 && key[second_key]))
        wait_a_moment();
}

// Every screen opened from a menu starts only once the key that chose it is
// up, and the menu reacts again only once the keys that ended the screen are
// up: a held Enter or Escape is never taken by two screens.
static void wait_for_enter_and_escape_up() {
    wait_until_released(KEY_ENTER, KEY_ESC);
}

// ---- Title ----

struct BurstPiece {
    float x, y;
    int direction;
    float horizontal_speed, vertical_speed;
    int vertex_count;
    int radius[BURST_MAX_VERTICES];
    int angle[BURST_MAX_VERTICES];
    BITMAP* background;
    int saved_x, saved_y; // saved_x -1000 while nothing is saved
};

static void make_burst_piece(BurstPiece* p, int title_left, int title_top, int w, int h) {
    // Decoration: the standard generator, never the game's.
    p->direction = std::rand() % 100 + 40;
    p->horizontal_speed = p->vertical_speed = static_cast<float>(std::rand() % 10 + 2);
    p->x = static_cast<float>(title_left + std::rand() % w);
    p->y = static_cast<float>(title_top + std::rand() % h);
    p->vertex_count = std::rand() % 3 + 3;
    for (int k = 0; k < p->vertex_count; k++) {
        p->radius[k] = std::rand() % 20 + 5;
        p->angle[k] = std::rand() % 360;
    }
    // Angles in order around the centre make a star-shaped polygon; each
    // radius keeps its place.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int k = 0; k + 1 < p->vertex_count; k++) {
            if (p->angle[k] > p->angle[k + 1]) {
                int t = p->angle[k];
                p->angle[k] = p->angle[k + 1];
                p->angle[k + 1] = t;
                swapped = true;
            }
        }
    }
    p->background = create_bitmap(BURST_AREA, BURST_AREA);
    p->saved_x = -1000;
    p->saved_y = 0;
}

static int area_x(const BurstPiece& p) {
    return static_cast<int>(p.x) - BURST_AREA / 2;
}
static int area_y(const BurstPiece& p) {
    return static_cast<int>(p.y) - BURST_AREA / 2;
}

static void draw_burst_piece(const BurstPiece& p) {
    V3D_f corners[BURST_MAX_VERTICES];
    V3D_f* order[BURST_MAX_VERTICES];
    for (int k = 0; k < p.vertex_count; k++) {
        float a = p.angle[k] * DEGREES_TO_RADIANS;
        corners[k].x = p.x + std::cos(a) * p.radius[k];
        corners[k].y = p.y + std::sin(a) * p.radius[k];
        corners[k].z = 0;
        corners[k].u = corners[k].v = 0;
        corners[k].c = HIGHLIGHT;
        order[k] = &corners[k];
    }
    polygon3d_f(back_buffer, POLYTYPE_FLAT, nullptr, p.vertex_count, order);
}

// Pieces of the title's colour fly up and out, spinning, and fall off the
// screen; a key ends it early and stays in the buffer.
static void run_title_burst(int title_left, int title_top, int w, int h) {
    BurstPiece pieces[BURST_PIECES];
    for (BurstPiece& p : pieces)
        make_burst_piece(&p, title_left, title_top, w, h);
    game_ticks = 0;
    for (int tick = 1;; tick++) {
        for (BurstPiece& p : pieces)
            if (p.saved_x != -1000)
                blit(p.background, back_buffer, 0, 0, p.saved_x, p.saved_y, BURST_AREA, BURST_AREA);
        for (BurstPiece& p : pieces)
            blit(back_buffer, p.background, area_x(p), area_y(p), 0, 0, BURST_AREA, BURST_AREA);
        for (BurstPiece& p : pieces)
            draw_burst_piece(p);
        bool any_visible = false;
        for (BurstPiece& p : pieces) {
            for (int k = 0; k < p.vertex_count; k++) {
                p.angle[k] += 20;
                if (p.angle[k] >= 360) p.angle[k] -= 360;
            }
            show_area(area_x(p), area_y(p), BURST_AREA, BURST_AREA);
            if (p.saved_x != -1000) show_area(p.saved_x, p.saved_y, BURST_AREA, BURST_AREA);
            p.saved_x = area_x(p);
            p.saved_y = area_y(p);
            float d = p.direction * DEGREES_TO_RADIANS;
            p.x += std::cos(d) * p.horizontal_speed;
            p.y -= std::sin(d) * p.vertical_speed;
            p.vertical_speed -= 0.3f;
            if (p.x >= 0 && p.x < SCREEN_W && p.y >= 0 && p.y < SCREEN_H) any_visible = true;
        }
        wait_for_game_tick();
        answer_close_button_in_menu();
        if (key_waiting() || !any_visible) {
            trace("title burst ended %s after %d ticks",
                  any_visible ? "by a key" : "off the screen", tick);
            break;
        }
    }
    for (BurstPiece& p : pieces) {
        if (p.saved_x != -1000) {
            blit(p.background, back_buffer, 0, 0, p.saved_x, p.saved_y, BURST_AREA, BURST_AREA);
            show_area(p.saved_x, p.saved_y, BURST_AREA, BURST_AREA);
        }
        destroy_bitmap(p.background);
    }
}

static void run_title() {
    clear_to_color(back_buffer, MENU_BACKGROUND);
    PALETTE flat;
    RGB menu_colour = gfx_palette(GFX_GAME_PALETTE)[MENU_BACKGROUND];
    for (int i = 0; i < PAL_SIZE; i++)
        flat[i] = menu_colour;

    BITMAP* title = gfx_bitmap(GFX_TITLE);
    const int w = title->w, h = title->h;
    // The width in both coordinates: the title stands as far from the top
    // as from the left.
    const int left = 400 - w / 2, top = 400 - w / 2;
    blit(title, back_buffer, 0, 0, left, top, w, h);
    FONT* f = gfx_font(GFX_FONT);
    textout_centre_ex(back_buffer, f, "A game by the Ordnivan developers", 400, top + h + 2,
                      HIGHLIGHT, -1);
    textout_right_ex(back_buffer, f, "Version 0.863", 397 + w / 2, top + h - 4, HIGHLIGHT, -1);

    // Flat first, so that coming back from a game the new picture never
    // shows for a moment in the old colours.
    set_palette(flat);
    blit(back_buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    fade_from(flat, gfx_palette(GFX_GAME_PALETTE), 4);
    // A quarter of a second.
    scroll_ticks = 0;
    while (scroll_ticks < 17) {
        answer_close_button_in_menu();
        wait_a_moment();
    }

    trace("title burst");
    run_title_burst(left, top, w, h);
}

// ---- Menus ----

// The "Rounds: N" item: Enter or a click steps through a few lengths, Left
// and Right change it by one (held, they repeat).
enum { SETUP_ROUNDS_ITEM = 2, ROUNDS_REPEAT_FIRST = 8, ROUNDS_REPEAT_NEXT = 2 };

void show_match_length(Widget* menu, int item) {
    char label[32];
    snprintf(label, sizeof label, "Rounds: %d", static_cast<int>(match_rounds));
    set_widget_item(menu, item, label);
    redraw_widget(menu);
    trace("rounds %d", static_cast<int>(match_rounds));
}

bool step_match_length(Widget* menu, int item, RoundsArrows* arrows) {
    int step = key[KEY_RIGHT] ? 1 : key[KEY_LEFT] ? -1 : 0;
    if (step == 0 || menu->selected != item) {
        arrows->held = false;
        return false;
    }
    int32_t now = game_ticks_elapsed();
    if (arrows->held && now < arrows->due) return false;
    match_rounds = clamp_match_rounds(match_rounds + step);
    show_match_length(menu, item);
    arrows->due = now + (arrows->held ? ROUNDS_REPEAT_NEXT : ROUNDS_REPEAT_FIRST);
    arrows->held = true;
    return true;
}

int run_local_setup() {
    // Players, rounds and seats as the last local game had them.
    apply_remembered_setup();
    trace("local set-up: %d players, %d rounds", static_cast<int>(player_count),
          static_cast<int>(match_rounds));
    char rounds_label[32];
    snprintf(rounds_label, sizeof rounds_label, "Rounds: %d", static_cast<int>(match_rounds));
    char players_label[32];
    snprintf(players_label, sizeof players_label, "Players: %d", static_cast<int>(player_count));
    const char* items[] = {"Start", players_label, rounds_label, "Seats", "Back", nullptr};
    enum { SEATS = 3 };
    Widget menu;
    // As wide as the network menu: in the game font "Players: 5" needs more
    // than a 100-pixel panel leaves beside the margin.
    create_widget(&menu, 335, 350, 130, 160, 30, 35, items, nullptr, nullptr, nullptr, -1);
    draw_widget_items(&menu);
    RoundsArrows arrows;
    for (;;) {
        int result = update_widget(&menu);
        if (result == WIDGET_ESCAPE) break;
        step_match_length(&menu, SETUP_ROUNDS_ITEM, &arrows);
        if (result == WIDGET_ACTIVATED) {
            if (menu.selected == SETUP_ROUNDS_ITEM) {
                match_rounds = next_match_length(match_rounds);
                show_match_length(&menu, SETUP_ROUNDS_ITEM);
                wait_until_released(KEY_ENTER, -1);
            } else if (menu.selected == 1) {
                player_count = player_count >= 5 ? 2 : player_count + 1;
                char label[32];
                snprintf(label, sizeof label, "Players: %d", static_cast<int>(player_count));
                set_widget_item(&menu, 1, label);
                redraw_widget(&menu);
                trace("players %d", static_cast<int>(player_count));
                wait_until_released(KEY_ENTER, -1);
            } else if (menu.selected == SEATS) {
                wait_until_released(KEY_ENTER, -1);
                unhighlight_selected(&menu);
                run_seat_setup();
                redraw_widget(&menu);
            } else {
                close_widget(&menu);
                // The game that starts is the one the next set-up offers.
                if (menu.selected == 0) remember_local_setup();
                if (menu.selected == 0)
                    trace("local game: %d players, %d rounds", static_cast<int>(player_count),
                          static_cast<int>(match_rounds));
                return menu.selected == 0 ? 1 : 0;
            }
        }
        answer_close_button_in_menu();
        wait_a_moment();
    }
    close_widget(&menu);
    return 0;
}

void run_name_entry() {
    trace("name entry");
    TextField field;
    char* old_name = player_name;
    player_name = nullptr; // the field takes the old name over
    char* name =
        edit_text(&field, SCREEN_W / 2 - 100, SCREEN_H / 2 - 20, 200, 40, "Name:", old_name);
    if (!name) {
        name = new char[7];
        strcpy(name, "Player");
    }
    // Cut here, where the player still sees it, rather than in the lobby.
    if (strlen(name) > PLAYER_NAME_LIMIT) name[PLAYER_NAME_LIMIT] = '\0';
    player_name = name;
    trace("name '%s'", player_name);
    remembered.name = player_name;
    save_settings();
}

int run_network_menu() {
    trace("network menu");
    // Watching is a way into a game of its own, beside joining, rather than
    // a key in Join Game's list: a person who wants to watch looks for it
    // where the ways into a game are, and an address typed serves it too.
    const char* items[] = {"Change Name", "Start Game", "Join Game", "Watch Game", "Back", nullptr};
    enum { WATCH_ITEM = 3, BACK_ITEM = 4 };
    Widget menu;
    create_widget(&menu, 335, 350, 130, 155, 30, 30, items, nullptr, nullptr, nullptr, -1);
    draw_widget_items(&menu);
    int outcome = 0;
    for (;;) {
        int result = update_widget(&menu);
        if (result == WIDGET_ESCAPE) break;
        if (result == WIDGET_ACTIVATED) {
            if (menu.selected == BACK_ITEM) break;
            wait_for_enter_and_escape_up();
            if (menu.selected == 0) {
                run_name_entry();
            } else {
                bool hosting = menu.selected == 1;
                const bool watch = menu.selected == WATCH_ITEM;
                SetupOutcome o = hosting ? host_game() : watch ? watch_game() : join_game();
                trace("%s: %s",
                      hosting ? "hosting"
                      : watch ? "watching"
                              : "joining",
                      o == SETUP_STARTED     ? "started"
                      : o == SETUP_CANCELLED ? "cancelled"
                                             : "failed");
                if (o == SETUP_STARTED) {
                    network_game = 1;
                    network_host = hosting ? 1 : 0;
                    outcome = 1;
                    break;
                }
            }
            wait_for_enter_and_escape_up();
        }
        answer_close_button_in_menu();
        wait_a_moment();
    }
    // Closed on every way out, like the other menus: the panel's saved
    // picture is freed and the menu below is seen again.
    close_widget(&menu);
    return outcome;
}

static void run_menu_part() {
    const char* items[] = {"Local Game", "Network Game", "Resume", "View Readme", "Credits",
                           "Replays",    "Settings",     "Exit",   nullptr};
    enum { LOCAL, NETWORK, RESUME, README, CREDITS, REPLAYS, SETTINGS, EXIT };
    Widget menu;
    create_widget(&menu, 325, 340, 150, 170, 30, 30, items, nullptr, nullptr, nullptr, -1);
    draw_widget_items(&menu);
    trace("main menu");
    for (;;) {
        int result = update_widget(&menu);
        if (result == WIDGET_ESCAPE) break;
        if (result == WIDGET_ACTIVATED) {
            trace("chosen: %s", items[menu.selected]);
            wait_for_enter_and_escape_up();
            switch (menu.selected) {
            case LOCAL:
            case NETWORK:
                // A network game seats people; its host seats computers in
                // the lobby. The local set-up puts back the last game's seats.
                if (menu.selected == NETWORK) seat_people_only();
                unhighlight_selected(&menu);
                if ((menu.selected == LOCAL ? run_local_setup() : run_network_menu()) == 1) {
                    close_widget(&menu);
                    return;
                }
                wait_for_enter_and_escape_up();
                redraw_widget(&menu);
                break;
            case README:
                run_readme_viewer();
                wait_for_enter_and_escape_up();
                break;
            case CREDITS:
                run_credits();
                wait_for_enter_and_escape_up();
                redraw_widget(&menu);
                break;
            case RESUME:
                if (run_resume_menu() == 1) {
                    close_widget(&menu);
                    return;
                }
                wait_for_enter_and_escape_up();
                redraw_widget(&menu);
                break;
            case REPLAYS:
                if (run_replays_menu() == 1) {
                    close_widget(&menu);
                    return;
                }
                wait_for_enter_and_escape_up();
                redraw_widget(&menu);
                break;
            case SETTINGS:
                run_settings_menu();
                wait_for_enter_and_escape_up();
                redraw_widget(&menu);
                break;
            case EXIT:
                close_widget(&menu);
                run_exit_screen(0);
            }
            trace("main menu");
        }
        answer_close_button_in_menu();
        wait_a_moment();
    }
    trace("Escape in the main menu");
    close_widget(&menu);
    run_exit_screen(0);
}

void run_main_menu() {
    run_title();
    run_menu_part();
}

void run_title_screen() {
    run_title();
}

void return_to_main_menu() {
    // The network game that was left is over for this machine: its channels
    // close and the next game, local or network, starts without them.
    leave_network_game();
    // Keys typed during play would cut the title short at once.
    wait_for_enter_and_escape_up();
    clear_keybuf();
    run_main_menu();
}
