/*
 * Turns definition files into lines, lines into section headers or key-value pairs, and value
 * texts into numbers, flags, ranges, pictures and sounds, reporting every oddity through an
 * optional hook. read_definition_file drops comments and carriage returns and hands each finished
 * line to a handler, setting definition_file and definition_line first so that warnings raised
 * while the handler runs point at that line. The handler is expected to split the line with
 * split_definition_line and convert its value with the *_value functions, which pair the lenient
 * parse with a warning whenever the text is read otherwise than written. current_section and
 * definition_root are shared state that the callers set between files.
 */
#include "definitions/reader.h"

#include <allegro.h>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Not reset by read_definition_file, so keys that come before a file's first header are read into
// the section the previous file left open; route_definition_line warns about that.
int32_t current_section = -1;

void (*definition_warning_hook)(const char* file, int line, const char* message) = nullptr;
const char* definition_file = "";
int32_t definition_line = 0;
bool definition_line_cut_at_comment = false;

// Longer messages are cut to the 300-byte buffer by vsnprintf. The hook must not be null; both
// public callers check this first.
static void send_warning(const char* file, int line, const char* format, va_list args) {
    char message[300];
    vsnprintf(message, sizeof message, format, args);
    definition_warning_hook(file, line, message);
}

// Uses the globals of the line being read, so it is only meaningful while read_definition_file
// runs. With no hook installed nothing is formatted.
void definition_warning(const char* format, ...) {
    if (!definition_warning_hook) return;
    va_list args;
    va_start(args, format);
    send_warning(definition_file, definition_line, format, args);
    va_end(args);
}

void definition_warning_at(const char* file, int line, const char* format, ...) {
    if (!definition_warning_hook) return;
    va_list args;
    va_start(args, format);
    send_warning(file, line, format, args);
    va_end(args);
}

// Only space and tab; a carriage return never gets this far, since the reader drops it.
static bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

void lower_case(char* text) {
    for (; *text; text++)
        if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

void upper_case(char* text) {
    for (; *text; text++)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// Examines only the first `length` bytes, so the buffer does not need a terminator.
static bool has_visible_text(const char* text, int length) {
    for (int i = 0; i < length; i++)
        if (!is_blank(text[i])) return true;
    return false;
}

// A ";" starts a comment that runs to the line feed, and carriage returns are dropped anywhere, so
// CRLF files read like LF files. For "name = Digs a hole; more" the handler gets "name = Digs a
// hole" with the cut-at-comment flag set, because "e" came right before the ";"; for "cost = 5 ;x"
// the flag stays false.
bool read_definition_file(const char* path, void (*handler)(char* line)) {
    definition_file = path;
    definition_line = 0;
    PACKFILE* file = pack_fopen(path, F_READ);
    if (!file) {
        definition_warning("cannot be opened; skipped");
        return false;
    }
    char line[DEFINITION_LINE_SIZE];
    int length = 0;
    bool in_comment = false;
    bool cut = false;
    bool cut_at_comment = false;
    int32_t line_number = 1;
    // Stop on the first failed read, not only at the end-of-file flag, so a
    // read error can never keep the loop going.
    for (int c = pack_getc(file); c != EOF; c = pack_getc(file)) {
        if (c == ';') {
            // Only the first ";" of a line decides the flag; a later one is already inside the
            // comment.
            if (!in_comment) cut_at_comment = length > 0 && !is_blank(line[length - 1]);
            in_comment = true;
        } else if (c == '\n') {
            // length is at most 199 here, so the terminator always fits the 200-byte buffer.
            line[length] = '\0';
            definition_line = line_number;
            definition_line_cut_at_comment = cut_at_comment;
            // definition_line is set first, so this warning names the cut line.
            if (cut)
                definition_warning("line longer than %d characters; the rest is ignored",
                                   DEFINITION_LINE_SIZE - 1);
            // The handler may cut the line in place, as split_definition_line does; the buffer is
            // reused for the next line.
            handler(line);
            length = 0;
            in_comment = false;
            cut = false;
            cut_at_comment = false;
            // Counts every line feed, comment-only and empty lines included, so numbers match what
            // an editor shows.
            line_number++;
        } else if (c == '\r' || in_comment) {
            // dropped
        } else if (length < DEFINITION_LINE_SIZE - 1) {
            // Over-long lines are cut: no definition needs them, and the
            // buffer must never overflow.
            line[length++] = static_cast<char>(c);
        } else {
            cut = true;
        }
    }
    pack_fclose(file);
    // Cleared so a check made after reading does not see the last line's flag.
    definition_line_cut_at_comment = false;
    // A final line without a line feed never reaches the handler. Only visible text is warned
    // about: a last line holding just blanks or a comment stores nothing or only blanks.
    if (has_visible_text(line, length)) {
        definition_line = line_number;
        definition_warning("last line has no line feed and is ignored");
    }
    // True once the file opened, even if a read error ended the loop early.
    return true;
}

void check_text_not_cut(const char* key) {
    if (definition_line_cut_at_comment)
        definition_warning("%s ends at a \";\", which starts a comment: the rest of the line is "
                           "not part of it",
                           key);
}

// A null list means no key keeps its case.
static bool is_keep_case(const char* key, const char* const* keep_case) {
    for (; keep_case && *keep_case; keep_case++)
        if (strcmp(key, *keep_case) == 0) return true;
    return false;
}

static void trim_trailing_blanks(char* text) {
    size_t n = strlen(text);
    while (n > 0 && is_blank(text[n - 1]))
        text[--n] = '\0';
}

// Example: "  Name = Big Gun  " gives key "name" and value "Big Gun" when "name" is in keep_case,
// or "big gun" when it is not. A header line is lower-cased whole, section name included.
SplitLine split_definition_line(char* line, const char* const* keep_case) {
    SplitLine out = {LINE_NOTHING, nullptr, nullptr, nullptr};
    char* p = line;
    while (is_blank(*p))
        p++;
    if (*p == '[') {
        lower_case(line);
        // The last "]" closes the header, so anything after it is dropped.
        char* close = strrchr(p, ']');
        // A header without its "]" is taken for a typing slip and ignored.
        if (!close) {
            definition_warning("section header without \"]\" is ignored");
            return out;
        }
        *close = '\0';
        out.kind = LINE_HEADER;
        out.section = p + 1;
        return out;
    }
    // The first "=" splits, so a value may itself contain "=".
    char* equals = strchr(p, '=');
    if (!equals) {
        if (*p) definition_warning("line without \"=\" is ignored");
        return out;
    }
    char* value = equals + 1;
    while (is_blank(*value))
        value++;
    *equals = '\0';
    trim_trailing_blanks(p);
    // Checked before the key, so a bare "=" is reported as key "" having no value.
    if (!*value) {
        definition_warning("key \"%s\" has no value and is ignored", p);
        return out;
    }
    if (!*p) {
        definition_warning("line with an empty key is ignored");
        return out;
    }
    trim_trailing_blanks(value);
    lower_case(p);
    if (is_keep_case(p, keep_case)) {
        // Capitalises a class: "ROCKETS" becomes "Rockets". value + 1 is valid because the value
        // is not empty here.
        if (strcmp(p, "class") == 0) {
            upper_case(value);
            lower_case(value + 1);
        }
    } else {
        lower_case(value);
    }
    out.kind = LINE_KEY;
    out.key = p;
    out.value = value;
    return out;
}

// Exact matches only, so the value must already be lower-cased; anything else gives -1, which
// callers treat as unset.
int16_t parse_flag(const char* text) {
    if (!strcmp(text, "yes") || !strcmp(text, "true") || !strcmp(text, "1")) return 1;
    if (!strcmp(text, "no") || !strcmp(text, "false") || !strcmp(text, "0")) return 0;
    return -1;
}

// Skips leading C whitespace, takes one sign, then reads digits up to the first non-digit: "12abc"
// gives 12 and "abc" gives 0.
int32_t parse_integer(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        // Capping at 2^32, above INT32_MAX + 1, keeps value * 10 far from int64 overflow while
        // both clamps below still fire: "-99999999999" becomes -2^32 and then INT32_MIN.
        if (value > INT64_C(1) << 32) value = INT64_C(1) << 32; // saturate; clamped below
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool parse_float(const char* text, float* out) {
    // strtod reads only a leading number: "3.5x" gives 3.5 and "x" gives 0, both accepted. "1e40"
    // exceeds FLT_MAX and is rejected.
    double value = strtod(text, nullptr);
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) return false;
    *out = static_cast<float>(value);
    return true;
}

// Cuts the text in place at the first "+": "30+10" gives base 30 and variation 10, "30" gives
// variation 0, and "+5" gives base 0 from the empty part. The cast to int16_t narrows larger
// numbers; int_range_value warns about them.
void parse_int_range(char* text, IntRange* destination) {
    char* plus = strchr(text, '+');
    if (plus) *plus = '\0';
    destination->base = static_cast<int16_t>(parse_integer(text));
    destination->vary = plus ? static_cast<int16_t>(parse_integer(plus + 1)) : 0;
}

void parse_float_range(char* text, FloatRange* destination) {
    char* plus = strchr(text, '+');
    if (plus) *plus = '\0';
    float base = 0.0f, vary = 0.0f;
    // Both parts are read into locals first, so a failure never leaves the destination
    // half-written.
    if (!parse_float(text, &base)) return;
    if (plus && !parse_float(plus + 1, &vary)) return;
    destination->base = base;
    destination->vary = vary;
}

// An optional sign, at least one digit, and nothing else: "12" passes, while " 12", "12 " and "+"
// fail.
bool is_plain_integer(const char* text) {
    const char* p = text;
    if (*p == '+' || *p == '-') p++;
    if (!(*p >= '0' && *p <= '9')) return false;
    while (*p >= '0' && *p <= '9')
        p++;
    return *p == '\0';
}

bool is_plain_float(const char* text) {
    char* end = nullptr;
    // The whole text must be consumed: "1.5" passes, "1.5x" fails.
    double value = strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || std::fabs(value) > FLT_MAX)
        return false;
    for (const char* p = text; p < end; p++)
        if (*p >= '0' && *p <= '9') return true;
    return false; // "nan", "inf" and the like
}

// Points at text the caller owns, which must stay valid while files load; build_catalogue sets it
// back to "" before its own copy goes away.
const char* definition_root = "";

// Gives "root" + "folder/value" in out, or false when "folder/value" would
// not fit the game's 100-byte path (the value may hold at most 91 characters
// for "weapons/").
static bool definition_path(const char* folder, const char* value, char* out, size_t size) {
    char relative[DEFINITION_PATH_SIZE];
    int n = snprintf(relative, sizeof relative, "%s/%s", folder, value);
    // snprintf returns the length it would have written, so n >= size means the relative path was
    // cut. The limit shown is size less "/" and NUL less the folder: 100 - 2 - 7 = 91 for
    // "weapons".
    if (n < 0 || n >= static_cast<int>(sizeof relative)) {
        definition_warning("file name \"%s\" is too long (over %d characters); not loaded", value,
                           static_cast<int>(sizeof relative) - 2 -
                               static_cast<int>(strlen(folder)));
        return false;
    }
    n = snprintf(out, size, "%s%s", definition_root, relative);
    // A root that makes the full path exceed the caller's buffer also gives false, with no
    // warning.
    return n >= 0 && n < static_cast<int>(size);
}

void load_definition_bitmap(const char* folder, const char* value, bool only_if_exists,
                            BITMAP** field) {
    char path[1024];
    bool fits = definition_path(folder, value, path, sizeof path);
    // The existence check comes before the field is freed, so a missing file keeps the earlier
    // picture. Otherwise the old picture is destroyed even when the new one fails, leaving the
    // field null.
    if (fits && only_if_exists && !exists(path)) {
        definition_warning("picture %s/%s does not exist; the default is used", folder, value);
        return;
    }
    if (*field) destroy_bitmap(*field);
    *field = fits ? load_bitmap(path, nullptr) : nullptr;
    if (fits && !*field) definition_warning("picture %s/%s does not load", folder, value);
}

// The same as load_definition_bitmap without only_if_exists: a failing file always empties the
// field.
void load_definition_sample(const char* folder, const char* value, SAMPLE** field) {
    char path[1024];
    bool fits = definition_path(folder, value, path, sizeof path);
    if (*field) destroy_sample(*field);
    *field = fits ? load_sample(path) : nullptr;
    if (fits && !*field) definition_warning("sound %s/%s does not load", folder, value);
}

int32_t integer_value(const char* key, const char* text, int bits) {
    int32_t value = parse_integer(text);
    if (!is_plain_integer(text)) {
        definition_warning("%s = %s is not a whole number; read as %d", key, text, value);
    } else if (bits < 32) {
        int32_t low = bits == 8 ? 0 : -(1 << (bits - 1));
        int32_t high = bits == 8 ? 255 : (1 << (bits - 1)) - 1;
        if (value < low || value > high)
            definition_warning("%s = %s is out of range %d..%d; only its low %d bits are kept", key,
                               text, low, high, bits);
    } else if (value == INT32_MAX || value == INT32_MIN) {
        definition_warning("%s = %s is out of range; read as %d", key, text, value);
    }
    return value;
}

int16_t flag_value(const char* key, const char* text) {
    int16_t flag = parse_flag(text);
    if (flag < 0)
        definition_warning("%s = %s is not yes, no, true, false, 1 or 0; left unset", key, text);
    return flag;
}

// The bounds are int16_t's because IntRange holds int16_t members.
static void check_range_part(const char* key, const char* part, const char* which) {
    int32_t value = parse_integer(part);
    if (!is_plain_integer(part))
        definition_warning("%s: %s \"%s\" is not a whole number; read as %d", key, which, part,
                           value);
    else if (value < INT16_MIN || value > INT16_MAX)
        definition_warning("%s: %s %s is out of range %d..%d", key, which, part, INT16_MIN,
                           INT16_MAX);
}

void int_range_value(const char* key, char* text, IntRange* destination) {
    // Found before parse_int_range cuts the text at it. "30+x" gives base 30, and the variation
    // "x" is reported as read as 0.
    char* plus = strchr(text, '+');
    parse_int_range(text, destination);
    // The text is now cut at its "+", so each part can be checked alone.
    check_range_part(key, text, "base");
    if (plus) check_range_part(key, plus + 1, "variation");
}

// parse_float_range does not report failure, so each part is parsed again into probe just to learn
// whether one failed. A missing variation counts as "0". "1e40" is left unset, while "1.5+x" is
// read as 1.5+0 with a warning.
bool float_range_value(const char* key, char* text, FloatRange* destination) {
    char* plus = strchr(text, '+');
    parse_float_range(text, destination);
    const char* vary = plus ? plus + 1 : "0";
    float probe = 0.0f;
    if (!parse_float(text, &probe) || !parse_float(vary, &probe)) {
        definition_warning("%s: \"%s%s%s\" is not a finite number; left unset", key, text,
                           plus ? "+" : "", plus ? vary : "");
        return false;
    }
    if (!is_plain_float(text) || !is_plain_float(vary))
        definition_warning("%s: \"%s%s%s\" is not plainly a number; read as %g+%g", key, text,
                           plus ? "+" : "", plus ? vary : "",
                           static_cast<double>(destination->base),
                           static_cast<double>(destination->vary));
    return true;
}

// Example for a mass: limit 100 in stored units with file_units 0.1. A file value of 2000, stored
// as 200, becomes 100 and is reported as "2000 is beyond 1000; read as 1000". Values exactly at
// ±limit stay as they are.
void clamp_float_range(const char* key, FloatRange* range, float limit, float file_units) {
    float* members[] = {&range->base, &range->vary};
    for (float* m : members) {
        if (*m >= -limit && *m <= limit) continue;
        float kept = *m > 0 ? limit : -limit;
        definition_warning(
            "%s: %g is beyond %g; read as %g", key, static_cast<double>(*m / file_units),
            static_cast<double>(limit / file_units), static_cast<double>(kept / file_units));
        *m = kept;
    }
}
