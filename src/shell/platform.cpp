#include "shell/platform.h"

#include <allegro.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef ALLEGRO_UNIX
#include <allegro/platform/aintunix.h>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>
#endif

#include "shell/state.h"

// Every tick of either timer, never reset: the waits sleep until it moves.
static volatile int timer_events = 0;
// Keys and pointer events the library has taken in from the window, counted
// once it has acted on them (see note_window_input).
static volatile int input_events = 0;
static volatile int32_t game_tick_total = 0;
static volatile int32_t scroll_tick_total = 0;
static bool game_timers_running = false;

static int64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

#ifdef ALLEGRO_UNIX
// The library's timer thread, known from the first game tick it raises, and
// when it raised the last one.
static pthread_t timer_thread;
static volatile bool timer_thread_known = false;
static volatile int64_t last_game_tick_ns = 0;
// Set while the game's thread sleeps with the scroll timer out: nothing but
// the next game tick is due then.
static volatile bool resting_for_game_tick = false;
static void note_game_tick() {
    if (!timer_thread_known) {
        timer_thread = pthread_self();
        timer_thread_known = true;
    }
    last_game_tick_ns = monotonic_ns();
}

// Posted by the timer callbacks (they run on the library's timer thread), so
// a waiting loop sleeps until the next tick instead of waking every
// millisecond to look at the counters.
static sem_t tick_signal;
static void signal_tick() {
    sem_post(&tick_signal);
}
#else
static void signal_tick() {}
static void note_game_tick() {}
#endif

static void game_tick_callback() {
    game_ticks = game_ticks + 1;
    game_tick_total = game_tick_total + 1;
    timer_events = timer_events + 1;
    note_game_tick();
    signal_tick();
}
END_OF_STATIC_FUNCTION(game_tick_callback)

static void scroll_tick_callback() {
    scroll_ticks = scroll_ticks + 1;
    scroll_tick_total = scroll_tick_total + 1;
    timer_events = timer_events + 1;
    signal_tick();
}
END_OF_STATIC_FUNCTION(scroll_tick_callback)

void raise_ticks(int game, int scroll) {
    game_ticks = game_ticks + game;
    game_tick_total = game_tick_total + game;
    scroll_ticks = scroll_ticks + scroll;
    scroll_tick_total = scroll_tick_total + scroll;
    timer_events = timer_events + game + scroll;
}

int32_t game_ticks_elapsed() {
    return game_tick_total;
}

// While nobody takes the scroll ticks (a menu, a battle waiting for a
// person) their timer is taken out: its 66 callbacks a second woke the
// library's timer thread more often than everything else the waiting game
// does. The counter still rises with the clock, raised by the ticks' worth
// of time that has gone by at every wake-up of the game, so a screen that
// counts them to wait a while still waits as long (to within a game tick);
// whoever takes them (sets the counter back) has the timer again at its
// next wait.
static bool scroll_timer_paused = false;
static int64_t scroll_counted_until = 0;
static int32_t scroll_ticks_left = 0;
static const int64_t SCROLL_PERIOD_NS = 15000000;
// Scroll ticks left this many in a row at a wait: nobody takes them.
static const int32_t SCROLL_TICKS_UNTAKEN = 8;

static void count_paused_scroll_ticks() {
    if (!scroll_timer_paused) return;
    const int64_t gone = (monotonic_ns() - scroll_counted_until) / SCROLL_PERIOD_NS;
    if (gone > 0) {
        scroll_counted_until += gone * SCROLL_PERIOD_NS;
        scroll_ticks = scroll_ticks + static_cast<int32_t>(gone);
        scroll_tick_total = scroll_tick_total + static_cast<int32_t>(gone);
    }
    scroll_ticks_left = scroll_ticks;
}

static void pause_scroll_timer() {
    if (scroll_timer_paused || !game_timers_running) return;
    remove_int(scroll_tick_callback);
    scroll_timer_paused = true;
    scroll_counted_until = monotonic_ns();
    scroll_ticks_left = scroll_ticks;
}

static void resume_scroll_timer() {
    if (!scroll_timer_paused) return;
    count_paused_scroll_ticks();
    scroll_timer_paused = false;
    install_int(scroll_tick_callback, 15);
}

void install_game_timers() {
    LOCK_VARIABLE(game_ticks);
    LOCK_VARIABLE(scroll_ticks);
    LOCK_VARIABLE(timer_events);
    LOCK_VARIABLE(game_tick_total);
    LOCK_FUNCTION(game_tick_callback);
    LOCK_FUNCTION(scroll_tick_callback);
#ifdef ALLEGRO_UNIX
    if (!game_timers_running) sem_init(&tick_signal, 0, 0);
#endif
    game_timers_running = true;
    scroll_timer_paused = false;
    install_int(game_tick_callback, 35);
    install_int(scroll_tick_callback, 15);
}

#ifdef ALLEGRO_UNIX
// The library's background thread reads the window's events every 10 ms but
// naps a millisecond at a time in between: some 600 wake-ups a second, more
// processor than the whole game needs while it waits for a key. Its naps are
// stretched to the 10 ms it works at, so events are read as often as before.
// The thread makes itself known through a background function of our own;
// every other select() is the C library's, untouched.
static pthread_t input_thread;
static volatile bool input_thread_known = false;
// Set when the window's events held a key or the pointer: the input thread
// has acted on them (key[], mouse_x...) by its next nap, and wakes the game
// then.
static volatile bool window_input_pending = false;

// The window's connection, known from the input thread's first reading of
// its events, and a pipe that wakes the input thread from a long nap.
static void* window_display = nullptr;
static int window_fd = -1;
static int input_wake_pipe[2] = {-1, -1};
using EventsQueued = int (*)(void*, int);
static EventsQueued events_queued() {
    static const EventsQueued queued =
        reinterpret_cast<EventsQueued>(dlsym(RTLD_NEXT, "XEventsQueued"));
    return queued;
}
// Xlib's own numbers for XEventsQueued's modes.
static const int QUEUED_ALREADY = 0;
static const int QUEUED_AFTER_FLUSH = 2;
// Longest nap of the input thread while it sleeps on the window's
// connection: a request of the library's that nothing flushes waits at most
// this long.
static const long LONG_NAP_US = 100000;

// With sound playing the library feeds the card from this thread, so it
// must keep its 10 ms naps; silent, it has nothing to do until the window
// sends something.
static bool input_thread_may_sleep_on_window() {
    if (window_fd < 0 || window_fd >= FD_SETSIZE || input_wake_pipe[0] < 0 ||
        input_wake_pipe[0] >= FD_SETSIZE || !events_queued())
        return false;
    // Leaving, the library takes the window and its connection away.
    if (!system_driver || !gfx_driver) return false;
    if (digi_driver && digi_driver->id != DIGI_NONE) return false;
    if (midi_driver && midi_driver->id != MIDI_NONE) return false;
    return true;
}

static void note_input_thread(int) {
    if (input_thread_known) return;
    input_thread = pthread_self();
    input_thread_known = true;
}

extern "C" int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                      timeval* timeout) {
    using Select = int (*)(int, fd_set*, fd_set*, fd_set*, timeval*);
    static const Select library_select = reinterpret_cast<Select>(dlsym(RTLD_NEXT, "select"));
    // The timer thread naps at most 27.5 ms at a time, so a game tick every
    // 35 ms cost it two wake-ups. While the game sleeps until its next game
    // tick with the scroll timer out, nothing else is due: the nap lasts
    // until that tick (the library counts the time that really went by).
    if (nfds == 0 && !readfds && !writefds && !exceptfds && timeout && resting_for_game_tick &&
        timer_thread_known && pthread_equal(pthread_self(), timer_thread)) {
        const int64_t GAME_PERIOD_NS = 35000000, LATE_NS = 200000;
        const int64_t due = last_game_tick_ns + GAME_PERIOD_NS + LATE_NS - monotonic_ns();
        const int64_t asked = static_cast<int64_t>(timeout->tv_sec) * 1000000000 +
                              static_cast<int64_t>(timeout->tv_usec) * 1000;
        if (due > asked && due < 2 * GAME_PERIOD_NS) {
            timeout->tv_sec = 0;
            timeout->tv_usec = static_cast<suseconds_t>(due / 1000);
        }
    }
    if (nfds == 0 && !readfds && !writefds && !exceptfds && timeout && timeout->tv_sec == 0 &&
        timeout->tv_usec == 1000 && input_thread_known &&
        pthread_equal(pthread_self(), input_thread)) {
        if (window_input_pending) {
            window_input_pending = false;
            input_events = input_events + 1;
            signal_tick();
        }
        // Instead of looking at the window every 10 ms, the thread sleeps
        // until the window's connection has something to read, someone wakes
        // it, or a long nap is over. Events already read into the library's
        // queue (by a round trip of the game's thread) end the nap at once.
        if (input_thread_may_sleep_on_window() &&
            events_queued()(window_display, QUEUED_ALREADY) == 0) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(window_fd, &readable);
            FD_SET(input_wake_pipe[0], &readable);
            timeval nap{0, LONG_NAP_US};
            const int last = window_fd > input_wake_pipe[0] ? window_fd : input_wake_pipe[0];
            const int ready =
                library_select ? library_select(last + 1, &readable, nullptr, nullptr, &nap) : 0;
            if (ready > 0 && FD_ISSET(input_wake_pipe[0], &readable)) {
                char drained[64];
                while (read(input_wake_pipe[0], drained, sizeof drained) > 0) {
                }
            }
            // A connection that went away must not turn the naps into a spin.
            if (ready >= 0) return 0;
        }
        timeout->tv_usec = 10000;
    }
    if (library_select) return library_select(nfds, readfds, writefds, exceptfds, timeout);
    timespec t{0, 0};
    if (timeout) t = {timeout->tv_sec, timeout->tv_usec * 1000L};
    return pselect(nfds, readfds, writefds, exceptfds, timeout ? &t : nullptr, nullptr);
}

// Between its naps the input thread flushes the display connection and
// waits for the server to answer (XSync) before it reads the events; the
// answer tells it nothing it needs. Reading what has arrived after the
// flush gives it the same events without the round trip.
extern "C" int XSync(void* display, int discard) {
    using Sync = int (*)(void*, int);
    using ConnectionNumber = int (*)(void*);
    static const Sync library_sync = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "XSync"));
    const bool input = input_thread_known && pthread_equal(pthread_self(), input_thread);
    if (input && !window_display) {
        static const ConnectionNumber connection =
            reinterpret_cast<ConnectionNumber>(dlsym(RTLD_NEXT, "XConnectionNumber"));
        if (connection) {
            window_fd = connection(display);
            window_display = display;
        }
    }
    if (!discard && events_queued() && input) {
        events_queued()(display, QUEUED_AFTER_FLUSH);
        return 1;
    }
    const int result = library_sync ? library_sync(display, discard) : 0;
    // A round trip of another thread may have read the window's events off
    // the connection into the queue, where the input thread's nap on the
    // connection would not see them.
    if (!input && display == window_display && events_queued() &&
        events_queued()(display, QUEUED_ALREADY) > 0)
        wake_input_thread();
    return result;
}

void wake_input_thread() {
    if (input_wake_pipe[1] < 0) return;
    const char byte = 1;
    ssize_t written = write(input_wake_pipe[1], &byte, 1);
    (void)written; // a full pipe wakes the thread as well
}

void calm_input_thread() {
    if (!(_unix_bg_man && _unix_bg_man->multi_threaded)) return;
    if (input_wake_pipe[0] < 0 && pipe2(input_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        input_wake_pipe[0] = input_wake_pipe[1] = -1;
    _unix_bg_man->register_func(note_input_thread);
}

void note_window_input() {
    window_input_pending = true;
}

int32_t window_inputs() {
    return input_events;
}
#else
void wake_input_thread() {}
void calm_input_thread() {}
void note_window_input() {}
int32_t window_inputs() {
    return 0;
}
#endif

// With the trace on, a line a second tells how the waits are paced: the
// milliseconds since start, the game and scroll ticks so far and the waits
// so far. scripts/idle-cpu turns two of them into rates.
static void trace_pace(int32_t waits) {
    static int32_t last_ms = -1000;
    if (!trace_enabled()) return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int32_t ms = static_cast<int32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
    if (ms - last_ms < 1000) return;
    last_ms = ms;
    trace("pace %d ms game %d scroll %d waits %d", static_cast<int>(ms),
          static_cast<int>(game_tick_total), static_cast<int>(scroll_tick_total),
          static_cast<int>(waits));
}

// Sleeps until either timer ticks (only the game timer's while the scroll
// timer is out). Every waiting loop looks at keys, the mouse and the network
// once per wake-up, so nothing that was noticed within a millisecond before
// is noticed later than the next tick (15 ms at most, or 35 ms while the
// scroll ticks sleep; the window's keys and pointer end such a wait at
// once), and the counters are seen as soon as they move.
static void sleep_until_tick(int limit_ms = 20) {
#ifdef ALLEGRO_UNIX
    const bool any_tick = !scroll_timer_paused;
    // A stopped timer must not hang the game: a wait lasts 20 ms at most,
    // longer than the 15 ms between scroll ticks (or, waiting for a game
    // tick alone, a little longer than its 35 ms).
    if (!any_tick && limit_ms < 45) limit_ms = 45;
    const int seen = timer_events;
    const int input_seen = input_events;
    while (sem_trywait(&tick_signal) == 0) {
    }
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += limit_ms * 1000000L;
    while (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    const int32_t game_seen = game_tick_total;
    resting_for_game_tick = !any_tick;
    while (any_tick ? timer_events == seen : game_tick_total == game_seen) {
        if (input_events != input_seen) break;
        if (sem_timedwait(&tick_signal, &deadline) != 0 && errno == ETIMEDOUT) break;
    }
    resting_for_game_tick = false;
    count_paused_scroll_ticks();
#else
    (void)limit_ms;
    rest(1);
#endif
}

void (*wait_hook)() = nullptr;

void (*after_wait_hook)(bool timed) = nullptr;
void (*background_work_hook)() = nullptr;

// Every wait so far, for the pace lines of the trace.
static int32_t waits = 0;

// A wait that may leave the scroll ticks to the clock: taken out when
// nobody has taken them for a while, back as soon as somebody does.
static void wait_moment(bool scroll_ticks_wanted) {
    if (background_work_hook) background_work_hook();
    if (wait_hook) {
        wait_hook();
    } else if (game_timers_running) {
        // The network kit resends and acknowledges at every wait: it keeps
        // the waits of every tick.
        if (scroll_ticks_wanted || background_work_hook ||
            (scroll_timer_paused && scroll_ticks < scroll_ticks_left))
            resume_scroll_timer();
        else if (!scroll_timer_paused && scroll_ticks >= SCROLL_TICKS_UNTAKEN)
            pause_scroll_timer();
        sleep_until_tick();
        waits++;
        trace_pace(waits);
    } else {
        rest(1);
    }
    if (after_wait_hook) after_wait_hook(false);
}

void wait_a_moment() {
    wait_moment(false);
}

void wait_for_game_tick() {
    while (game_ticks == 0)
        wait_a_moment();
    game_ticks = 0;
}

void (*wait_ms_hook)(int ms) = nullptr;

void wait_ms(int ms) {
    if (background_work_hook) background_work_hook();
    if (wait_ms_hook)
        wait_ms_hook(ms);
    else if (wait_hook)
        wait_hook();
    else
        rest(ms);
    if (after_wait_hook) after_wait_hook(true);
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

void rest_until_game_tick_or_input() {
    if (!game_timers_running || wait_hook) {
        rest_until_tick_due();
        return;
    }
    if (background_work_hook) background_work_hook();
    pause_scroll_timer();
    sleep_until_tick(45);
    waits++;
    trace_pace(waits);
    if (after_wait_hook) after_wait_hook(false);
}

void rest_until_tick_due() {
    static int seen = 0;
    // A wait of our own ends at the next tick or after 20 ms, a moment of a
    // test's or tool's far sooner: either way the pass comes within 40 ms.
    const int waits = game_timers_running && !wait_hook ? 2 : 40;
    // A pass with something to show moves on with every scroll tick again.
    for (int i = 0; i < waits && timer_events == seen; i++)
        wait_moment(true);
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

bool trace_enabled() {
    return trace_file() != nullptr;
}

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
