// The standings between rounds and at the end of a match: one line per
// player from first to last, in a box over the battlefield.
#include <allegro.h>
#include <cstdio>
#include <string>

#include "ai/computer.h"
#include "frontend/widgets.h"
#include "rounds/match.h"
#include "rounds/readouts.h"
#include "shell/platform.h"
#include "shell/startup.h"

namespace {

enum {
    TABLE_W = 600,
    ROW_H = 20,
    NAME_X = 30,
    WON_X = 260,
    DESTROYED_X = 350,
    DAMAGE_X = 450,
    MONEY_X = 560,              // right edges of the figures, from the box's left
    BETWEEN_ROUNDS_TICKS = 150, // about five seconds
};

FONT* game_font() {
    return gfx_font(GFX_FONT);
}
int white() {
    return makecol(255, 255, 255);
}
int grey() {
    return makecol(125, 125, 125);
}
// The line that says how to go on: light enough to read on the navy panel.
int hint_grey() {
    return makecol(200, 200, 200);
}

void figure(int right, int y, int colour, const char* format, int value) {
    char text[24];
    snprintf(text, sizeof text, format, value);
    textout_right_ex(back_buffer, game_font(), text, right, y, colour, -1);
}

int players_shown() {
    return player_count < 0 ? 0 : player_count > MAX_PLAYERS ? MAX_PLAYERS : player_count;
}

// The names of the players sharing the first place, in their colours.
void draw_winner_line(int left, int y) {
    FONT* f = game_font();
    int order[MAX_PLAYERS];
    rank_players(order);
    if (!match_tied()) {
        const char* name = player_name_of(order[0]);
        const char* tail = " wins the match!";
        int w = text_length(f, name) + text_length(f, tail);
        int x = left + TABLE_W / 2 - w / 2;
        textout_ex(back_buffer, f, name, x, y, player_colour(order[0]), -1);
        textout_ex(back_buffer, f, tail, x + text_length(f, name), y, white(), -1);
        return;
    }
    // Equal on rounds, tanks and damage: nobody is put ahead by seat order.
    std::string line = "A draw between ";
    int x = left + 30;
    textout_ex(back_buffer, f, line.c_str(), x, y, white(), -1);
    x += text_length(f, line.c_str());
    const Standing& top = standings[order[0]];
    for (int i = 0; i < players_shown(); i++) {
        const Standing& s = standings[order[i]];
        if (s.rounds_won != top.rounds_won || s.tanks_destroyed != top.tanks_destroyed ||
            s.damage_dealt != top.damage_dealt)
            break;
        if (i > 0) {
            textout_ex(back_buffer, f, ", ", x, y, white(), -1);
            x += text_length(f, ", ");
        }
        std::string name = fitted_name(player_name_of(order[i]), 110);
        textout_ex(back_buffer, f, name.c_str(), x, y, player_colour(order[i]), -1);
        x += text_length(f, name.c_str());
    }
}

void show_table(bool final) {
    const int n = players_shown();
    const int h = 110 + n * ROW_H + (final ? 30 : 0);
    const int left = SCREEN_W / 2 - TABLE_W / 2;
    const int top = final ? 120 : 140;
    set_clip_rect(back_buffer, 0, 0, SCREEN_W - 1, SCREEN_H - 1);
    // The winner's message, written on the screen alone, has been read: the
    // table opens over the battlefield without it, not over half of it.
    blit(back_buffer, screen, 0, 50, 0, 50, SCREEN_W, SCREEN_H - 50);
    Panel panel;
    open_panel(&panel, left, top, TABLE_W, h);

    FONT* f = game_font();
    char title[64];
    if (final)
        snprintf(title, sizeof title, "Final standings after %d rounds",
                 static_cast<int>(match_round));
    else
        snprintf(title, sizeof title, "Standings after round %d of %d",
                 static_cast<int>(match_round), static_cast<int>(match_rounds));
    textout_centre_ex(back_buffer, f, title, left + TABLE_W / 2, top + 18, white(), -1);

    int y = top + 48;
    textout_ex(back_buffer, f, "Player", left + NAME_X, y, white(), -1);
    textout_right_ex(back_buffer, f, "Rounds won", left + WON_X, y, white(), -1);
    textout_right_ex(back_buffer, f, "Destroyed", left + DESTROYED_X, y, white(), -1);
    textout_right_ex(back_buffer, f, "Damage", left + DAMAGE_X, y, white(), -1);
    textout_right_ex(back_buffer, f, "Money", left + MONEY_X, y, white(), -1);
    rectfill(back_buffer, left + 20, y + 14, left + TABLE_W - 20, y + 15, grey());

    int order[MAX_PLAYERS];
    rank_players(order);
    for (int i = 0; i < n; i++) {
        int p = order[i];
        int row_y = y + 24 + i * ROW_H;
        int colour = player_colour(p);
        std::string name = fitted_name(player_name_of(p), WON_X - NAME_X - 110);
        textout_ex(back_buffer, f, name.c_str(), left + NAME_X, row_y, colour, -1);
        figure(left + WON_X, row_y, white(), "%d", standings[p].rounds_won);
        figure(left + DESTROYED_X, row_y, white(), "%d", standings[p].tanks_destroyed);
        figure(left + DAMAGE_X, row_y, white(), "%d", standings[p].damage_dealt);
        // 0xA3 is the pound sign of the font's Latin-1 characters.
        figure(left + MONEY_X, row_y, white(), "\xA3%d", tanks[p].money);
        trace("standings: %d. %s won %d destroyed %d damage %d money %d", i + 1, player_name_of(p),
              static_cast<int>(standings[p].rounds_won),
              static_cast<int>(standings[p].tanks_destroyed),
              static_cast<int>(standings[p].damage_dealt), static_cast<int>(tanks[p].money));
    }
    if (final) draw_winner_line(left, y + 24 + n * ROW_H + 12);
    const char* hint = final ? "Press a key for the main menu" : "Press a key to go on";
    textout_centre_ex(back_buffer, f, hint, left + TABLE_W / 2, top + h - 22, hint_grey(), -1);
    blit(back_buffer, screen, left, top, left, top, TABLE_W + 1, h + 1);

    if (final) {
        trace("final standings: %s %s", player_name_of(match_winner()),
              match_tied() ? "shares the first place" : "wins the match");
        // No limit: the result stays until a player has seen it. A game of
        // computers alone goes on by itself after a while.
        wait_for_fresh_key(person_at_this_machine() ? -1 : 4 * WINNER_SHOWN_TICKS);
    } else {
        trace("standings after round %d of %d", static_cast<int>(match_round),
              static_cast<int>(match_rounds));
        wait_for_fresh_key(BETWEEN_ROUNDS_TICKS);
    }
    close_panel(&panel);
    trace("standings closed");
}

} // namespace

void show_standings() {
    show_table(false);
}

void show_final_standings() {
    show_table(true);
}
