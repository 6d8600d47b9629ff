/*
 * Reads .wep definition files into WeaponType records, one main record and one warhead record per
 * file, filled key by key through tables that map each section's keys to a field offset and a
 * conversion. load_weapon_file creates both records and points loading_weapon at them; each line
 * then goes through handle_weapon_line, route_definition_line and store. take_over_warhead_types
 * then fills a warhead's unset fields from the weapon its "type" names, and apply_weapon_defaults
 * replaces the remaining -1 sentinels. weapon_sources keeps each file's path and key lines for
 * warnings, and free_weapon_records releases the records, pictures and sounds.
 */
#include "definitions/weapons.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "definitions/catalogue.h"

// Null outside load_weapon_file; handle_weapon_line dereferences it, so it may only run while a
// file is being read.
WeaponType* loading_weapon = nullptr;

namespace {

// How a key's text becomes a field.
enum KeyKind {
    KEY_INT16,
    KEY_INT32,
    KEY_FLAG,
    KEY_RELATIVE, // a flag, or else the integer value of the text
    KEY_INT_RANGE,
    KEY_FLOAT_RANGE,
    KEY_MASS,         // float range, both members divided by 10
    KEY_HALF,         // integer, halved, into a 16-bit field
    KEY_ANGLE,        // integer range: the angle, and the spread beside it when varied
    KEY_SPIN_DEGREES, // integer range, base from degrees to 256ths of a turn
    KEY_TEXT,
    KEY_BITMAP,
    KEY_BITMAP_IF_EXISTS,
    KEY_SAMPLE,
};

// One key of one section: field (and pair, used only by KEY_ANGLE) are byte offsets into
// WeaponType, and the kind decides which C++ type is written there.
struct WeaponKey {
    const char* key;
    KeyKind kind;
    bool warhead; // writes the warhead record rather than the main record
    size_t field;
    size_t pair; // KEY_ANGLE: the spread field beside the angle
};

// Both macros leave pair at 0; entries that need a pair are written out in full.
#define MAIN(key, kind, field)                                                                     \
    { key, kind, false, offsetof(WeaponType, field), 0 }
#define HEAD(key, kind, field)                                                                     \
    { key, kind, true, offsetof(WeaponType, field), 0 }

// Each table ends with an entry whose key is null.
const WeaponKey general_keys[] = {
    MAIN("name", KEY_TEXT, name),        MAIN("description", KEY_TEXT, description),
    MAIN("class", KEY_TEXT, class_name), MAIN("cost", KEY_INT32, cost),
    MAIN("initial", KEY_INT16, initial), MAIN("icon", KEY_BITMAP, icon),
    {nullptr, KEY_INT16, false, 0, 0},
};

// "angle" sets angle, and sets spread too only when the text gives a variation; "spread" halves
// its value, "angle" stores the variation as written.
const WeaponKey projectile_keys[] = {
    MAIN("speed", KEY_INT32, speed),
    MAIN("mass", KEY_MASS, mass),
    MAIN("damage", KEY_INT_RANGE, damage),
    MAIN("spread", KEY_HALF, spread),
    MAIN("homing", KEY_FLAG, homing),
    MAIN("turnrate", KEY_INT16, turnrate),
    {"angle", KEY_ANGLE, false, offsetof(WeaponType, angle), offsetof(WeaponType, spread)},
    MAIN("continue", KEY_FLAG, continue_flight),
    MAIN("radius", KEY_INT_RANGE, radius),
    MAIN("action", KEY_INT16, action),
    MAIN("directional", KEY_FLAG, directional),
    MAIN("time", KEY_INT16, time),
    MAIN("rounds", KEY_INT16, rounds),
    MAIN("times", KEY_INT16, times),
    MAIN("delay", KEY_INT16, delay),
    MAIN("rotating", KEY_FLAG, rotating),
    MAIN("spinrate", KEY_SPIN_DEGREES, spinrate),
    MAIN("bitmap", KEY_BITMAP_IF_EXISTS, bitmap),
    MAIN("width", KEY_INT16, width),
    MAIN("scale", KEY_FLOAT_RANGE, scale),
    MAIN("height", KEY_INT16, height),
    MAIN("border", KEY_FLAG, border),
    MAIN("animtype", KEY_INT16, animtype),
    MAIN("animrate", KEY_INT_RANGE, animrate),
    MAIN("firesound", KEY_SAMPLE, firesound),
    MAIN("hitsound", KEY_SAMPLE, hitsound),
    {nullptr, KEY_INT16, false, 0, 0},
};

// Entries made with MAIN still write the main record (warhead count, angle, spread, relative);
// only HEAD entries write the warhead record. "type" becomes the warhead's name, which
// take_over_warhead_types looks up among the weapons.
const WeaponKey warhead_keys[] = {
    MAIN("number", KEY_INT_RANGE, number),
    {"angle", KEY_ANGLE, false, offsetof(WeaponType, warhead_angle),
     offsetof(WeaponType, warhead_spread)},
    MAIN("generations", KEY_INT16, generations),
    MAIN("spread", KEY_HALF, warhead_spread),
    MAIN("relative", KEY_RELATIVE, relative),
    HEAD("damage", KEY_INT_RANGE, damage),
    HEAD("width", KEY_INT16, width),
    HEAD("height", KEY_INT16, height),
    HEAD("border", KEY_FLAG, border),
    HEAD("animtype", KEY_INT16, animtype),
    HEAD("animrate", KEY_INT_RANGE, animrate),
    HEAD("directional", KEY_FLAG, directional),
    HEAD("speed", KEY_INT32, speed),
    HEAD("radius", KEY_INT_RANGE, radius),
    HEAD("mass", KEY_MASS, mass),
    HEAD("scale", KEY_FLOAT_RANGE, scale),
    HEAD("rotating", KEY_FLAG, rotating),
    HEAD("bitmap", KEY_BITMAP, bitmap),
    HEAD("hitsound", KEY_SAMPLE, hitsound),
    HEAD("type", KEY_TEXT, name),
    HEAD("homing", KEY_FLAG, homing),
    // Warhead spin is stored as written, without the conversion from degrees.
    HEAD("spinrate", KEY_INT_RANGE, spinrate),
    {nullptr, KEY_INT16, false, 0, 0},
};

const WeaponKey fuse_keys[] = {
    MAIN("init", KEY_INT32, init),     MAIN("start", KEY_INT_RANGE, start),
    MAIN("loop", KEY_INT_RANGE, loop), MAIN("count", KEY_INT16, count),
    {nullptr, KEY_INT16, false, 0, 0},
};

#undef MAIN
#undef HEAD

// A section header's name and the key table used for lines under it.
struct WeaponSection {
    const char* name;
    const WeaponKey* keys;
};

// Indexed by section number.
const WeaponSection weapon_sections[] = {
    {"general", general_keys},
    {"projectile", projectile_keys},
    {"warheads", warhead_keys},
    {"fuse", fuse_keys},
};
// Must equal the length of weapon_sections, whose order matches WEAPON_GENERAL to WEAPON_FUSE.
const int WEAPON_SECTION_COUNT = 4;

// Keys handed to split_definition_line whose values keep their letter case.
const char* const weapon_keep_case[] = {"name", "type", "class", "description", nullptr};

// One loaded file: key_lines is a copy of this_file's map taken when the file finishes.
struct WeaponSource {
    const WeaponType* weapon;
    std::string file;
    std::map<std::string, int32_t> key_lines; // "section.key" to its last line
};
std::vector<WeaponSource> weapon_sources;
// Reset at the start of every file, so its key lines belong to that file alone.
DefinitionFile this_file;

// The template type must match the field's declared type at that offset; a table entry whose kind
// disagrees with its field would write the wrong width.
template <typename T> T* field_of(WeaponType* record, size_t offset) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(record) + offset);
}

// Frees the old text (delete[] of null does nothing) and stores a fresh copy, so a key given twice
// keeps the last value without leaking.
void replace_text(char** field, const char* value) {
    delete[] * field;
    *field = new char[strlen(value) + 1];
    strcpy(*field, value);
}

void store(WeaponType* record, const WeaponKey& k, const char* key, char* value) {
    switch (k.kind) {
    case KEY_INT16:
        *field_of<int16_t>(record, k.field) = static_cast<int16_t>(integer_value(key, value, 16));
        break;
    case KEY_INT32:
        *field_of<int32_t>(record, k.field) = integer_value(key, value, 32);
        break;
    case KEY_FLAG:
        *field_of<int16_t>(record, k.field) = flag_value(key, value);
        break;
    // A flag word gives its flag value; any other text (parse_flag gives a negative) is read as a
    // 16-bit integer.
    case KEY_RELATIVE: {
        int16_t flag = parse_flag(value);
        if (flag < 0) flag = static_cast<int16_t>(integer_value(key, value, 16));
        *field_of<int16_t>(record, k.field) = flag;
        break;
    }
    case KEY_INT_RANGE:
        int_range_value(key, value, field_of<IntRange>(record, k.field));
        break;
    case KEY_FLOAT_RANGE:
        float_range_value(key, value, field_of<FloatRange>(record, k.field));
        break;
    // The range is divided only when it parsed: "25" gives base 2.5, then clamp_float_range is
    // applied with MAX_MASS and 0.1.
    case KEY_MASS: {
        FloatRange* mass = field_of<FloatRange>(record, k.field);
        if (float_range_value(key, value, mass)) {
            mass->base /= 10.0f;
            mass->vary /= 10.0f;
            clamp_float_range(key, mass, MAX_MASS, 0.1f);
        }
        break;
    }
    // Read as 32 bits, then halved with truncation toward zero: 45 gives 22, -3 gives -1.
    case KEY_HALF:
        *field_of<int16_t>(record, k.field) =
            static_cast<int16_t>(integer_value(key, value, 32) / 2);
        break;
    // With no variation the spread field is left alone, so a spread set on its own line survives
    // "angle=30"; a variation of 20 writes 20 into the paired spread field.
    case KEY_ANGLE: {
        IntRange angle;
        int_range_value(key, value, &angle);
        *field_of<int16_t>(record, k.field) = angle.base;
        if (angle.vary != 0) *field_of<int16_t>(record, k.pair) = angle.vary;
        break;
    }
    // Only the base is converted, truncating: 90 gives 64, 100 gives 71; the variation stays in
    // degrees.
    case KEY_SPIN_DEGREES: {
        IntRange* spin = field_of<IntRange>(record, k.field);
        int_range_value(key, value, spin);
        spin->base = static_cast<int16_t>(static_cast<double>(spin->base) * 256.0 / 360.0);
        break;
    }
    case KEY_TEXT:
        check_text_not_cut(key);
        replace_text(field_of<char*>(record, k.field), value);
        break;
    case KEY_BITMAP:
    // The two kinds differ only in the flag passed to load_definition_bitmap.
    case KEY_BITMAP_IF_EXISTS: {
        load_definition_bitmap("weapons", value, k.kind == KEY_BITMAP_IF_EXISTS,
                               field_of<BITMAP*>(record, k.field));
        break;
    }
    case KEY_SAMPLE:
        load_definition_sample("weapons", value, field_of<SAMPLE*>(record, k.field));
        break;
    }
}

} // namespace

// memset first, so every field not given -1 below starts at 0 or null: texts, sounds, bitmaps,
// grid position, owned counts and the warhead pointer.
WeaponType* new_weapon_type() {
    WeaponType* w = new WeaponType;
    memset(w, 0, sizeof *w);
    w->cost = -1;
    w->radius = {-1, 0};
    w->speed = -1;
    w->damage = {-1, 0};
    w->scale = {-1.0f, 0.0f};
    w->rotating = -1;
    w->start = {-1, 0};
    w->loop = {-1, 0};
    w->init = -1;
    w->count = -1;
    w->angle = -1;
    w->spread = -1;
    w->time = -1;
    w->animtype = -1;
    w->animrate = {-1, 0};
    w->times = -1;
    w->width = -1;
    w->height = -1;
    w->border = -1;
    w->rounds = -1;
    w->delay = -1;
    w->action = -1;
    w->initial = -1;
    w->continue_flight = -1;
    w->directional = -1;
    w->generations = -1;
    w->homing = -1;
    w->turnrate = -1;
    w->mass = {-1.0f, 0.0f};
    w->spinrate = {-1, 0};
    w->number = {-1, 0};
    w->warhead_angle = -1;
    w->warhead_spread = -1;
    w->relative = -1;
    return w;
}

// A null key means the line set no known key, and nothing is stored.
void handle_weapon_line(char* line) {
    SplitLine split = split_definition_line(line, weapon_keep_case);
    const WeaponKey* k =
        route_definition_line(split, weapon_sections, WEAPON_SECTION_COUNT, &this_file);
    if (!k) return;
    // HEAD entries go to the warhead record, which load_weapon_file always creates beside the main
    // one.
    WeaponType* record = k->warhead ? loading_weapon->warhead : loading_weapon;
    store(record, *k, split.key, split.value);
}

// Both records and loading_weapon are set before reading, because handle_weapon_line writes
// through loading_weapon on every line.
void load_weapon_file(const char* path) {
    WeaponType* weapon = new_weapon_type();
    weapon->warhead = new_weapon_type();
    loading_weapon = weapon;
    this_file = DefinitionFile();
    // A file listed a moment ago that cannot be opened now is skipped.
    if (!read_definition_file(path, handle_weapon_line)) {
        delete weapon->warhead;
        delete weapon;
        loading_weapon = nullptr;
        return;
    }
    // Only a file that was read joins weapon_list; its source entry is added in the same step, so
    // the two stay in the same order.
    weapon_list.add(weapon);
    weapon_sources.push_back({weapon, path, this_file.key_lines});
    loading_weapon = nullptr;
}

// Linear search; a record not loaded from a file, such as a warhead record, gives an empty string.
const char* weapon_file_of(const WeaponType* weapon) {
    for (const WeaponSource& s : weapon_sources)
        if (s.weapon == weapon) return s.file.c_str();
    return "";
}

// 0 both for a record with no source entry and for a key its file never set.
int32_t weapon_key_line(const WeaponType* weapon, const char* section_and_key) {
    for (const WeaponSource& s : weapon_sources)
        if (s.weapon == weapon) {
            auto found = s.key_lines.find(section_and_key);
            return found == s.key_lines.end() ? 0 : found->second;
        }
    return 0;
}

// Depends on the -1 sentinels, so it has to run before defaults replace them in the warhead
// records. The donor is the first weapon in list order whose name matches exactly, case included.
void take_over_warhead_types() {
    for (ListNode<WeaponType>* node = weapon_list.first(); node; node = node->next) {
        WeaponType* w = node->data;
        WeaponType* h = w->warhead;
        if (!h || !h->name || !*h->name) continue;
        WeaponType* d = nullptr;
        for (ListNode<WeaponType>* n = weapon_list.first(); n && !d; n = n->next)
            if (n->data->name && strcmp(n->data->name, h->name) == 0) d = n->data;
        if (!d) {
            definition_warning_at(weapon_file_of(w), weapon_key_line(w, "warheads.type"),
                                  "warhead type \"%s\" names no weapon", h->name);
            continue;
        }
        // These fields are taken from the donor only when the warheads section left them unset.
        if (h->radius.base == -1) h->radius = d->radius;
        if (h->speed == -1) h->speed = d->speed;
        if (h->damage.base == -1) h->damage = d->damage;
        if (h->scale.base == -1.0f) h->scale = d->scale;
        if (h->directional == -1) h->directional = d->directional;
        if (h->rotating == -1) h->rotating = d->rotating;
        if (h->mass.base == -1.0f) h->mass = d->mass;
        if (!h->bitmap) h->bitmap = d->bitmap;
        if (!h->hitsound) h->hitsound = d->hitsound;
        if (h->animrate.base == -1) h->animrate = d->animrate;
        if (h->spinrate.base == -1) h->spinrate = d->spinrate;

        // These are copied from the donor whether or not the warheads section set them, so the
        // donor's values replace any such value read from the file.
        h->width = d->width;
        h->height = d->height;
        h->animtype = d->animtype;
        h->init = d->init;
        h->loop = d->loop;
        h->start = d->start;
        h->count = d->count;
        h->border = d->border;
        h->action = d->action;
        h->continue_flight = d->continue_flight;
        h->time = d->time;
        h->number = d->number;
        h->warhead_angle = d->warhead_angle;
        h->warhead_spread = d->warhead_spread;
        h->relative = d->relative;
        h->homing = d->homing;
        h->turnrate = d->turnrate;
        h->angle = d->angle;
        h->spread = d->spread;
        h->generations = d->generations;
        // The warhead now points at the donor's own warhead record, shared rather than owned.
        h->warhead = d->warhead;
    }
}

// Only the -1 sentinel is replaced, so a value of 0 written in a file survives.
static void default_int(int16_t* field, int value) {
    if (*field == -1) *field = static_cast<int16_t>(value);
}

// Only the base is tested; a replaced range gets no variation.
static void default_range(IntRange* field, int base) {
    if (field->base == -1) *field = {static_cast<int16_t>(base), 0};
}

static void default_range(FloatRange* field, float base) {
    if (field->base == -1.0f) *field = {base, 0.0f};
}

void apply_weapon_defaults(WeaponType* w) {
    if (!w) return;
    if (w->speed == -1) w->speed = 1;
    default_range(&w->mass, 5.0f);
    default_range(&w->damage, 5);
    default_range(&w->scale, 1.0f);
    default_int(&w->generations, 0);
    default_int(&w->spread, 45);
    // A negative price would pay the buyer; such a weapon counts as not sold.
    if (w->cost < 0) w->cost = 0;
    default_int(&w->homing, 0);
    default_int(&w->turnrate, 5);
    default_range(&w->spinrate, 0);
    default_range(&w->loop, 0);
    default_range(&w->start, 0);
    // The bitmap default comes before the icon and frame-size defaults, which are derived from it;
    // if default_bitmap is null too, width and height stay -1.
    if (!w->bitmap) w->bitmap = default_bitmap;
    // The border default precedes width and height, which subtract it: a 64-pixel-wide bitmap with
    // border 2 gives width 62.
    default_int(&w->border, 0);
    if (w->bitmap) {
        default_int(&w->width, w->bitmap->w - w->border);
        default_int(&w->height, w->bitmap->h - w->border);
    }
    default_range(&w->animrate, 1);
    default_int(&w->animtype, 0);
    if (!w->icon) w->icon = w->bitmap;
    default_int(&w->count, 0);
    default_range(&w->radius, 10);
    if (!w->class_name) replace_text(&w->class_name, "Miscellaneous");
    default_int(&w->rounds, 1);
    default_int(&w->delay, 1);
    default_int(&w->rotating, 1);
    default_int(&w->continue_flight, 0);
    default_int(&w->action, 0);
    default_int(&w->directional, 0);
    default_int(&w->time, 2);
    default_range(&w->number, 1);
    default_int(&w->warhead_angle, 50);
    default_int(&w->relative, 1);
    default_int(&w->warhead_spread, 10);
}

// A 128-pixel-wide sheet with width 30 and border 2 has a step of 32, giving 4 columns; a step of
// 0 or less or no bitmap gives 1.
int frame_columns(const WeaponType* w) {
    int step = w->width + w->border;
    int n = (w->bitmap && step > 0) ? w->bitmap->w / step : 0;
    return n < 1 ? 1 : n;
}

int frame_rows(const WeaponType* w) {
    int step = w->height + w->border;
    int n = (w->bitmap && step > 0) ? w->bitmap->h / step : 0;
    return n < 1 ? 1 : n;
}

// Warhead records share bitmaps and sounds with their donors after take_over_warhead_types, so
// handles are collected into sets and each distinct one is destroyed once.
void free_weapon_records() {
    std::set<BITMAP*> pictures;
    std::set<SAMPLE*> sounds;
    std::vector<WeaponType*> records;
    for (ListNode<WeaponType>* node = weapon_list.first(); node; node = node->next) {
        records.push_back(node->data);
        if (node->data->warhead) records.push_back(node->data->warhead);
    }
    for (WeaponType* w : records) {
        pictures.insert(w->bitmap);
        pictures.insert(w->icon);
        sounds.insert(w->firesound);
        sounds.insert(w->hitsound);
    }
    // null and default_bitmap are removed so neither is passed to a destroy call; default_bitmap
    // is not released here.
    pictures.erase(nullptr);
    pictures.erase(default_bitmap);
    sounds.erase(nullptr);
    for (BITMAP* b : pictures)
        destroy_bitmap(b);
    for (SAMPLE* s : sounds)
        destroy_sample(s);
    // Texts are freed per record; a warhead's name is its own copy, never shared with the donor.
    for (WeaponType* w : records) {
        delete[] w->name;
        delete[] w->class_name;
        delete[] w->description;
        delete w;
    }
    weapon_list.clear();
    weapon_sources.clear();
}
