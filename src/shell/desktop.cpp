#include "shell/desktop.h"

#include <X11/Xlib.h>
#include <cstdlib>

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
