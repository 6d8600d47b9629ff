#include "shell/startup.h"

#include "feed/replay.h"
#include "feed/save.h"
#include "net/saved_game.h"
#include "frontend/replays_menu.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "ai/computer.h"
#include "battlefield/terrain.h"
#include "definitions/catalogue.h"
#include "frontend/leaving.h"
#include "frontend/menus.h"
#include "frontend/settings.h"
#include "rounds/match.h"
#include "shell/command_line.h"
#include "shell/datafile_check.h"
#include "shell/desktop.h"
#include "shell/frame_loop.h"
#include "shell/platform.h"
#include "shell/settings.h"
#include "shell/state.h"
#include "shell/view.h"

DATAFILE* graphics_data = nullptr;
DATAFILE* loading_data = nullptr;
BITMAP* back_buffer = nullptr;
BITMAP* status_bar = nullptr;
bool sound_on = false;
char* player_name = nullptr;
int SKY = 135;
int GROUND = 146;
int CRUST = 28;
int HIGHLIGHT = 161;
PALETTE white_palette;
COLOR_MAP colour_map;
PALETTE game_palette;
int32_t load_counter = 0;
bool windowed_display = false;

bool wants_window(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if ((a[0] == '-' || a[0] == '/') && strcmp(a + 1, "window") == 0) return true;
    }
    return false;
}

static BITMAP* loading_bitmap(int index) {
    return static_cast<BITMAP*>(loading_data[index].dat);
}
static RGB* loading_palette() {
    return static_cast<RGB*>(loading_data[LOAD_PALETTE].dat);
}

void loading_pip_position(int k, int* x, int* y) {
    BITMAP* splash = loading_bitmap(LOAD_SPLASH);
    BITMAP* pip = loading_bitmap(LOAD_PIP);
    *x = SCREEN_W / 2 + splash->w / 2 + k * (pip->w + 15) + 15;
    *y = SCREEN_H / 2 + splash->h - 60;
}

void draw_loading_pip(int k) {
    int x, y;
    loading_pip_position(k, &x, &y);
    draw_sprite(screen, loading_bitmap(LOAD_PIP), x, y);
}

void load_progress(DATAFILE*) {
    draw_loading_pip(load_counter / 43);
    load_counter++;
}

static int count_entries(const DATAFILE* data) {
    int n = 0;
    while (data[n].type != DAT_END)
        n++;
    return n;
}

const char* check_loading_data(const DATAFILE* data) {
    if (count_entries(data) < LOAD_ENTRY_COUNT) return "it holds fewer than 3 entries";
    if (data[LOAD_PIP].type != DAT_BITMAP || data[LOAD_SPLASH].type != DAT_BITMAP)
        return "entries 0 and 2 must be bitmaps";
    if (data[LOAD_PALETTE].type != DAT_PALETTE) return "entry 1 must be a palette";
    return nullptr;
}

const char* check_graphics_data(const DATAFILE* data) {
    if (count_entries(data) < GFX_ENTRY_COUNT) return "it holds fewer than 43 entries";
    for (int i = 0; i < GFX_ENTRY_COUNT; i++) {
        int want;
        switch (i) {
        case 8:
            continue; // free for anything
        case GFX_FONT:
        case GFX_LARGE_FONT:
            want = DAT_FONT;
            break;
        case GFX_GAME_PALETTE:
        case GFX_EXIT_PALETTE:
            want = DAT_PALETTE;
            break;
        default:
            want = DAT_BITMAP;
            break;
        }
        if (data[i].type != want) {
            static char why[64];
            snprintf(why, sizeof why, "entry %d is not a %s", i,
                     want == DAT_FONT      ? "font"
                     : want == DAT_PALETTE ? "palette"
                                           : "bitmap");
            return why;
        }
    }
    return nullptr;
}

// Colours of the body template that stay the same for every player: the
// outline shades below 7, the track and metal greys, and the highlight.
static bool body_colour_kept(int c) {
    static const int kept[] = {31, 59, 76, 83, 90, 94, 95, 99, 101, 105, 111, 114, 119, 121, 161};
    if (c <= 6) return true;
    for (int k : kept)
        if (c == k) return true;
    return false;
}

// A shifted colour past 255 would wrap to an unrelated index; such a pixel
// keeps its colour instead.
static BITMAP* recolour(BITMAP* tmpl, int player, bool (*kept)(int)) {
    BITMAP* b = create_bitmap(tmpl->w, tmpl->h);
    clear_to_color(b, 0);
    draw_sprite(b, tmpl, 0, 0);
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++) {
            int c = getpixel(b, x, y);
            if (kept(c)) continue;
            int shifted = c + 12 * player;
            if (shifted <= 255) putpixel(b, x, y, shifted);
        }
    return b;
}

static bool turret_colour_kept(int c) {
    return c == 0 || c == 161;
}

BITMAP* recolour_body(BITMAP* body_template, int player) {
    return recolour(body_template, player, body_colour_kept);
}

BITMAP* recolour_turret(BITMAP* turret_template, int player) {
    return recolour(turret_template, player, turret_colour_kept);
}

void build_tank_sprites() {
    for (int i = 0; i < MAX_PLAYERS; i++) {
        if (tanks[i].body_sprite) destroy_bitmap(tanks[i].body_sprite);
        if (tanks[i].turret_sprite) destroy_bitmap(tanks[i].turret_sprite);
        tanks[i].body_sprite = recolour_body(gfx_bitmap(GFX_TANK_BODY), i);
        tanks[i].turret_sprite = recolour_turret(gfx_bitmap(GFX_TURRET), i);
    }
}

void play_intro() {
    fade_from(loading_palette(), black_palette, 4);
    clear_to_color(screen, 255);
    BITMAP* picture = gfx_bitmap(GFX_INTRO_PICTURE);
    blit(picture, screen, 0, 0, SCREEN_W / 2 - picture->w / 2, SCREEN_H / 2 - picture->h,
         picture->w, picture->h);
    BITMAP* sprite = gfx_bitmap(GFX_INTRO_SPRITE);
    draw_sprite(screen, sprite, SCREEN_W / 2 - sprite->w / 2, SCREEN_H * 3 / 4 - 2 * sprite->h);
    fade_from(black_palette, loading_palette(), 4);
    set_palette(loading_palette());

    // 1.5 seconds, or until a key is pressed; the key is left for the menu.
    scroll_ticks = 0;
    while (scroll_ticks < 100 && !key_waiting())
        wait_a_moment();

    PALETTE flat;
    RGB menu_colour = gfx_palette(GFX_GAME_PALETTE)[168];
    for (int i = 0; i < PAL_SIZE; i++)
        flat[i] = menu_colour;
    fade_from(loading_palette(), flat, 4);
}

// The library always opens an 800x600 window: full screen is that window
// over the whole desktop, the picture enlarged, never another display mode
// (today's desktops refuse 800x600 or show it out of shape).
static void set_display_mode(DisplayChoice choice) {
    set_color_depth(8);
    begin_fitting_window(choice);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0) != 0)
        fatal_error("%s", display_failure(allegro_error).c_str());
    set_color_conversion(COLORCONV_NONE);
    set_window_title("Ordnivan");
    // Without it the window manager's close button does nothing at all.
    install_close_button();
}

static DATAFILE* load_required(const char* name, void (*callback)(DATAFILE*),
                               const char* (*check)(const DATAFILE*)) {
    // The installed launcher runs the game in a folder of links it renews at
    // every start; a game built by hand runs in its build's stage folder.
    static const char* const remedy =
        "start the game with its launcher (ordnivan), or from the folder that holds its data; "
        "reinstall it if the file stays bad";
    if (!exists(name)) fatal_error("cannot find %s in the working directory; %s", name, remedy);
    std::string damage = check_datafile_file(name);
    if (!damage.empty()) fatal_error("cannot read %s: %s; %s", name, damage.c_str(), remedy);
    DATAFILE* data = callback ? load_datafile_callback(name, callback) : load_datafile(name);
    if (!data) fatal_error("cannot read %s: the file is damaged or unreadable; %s", name, remedy);
    if (const char* why = check(data))
        fatal_error("%s is not a datafile of this game: %s; %s", name, why, remedy);
    return data;
}

static void draw_splash_centred() {
    BITMAP* splash = loading_bitmap(LOAD_SPLASH);
    draw_sprite(screen, splash, SCREEN_W / 2 - splash->w / 2, SCREEN_H / 2 - splash->h / 2);
}

int run_game(int argc, char** argv) {
    set_uformat(U_ASCII); // text is Latin-1: byte 0xA3 is the pound sign
    // Help, the version and a switch that cannot be used are answered before
    // the library starts, so they work without a display.
    CommandLine line;
    if (!read_command_line(argc, argv, &line)) {
        fprintf(stderr, "ordnivan: %s\n", line.error.c_str());
        return 1;
    }
    if (line.help || line.version) {
        fputs(line.help ? help_text() : version_text(), stdout);
        return 0;
    }
    const int play_seats = line.play_seats;
    const Seat* play = line.play;
    if (!line.replay.empty()) {
        std::string reason;
        if (!load_replay_to_play(line.replay.c_str(), &reason)) {
            fprintf(stderr, "ordnivan: %s: %s\n", line.replay.c_str(), reason.c_str());
            return 1;
        }
    }
    if (line.resume) {
        std::string reason, file = line.resume_file;
        if (file.empty()) {
            std::vector<SaveEntry> saves = list_saves();
            if (saves.empty()) {
                fprintf(stderr, "ordnivan: -resume: there is no saved match in %s\n",
                        saves_folder().c_str());
                return 1;
            }
            file = saves.front().path;
        }
        if (!load_save_to_resume(file, &reason)) {
            fprintf(stderr, "ordnivan: %s: %s\n", file.c_str(), reason.c_str());
            return 1;
        }
    }
    // Every turn's start is kept for a match a crash interrupts.
    autosave_enabled = true;
    // The player's settings say how the window is shown, and the command
    // line may say otherwise for this run.
    std::string refusal;
    DisplayChoice choice = read_display_settings(settings_path(), &refusal);
    if (!refusal.empty()) fprintf(stderr, "ordnivan: %s\n", refusal.c_str());
    if (line.window || line.full_screen) choice.full_screen = line.full_screen;
    if (line.scale) choice.scale = line.scale;

    // The library, its timer and keyboard: everything after needs them.
    windowed_display = false;
    if (allegro_init() != 0) {
        fprintf(stderr, "ordnivan: %s\n", display_failure(allegro_error).c_str());
        return 1;
    }
    calm_input_thread();
    install_timer();
    install_keyboard();
    // -window asks for a window instead of the full screen.
    windowed_display = !choice.full_screen;
    // 800 by 600 in 256 colours.
    set_display_mode(choice);
    if (!refusal.empty()) trace("settings refused: %s", refusal.c_str());
    trace("display %dx%d %s", SCREEN_W, SCREEN_H, windowed_display ? "windowed" : "full screen");
    // The loading picture fades in before the long load.
    loading_data = load_required("loading.dat", nullptr, check_loading_data);
    set_palette(black_palette);
    clear_to_color(screen, 255);
    draw_splash_centred();
    trace("loading picture drawn");
    fade_from(black_palette, loading_palette(), 7);
    // graphics.dat, with pips beside the picture as it loads.
    graphics_data = load_required("graphics.dat", load_progress, check_graphics_data);
    trace("graphics.dat: %d objects", static_cast<int>(load_counter));
    // The mouse and the pacing timers; sound until the card says otherwise.
    install_mouse();
    install_game_timers();
    sound_on = true;
    // Progress: the graphics are in.
    draw_loading_pip(1);
    // Without a sound card the game plays silent.
    if (install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr) != 0) {
        sound_on = false;
        trace("no sound: %s", allegro_error);
    }
    // Everything is drawn here first.
    back_buffer = create_bitmap(SCREEN_W, SCREEN_H);
    // Progress: sound and drawing surface ready.
    draw_loading_pip(2);
    // The white that the shop's fade starts from, and the colour indices of
    // the sky, the ground and the text. Entry 255 stays black. 63 is the
    // 6-bit maximum: 64 would read past the library's 6-to-8-bit scale.
    for (int i = 0; i < 255; i++)
        white_palette[i].r = white_palette[i].g = white_palette[i].b = 63;
    white_palette[255].r = white_palette[255].g = white_palette[255].b = 0;
    SKY = 135;
    GROUND = 146;
    CRUST = 28;
    HIGHLIGHT = 161;
    // Text is drawn without a background everywhere in the game.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    text_mode(-1);
#pragma GCC diagnostic pop
    // Local battles differ from run to run; a network game's set-up seeds
    // every machine alike.
    seed_random(static_cast<int32_t>(time(nullptr)));
    // Every player's tank in its own colours.
    build_tank_sprites();
    // The player's settings: the last local set-up, the rounds and the name
    // a network game shows ("Player" until the player types another).
    game_settings_path = default_settings_path();
    load_settings();
    player_name = new char[remembered.name.size() + 1];
    strcpy(player_name, remembered.name.c_str());
    match_rounds = clamp_match_rounds(remembered.rounds);
    if (replay_playing()) {
        // A replay from the command line: straight to its battle.
        trace("playing a replay");
    } else if (resume_pending()) {
        // A saved match from the command line: straight to its battle (a
        // network game's through its lobby, and to the menus if that is
        // left).
        trace("resuming a match");
        if (pending_save()->network) {
            run_title_screen();
            if (!open_resumed_network_game()) run_main_menu();
        }
    } else if (play_seats > 0) {
        // A quick game from the command line: straight to the battle.
        player_count = play_seats;
        for (int p = 0; p < MAX_PLAYERS; p++)
            seats[p] = p < play_seats ? play[p] : Seat{false, LEVEL_NOVICE};
    } else {
        // The intro, then the menus until a game is set up.
        play_intro();
        run_main_menu();
    }
    // Back to the loading picture while the catalogue loads; game_palette is
    // still all zero here.
    fade_from(game_palette, black_palette, 4);
    clear_to_color(screen, 255);
    draw_splash_centred();
    fade_from(black_palette, loading_palette(), 4);
    // The status bar is the top 50 rows of the back buffer.
    status_bar = create_sub_bitmap(back_buffer, 0, 0, SCREEN_W, 50);
    draw_status_bar();
    // Every weapon and shield file found becomes an item of the shop.
    load_catalogue();
    // Starting money and stocks for every player, and a new match.
    begin_new_match();
    // A half-way blend of the game's colours, for translucent drawing.
    create_trans_table(&colour_map, gfx_palette(GFX_GAME_PALETTE), 128, 128, 128, nullptr);
    color_map = &colour_map;
    // The game's palette takes over from the loading picture's.
    fade_from(loading_palette(), black_palette, 4);
    clear_to_color(screen, HIGHLIGHT);
    set_palette(gfx_palette(GFX_GAME_PALETTE));
    get_palette(game_palette);
    // The first round; the frame loop never returns.
    trace("entering the frame loop with %d players", static_cast<int>(player_count));
    trace_seats();
    run_frame_loop();
}
