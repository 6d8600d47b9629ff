#include "shell/platform.h"

#include <allegro.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/state.h"

// Every tick of either timer, never reset: the frame loop rests until it moves.
static volatile int timer_events = 0;
static volatile int32_t game_tick_total = 0;

static void game_tick_callback() {
    game_ticks = game_ticks + 1;
    game_tick_total = game_tick_total + 1;
    timer_events = timer_events + 1;
}
END_OF_STATIC_FUNCTION(game_tick_callback)

static void scroll_tick_callback() {
    scroll_ticks = scroll_ticks + 1;
    timer_events = timer_events + 1;
}
END_OF_STATIC_FUNCTION(scroll_tick_callback)

void raise_ticks(int game, int scroll) {
    game_ticks = game_ticks + game;
    game_tick_total = game_tick_total + game;
    scroll_ticks = scroll_ticks + scroll;
    timer_events = timer_events + game + scroll;
}

int32_t game_ticks_elapsed() { return game_tick_total; }

void install_game_timers() {
    LOCK_VARIABLE(game_ticks);
    LOCK_VARIABLE(scroll_ticks);
    LOCK_VARIABLE(timer_events);
    LOCK_VARIABLE(game_tick_total);
    LOCK_FUNCTION(game_tick_callback);
    LOCK_FUNCTION(scroll_tick_callback);
    install_int(game_tick_callback, 35);
    install_int(scroll_tick_callback, 15);
}

void (*wait_hook)() = nullptr;

void wait_a_moment() {
    if (wait_hook)
        wait_hook();
    else
        rest(1);
}

void (*wait_ms_hook)(int ms) = nullptr;

void wait_ms(int ms) {
    if (wait_ms_hook)
        wait_ms_hook(ms);
    else if (wait_hook)
        wait_hook();
    else
        rest(ms);
}

bool (*key_waiting_hook)() = nullptr;

bool key_waiting() {
    if (key_waiting_hook) return key_waiting_hook();
    return keypressed() != 0;
}

int (*read_key_hook)() = nullptr;

int read_key() {
    if (read_key_hook) return read_key_hook();
    return readkey();
}

void rest_until_tick_due() {
    static int seen = 0;
    for (int i = 0; i < 40 && timer_events == seen; i++) wait_a_moment();
    seen = timer_events;
}

// ORDNIVAN_TRACE names the file that receives the trace ("-" for standard
// error). The file is written afresh by every run, a line at a time, so a
// test can follow it while the game runs.
static FILE* trace_file() {
    static FILE* file = nullptr;
    static bool opened = false;
    if (!opened) {
        opened = true;
        const char* v = getenv("ORDNIVAN_TRACE");
        if (v && *v) file = strcmp(v, "-") == 0 ? stderr : fopen(v, "w");
        if (file && file != stderr) setvbuf(file, nullptr, _IOLBF, 0);
    }
    return file;
}

bool trace_enabled() { return trace_file() != nullptr; }

void trace(const char* format, ...) {
    FILE* file = trace_file();
    if (!file) return;
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    fputc('\n', file);
    fflush(file);
    va_end(args);
}

void fatal_error(const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // Leaving graphics mode first keeps the line readable on a console and
    // closes the window under X.
    if (system_driver) allegro_exit();
    fprintf(stderr, "ordnivan: %s\n", message);
    exit(1);
}
