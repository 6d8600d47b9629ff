/*
 * Reads shield definition files into ShieldType records and frees them again. load_shield_file
 * makes a record with defaults, points loading_shield at it and has read_definition_file feed each
 * line to handle_shield_line. That function splits the line, routes it through the section tables
 * to a key entry, and lets store write the converted value at the entry's field offset. The file
 * name and key lines of each record are kept for later warnings. apply_shield_defaults must run
 * after loading to supply missing pictures and sizes, and free_shield_records releases records,
 * media, texts and sources together.
 */
#include "definitions/shields.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "definitions/catalogue.h"

ShieldType* loading_shield = nullptr;

namespace {

enum KeyKind {
    KEY_INT32,
    KEY_COLOUR, // integer, low 8 bits kept
    KEY_INT_RANGE,
    KEY_FLOAT_RANGE,
    KEY_RATIO, // float range kept within the damage factor's bounds
    KEY_MASS,  // float range, both members divided by 10
    KEY_TEXT,
    KEY_BITMAP,
    KEY_SAMPLE,
};

// One readable key: its name in the file, how store converts its value, and the byte offset of the
// ShieldType field it fills.
struct ShieldKey {
    const char* key;
    KeyKind kind;
    size_t field;
};

#define KEY(key, kind, field)                                                                      \
    { key, kind, offsetof(ShieldType, field) }

// Each table ends with a null key, which find_definition_key stops at.
const ShieldKey general_keys[] = {
    KEY("name", KEY_TEXT, name),   KEY("description", KEY_TEXT, description),
    KEY("cost", KEY_INT32, cost),  KEY("initial", KEY_INT32, initial),
    KEY("icon", KEY_BITMAP, icon), {nullptr, KEY_INT32, 0},
};

const ShieldKey shield_keys[] = {
    KEY("effect", KEY_INT_RANGE, effect),
    KEY("ratio", KEY_RATIO, ratio),
    KEY("colour", KEY_COLOUR, colour),
    KEY("color", KEY_COLOUR, colour),
    KEY("duration", KEY_INT32, duration),
    KEY("hitsound", KEY_SAMPLE, hitsound),
    {nullptr, KEY_INT32, 0},
};

const ShieldKey spark_keys[] = {
    KEY("number", KEY_INT_RANGE, spark_number),
    KEY("animtype", KEY_INT32, spark_animtype),
    KEY("animrate", KEY_INT_RANGE, spark_animrate),
    KEY("mass", KEY_MASS, spark_mass),
    KEY("scale", KEY_FLOAT_RANGE, spark_scale),
    KEY("bitmap", KEY_BITMAP, spark_bitmap),
    {nullptr, KEY_INT32, 0},
};

#undef KEY

struct ShieldSection {
    const char* name;
    const ShieldKey* keys;
};

const ShieldSection shield_sections[] = {
    {"general", general_keys},
    {"shield", shield_keys},
    {"sparks", spark_keys},
};
// route_definition_line uses this as the bound of shield_sections, so it must equal that array's
// length.
const int SHIELD_SECTION_COUNT = 3;

// "class" is absent, so no shield value gets class capitalisation.
const char* const shield_keep_case[] = {"name", "description", nullptr};

// Copies the key lines, because this_file is reset for the next file.
struct ShieldSource {
    const ShieldType* shield;
    std::string file;
    std::map<std::string, int32_t> key_lines;
};
std::vector<ShieldSource> shield_sources;
DefinitionFile this_file;

// Offset and T must agree; store picks T from the key's kind, and the KEY tables pair each kind
// with a field of that type.
template <typename T> T* field_of(ShieldType* record, size_t offset) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(record) + offset);
}

void store(ShieldType* record, const ShieldKey& k, const char* key, char* value) {
    switch (k.kind) {
    case KEY_INT32:
        *field_of<int32_t>(record, k.field) = integer_value(key, value, 32);
        break;
    case KEY_COLOUR:
        *field_of<uint8_t>(record, k.field) = static_cast<uint8_t>(integer_value(key, value, 8));
        break;
    case KEY_INT_RANGE:
        int_range_value(key, value, field_of<IntRange>(record, k.field));
        break;
    case KEY_FLOAT_RANGE:
        float_range_value(key, value, field_of<FloatRange>(record, k.field));
        break;
    case KEY_RATIO: {
        FloatRange* ratio = field_of<FloatRange>(record, k.field);
        // Clamped only when the value was read; a rejected value keeps the record's default.
        if (float_range_value(key, value, ratio))
            clamp_float_range(key, ratio, MAX_SHIELD_RATIO, 1.0f);
        break;
    }
    case KEY_MASS: {
        FloatRange* mass = field_of<FloatRange>(record, k.field);
        // File units are ten times stored ones: "mass = 5" is stored as 0.5, the default
        // new_shield_type sets.
        if (float_range_value(key, value, mass)) {
            mass->base /= 10.0f;
            mass->vary /= 10.0f;
        }
        break;
    }
    case KEY_TEXT: {
        check_text_not_cut(key);
        char** text = field_of<char*>(record, k.field);
        // A repeated key replaces the earlier text, which is freed first.
        delete[] * text;
        *text = new char[strlen(value) + 1];
        strcpy(*text, value);
        break;
    }
    case KEY_BITMAP:
        // A missing file leaves the field null, and apply_shield_defaults then draws a picture for
        // it.
        load_definition_bitmap("shields", value, false, field_of<BITMAP*>(record, k.field));
        break;
    case KEY_SAMPLE:
        load_definition_sample("shields", value, field_of<SAMPLE*>(record, k.field));
        break;
    }
}

} // namespace

// spark_width and spark_height of -1 mean "take the spark bitmap's size" to apply_shield_defaults.
ShieldType* new_shield_type() {
    ShieldType* s = new ShieldType;
    memset(s, 0, sizeof *s);
    s->ratio = {1.0f, 0.0f};
    s->colour = DEFAULT_SHIELD_COLOUR;
    s->spark_width = -1;
    s->spark_height = -1;
    s->spark_mass = {0.5f, 0.0f};
    s->spark_scale = {1.0f, 0.0f};
    s->spark_animrate = {1, 0};
    return s;
}

void handle_shield_line(char* line) {
    SplitLine split = split_definition_line(line, shield_keep_case);
    const ShieldKey* k =
        route_definition_line(split, shield_sections, SHIELD_SECTION_COUNT, &this_file);
    // Writes into the record that load_shield_file made current.
    if (k) store(loading_shield, *k, split.key, split.value);
}

void load_shield_file(const char* path) {
    ShieldType* shield = new_shield_type();
    loading_shield = shield;
    this_file = DefinitionFile();
    // A file that cannot be opened yields no record at all.
    if (!read_definition_file(path, handle_shield_line)) {
        delete shield;
        loading_shield = nullptr;
        return;
    }
    shield_list.add(shield);
    // key_lines is copied, since this_file is reset for the next file.
    shield_sources.push_back({shield, path, this_file.key_lines});
    loading_shield = nullptr;
}

// Gives "" for a record not found among the loaded files; the text lives until
// free_shield_records.
const char* shield_file_of(const ShieldType* shield) {
    for (const ShieldSource& s : shield_sources)
        if (s.shield == shield) return s.file.c_str();
    return "";
}

// 0 when the record or the key was not seen.
int32_t shield_key_line(const ShieldType* shield, const char* section_and_key) {
    for (const ShieldSource& s : shield_sources)
        if (s.shield == shield) {
            auto found = s.key_lines.find(section_and_key);
            return found == s.key_lines.end() ? 0 : found->second;
        }
    return 0;
}

void apply_shield_defaults(ShieldType* s) {
    // The default spark is a 3 by 3 cross in the shield's colour on colour 0.
    if (!s->spark_bitmap) {
        s->spark_bitmap = create_bitmap(3, 3);
        clear_to_color(s->spark_bitmap, 0);
        vline(s->spark_bitmap, 1, 0, 2, s->colour);
        hline(s->spark_bitmap, 0, 1, 2, s->colour);
    }
    // Only fills the sizes still at new_shield_type's -1 marker.
    if (s->spark_width == -1) s->spark_width = s->spark_bitmap->w;
    if (s->spark_height == -1) s->spark_height = s->spark_bitmap->h;
    if (!s->icon) {
        s->icon = create_bitmap(1, 1);
        clear_to_color(s->icon, 0);
    }
    // A negative price would pay the buyer; such a shield counts as not sold.
    if (s->cost < 0) s->cost = 0;
}

void free_shield_records() {
    for (ListNode<ShieldType>* node = shield_list.first(); node; node = node->next) {
        ShieldType* s = node->data;
        // The set removes a duplicate and the null entry, so each distinct picture is destroyed
        // once and destroy_bitmap never gets null.
        std::set<BITMAP*> pictures = {s->icon, s->spark_bitmap};
        pictures.erase(nullptr);
        for (BITMAP* b : pictures)
            destroy_bitmap(b);
        if (s->hitsound) destroy_sample(s->hitsound);
        delete[] s->name;
        delete[] s->description;
        delete s;
    }
    shield_list.clear();
    // Cleared with the records, so a later record placed at a freed address can never match a
    // stale source.
    shield_sources.clear();
}
