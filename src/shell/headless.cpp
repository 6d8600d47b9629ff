#include "shell/headless.h"

#include <allegro.h>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "shell/datafile_check.h"
#include "shell/platform.h"
#include "shell/startup.h"

// SCREEN_W and SCREEN_H read the graphics driver's size; a driver record with
// only the size filled in (and no operations) lets headless code use them.
static GFX_DRIVER headless_driver;

static void headless_wait() {
    raise_ticks(1, 1);
}
// The library hands every palette change to the driver without asking
// whether it can take one; a memory screen has no palette to change.
static void headless_set_palette(const RGB*, int, int, int) {}
static bool no_key_waiting() {
    return false;
}

bool start_headless_allegro() {
    set_uformat(U_ASCII);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return false;
    set_color_depth(8);
    set_color_conversion(COLORCONV_NONE);
    headless_driver.name = headless_driver.desc = headless_driver.ascii_name = "headless";
    headless_driver.w = 800;
    headless_driver.h = 600;
    headless_driver.set_palette = headless_set_palette;
    gfx_driver = &headless_driver;
    screen = create_bitmap(800, 600);
    clear_bitmap(screen);
    wait_hook = headless_wait;
    key_waiting_hook = no_key_waiting;
    return screen != nullptr;
}

bool load_datafiles_from(const char* folder) {
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    std::string loading_path = base + "loading.dat", graphics_path = base + "graphics.dat";
    if (!exists(loading_path.c_str()) || !exists(graphics_path.c_str())) return false;
    if (!check_datafile_file(loading_path.c_str()).empty()) return false;
    if (!check_datafile_file(graphics_path.c_str()).empty()) return false;
    DATAFILE* loading = load_datafile(loading_path.c_str());
    DATAFILE* graphics = load_datafile(graphics_path.c_str());
    if (!loading || !graphics || check_loading_data(loading) || check_graphics_data(graphics)) {
        if (loading) unload_datafile(loading);
        if (graphics) unload_datafile(graphics);
        return false;
    }
    loading_data = loading;
    graphics_data = graphics;
    return true;
}
