// The definition reader: bytes to lines, lines to headers and keys, texts to
// values. Every case goes through a real file, the real reader and the real
// splitter with the weapon files' keep-case keys.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "definitions/reader.h"
#include "definitions_support.h"

namespace {

// Null-terminated list of the keys whose values keep their case; per the cases below, keys are
// always lower-cased, other values are lower-cased too ("B = Two" gives "b=two"), and class is
// recapitalised ("heavy GUNS" gives "Heavy guns").
const char* const weapon_keep_case[] = {"name", "type", "class", "description", nullptr};

// describe_line takes only the line, so the text it builds for a read collects here; read_through
// and the unreadable-input test clear it first.
std::string seen;

// Writes what the splitter made of each line: [section], key=value|, or -.
void describe_line(char* line) {
    SplitLine split = split_definition_line(line, weapon_keep_case);
    if (split.kind == LINE_HEADER)
        seen += "[" + std::string(split.section) + "]";
    else if (split.kind == LINE_KEY)
        seen += std::string(split.key) + "=" + split.value + "|";
    else
        seen += "-";
}

std::string read_through(const DefinitionFolder& folder, const std::string& bytes) {
    folder.write("weapons/case.wep", bytes);
    seen.clear();
    // The reader's result is dropped here; only what the splitter made of each line is compared.
    read_definition_file(folder.path("weapons/case.wep").c_str(), describe_line);
    return seen;
}

} // namespace

TEST(DefinitionReader, LinesSplitIntoHeadersKeysAndValues) {
    DefinitionFolder folder;
    // With "k=" in front, the line is 252 characters; the cut at 199 leaves "k=" and 197 x's.
    const std::string long_value(250, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"keep-case key, trailing spaces", "Name = Big Gun   \n", "name=Big Gun|"},
        {"trailing tab", "name\t=\tBig Gun\t\n", "name=Big Gun|"},
        {"no blanks", "DAMAGE=20\n", "damage=20|"},
        {"file names are lower-cased", "bitmap = Shell.PCX\n", "bitmap=shell.pcx|"},
        {"comment after a value", "damage = 30 ; thirty\n", "damage=30|"},
        {"semicolon inside a name", "name = Big;Gun\n", "name=Big|"},
        {"a comment line", "; only a remark = 3\n", "-"},
        {"header with text after it", "[WARHEADS] the rest\n", "[warheads]"},
        {"blanks inside brackets stay", "[ warheads ]\n", "[ warheads ]"},
        {"header without ]", "[general\n", "-"},
        {"CR LF pairs", "a = 1\r\nB = Two\r\n", "a=1|b=two|"},
        {"last line without line feed", "a = 1\nb = 2", "a=1|"},
        {"empty key", "   = value\n", "-"},
        {"empty value", "key =  \t \n", "-"},
        {"no equals sign", "just words\n", "-"},
        {"only the first = splits", "key = a = b\n", "key=a = b|"},
        {"class capitalised", "class = heavy GUNS\n", "class=Heavy guns|"},
        {"type keeps case", "Type = Big Gun\n", "type=Big Gun|"},
        {"plus forms kept as text", "damage = +10\nradius = -5+2\n", "damage=+10|radius=-5+2|"},
        {"blank lines", "\n  \t\n", "--"},
        {"over-long line is cut at 199", "k=" + long_value + "\n",
         "k=" + std::string(197, 'x') + "|"},
    };
    // One folder serves every case; each call overwrites the same file, so no case sees another's
    // bytes.
    for (const Case& c : cases)
        EXPECT_EQ(read_through(folder, c.bytes), c.expected) << c.what;
}

TEST(DefinitionReader, UnreadableInputEndsTheReadAtOnce) {
    DefinitionFolder folder;
    seen.clear();
    // A folder opens but every read fails: the reader must stop, not spin.
    read_definition_file(folder.path("weapons").c_str(), describe_line);
    EXPECT_EQ(seen, "");
    // A file that cannot be opened makes the reader return false, whereas the result for the
    // folder above goes unchecked.
    EXPECT_FALSE(read_definition_file(folder.path("weapons/missing.wep").c_str(), describe_line));
}

TEST(DefinitionReader, ValueConversions) {
    struct IntCase {
        const char* text;
        int base, vary;
    } ints[] = {
        {"30+10", 30, 10}, {"30", 30, 0},    {"+10", 0, 10},     {"-5+2", -5, 2},
        {"abc", 0, 0},     {"12abc", 12, 0}, {"70000", 4464, 0}, {"99999999999", -1, 0},
    };
    // The cases show the base held in 16 bits, with 70000 wrapping to 70000 − 65536 = 4464; a text
    // without digits gives 0, reading stops at the first non-digit, and a leading "+" sets only
    // the vary.
    for (const IntCase& c : ints) {
        char text[40];
        snprintf(text, sizeof text, "%s", c.text);
        // Starting both fields at -1 shows that every case, even "abc", overwrites both of them.
        IntRange r = {-1, -1};
        parse_int_range(text, &r);
        EXPECT_EQ(r.base, c.base) << c.text;
        EXPECT_EQ(r.vary, c.vary) << c.text;
    }

    struct FlagCase {
        const char* text;
        int flag;
    } flags[] = {{"yes", 1},   {"true", 1}, {"1", 1},   {"no", 0},
                 {"false", 0}, {"0", 0},    {"on", -1}, {"", -1}};
    // Words outside the two sets, "on" and the empty text among them, give -1 rather than 0 or 1.
    for (const FlagCase& c : flags)
        EXPECT_EQ(parse_flag(c.text), c.flag) << c.text;

    // Numbers that are not finite floats leave the range as it was.
    struct FloatCase {
        const char* text;
        bool written;
        float base, vary;
    } floats[] = {
        {"2.5+0.5", true, 2.5f, 0.5f}, {"1e3", true, 1000.0f, 0.0f}, {"x", true, 0.0f, 0.0f},
        {"nan", false, 0, 0},          {"inf", false, 0, 0},         {"1+infinity", false, 0, 0},
        {"1e39", false, 0, 0},         {"-1e39+1", false, 0, 0},
    };
    for (const FloatCase& c : floats) {
        char text[40];
        snprintf(text, sizeof text, "%s", c.text);
        // The -7 sentinel shows which cases left the range untouched: a non-finite part, or one
        // beyond the float range, in either place (as in "-1e39+1") keeps both fields, while plain
        // non-numeric text such as "x" still writes zeros.
        FloatRange r = {-7.0f, -7.0f};
        parse_float_range(text, &r);
        if (c.written) {
            EXPECT_EQ(r.base, c.base) << c.text;
            EXPECT_EQ(r.vary, c.vary) << c.text;
        } else {
            EXPECT_EQ(r.base, -7.0f) << c.text;
            EXPECT_EQ(r.vary, -7.0f) << c.text;
        }
    }
}
