#include "rounds/round_end.h"

#include <cmath>

#include "ai/computer.h"
#include "armoury/shop.h"
#include "battlefield/terrain.h"
#include "combat/impacts.h"
#include "combat/tanks.h"
#include "frontend/widgets.h"
#include "net/netshop.h"
#include "rounds/match.h"
#include "rounds/readouts.h"
#include "rounds/turns.h"
#include "shell/frame_loop.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"
#include "shell/view.h"
#include "feed/replay.h"
#include "feed/save.h"
#include "feed/keyboard.h"

bool round_end_screens = true;
void (*shop_screen)() = run_shop;

void make_fragment(Fragment* f, int32_t x, int32_t y) {
    f->direction = next_random() % 100 + 40;
    f->speed = f->lift = static_cast<float>(next_random() % 10 + 2);
    f->x = static_cast<float>(x);
    f->y = static_cast<float>(y);
    f->corner_count = next_random() % 3 + 3;
    f->save = nullptr;
    f->prev_x = -1000;
    f->prev_y = 0;
    for (int c = 0; c < f->corner_count; c++) {
        f->corner_radius[c] = next_random() % 8 + 1;
        f->corner_angle[c] = next_random() % 360;
    }
    // A stable exchange sort: the corners go round the centre in order, so
    // the polygon never crosses itself.
    for (int i = 0; i < f->corner_count - 1; i++)
        for (int j = 0; j < f->corner_count - 1 - i; j++)
            if (f->corner_angle[j] > f->corner_angle[j + 1]) {
                int32_t a = f->corner_angle[j];
                f->corner_angle[j] = f->corner_angle[j + 1];
                f->corner_angle[j + 1] = a;
            }
}

// Loaded at the first explosion and kept for the later ones.
static SAMPLE* explosion_sample() {
    static bool tried = false;
    static SAMPLE* sample = nullptr;
    if (!tried) {
        tried = true;
        sample = load_sample("weapons/explode4.wav");
    }
    return sample;
}

static void restore_background(const Tank& t) {
    if (!t.background_save) return;
    blit(t.background_save, back_buffer, 0, 0, tank_background_left(t), tank_background_top(t),
         t.background_save->w, t.background_save->h);
}

static void draw_fragment(const Fragment& f) {
    V3D_f corners[5];
    V3D_f* order[5];
    for (int c = 0; c < f.corner_count; c++) {
        double a = f.corner_angle[c] * DEG_TO_RAD;
        corners[c].x = static_cast<float>(std::cos(a) * f.corner_radius[c] + f.x - camera_x);
        corners[c].y = static_cast<float>(std::sin(a) * f.corner_radius[c] + f.y - camera_y);
        corners[c].z = 0;
        corners[c].u = corners[c].v = 0;
        corners[c].c = HIGHLIGHT;
        order[c] = &corners[c];
    }
    polygon3d_f(back_buffer, POLYTYPE_FLAT, nullptr, f.corner_count, order);
}

// The modal explosion: seven pictures over the tank, then the wreckage flying
// on alone, 60 game ticks in all.
static void play_explosion(const Tank& t, Fragment* fragments, BITMAP* box) {
    // Placed by the body with a 20-pixel margin, whatever size the saved
    // background has.
    int h = t.body_sprite->h + 40;
    const int cx = t.x - camera_x;
    const int cy = t.y - camera_y - h / 2;
    const int bx = cx - EXPLOSION_BOX_W / 2;
    const int by = t.y - camera_y - 42 - h / 2;
    int frame = 0, tick = 0;
    for (bool first = true;; first = false) {
        wait_for_game_tick();
        if (!first) blit(box, back_buffer, 0, 0, bx, by, EXPLOSION_BOX_W, EXPLOSION_BOX_H);
        for (int i = 0; i < FRAGMENT_COUNT; i++) {
            const Fragment& f = fragments[i];
            if (f.prev_x != -1000)
                blit(f.save, back_buffer, 0, 0, f.prev_x, f.prev_y, FRAGMENT_BOX, FRAGMENT_BOX);
        }
        if (frame >= 1) restore_background(t);
        blit(back_buffer, box, bx, by, 0, 0, EXPLOSION_BOX_W, EXPLOSION_BOX_H);
        for (int i = 0; i < FRAGMENT_COUNT; i++) {
            const Fragment& f = fragments[i];
            blit(back_buffer, f.save, static_cast<int>(f.x) - camera_x - FRAGMENT_BOX / 2,
                 static_cast<int>(f.y) - camera_y - FRAGMENT_BOX / 2, 0, 0, FRAGMENT_BOX,
                 FRAGMENT_BOX);
        }
        if (frame < EXPLOSION_PICTURES) {
            BITMAP* picture = gfx_bitmap(GFX_TANK_EXPLOSION_FIRST + frame);
            draw_sprite(back_buffer, picture, cx - picture->w / 2, cy - picture->h / 2);
        }
        if (++tick > 2) {
            tick = 0;
            frame++;
        }
        if (frame == EXPLOSION_FRAMES) break;
        for (int i = 0; i < FRAGMENT_COUNT; i++) {
            Fragment& f = fragments[i];
            draw_fragment(f);
            for (int c = 0; c < f.corner_count; c++) {
                f.corner_angle[c] += 20;
                if (f.corner_angle[c] >= 360) f.corner_angle[c] -= 360;
            }
            int x = static_cast<int>(f.x) - FRAGMENT_BOX / 2 - camera_x;
            int y = static_cast<int>(f.y) - FRAGMENT_BOX / 2 - camera_y;
            show_area(x, y, FRAGMENT_BOX, FRAGMENT_BOX);
            if (f.prev_x != -1000) show_area(f.prev_x, f.prev_y, FRAGMENT_BOX, FRAGMENT_BOX);
            f.prev_x = x;
            f.prev_y = y;
            f.x += std::cos(f.direction * DEG_TO_RAD) * f.speed;
            f.y -= std::sin(f.direction * DEG_TO_RAD) * f.lift;
            f.lift -= 0.3f;
        }
        show_area(bx, by, EXPLOSION_BOX_W, EXPLOSION_BOX_H);
        poll_screenshot_key();
        wait_ms(5);
    }
    // The last tick took the wreckage off the back buffer only: the screen
    // would keep the shards frozen where they last flew.
    for (int i = 0; i < FRAGMENT_COUNT; i++)
        if (fragments[i].prev_x != -1000)
            show_area(fragments[i].prev_x, fragments[i].prev_y, FRAGMENT_BOX, FRAGMENT_BOX);
    show_area(bx, by, EXPLOSION_BOX_W, EXPLOSION_BOX_H);
}

void finish_round(int player, bool with_screens) {
    if (with_screens) {
        // The marker still stands over the tank whose turn it was (blown
        // up while aiming): it comes off before the winner is named.
        take_marker_off();
        draw_status_icons();
        // Nobody aims any more: the strip loses the last player's readouts.
        draw_readout_strip();
        show_area(0, 0, SCREEN_W, 50);
    }
    for (int i = 0; i < player_count; i++) {
        if (tanks[i].destroyed) continue;
        trace("player %d wins", i + 1);
        note_round_won(i);
        if (!with_screens) continue;
        FONT* f = gfx_font(GFX_LARGE_FONT);
        // Centred both ways on the middle of the screen.
        textprintf_centre_ex(screen, f, SCREEN_W / 2, SCREEN_H / 2 - text_height(f) / 2, -1, -1,
                             "%s wins!", player_name_of(i));
        // The game waits for a key here: it says so, in white on a navy box
        // of the panels' kind (the navy letters alone did not read on the sky).
        FONT* small = gfx_font(GFX_FONT);
        const char* hint = "Press a key";
        const int w = text_length(small, hint) + 20, h = text_height(small) + 8;
        const int x = SCREEN_W / 2 - w / 2, y = SCREEN_H / 2 + text_height(f) / 2 + 4;
        rectfill(screen, x, y, x + w - 1, y + h - 1, inside_blue());
        rect(screen, x, y, x + w - 1, y + h - 1, frame_grey());
        textout_centre_ex(screen, small, hint, SCREEN_W / 2, y + 3, text_white(), -1);
    }
    if (with_screens) {
        // The other machines may already wait at the shop's door.
        if (person_at_this_machine()) {
            keep_alive_until_key();
            read_key();
        } else {
            // Nobody to press a key: the message stays a few seconds and a
            // game of computers goes on by itself.
            watch_without_a_person(WINNER_SHOWN_TICKS);
        }
    }
    current_player = player;
    // A shield chosen but never raised belongs to the round that is over.
    pending_shield = nullptr;
    if (with_screens && match_over()) {
        finish_recording(true);
        // Played to its end: there is nothing to take up again.
        drop_autosave();
        show_final_standings();
        round_counter = 0;
        release_round_terrain();
        leave_game_for_main_menu();
        return;
    }
    // A crash in the shop (or the standings before it) loses the shopping
    // only.
    keep_shop_autosave();
    if (with_screens) show_standings();
    if (with_screens && round_counter >= 1 && shop_screen) {
        trace("shop opens");
        shop_screen();
        trace("shop closed");
    }
    round_counter = 0;
    release_round_terrain();
    request_frame_restart();
}

void destroy_tank(int player) {
    if (player < 0 || player >= player_count) return;
    Tank& t = tanks[player];
    if (t.destroyed) return;
    trace("tank %d destroyed", player);
    const bool screens = round_end_screens;

    note_tank_destroyed(player);
    BITMAP* box = create_bitmap(EXPLOSION_BOX_W, EXPLOSION_BOX_H);
    t.money -= DESTRUCTION_COST;
    t.destroyed = 1;
    // Its health box shows 0 from now on.
    flash_health_box(player);
    if (screens && sound_on) {
        SAMPLE* sample = explosion_sample();
        if (sample) play_sample(sample, 255, 128, 1000, 0);
    }
    Fragment fragments[FRAGMENT_COUNT];
    for (Fragment& f : fragments) {
        make_fragment(&f, t.x, t.y);
        f.save = create_bitmap(FRAGMENT_BOX, FRAGMENT_BOX);
    }
    clear_keybuf();
    if (screens)
        play_explosion(t, fragments, box);
    else
        restore_background(t); // the tank leaves the picture all the same
    for (Fragment& f : fragments)
        destroy_bitmap(f.save);
    destroy_bitmap(box);

    tanks_left--;
    if (tanks_left <= 1) {
        trace("round over");
        finish_round(player, screens);
        return;
    }
    if (turn_phase == TURN_AIMING && player == current_player) {
        // Blown up while aiming: the turn passes at once, and a shield chosen
        // for this turn goes with it. (Another player's tank, gone with its
        // machine, leaves the turn as it is.)
        pending_shield = nullptr;
        next_turn();
    }
    redraw_view();
}
