// The reader shared by weapon and shield files: bytes to lines, lines to
// headers or key-value pairs, and value texts to typed values.
#pragma once

#include <allegro.h>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

// A value written as a base and a variation ("30+10"); consumers draw from
// base - vary .. base + vary - 1 with the game's generator.
struct IntRange {
    int16_t base;
    int16_t vary;
};

struct FloatRange {
    float base;
    float vary;
};

enum { DEFINITION_LINE_SIZE = 200 }; // so a stored line holds 199 characters
enum { DEFINITION_PATH_SIZE = 100 }; // "weapons/%s" must fit, NUL included

// The section opened by the last recognised header; -1 before any. Shared by
// both handlers and reset only by load_catalogue.
extern int32_t current_section;

// What split_definition_line found on a line.
enum LineKind { LINE_NOTHING, LINE_HEADER, LINE_KEY };

struct SplitLine {
    LineKind kind;
    char* section; // LINE_HEADER: the lower-cased name between "[" and the last "]"
    char* key;     // LINE_KEY: lower-cased, trailing blanks removed
    char* value;   // LINE_KEY: trailing blanks removed, lower-cased unless keep-case
};

// Calls handler once for every line that ends in a line feed. Returns false
// when the file cannot be opened (the caller skips such a file).
bool read_definition_file(const char* path, void (*handler)(char* line));

// Cuts the line in place. keep_case is a null-terminated list of keys whose
// values keep their letters' case.
SplitLine split_definition_line(char* line, const char* const* keep_case);

int16_t parse_flag(const char* text);
void parse_int_range(char* text, IntRange* destination);
// Leaves the destination untouched when either number is not a finite float.
void parse_float_range(char* text, FloatRange* destination);

// The atoi rules, saturated to 32 bits so a long digit string cannot overflow.
int32_t parse_integer(const char* text);
// The atof rules; false (and *out untouched) for nan, infinities and numbers
// outside the float range, so such a value leaves its key unset.
bool parse_float(const char* text, float* out);

// Lower- and upper-casing that touch only the letters A-Z and a-z.
void lower_case(char* text);
void upper_case(char* text);

// The game ignores every oddity of a definition file silently; the weapon
// checker installs this hook to hear about them. Null in the game.
extern void (*definition_warning_hook)(const char* file, int line, const char* message);
// The file being read and the number of its current line (1-based), for
// warnings given while a handler runs.
extern const char* definition_file;
extern int32_t definition_line;
// Whether the current line's ";" came straight after text, with no blank
// before it: a value that runs into a comment mark, as in "Digs a hole; ...",
// which is cut there although its author meant the rest too.
extern bool definition_line_cut_at_comment;
// Warns when a shown text (a name, a description) is cut at such a ";".
void check_text_not_cut(const char* key);
void definition_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Same with an explicit place (for checks made after reading).
void definition_warning_at(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Folder that holds weapons/ and shields/, ending in "/"; empty in the game,
// which runs from that folder. Tests and the checker point it elsewhere.
extern const char* definition_root;

// Loads "folder/value" (below definition_root) into *field, freeing what
// the field held. A value too long for DEFINITION_PATH_SIZE or a file that
// does not load leaves the field empty; with only_if_exists a missing file
// leaves the field as it was.
void load_definition_bitmap(const char* folder, const char* value, bool only_if_exists,
                            BITMAP** field);
void load_definition_sample(const char* folder, const char* value, SAMPLE** field);

// The converters as the handlers use them: the game's conversion, plus a
// warning whenever the text is read otherwise than it is written.
int32_t integer_value(const char* key, const char* text, int bits); // bits 8, 16 or 32
int16_t flag_value(const char* key, const char* text);
void int_range_value(const char* key, char* text, IntRange* destination);
// False when the value was left unset.
bool float_range_value(const char* key, char* text, FloatRange* destination);

// Floats of a file that the game turns into whole numbers: a mass keeps
// pulling a shot for the whole minute a flight may last, and a shield's
// ratio multiplies a hit's damage into a tank's health. Past these bounds
// (already far beyond any sensible weapon) the conversions would overflow,
// so a file's value is kept within them as it is read.
constexpr float MAX_MASS = 100.0f; // stored, a tenth of the file's value
constexpr float MAX_SHIELD_RATIO = 10.0f;
// Keeps both members of a range within -limit..limit, warning when one
// changes; file_units is what the file's numbers are worth in stored units
// (a tenth for masses), so the warning speaks in the file's numbers.
void clamp_float_range(const char* key, FloatRange* range, float limit, float file_units);

// True when the whole text is a number the game reads as written.
bool is_plain_integer(const char* text);
bool is_plain_float(const char* text);

// What a handler remembers of the file it is reading: whether the file has
// opened a section of its own yet, and the last line of each "section.key"
// (the checker points its later warnings there).
struct DefinitionFile {
    bool header_seen = false;
    std::map<std::string, int32_t> key_lines;
};

// A key table ends with a null key.
template <typename Key> const Key* find_definition_key(const Key* keys, const char* key) {
    for (; keys->key; keys++)
        if (std::strcmp(keys->key, key) == 0) return keys;
    return nullptr;
}

// Where a split line of a weapon or shield file goes. A header opens its
// section; a key line gives the entry of the open section's table for its
// key. Null for every other line and for a key that is not read, with the
// warning that says why. Section is a record with a name and a key table.
template <typename Section>
auto route_definition_line(const SplitLine& split, const Section* sections, int count,
                           DefinitionFile* file) -> decltype(sections->keys) {
    if (split.kind == LINE_HEADER) {
        for (int s = 0; s < count; s++)
            if (std::strcmp(split.section, sections[s].name) == 0) {
                current_section = s;
                file->header_seen = true;
                return nullptr;
            }
        definition_warning("unknown section [%s]; its keys go to the section before it",
                           split.section);
        return nullptr;
    }
    if (split.kind != LINE_KEY) return nullptr;
    if (current_section < 0 || current_section >= count) {
        definition_warning("key \"%s\" before the first section header is ignored", split.key);
        return nullptr;
    }
    const Section& open = sections[current_section];
    auto k = find_definition_key(open.keys, split.key);
    if (!k) {
        for (int s = 0; s < count; s++)
            if (find_definition_key(sections[s].keys, split.key)) {
                definition_warning("key \"%s\" belongs in [%s]; ignored in [%s]", split.key,
                                   sections[s].name, open.name);
                return nullptr;
            }
        definition_warning("unknown key \"%s\" is ignored", split.key);
        return nullptr;
    }
    if (!file->header_seen)
        definition_warning("key \"%s\" before this file's first section header is read into [%s]",
                           split.key, open.name);
    file->key_lines[std::string(open.name) + "." + split.key] = definition_line;
    return k;
}
