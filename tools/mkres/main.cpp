// ordnivan-mkres FOLDER: draws every picture, font and palette of the game
// and writes FOLDER/graphics.dat and FOLDER/loading.dat.
#include <allegro.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datafile_writer.h"
#include "lettering.h"
#include "palette_layout.h"
#include "pictures.h"
#include "shell/headless.h"
#include "shell/startup.h"

namespace {

// Lines of at most 99 characters, each ending in a line feed; a leading "_"
// marks a heading, drawn in the highlight colour.
const char* const CREDITS = "_Ordnivan\n"
                            "A turn-based artillery game for two to five players\n"
                            "\n"
                            "_Thank you for playing!\n"
                            "Every tank, cloud, crater and letter in this game\n"
                            "is drawn by the game's own tools when it is built.\n"
                            "\n"
                            "_Made with\n"
                            "Allegro, the game programming library\n"
                            "\n"
                            "_Weapons and shields\n"
                            "are plain text files: write your own\n"
                            "and drop them into weapons/ and shields/.\n"
                            "\n"
                            "_Good hunting, commander.\n";

// Converts each bitmap to a datafile object and destroys it, in list order. A null bitmap stops
// the loop with a message naming the entry and returns false; objects pushed before it stay in
// out.
bool add_pictures(std::vector<DatObject>& out,
                  const std::vector<std::pair<const char*, BITMAP*>>& list) {
    for (auto& [name, bmp] : list) {
        if (!bmp) {
            fprintf(stderr, "ordnivan-mkres: could not draw %s\n", name);
            return false;
        }
        out.push_back(bitmap_object(name, bmp));
        destroy_bitmap(bmp);
    }
    return true;
}

// The loading screen and the intro show in this palette; the screen behind
// the splash is cleared to 255, so 255 is black.
void loading_palette(respal::Rgb p[256]) {
    respal::build_game_palette(p);
    p[255] = {0, 0, 0};
}

// The exit screen is cleared to 178; the title (whose background is the menu
// colour 168) and the pictures' transparent 0 blend into it.
void exit_palette(respal::Rgb p[256]) {
    respal::build_game_palette(p);
    // Both indices take the exit background's colour, so they show as that background.
    p[respal::MENU_BG] = p[respal::EXIT_BG];
    p[0] = p[respal::EXIT_BG];
}

// Names count from 1: i = 0 gives CLOUD_1.
std::string cloud_name(int i) {
    return "CLOUD_" + std::to_string(i + 1);
}

} // namespace

// Exits with 2 for bad usage, 1 for any failure, and 0 when both datafiles are written and load
// back.
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ordnivan-mkres OUTPUT_FOLDER\n");
        return 2;
    }
    if (!start_headless_allegro()) {
        fprintf(stderr, "ordnivan-mkres: cannot start Allegro\n");
        return 1;
    }
    std::string folder = argv[1];
    // A trailing slash is added so the file names can be appended directly.
    if (folder.back() != '/') folder += '/';

    // There are three palettes: the unchanged game palette, and the loading and exit palettes,
    // each built from it with a few indices changed.
    respal::Rgb game[256], loading[256], exit_pal[256];
    respal::build_game_palette(game);
    loading_palette(loading);
    exit_palette(exit_pal);

    std::vector<GlyphRange> game_glyphs = make_game_font();
    std::vector<GlyphRange> large_glyphs = make_large_font();
    // The pictures draw their text with fonts loaded from the generated glyphs, the same glyphs
    // that are written as GAME_FONT and LARGE_FONT.
    PictureFonts fonts{font_from_glyphs(game_glyphs), font_from_glyphs(large_glyphs)};
    if (!fonts.game || !fonts.large) {
        fprintf(stderr, "ordnivan-mkres: the generated fonts do not load back\n");
        return 1;
    }

    // Objects are written in list order, so the order of the pushes fixes each entry's index in
    // its file. Inserting or moving one entry shifts every later index.
    std::vector<DatObject> loading_objects;
    bool ok = add_pictures(loading_objects, {{"PIP", make_loading_pip()}});
    loading_objects.push_back(palette_object("LOADING_PALETTE", loading));
    // Because of ok && ..., the braced list, and so the maker call inside it, is evaluated only
    // while ok holds. After the first failure no further pictures are drawn.
    ok = ok && add_pictures(loading_objects, {{"SPLASH", make_splash(fonts)}});

    std::vector<DatObject> g;
    ok = ok && add_pictures(g, {{"EXIT_PICTURE", make_exit_picture_top(fonts)}});
    for (int i = 0; i < 6; i++)
        ok = ok && add_pictures(g, {{cloud_name(i).c_str(), make_cloud(i)}});
    ok = ok && add_pictures(g, {{"INTRO_PICTURE", make_intro_picture()},
                                {"SPARE", make_spare_entry()},
                                {"MOUSE_POINTER", make_mouse_pointer()}});
    for (int f = 0; f < 7; f++) {
        std::string name = "TANK_EXPLOSION_" + std::to_string(f + 1);
        ok = ok && add_pictures(g, {{name.c_str(), make_explosion_frame(f)}});
    }
    // The fonts are encoded from the glyph ranges, so these calls must come before free_glyphs.
    g.push_back(font_object("GAME_FONT", game_glyphs));
    g.push_back(font_object("LARGE_FONT", large_glyphs));
    g.push_back(palette_object("GAME_PALETTE", game));
    ok = ok && add_pictures(g, {{"UNLIMITED_MARK", make_unlimited_mark()},
                                {"README_PICTURE", make_readme_picture()},
                                {"MARKER", make_marker()},
                                {"INTRO_SPRITE", make_intro_sprite(fonts)},
                                {"SHOP_TITLE", make_shop_title()},
                                {"TANK_BODY", make_tank_body()}});
    g.push_back(palette_object("EXIT_PALETTE", exit_pal));
    ok = ok && add_pictures(g, {{"EXIT_PICTURE_2", make_exit_picture_bottom(fonts)}});
    for (int i = 0; i < 7; i++) {
        std::string name = "BURIED_" + std::to_string(i + 1);
        ok = ok && add_pictures(g, {{name.c_str(), make_buried_object(i)}});
    }
    ok = ok && add_pictures(g, {{"TITLE", make_title()},
                                {"STATUS_BOTTOM", make_status_bottom_tile()},
                                {"STATUS_SLOT", make_status_slot()},
                                {"STATUS_LEFT", make_status_left_end()},
                                {"STATUS_RIGHT", make_status_right_end()},
                                {"STATUS_TOP", make_status_top_tile()},
                                {"STATUS_ORNAMENT", make_status_ornament()},
                                {"TURRET", make_turret()}});
    g.push_back(data_object("CREDITS", CREDITS));
    // The glyphs are freed before the ok test, so the failure path releases them too; fonts.game
    // and fonts.large stay loaded.
    free_glyphs(game_glyphs);
    free_glyphs(large_glyphs);
    // A drawing failure returns before either file is opened, so nothing is written.
    if (!ok) return 1;

    std::string graphics_path = folder + "graphics.dat", loading_path = folder + "loading.dat";
    // loading.dat is written first. If it fails, graphics.dat is not attempted; if graphics.dat
    // fails, loading.dat is already on disk.
    if (!write_datafile(loading_path, loading_objects) || !write_datafile(graphics_path, g)) {
        fprintf(stderr, "ordnivan-mkres: cannot write the datafiles into %s\n", folder.c_str());
        return 1;
    }
    // Read them back as the game will, so a broken file fails the build.
    if (!load_datafiles_from(folder.c_str())) {
        fprintf(stderr, "ordnivan-mkres: the written datafiles do not load as the game's\n");
        return 1;
    }
    return 0;
}
