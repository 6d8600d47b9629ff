#include "frontend/leaving.h"

#include <allegro.h>
#include <atomic>

#include "feed/save.h"
#include "frontend/screens.h"
#include "frontend/widgets.h"
#include "net/network.h"
#include "net/presence.h"
#include "shell/platform.h"
#include "shell/startup.h"

const char* const LEAVE_QUESTION = "Leave this game? Enter: yes, Escape: no";
const char* const SELF_DESTRUCT_QUESTION = "Blow up your own tank? Enter: yes, Escape: no";

bool (*ask_hook)(const char* question) = nullptr;

// Set by the library's input thread, read and cleared by the game's.
static std::atomic<bool> close_pressed{false};

static void on_close_button() {
    press_close_button();
}

void install_close_button() {
    set_close_button_callback(on_close_button);
}

void press_close_button() {
    close_pressed = true;
}

bool close_button_pressed() {
    return close_pressed;
}

void forget_close_button() {
    close_pressed = false;
}

static void wait_until_answer_keys_up() {
    while (key[KEY_ENTER] || key[KEY_ESC])
        wait_a_moment();
}

bool ask_yes_no(const char* question) {
    trace("asking: %s", question);
    if (ask_hook) {
        bool yes = ask_hook(question);
        trace("answer: %s", yes ? "yes" : "no");
        return yes;
    }
    // The Enter that chose "Quit Game" must not also answer the question.
    wait_until_answer_keys_up();
    FONT* f = gfx_font(GFX_FONT);
    const int w = text_length(f, question) + 40;
    const int h = text_height(f) + 30;
    const int x = SCREEN_W / 2 - w / 2, y = SCREEN_H / 2 - h / 2;
    Panel panel;
    int cx1, cy1, cx2, cy2;
    get_clip_rect(back_buffer, &cx1, &cy1, &cx2, &cy2);
    set_clip_rect(back_buffer, 0, 0, SCREEN_W - 1, SCREEN_H - 1);
    scare_mouse();
    open_panel(&panel, x, y, w, h);
    textout_centre_ex(back_buffer, f, question, SCREEN_W / 2, y + 15, makecol(255, 255, 255), -1);
    blit(back_buffer, screen, x, y, x, y, w + 1, h + 1);
    unscare_mouse();
    // The press that opened the question is spent; a second one answers no,
    // as Escape does.
    forget_close_button();
    bool yes = false;
    for (;;) {
        wait_a_moment();
        if (key[KEY_ENTER]) {
            yes = true;
            break;
        }
        if (key[KEY_ESC] || close_button_pressed()) break;
    }
    forget_close_button();
    scare_mouse();
    close_panel(&panel);
    unscare_mouse();
    set_clip_rect(back_buffer, cx1, cy1, cx2, cy2);
    wait_until_answer_keys_up();
    clear_keybuf();
    trace("answer: %s", yes ? "yes" : "no");
    return yes;
}

void leave_game_for_exit_screen() {
    if (network_game && network_host) close_listening_channel();
    run_exit_screen(0);
}

// The close button wants the window gone: no exit screen and its wait.
void answer_close_button_in_menu() {
    if (!close_button_pressed()) return;
    forget_close_button();
    trace("close button in a menu");
    if (network_game && network_host) close_listening_channel();
    leave_program(0);
}

void answer_close_button_in_game() {
    if (!close_button_pressed()) return;
    forget_close_button();
    trace("close button in a game");
    if (!ask_yes_no(LEAVE_QUESTION)) return;
    // Left on purpose: nothing was interrupted.
    drop_autosave();
    // As through the game menu, the other machines are told at once.
    if (network_game) say_goodbye();
    if (network_game && network_host) close_listening_channel();
    leave_program(0);
}
