// ordnivan-defs FOLDER
//
// For people who write weapons and shields. Loads FOLDER/weapons/*.wep and
// FOLDER/shields/*.shl exactly as the game does, prints every weapon (with
// its chain of warheads) and shield as the game sees them after take-over
// and defaults, and the category grid; warns, with file and line, about
// everything the game would silently ignore or get wrong. Exit status 0
// when there is no warning, 1 otherwise (2 for a usage error).
#include <allegro.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "definitions/catalogue.h"
#include "shell/headless.h"
#include "shell/startup.h"

// Counts every warning passed to print_warning; main's closing total and exit status both read it
// after all checks and printing are done.
static int warning_count = 0;

// Installed as definition_warning_hook before build_catalogue, so warnings raised while the files
// load are counted too. A line of 0 or less stands for no particular line and prints the file
// alone.
static void print_warning(const char* file, int line, const char* message) {
    if (line > 0)
        fprintf(stderr, "%s:%d: warning: %s\n", file, line, message);
    else
        fprintf(stderr, "%s: warning: %s\n", file, message);
    warning_count++;
}

// The shop writes a description from x 220 and clears its panel up to x 747.
static const int DESCRIPTION_WIDTH = 747 - 220;

// graphics_data is set once load_datafiles_from has found the datafiles; until then widths come
// from Allegro's built-in font and can differ from the shop's.
static FONT* game_font() {
    return graphics_data ? gfx_font(GFX_FONT) : font;
}

// A line of 0 is taken to mean the key never appeared, so the fallback key's line is tried; if
// both are absent the result stays 0 and the warning names only the file.
static int line_or(const WeaponType* w, const char* key, const char* fallback) {
    int line = weapon_key_line(w, key);
    return line ? line : weapon_key_line(w, fallback);
}

// The line that best explains a value of one of the weapon's records: the
// key itself, else (for warheads, whose values may come from their type) the
// type line, else the weapon's name, else the first line.
static int place_of(const WeaponType* w, const std::string& section, const char* key) {
    int line = weapon_key_line(w, (section + "." + key).c_str());
    // Only warhead records fall back to the type line; a projectile record goes straight to the
    // name.
    if (!line && section == "warheads") line = weapon_key_line(w, "warheads.type");
    if (!line) line = weapon_key_line(w, "general.name");
    // Never returns 0, so a warning placed through place_of always names some line, unlike
    // line_or.
    return line ? line : 1;
}

static const char* text_or(const char* text, const char* missing) {
    return text && *text ? text : missing;
}

// A nonzero variation is shown after a plus sign, e.g. base 5, vary 3 gives "5+3"; vary 0 gives
// just "5".
static std::string int_range(IntRange r) {
    char b[40];
    if (r.vary)
        snprintf(b, sizeof b, "%d+%d", r.base, r.vary);
    else
        snprintf(b, sizeof b, "%d", r.base);
    return b;
}

// %g drops trailing zeros, e.g. base 1.5, vary 0.25 gives "1.5+0.25".
static std::string float_range(FloatRange r) {
    char b[60];
    if (r.vary != 0.0f)
        snprintf(b, sizeof b, "%g+%g", static_cast<double>(r.base), static_cast<double>(r.vary));
    else
        snprintf(b, sizeof b, "%g", static_cast<double>(r.base));
    return b;
}

// Writes into the caller's buffer and returns it so the call can sit inside a printf argument
// list; two calls in one printf need two buffers, hence sheet and icon in print_record.
static const char* bitmap_size(const BITMAP* b, char* out, size_t size) {
    if (!b)
        snprintf(out, size, "none");
    else if (b == default_bitmap)
        snprintf(out, size, "default 2x2");
    else
        snprintf(out, size, "%dx%d", b->w, b->h);
    return out;
}

// Serves both the weapon's own record and every warhead stage of its chain; only the indent tells
// them apart in the listing.
static void print_record(const WeaponType* w, const char* indent) {
    char sheet[40], icon[40];
    printf("%sflight: mass %s, homing %d (turn %d), rotating %d, directional %d, spin %s\n", indent,
           float_range(w->mass).c_str(), w->homing, w->turnrate, w->rotating, w->directional,
           int_range(w->spinrate).c_str());
    printf("%sblast: damage %s, radius %s\n", indent, int_range(w->damage).c_str(),
           int_range(w->radius).c_str());
    printf("%ssprite: sheet %s, frame %dx%d, border %d, %dx%d frames, scale %s, animtype %d, "
           "animrate %s, icon %s\n",
           indent, bitmap_size(w->bitmap, sheet, sizeof sheet), w->width, w->height, w->border,
           frame_columns(w), frame_rows(w), float_range(w->scale).c_str(), w->animtype,
           int_range(w->animrate).c_str(), bitmap_size(w->icon, icon, sizeof icon));
    printf("%strigger: time %d, action %d, times %d, continue %d, bounce angle %d spread %d\n",
           indent, w->time, w->action, w->times, w->continue_flight, w->angle, w->spread);
    printf("%sfuse: init %d, start %s, loop %s, count %d\n", indent, w->init,
           int_range(w->start).c_str(), int_range(w->loop).c_str(), w->count);
    printf("%swarheads: number %s, angle %d, spread %d, relative %d, generations %d\n", indent,
           int_range(w->number).c_str(), w->warhead_angle, w->warhead_spread, w->relative,
           w->generations);
    printf("%ssounds: fire %s, hit %s\n", indent, w->firesound ? "yes" : "none",
           w->hitsound ? "yes" : "none");
}

static void print_weapon(const WeaponType* w) {
    printf("%s  [%s]  %s\n", text_or(w->name, "(no name)"), w->class_name, weapon_file_of(w));
    printf("  \"%s\"\n", text_or(w->description, ""));
    char stock[32];
    // A negative starting stock is shown as unlimited.
    if (w->initial < 0)
        snprintf(stock, sizeof stock, "unlimited");
    else
        snprintf(stock, sizeof stock, "%d", w->initial);
    // The cell is printed as row, then column.
    if (weapon_in_grid(w))
        printf("  cost %d, starting stock %s, cell (%d, %d), rounds %d, delay %d\n", w->cost, stock,
               w->grid_row, w->grid_column, w->rounds, w->delay);
    else
        printf("  cost %d, starting stock %s, not in the grid, rounds %d, delay %d\n", w->cost,
               stock, w->rounds, w->delay);
    print_record(w, "  ");
    // The chain of stages: each warhead record, until it ends or repeats.
    std::set<const WeaponType*> seen;
    const WeaponType* h = w->warhead;
    int stage = 1;
    while (h) {
        if (seen.count(h)) {
            printf("  stage %d: repeats the stage of type \"%s\"\n", stage,
                   text_or(h->name, "(own)"));
            break;
        }
        seen.insert(h);
        printf("  stage %d warheads, type \"%s\":\n", stage, text_or(h->name, "(own)"));
        print_record(h, "    ");
        h = h->warhead;
        stage++;
    }
    printf("\n");
}

static void print_shield(const ShieldType* s) {
    char icon[40], spark[40];
    printf("%s  %s\n", text_or(s->name, "(no name)"), shield_file_of(s));
    printf("  \"%s\"\n", text_or(s->description, ""));
    printf("  cost %d, starting stock %d, effect %s, ratio %s, duration %d, colour %d, icon %s, "
           "hit sound %s\n",
           s->cost, s->initial, int_range(s->effect).c_str(), float_range(s->ratio).c_str(),
           s->duration, s->colour, bitmap_size(s->icon, icon, sizeof icon),
           s->hitsound ? "yes" : "none");
    printf("  sparks: number %s, %dx%d, sheet %s, mass %s, scale %s, animtype %d, animrate %s\n\n",
           int_range(s->spark_number).c_str(), s->spark_width, s->spark_height,
           bitmap_size(s->spark_bitmap, spark, sizeof spark), float_range(s->spark_mass).c_str(),
           float_range(s->spark_scale).c_str(), s->spark_animtype,
           int_range(s->spark_animrate).c_str());
}

// Rows follow category_list in order and the last category lists every shield instead of weapons.
// In a weapon row the whole weapon list is scanned once per column, so weapons sharing a cell
// appear in list order and weapons outside the grid never appear.
static void print_grid() {
    printf("Category grid: %d rows, %d columns\n", category_count, column_count);
    int row = 0;
    for (ListNode<const char>* c = category_list.first(); c; c = c->next, row++) {
        printf("  %d %-12s", row, c->data);
        if (c->next) {
            for (int column = 0; column < column_count; column++)
                for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
                    if (weapon_in_grid(n->data) && n->data->grid_row == row &&
                        n->data->grid_column == column)
                        printf(" | %s", text_or(n->data->name, "?"));
        } else {
            for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
                printf(" | %s", text_or(n->data->name, "?"));
        }
        printf("\n");
    }
}

// The first weapon of that name, as a warhead type finds it.
static const WeaponType* weapon_named(const char* name) {
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (n->data->name && strcmp(n->data->name, name) == 0) return n->data;
    return nullptr;
}

// True when any weapon's warhead record, w's own included, carries a non-empty name that resolves
// to w, so w can still be met as a warhead with no cost or stock.
static bool named_by_a_type(const WeaponType* w) {
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next) {
        const WeaponType* h = n->data->warhead;
        if (h && h->name && *h->name && weapon_named(h->name) == w) return true;
    }
    return false;
}

// A variation that the game draws from with "% trunc(v * scale)".
static bool variation_too_small(float vary, float scale) {
    // Reports a nonzero variation that truncates to 0 once scaled, e.g. vary 0.004 at scale 200
    // gives 0.8, truncated to 0, while 0.005 gives 1.
    return vary != 0.0f && std::trunc(vary * scale) == 0.0f;
}

static void check_record(const WeaponType* owner, const WeaponType* w, const std::string& section) {
    const char* file = weapon_file_of(owner);
    const char* what = section.c_str();
    // The frame warning points at the width line when the section sets one, else at the bitmap
    // line through place_of's fallbacks.
    int frame_line = weapon_key_line(owner, (section + ".width").c_str())
                         ? place_of(owner, section, "width")
                         : place_of(owner, section, "bitmap");
    // A frame with a side below one pixel is not also tested against its sheet; otherwise frame
    // plus border must fit each way, e.g. width 16 with border 1 on a 16-wide sheet warns.
    if (w->width < 1 || w->height < 1)
        definition_warning_at(file, frame_line,
                              "%s frame is %dx%d; a frame needs at least one pixel each way", what,
                              w->width, w->height);
    else if (w->bitmap &&
             (w->width + w->border > w->bitmap->w || w->height + w->border > w->bitmap->h))
        definition_warning_at(file, frame_line,
                              "%s frame %dx%d is larger than its %dx%d sprite sheet", what,
                              w->width, w->height, w->bitmap->w, w->bitmap->h);
    if (w->scale.base <= 0.0f)
        definition_warning_at(file, place_of(owner, section, "scale"), "%s scale %g draws nothing",
                              what, static_cast<double>(w->scale.base));
    // Scale 200 makes the threshold 1/200, the 0.005 in the message.
    if (variation_too_small(w->scale.vary, 200.0f))
        definition_warning_at(file, place_of(owner, section, "scale"),
                              "%s scale variation below 0.005 cannot be drawn from", what);
    if (variation_too_small(w->mass.vary, 200.0f))
        definition_warning_at(file, place_of(owner, section, "mass"),
                              "%s mass variation below 0.05 cannot be drawn from", what);
}

static void check_weapons() {
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next) {
        const WeaponType* w = n->data;
        const char* file = weapon_file_of(w);
        int name_line = weapon_key_line(w, "general.name");
        if (!w->name || !*w->name) definition_warning_at(file, 0, "weapon has no name");
        // weapon_named returns the earliest weapon in list order with that name, so only later
        // duplicates warn, each pointing at the earlier file.
        const WeaponType* first = w->name ? weapon_named(w->name) : nullptr;
        if (first && first != w)
            definition_warning_at(
                file, name_line,
                "another weapon (%s) has the name \"%s\"; warhead types always find that one",
                weapon_file_of(first), w->name);
        // A weapon that some warhead type names can still be met as a warhead, so only a weapon
        // with no cost, no stock and no such name warns.
        if (w->cost == 0 && w->initial == 0 && !named_by_a_type(w))
            definition_warning_at(
                file, line_or(w, "general.cost", "general.initial"),
                "no player can ever have or meet this weapon: cost 0, no starting stock, "
                "and no warhead type names it");
        // Only weapons placed in the grid have their description measured.
        if (weapon_in_grid(w) && w->description &&
            text_length(game_font(), w->description) > DESCRIPTION_WIDTH)
            definition_warning_at(file, weapon_key_line(w, "general.description"),
                                  "description is %d pixels wide; the shop's line holds %d",
                                  text_length(game_font(), w->description), DESCRIPTION_WIDTH);
        check_record(w, w, "projectile");
        // check_record sees only the first warhead record, not later stages of the chain.
        if (w->warhead) check_record(w, w->warhead, "warheads");
        // A chain of warhead records that comes back on itself repeats its
        // stages for ever unless a generations limit stops it.
        std::vector<const WeaponType*> chain;
        const WeaponType* h = w->warhead;
        // Stops at the chain's end, leaving h null, or at the first record seen twice, leaving h
        // at the start of the loop, e.g. W to A to B to A leaves chain [A, B] and h at A.
        while (h && std::find(chain.begin(), chain.end(), h) == chain.end()) {
            chain.push_back(h);
            h = h->warhead;
        }
        // Warns only for a loop whose first warhead's type name resolves back to this weapon
        // itself, that is, warheads of the weapon's own kind.
        if (h && w->warhead && w->warhead->name && weapon_named(w->warhead->name) == w) {
            bool bounded = false;
            // Walks from the loop's first record to the end of chain, covering just the records
            // inside the loop; one nonzero generations among them is enough.
            for (auto it = std::find(chain.begin(), chain.end(), h); it != chain.end(); ++it)
                bounded = bounded || (*it)->generations != 0;
            if (!bounded)
                definition_warning_at(
                    file, line_or(w, "warheads.generations", "warheads.type"),
                    "warheads release warheads of their own kind with no generations limit");
        }
    }
}

static void check_shields() {
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next) {
        const ShieldType* s = n->data;
        const char* file = shield_file_of(s);
        if (!s->name || !*s->name) definition_warning_at(file, 0, "shield has no name");
        // The ring uses colour, colour + 1 and colour + 2, so 253 is the highest that fits, e.g.
        // 254 reaches 256.
        if (s->colour > 253)
            definition_warning_at(
                file, shield_key_line(s, "shield.colour") | shield_key_line(s, "shield.color"),
                "colour %d: the ring uses it and the two indices after it, past 255", s->colour);
        // Scale 100 makes the threshold 1/100, the 0.01 in the message.
        if (variation_too_small(s->ratio.vary, 100.0f))
            definition_warning_at(file, shield_key_line(s, "shield.ratio"),
                                  "ratio variation below 0.01 cannot be drawn from");
        // A shield has no warhead route, so cost and starting stock are its only ways to a player.
        if (s->cost == 0 && s->initial == 0)
            definition_warning_at(
                file, shield_key_line(s, "general.cost"),
                "no player can ever have this shield: cost 0 and no starting stock");
        // Every shield's description is measured, whatever its place in the grid.
        if (s->description && text_length(game_font(), s->description) > DESCRIPTION_WIDTH)
            definition_warning_at(file, shield_key_line(s, "general.description"),
                                  "description is %d pixels wide; the shop's line holds %d",
                                  text_length(game_font(), s->description), DESCRIPTION_WIDTH);
    }
}

int main(int argc, char** argv) {
    // A first argument starting with a dash is treated as an option and gets the usage text.
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: ordnivan-defs FOLDER\n"
                        "  FOLDER holds weapons/ and shields/ (the game's folder, or data/)\n");
        return 2;
    }
    if (!start_headless_allegro()) {
        fprintf(stderr, "ordnivan-defs: Allegro does not start\n");
        return 2;
    }
    const char* folder = argv[1];
    // Names are measured in the game's font when the folder has the
    // datafiles; otherwise Allegro's own 8-pixel font stands in.
    if (!load_datafiles_from(folder))
        printf("(no graphics.dat in %s: names measured in Allegro's built-in font)\n\n", folder);
    // Set before build_catalogue so warnings from loading the files are printed and counted along
    // with those from the checks.
    definition_warning_hook = print_warning;
    build_catalogue(folder);
    // The empty-list warning names the weapons folder and carries no line.
    if (weapon_list.count == 0)
        definition_warning_at((std::string(folder) + "/weapons").c_str(), 0,
                              "no weapon at all: the game stops at start-up");
    // Checks run before the listing, and warnings go to stderr while the listing goes to stdout,
    // so the two can be redirected apart.
    check_weapons();
    check_shields();

    printf("Weapons (%d)\n\n", weapon_list.count);
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        print_weapon(n->data);
    printf("Shields (%d)\n\n", shield_list.count);
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
        print_shield(n->data);
    print_grid();
    printf("\n%d warning%s\n", warning_count, warning_count == 1 ? "" : "s");
    fflush(stdout);
    // Exit 1 for any warning at all, including those raised while loading.
    return warning_count == 0 ? 0 : 1;
}
