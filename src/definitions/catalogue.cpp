#include "definitions/catalogue.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "shell/platform.h"
#include "shell/startup.h"

ObjectList<WeaponType> weapon_list;
ObjectList<ShieldType> shield_list;
ObjectList<const char> category_list;
int32_t category_count = 0;
int32_t column_count = 0;
BITMAP* default_bitmap = nullptr;

static const char SHIELDS_CATEGORY[] = "Shields";

// The file names of one directory scan. Elements are plain `new std::string`
// so clear_and_delete frees them.
static ObjectList<std::string> file_names;

static int add_file_name(const char* path, int, void*) {
    file_names.add(new std::string(get_filename(path)));
    return 0;
}

// Lists the files matching the pattern, sorted by name: the directory's own
// order differs between machines, and every machine of a network game must
// build the same catalogue in the same order.
static void list_files(const std::string& pattern) {
    file_names.clear_and_delete();
    // Every attribute is allowed (a mask of 0 would skip read-only files,
    // and a game installed system-wide would then find no weapon at all);
    // folders are left out, since they are not definition files.
    for_each_file_ex(pattern.c_str(), 0, FA_DIREC, add_file_name, nullptr);
    std::vector<std::string> names;
    for (ListNode<std::string>* n = file_names.first(); n; n = n->next)
        names.push_back(*n->data);
    std::sort(names.begin(), names.end());
    file_names.clear_and_delete();
    for (const std::string& name : names)
        file_names.add(new std::string(name));
}

// The font that measures names: the game's own once graphics.dat is loaded,
// Allegro's built-in one for tools that run without it.
static FONT* name_font() {
    if (graphics_data) return gfx_font(GFX_FONT);
    return font;
}

bool weapon_in_grid(const WeaponType* w) {
    return w->cost > 0 || w->initial != 0;
}

// The weapons as the grid shows them, row by row, then those it does not
// show, in the list's order.
static std::vector<ListNode<WeaponType>*> weapons_in_grid_order() {
    std::vector<ListNode<WeaponType>*> order;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (n->data) order.push_back(n);
    std::stable_sort(order.begin(), order.end(),
                     [](ListNode<WeaponType>* a, ListNode<WeaponType>* b) {
                         bool ga = weapon_in_grid(a->data), gb = weapon_in_grid(b->data);
                         if (ga != gb) return ga;
                         if (!ga) return false;
                         if (a->data->grid_row != b->data->grid_row)
                             return a->data->grid_row < b->data->grid_row;
                         return a->data->grid_column < b->data->grid_column;
                     });
    return order;
}

ListNode<WeaponType>* fallback_weapon(int player, ListNode<WeaponType>* emptied) {
    if (player < 0 || player >= MAX_PLAYERS) return emptied;
    std::vector<ListNode<WeaponType>*> order = weapons_in_grid_order();
    // A weapon that never runs out keeps the player firing turn after turn.
    for (ListNode<WeaponType>* n : order)
        if (n->data->owned[player] < 0) return n;
    size_t start = 0;
    for (size_t i = 0; i < order.size(); i++)
        if (order[i] == emptied) start = i + 1;
    for (size_t k = 0; k < order.size(); k++) {
        ListNode<WeaponType>* n = order[(start + k) % order.size()];
        if (n->data->owned[player] > 0) return n;
    }
    return emptied;
}

static void build_categories() {
    category_list.clear();
    column_count = 0;
    std::vector<int32_t> counts;
    for (ListNode<WeaponType>* node = weapon_list.first(); node; node = node->next) {
        WeaponType* w = node->data;
        w->grid_row = 0;
        w->grid_column = 0;
        // A free weapon that players own still needs a cell of its own, or it
        // would share (0, 0) with a sold one and one of them could never be
        // chosen.
        if (!weapon_in_grid(w)) continue;
        int row = 0;
        ListNode<const char>* c = category_list.first();
        for (; c && strcmp(c->data, w->class_name) != 0; c = c->next)
            row++;
        if (!c) {
            category_list.add(w->class_name);
            counts.push_back(0);
        }
        w->grid_row = static_cast<int16_t>(row);
        w->grid_column = static_cast<int16_t>(counts[row]);
        counts[row]++;
        column_count = std::max(column_count, counts[row]);
        int name_cells = (w->name ? text_length(name_font(), w->name) : 0) / GRID_CELL_WIDTH + 1;
        column_count = std::max(column_count, name_cells);
    }
}

void build_catalogue(const char* folder) {
    // A second build replaces the first instead of appending to its lists.
    free_catalogue();
    std::string root = folder ? folder : "";
    if (!root.empty() && root.back() != '/') root += '/';
    definition_root = root.c_str();

    current_section = -1;
    if (!default_bitmap) default_bitmap = create_bitmap(2, 2);
    clear_to_color(default_bitmap, HIGHLIGHT);
    set_color_conversion(COLORCONV_TOTAL);

    list_files(root + "weapons/*.wep");
    int total = file_names.count;
    int i = 0;
    for (ListNode<std::string>* n = file_names.first(); n; n = n->next, i++) {
        load_weapon_file((root + "weapons/" + *n->data).c_str());
        // Up to three marks beside the loading picture as the weapons load;
        // tools and tests run without loading.dat and draw none.
        if (loading_data) draw_loading_pip(i * 3 / total);
    }
    take_over_warhead_types();
    for (ListNode<WeaponType>* node = weapon_list.first(); node; node = node->next) {
        WeaponType* w = node->data;
        apply_weapon_defaults(w);
        apply_weapon_defaults(w->warhead);
        for (int p = 0; p < MAX_PLAYERS; p++)
            w->owned[p] = w->initial;
    }
    build_categories();

    current_section = -1;
    list_files(root + "shields/*.shl");
    for (ListNode<std::string>* n = file_names.first(); n; n = n->next)
        load_shield_file((root + "shields/" + *n->data).c_str());
    file_names.clear_and_delete();
    for (ListNode<ShieldType>* node = shield_list.first(); node; node = node->next) {
        ShieldType* s = node->data;
        apply_shield_defaults(s);
        for (int p = 0; p < MAX_PLAYERS; p++)
            s->owned[p] = s->initial;
    }
    column_count = std::max(column_count, shield_list.count);
    category_list.add(SHIELDS_CATEGORY);
    category_count = category_list.count;
    definition_root = "";
}

void give_starting_stocks() {
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++)
            n->data->owned[p] = n->data->owned_at_round_start[p] = n->data->initial;
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
        for (int p = 0; p < MAX_PLAYERS; p++)
            n->data->owned[p] = n->data->owned_at_round_start[p] = n->data->initial;
}

void load_catalogue() {
    build_catalogue("");
    if (weapon_list.count == 0)
        fatal_error("no weapon found in weapons/*.wep, and a round cannot be played without one; "
                    "start the game with its launcher (ordnivan), or from the folder that holds "
                    "its data, or reinstall it");
}

void free_catalogue() {
    free_weapon_records();
    free_shield_records();
    category_list.clear();
    category_count = 0;
    column_count = 0;
    if (default_bitmap) destroy_bitmap(default_bitmap);
    default_bitmap = nullptr;
}
