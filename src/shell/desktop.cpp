#include "shell/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "shell/platform.h"

std::string display_failure(const char* library_error) {
    const char* name = getenv("DISPLAY");
    if (!name || !*name)
        return "no display: DISPLAY is not set; start Ordnivan from a graphical desktop "
               "session, or set DISPLAY to a running X server";
    std::string shown = std::string("the display ") + name;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return "cannot open " + shown +
               ": no X server answers there, or this user may not use it; check DISPLAY (and "
               "XAUTHORITY), or start the game from the desktop itself";
    const int depth = DefaultDepth(d, DefaultScreen(d));
    XCloseDisplay(d);
    if (depth < 8)
        return shown + " shows " + std::to_string(depth) +
               "-bit colour, and the game needs 256 colours or more; run it on a display of "
               "8 bits or more";
    std::string why =
        library_error && *library_error ? std::string(" (") + library_error + ")" : std::string();
    return shown + " gave no 800x600 picture in 256 colours" + why +
           "; try -window, or another X server";
}

// ---- The enlargement, as arithmetic ----

void picture_size_in(int w, int h, int scale, bool whole_pixels_first, int* picture_w,
                     int* picture_h) {
    if (scale >= 1 && PICTURE_W * scale <= w && PICTURE_H * scale <= h) {
        *picture_w = PICTURE_W * scale;
        *picture_h = PICTURE_H * scale;
        return;
    }
    const int whole = std::min(w / PICTURE_W, h / PICTURE_H);
    if (whole_pixels_first && whole >= 2) {
        *picture_w = PICTURE_W * whole;
        *picture_h = PICTURE_H * whole;
        return;
    }
    // The largest 4:3 rectangle inside w by h.
    long pw = w, ph = h;
    if (pw * 3 > ph * 4)
        pw = ph * 4 / 3;
    else
        ph = pw * 3 / 4;
    *picture_w = static_cast<int>(std::max(1L, pw));
    *picture_h = static_cast<int>(std::max(1L, ph));
}

// For each of `to` enlarged pixels the source pixel under its centre, and
// for each of `from` source pixels (and one past) the first enlarged one.
static void map_axis(int from, int to, std::vector<int>* source, std::vector<int>* first) {
    source->resize(to);
    first->assign(from + 1, to);
    for (int i = to - 1; i >= 0; i--) {
        int s = static_cast<int>((2L * i + 1) * from / (2L * to));
        (*source)[i] = s;
        (*first)[s] = i;
    }
    // A source pixel that no enlarged pixel shows (a picture made smaller)
    // starts where the next one does.
    for (int s = from - 1; s >= 0; s--)
        (*first)[s] = std::min((*first)[s], (*first)[s + 1]);
}

Enlargement make_enlargement(int window_w, int window_h, int picture_w, int picture_h) {
    Enlargement e;
    e.window_w = window_w;
    e.window_h = window_h;
    e.picture_w = std::max(1, picture_w);
    e.picture_h = std::max(1, picture_h);
    e.picture_x = (window_w - e.picture_w) / 2;
    e.picture_y = (window_h - e.picture_h) / 2;
    map_axis(PICTURE_W, e.picture_w, &e.source_column, &e.first_column);
    map_axis(PICTURE_H, e.picture_h, &e.source_row, &e.first_row);
    return e;
}

template <typename Pixel>
static void enlarge_row(const Pixel* from, Pixel* to, const int* source_column, int count) {
    for (int i = 0; i < count; i++)
        to[i] = from[source_column[i]];
}

// Three bytes a pixel have no type of their own.
struct Pixel24 {
    uint8_t b[3];
};

PixelRect enlarge_rect(const Enlargement& e, const uint8_t* from, int from_pitch, uint8_t* to,
                       int to_pitch, int bytes, PixelRect r) {
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(PICTURE_W, r.x + r.w), y1 = std::min(PICTURE_H, r.y + r.h);
    if (x0 >= x1 || y0 >= y1 || bytes < 1 || bytes > 4) return PixelRect{0, 0, 0, 0};
    const int c0 = e.first_column[x0], c1 = e.first_column[x1];
    const int r0 = e.first_row[y0], r1 = e.first_row[y1];
    const int count = c1 - c0;
    const int* columns = e.source_column.data() + c0;
    for (int row = r0; row < r1; row++) {
        uint8_t* out = to + static_cast<long>(row) * to_pitch + static_cast<long>(c0) * bytes;
        // Rows showing the same source row are copies of the first of them.
        if (row > r0 && e.source_row[row] == e.source_row[row - 1]) {
            memcpy(out, out - to_pitch, static_cast<size_t>(count) * bytes);
            continue;
        }
        const uint8_t* in = from + static_cast<long>(e.source_row[row]) * from_pitch;
        switch (bytes) {
        case 1:
            enlarge_row(in, out, columns, count);
            break;
        case 2:
            enlarge_row(reinterpret_cast<const uint16_t*>(in), reinterpret_cast<uint16_t*>(out),
                        columns, count);
            break;
        case 3:
            enlarge_row(reinterpret_cast<const Pixel24*>(in), reinterpret_cast<Pixel24*>(out),
                        columns, count);
            break;
        default:
            enlarge_row(reinterpret_cast<const uint32_t*>(in), reinterpret_cast<uint32_t*>(out),
                        columns, count);
            break;
        }
    }
    return PixelRect{c0, r0, count, r1 - r0};
}

// Floor division, also for points left of or above the picture.
static int floor_div(long a, long b) {
    return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b));
}

static int to_source(int offset, int enlarged, int source, const std::vector<int>& map) {
    if (offset >= 0 && offset < enlarged) return map[offset];
    return floor_div(static_cast<long>(offset) * source, enlarged);
}

void window_to_picture(const Enlargement& e, int x, int y, int* px, int* py) {
    *px = to_source(x - e.picture_x, e.picture_w, PICTURE_W, e.source_column);
    *py = to_source(y - e.picture_y, e.picture_h, PICTURE_H, e.source_row);
}

static int to_window(int p, int enlarged, int source, const std::vector<int>& first) {
    if (p < 0 || p >= source) return floor_div(static_cast<long>(p) * enlarged, source);
    // The middle of the enlarged pixels that show p.
    return (first[p] + std::max(first[p], first[p + 1] - 1)) / 2;
}

void picture_to_window(const Enlargement& e, int px, int py, int* x, int* y) {
    *x = e.picture_x + to_window(px, e.picture_w, PICTURE_W, e.first_column);
    *y = e.picture_y + to_window(py, e.picture_h, PICTURE_H, e.first_row);
}

// ---- The game's window ----
//
// The library opens one window and hands its picture to the X server with
// XPutImage or XShmPutImage; it reads its events with XNextEvent, sizes the
// window with XResizeWindow and XSetWMNormalHints and moves the pointer with
// XWarpPointer. Each is met here first (the program's own definitions come
// before the libraries' when the library calls them), and passed on as it
// is for any other window, or before begin_fitting_window.

namespace {

struct FittedWindow {
    bool fitting = false; // begin_fitting_window was called
    DisplayChoice choice = {false, 0};
    Display* display = nullptr;
    // The library's top-level window, and the window inside it that shows
    // the picture and hears the pointer.
    Window frame = 0;
    Window window = 0;
    bool mapped = false;
    Enlargement e = make_enlargement(PICTURE_W, PICTURE_H, PICTURE_W, PICTURE_H);
    // The library's own picture of the window, as last handed over.
    XImage* source = nullptr;
    bool source_shared = false;
    // The enlarged picture, picture-sized, in shared memory when the
    // library's is.
    XImage* shown = nullptr;
    XShmSegmentInfo shown_segment = {};
    bool shown_shared = false;
    // The library's picture as last shown: the game hands the same pixels
    // over frame after frame (the status bar, a resting tank), and only
    // rows that changed are enlarged and sent again. A row is known once a
    // rectangle as wide as the picture has shown it.
    std::vector<uint8_t> last;
    int last_bytes = 0;
    bool row_known[PICTURE_H] = {};
};

FittedWindow fitted;
// The library draws from the game's thread and answers exposures from its
// input thread, each under its own lock; a change of choice comes from the
// game's thread without it.
std::recursive_mutex fitted_mutex;

template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using PutImage = int (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned);
using ShmPutImage = Bool (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned,
                             unsigned, Bool);
using NextEvent = int (*)(Display*, XEvent*);
using ResizeWindow = int (*)(Display*, Window, unsigned, unsigned);
using SetHints = void (*)(Display*, Window, XSizeHints*);
using WarpPointer = int (*)(Display*, Window, Window, int, int, unsigned, unsigned, int, int);
using CreateWindow = Window (*)(Display*, Window, int, int, unsigned, unsigned, unsigned, int,
                                unsigned, Visual*, unsigned long, XSetWindowAttributes*);
using MapWindow = int (*)(Display*, Window);
using Flush = int (*)(Display*);

PutImage real_put() {
    static PutImage f = real<PutImage>("XPutImage");
    return f;
}
ShmPutImage real_shm_put() {
    static ShmPutImage f = real<ShmPutImage>("XShmPutImage");
    return f;
}

bool ours(Display* d, Window w) {
    return fitted.fitting && fitted.window != 0 && d == fitted.display && w == fitted.window;
}
bool our_frame(Display* d, Window w) {
    return fitted.fitting && fitted.frame != 0 && d == fitted.display && w == fitted.frame;
}

bool enlarged() {
    const Enlargement& e = fitted.e;
    return e.picture_w != PICTURE_W || e.picture_h != PICTURE_H || e.picture_x != 0 ||
           e.picture_y != 0;
}

// The desktop's size, and whether a window manager looks after it.
void desktop_size(Display* d, int* w, int* h, bool* managed) {
    const int screen = DefaultScreen(d);
    *w = DisplayWidth(d, screen);
    *h = DisplayHeight(d, screen);
    *managed = false;
    Window root = RootWindow(d, screen);
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    if (check != None &&
        XGetWindowProperty(d, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &left,
                           &data) == Success &&
        data) {
        *managed = count == 1;
        XFree(data);
    }
    // The work area leaves out the desktop's panels.
    Atom area = XInternAtom(d, "_NET_WORKAREA", True);
    data = nullptr;
    if (*managed && area != None &&
        XGetWindowProperty(d, root, area, 0, 4, False, XA_CARDINAL, &type, &format, &count, &left,
                           &data) == Success &&
        data) {
        if (count == 4 && format == 32) {
            const long* v = reinterpret_cast<const long*>(data);
            if (v[2] > 0 && v[3] > 0) {
                *w = static_cast<int>(v[2]);
                *h = static_cast<int>(v[3]);
            }
        }
        XFree(data);
    }
}

// A window manager's frame and title bar take about this much around a
// window; a little too much is better than a window that does not fit.
enum { FRAME_W = 16, FRAME_H = 64 };

// The window's size for the choice.
void wanted_window_size(Display* d, DisplayChoice c, int* w, int* h) {
    int dw, dh;
    bool managed;
    desktop_size(d, &dw, &dh, &managed);
    if (c.full_screen) {
        const int screen = DefaultScreen(d);
        *w = DisplayWidth(d, screen);
        *h = DisplayHeight(d, screen);
        return;
    }
    if (c.scale >= 1) {
        *w = PICTURE_W * c.scale;
        *h = PICTURE_H * c.scale;
        return;
    }
    if (managed) {
        dw -= FRAME_W;
        dh -= FRAME_H;
    }
    int pw, ph;
    picture_size_in(dw, dh, 0, true, &pw, &ph);
    // A desktop smaller than the picture gets the picture as drawn.
    *w = std::max(pw, PICTURE_W);
    *h = std::max(ph, PICTURE_H);
}

void free_shown() {
    if (!fitted.shown) return;
    if (fitted.shown_shared) {
        XShmDetach(fitted.display, &fitted.shown_segment);
        XDestroyImage(fitted.shown);
        shmdt(fitted.shown_segment.shmaddr);
    } else {
        XDestroyImage(fitted.shown);
    }
    fitted.shown = nullptr;
    fitted.shown_shared = false;
}

// The enlarged picture's image, of the library's pixel format.
bool make_shown(XImage* like, bool shared) {
    free_shown();
    XWindowAttributes a;
    if (!XGetWindowAttributes(fitted.display, fitted.window, &a)) return false;
    const int w = fitted.e.picture_w, h = fitted.e.picture_h;
    if (shared) {
        XImage* image = XShmCreateImage(fitted.display, a.visual, like->depth, ZPixmap, nullptr,
                                        &fitted.shown_segment, w, h);
        if (image) {
            int id = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h,
                            IPC_CREAT | 0600);
            void* at = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (id >= 0) shmctl(id, IPC_RMID, nullptr); // gone once both sides let go
            if (at != reinterpret_cast<void*>(-1)) {
                fitted.shown_segment.shmid = id;
                fitted.shown_segment.shmaddr = image->data = static_cast<char*>(at);
                fitted.shown_segment.readOnly = False;
                if (XShmAttach(fitted.display, &fitted.shown_segment)) {
                    fitted.shown = image;
                    fitted.shown_shared = true;
                }
            }
            if (!fitted.shown) {
                if (at != reinterpret_cast<void*>(-1)) shmdt(at);
                image->data = nullptr;
                XDestroyImage(image);
            }
        }
    }
    if (!fitted.shown) {
        XImage* image = XCreateImage(fitted.display, a.visual, like->depth, ZPixmap, 0, nullptr, w,
                                     h, like->bitmap_pad, 0);
        if (!image) return false;
        image->data = static_cast<char*>(calloc(static_cast<size_t>(image->bytes_per_line), h));
        if (!image->data) {
            XDestroyImage(image);
            return false;
        }
        fitted.shown = image;
    }
    if (fitted.shown->bits_per_pixel != like->bits_per_pixel) {
        free_shown();
        return false;
    }
    return true;
}

// Enlarges rows y to y + h of columns x to x + w of the picture as last
// shown and hands them over.
void show_band(GC gc, int x, int y, int w, int h, int bytes) {
    PixelRect out = enlarge_rect(fitted.e, fitted.last.data(), PICTURE_W * bytes,
                                 reinterpret_cast<uint8_t*>(fitted.shown->data),
                                 fitted.shown->bytes_per_line, bytes, PixelRect{x, y, w, h});
    if (out.w <= 0 || out.h <= 0) return;
    const int wx = fitted.e.picture_x + out.x, wy = fitted.e.picture_y + out.y;
    if (fitted.shown_shared)
        real_shm_put()(fitted.display, fitted.window, gc, fitted.shown, out.x, out.y, wx, wy, out.w,
                       out.h, False);
    else
        real_put()(fitted.display, fitted.window, gc, fitted.shown, out.x, out.y, wx, wy, out.w,
                   out.h);
}

// Shows source rectangle r of the library's picture enlarged: the rows that
// differ from what was last shown, or all of them with `again` (the window
// lost its picture there). False when no enlarged picture can be made (no
// memory, a pixel format of another size): the library's own picture is
// then shown as it is.
bool show(GC gc, PixelRect r, bool again) {
    XImage* from = fitted.source;
    if (!from) return false;
    const bool shared = fitted.source_shared;
    if (!fitted.shown || fitted.shown->width != fitted.e.picture_w ||
        fitted.shown->height != fitted.e.picture_h || fitted.shown_shared != shared) {
        if (!make_shown(from, shared)) {
            static bool told = false;
            if (!told) trace("the picture cannot be enlarged here; it is shown as drawn");
            told = true;
            return false;
        }
    }
    const int bytes = from->bits_per_pixel / 8;
    if (bytes < 1 || bytes > 4 || from->width < PICTURE_W || from->height < PICTURE_H) return false;
    if (fitted.last_bytes != bytes) {
        fitted.last.assign(static_cast<size_t>(PICTURE_W) * PICTURE_H * bytes, 0);
        fitted.last_bytes = bytes;
        std::fill(std::begin(fitted.row_known), std::end(fitted.row_known), false);
    }
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(PICTURE_W, r.x + r.w), y1 = std::min(PICTURE_H, r.y + r.h);
    if (x0 >= x1 || y0 >= y1) return true;
    const size_t length = static_cast<size_t>(x1 - x0) * bytes;
    const bool whole_rows = x0 == 0 && x1 == PICTURE_W;
    int band = -1;
    for (int y = y0; y <= y1; y++) {
        bool changed = false;
        if (y < y1) {
            uint8_t* mine = fitted.last.data() + (static_cast<size_t>(y) * PICTURE_W + x0) * bytes;
            const uint8_t* theirs = reinterpret_cast<const uint8_t*>(from->data) +
                                    static_cast<size_t>(y) * from->bytes_per_line +
                                    static_cast<size_t>(x0) * bytes;
            changed = again || !fitted.row_known[y] || memcmp(mine, theirs, length) != 0;
            if (changed) memcpy(mine, theirs, length);
            if (whole_rows) fitted.row_known[y] = true;
        }
        if (changed && band < 0) band = y;
        if (!changed && band >= 0) {
            show_band(gc, x0, band, x1 - x0, y - band, bytes);
            band = -1;
        }
    }
    return true;
}

// The whole picture again, bars and all: after the window changed its size.
void show_everything() {
    if (!fitted.source || !fitted.mapped) return;
    XClearWindow(fitted.display, fitted.window);
    GC gc = DefaultGC(fitted.display, DefaultScreen(fitted.display));
    if (enlarged() && show(gc, PixelRect{0, 0, PICTURE_W, PICTURE_H}, true)) return;
    if (fitted.source_shared)
        real_shm_put()(fitted.display, fitted.window, gc, fitted.source, 0, 0, 0, 0, PICTURE_W,
                       PICTURE_H, False);
    else
        real_put()(fitted.display, fitted.window, gc, fitted.source, 0, 0, 0, 0, PICTURE_W,
                   PICTURE_H);
}

// The picture's place in a window of w by h.
void fit_into(int w, int h) {
    int pw, ph;
    picture_size_in(w, h, fitted.choice.scale, !fitted.choice.full_screen, &pw, &ph);
    const Enlargement& e = fitted.e;
    if (e.window_w == w && e.window_h == h && e.picture_w == pw && e.picture_h == ph) return;
    fitted.e = make_enlargement(w, h, pw, ph);
    trace("window %dx%d, picture %dx%d at %d,%d", w, h, pw, ph, fitted.e.picture_x,
          fitted.e.picture_y);
}

void set_full_screen_state(bool full) {
    Display* d = fitted.display;
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom full_screen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    if (!fitted.mapped) {
        // Before the window is shown the property itself is the request.
        if (full)
            XChangeProperty(d, fitted.frame, state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&full_screen), 1);
        else
            XDeleteProperty(d, fitted.frame, state);
        return;
    }
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = fitted.frame;
    e.xclient.message_type = state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = full ? 1 : 0; // add, remove
    e.xclient.data.l[1] = static_cast<long>(full_screen);
    e.xclient.data.l[3] = 1;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
}

// Sizes the window for the choice: its size hints, the full-screen state a
// window manager keeps, and (with no window manager, or before one acts)
// the size and place themselves.
void size_window() {
    Display* d = fitted.display;
    int w, h;
    wanted_window_size(d, fitted.choice, &w, &h);
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        if (!fitted.choice.full_screen) {
            hints->flags = PMinSize | PMaxSize;
            hints->min_width = hints->max_width = w;
            hints->min_height = hints->max_height = h;
        }
        static SetHints set_hints = real<SetHints>("XSetWMNormalHints");
        set_hints(d, fitted.frame, hints);
        XFree(hints);
    }
    set_full_screen_state(fitted.choice.full_screen);
    if (fitted.choice.full_screen) XMoveWindow(d, fitted.frame, 0, 0);
    static ResizeWindow resize = real<ResizeWindow>("XResizeWindow");
    resize(d, fitted.frame, w, h);
    if (fitted.window) resize(d, fitted.window, w, h);
    fit_into(w, h);
}

} // namespace

void begin_fitting_window(DisplayChoice choice) {
    std::lock_guard<std::recursive_mutex> hold(fitted_mutex);
    fitted.fitting = true;
    fitted.choice = choice;
}

DisplayChoice display_choice() {
    std::lock_guard<std::recursive_mutex> hold(fitted_mutex);
    return fitted.choice;
}

void choose_display(DisplayChoice choice) {
    std::lock_guard<std::recursive_mutex> hold(fitted_mutex);
    fitted.choice = choice;
    if (!fitted.fitting || !fitted.frame) return;
    size_window();
    show_everything();
    XFlush(fitted.display);
}

int largest_window_scale() {
    std::lock_guard<std::recursive_mutex> hold(fitted_mutex);
    if (!fitted.display) return 1;
    int w, h;
    bool managed;
    desktop_size(fitted.display, &w, &h, &managed);
    if (managed) {
        w -= FRAME_W;
        h -= FRAME_H;
    }
    return std::max(1, std::min(w / PICTURE_W, h / PICTURE_H));
}

extern "C" {

Window XCreateWindow(Display* d, Window parent, int x, int y, unsigned w, unsigned h,
                     unsigned border, int depth, unsigned window_class, Visual* visual,
                     unsigned long mask, XSetWindowAttributes* attributes) {
    static CreateWindow create = real<CreateWindow>("XCreateWindow");
    // The library's windows listen to the keys: a top-level one, which
    // then also hears of its changes of size, and inside it the one that
    // shows the picture, black beside the picture.
    const bool listens = window_class != InputOnly && attributes && (mask & CWEventMask) &&
                         (attributes->event_mask & KeyPressMask);
    const bool top = listens && parent == DefaultRootWindow(d);
    const bool inside = listens && !top && fitted.frame && parent == fitted.frame;
    XSetWindowAttributes changed;
    if (top || inside) {
        changed = *attributes;
        if (top) changed.event_mask |= StructureNotifyMask;
        changed.background_pixel = BlackPixel(d, DefaultScreen(d));
        mask |= CWBackPixel;
        attributes = &changed;
    }
    Window made =
        create(d, parent, x, y, w, h, border, depth, window_class, visual, mask, attributes);
    if ((top || inside) && made) {
        std::lock_guard<std::recursive_mutex> hold(fitted_mutex);
        if (top) {
            if (fitted.window) free_shown();
            fitted.display = d;
            fitted.frame = made;
            fitted.window = 0;
            fitted.mapped = false;
            fitted.source = nullptr;
        } else {
            fitted.window = made;
        }
    }
    return made;
}

int XResizeWindow(Display* d, Window w, unsigned width, unsigned height) {
    static ResizeWindow resize = real<ResizeWindow>("XResizeWindow");
    {
        std::lock_guard<std::recursive_mutex> hold(fitted_mutex);
        if (our_frame(d, w) || ours(d, w)) {
            size_window();
            return 1;
        }
    }
    return resize(d, w, width, height);
}

void XSetWMNormalHints(Display* d, Window w, XSizeHints* hints) {
    static SetHints set_hints = real<SetHints>("XSetWMNormalHints");
    {
        std::lock_guard<std::recursive_mutex> hold(fitted_mutex);
        // The library fixes its window at 800x600; size_window sets ours.
        if (our_frame(d, w) && hints && (hints->flags & (PMinSize | PMaxSize))) {
            size_window();
            return;
        }
    }
    set_hints(d, w, hints);
}

static int map_window(const char* name, Display* d, Window w) {
    std::lock_guard<std::recursive_mutex> hold(fitted_mutex);
    if (our_frame(d, w)) set_full_screen_state(fitted.choice.full_screen);
    int result = real<MapWindow>(name)(d, w);
    if (our_frame(d, w)) fitted.mapped = true;
    return result;
}

int XMapWindow(Display* d, Window w) {
    return map_window("XMapWindow", d, w);
}

int XMapRaised(Display* d, Window w) {
    return map_window("XMapRaised", d, w);
}

// With the trace on, a line a second tells how often the window's picture
// changed and the longest wait between two changes: the puts of one pass
// come within a couple of milliseconds, so a put later than that is a new
// repaint. A computer player that thinks between repaints shows as a gap.
static void count_repaint() {
    static const bool tracing = trace_enabled();
    if (!tracing) return;
    static int64_t second_began = -1, last_put = -1, longest_gap = 0;
    static int repaints = 0;
    timespec now_ts;
    clock_gettime(CLOCK_MONOTONIC, &now_ts);
    const int64_t now = static_cast<int64_t>(now_ts.tv_sec) * 1000000 + now_ts.tv_nsec / 1000;
    const int64_t SAME_REPAINT_US = 2000;
    if (last_put < 0 || now - last_put > SAME_REPAINT_US) {
        repaints++;
        if (last_put >= 0) longest_gap = std::max(longest_gap, now - last_put);
    }
    last_put = now;
    if (second_began < 0) second_began = now;
    if (now - second_began >= 1000000) {
        trace("repaints %d in %d ms, longest gap %d ms", repaints,
              static_cast<int>((now - second_began) / 1000), static_cast<int>(longest_gap / 1000));
        second_began = now;
        repaints = 0;
        longest_gap = 0;
    }
}

// The library's input thread no longer flushes the connection every 10 ms
// (it sleeps on it, see calm_input_thread): a picture put into the window
// goes to the server at once.
static void send_now(Display* d, bool picture = true) {
    static Flush flush = real<Flush>("XFlush");
    if (flush) flush(d);
    if (picture) count_repaint();
}

int XPutImage(Display* d, Drawable w, GC gc, XImage* image, int sx, int sy, int dx, int dy,
              unsigned width, unsigned height) {
    bool window = false;
    {
        std::lock_guard<std::recursive_mutex> hold(fitted_mutex);
        window = ours(d, w);
        if (window) {
            fitted.source = image;
            fitted.source_shared = false;
            if (enlarged() &&
                show(gc, PixelRect{sx, sy, static_cast<int>(width), static_cast<int>(height)},
                     false)) {
                send_now(d);
                return 0;
            }
        }
    }
    const int result = real_put()(d, w, gc, image, sx, sy, dx, dy, width, height);
    if (window) send_now(d);
    return result;
}

Bool XShmPutImage(Display* d, Drawable w, GC gc, XImage* image, int sx, int sy, int dx, int dy,
                  unsigned width, unsigned height, Bool send_event) {
    bool window = false;
    {
        std::lock_guard<std::recursive_mutex> hold(fitted_mutex);
        window = ours(d, w);
        if (window) {
            fitted.source = image;
            fitted.source_shared = true;
            if (enlarged() &&
                show(gc, PixelRect{sx, sy, static_cast<int>(width), static_cast<int>(height)},
                     false)) {
                send_now(d);
                return True;
            }
        }
    }
    const Bool result = real_shm_put()(d, w, gc, image, sx, sy, dx, dy, width, height, send_event);
    if (window) send_now(d);
    return result;
}

int XWarpPointer(Display* d, Window from, Window to, int sx, int sy, unsigned sw, unsigned sh,
                 int x, int y) {
    static WarpPointer warp = real<WarpPointer>("XWarpPointer");
    {
        std::lock_guard<std::recursive_mutex> hold(fitted_mutex);
        if (ours(d, to) || our_frame(d, to)) picture_to_window(fitted.e, x, y, &x, &y);
    }
    const int result = warp(d, from, to, sx, sy, sw, sh, x, y);
    send_now(d, false);
    return result;
}

int XNextEvent(Display* d, XEvent* event) {
    static NextEvent next = real<NextEvent>("XNextEvent");
    int result = next(d, event);
    switch (event->type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case FocusIn:
    case FocusOut:
        note_window_input();
        break;
    default:
        break;
    }
    std::lock_guard<std::recursive_mutex> hold(fitted_mutex);
    if (our_frame(d, event->xany.window) && event->type == ConfigureNotify) {
        // A window manager may give the window another size than asked
        // for (full screen, a tiling desktop): the picture fits itself in.
        const XConfigureEvent& c = event->xconfigure;
        if (c.width != fitted.e.window_w || c.height != fitted.e.window_h) {
            static ResizeWindow resize = real<ResizeWindow>("XResizeWindow");
            if (fitted.window) resize(d, fitted.window, c.width, c.height);
            fit_into(c.width, c.height);
            show_everything();
        }
        return result;
    }
    if (!ours(d, event->xany.window)) return result;
    const Enlargement& e = fitted.e;
    switch (event->type) {
    case MotionNotify:
        window_to_picture(e, event->xmotion.x, event->xmotion.y, &event->xmotion.x,
                          &event->xmotion.y);
        break;
    case ButtonPress:
    case ButtonRelease:
        window_to_picture(e, event->xbutton.x, event->xbutton.y, &event->xbutton.x,
                          &event->xbutton.y);
        break;
    case EnterNotify:
    case LeaveNotify:
        window_to_picture(e, event->xcrossing.x, event->xcrossing.y, &event->xcrossing.x,
                          &event->xcrossing.y);
        break;
    case Expose: {
        // The library repaints the picture's pixels that show in the area.
        XExposeEvent& x = event->xexpose;
        int x0, y0, x1, y1;
        window_to_picture(e, x.x, x.y, &x0, &y0);
        window_to_picture(e, x.x + x.width - 1, x.y + x.height - 1, &x1, &y1);
        x0 = std::clamp(x0, 0, PICTURE_W);
        y0 = std::clamp(y0, 0, PICTURE_H);
        x1 = std::clamp(x1 + 1, 0, PICTURE_W);
        y1 = std::clamp(y1 + 1, 0, PICTURE_H);
        x.x = x0;
        x.y = y0;
        x.width = std::max(0, x1 - x0);
        x.height = std::max(0, y1 - y0);
        // Shown again here: the library's own repaint of the area finds the
        // same pixels as last shown and would send nothing.
        if (enlarged() && x.width > 0 && x.height > 0)
            show(DefaultGC(d, DefaultScreen(d)), PixelRect{x0, y0, x.width, x.height}, true);
        break;
    }
    default:
        break;
    }
    return result;
}

} // extern "C"
