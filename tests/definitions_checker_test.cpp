// What the weapon checker hears from the reader: every oddity the game
// passes over in silence, with its file and line.
#include <gtest/gtest.h>

#include <string>

#include "definitions/catalogue.h"
#include "definitions_support.h"

// Each line of the file below holds one oddity, and the trailing comments give the line numbers
// the places must name; the last line ends without a line feed so that the reader's end-of-file
// warning is checked too.
TEST(DefinitionWarnings, NameFileLineAndCause) {
    DefinitionFolder folder;
    // Created before the build so that its constructor has emptied the shared entries and hooked
    // the recorder; leaving scope unhooks it again.
    WarningLog log;
    folder.write("weapons/a.wep",
                 "[general]\n"               // 1
                 "name = A\n"                // 2
                 "cost = ten\n"              // 3
                 "[projectyle]\n"            // 4
                 "damage = 5\n"              // 5
                 "[projectile]\n"            // 6
                 "homing = on\n"             // 7
                 "number = 3\n"              // 8
                 "colour = 4\n"              // 9
                 "mass = inf\n"              // 10
                 "bitmap = missing.pcx\n"    // 11
                 "firesound = missing.wav\n" // 12
                 "radius\n"                  // 13
                 "[warheads]\n"              // 14
                 "type = Nothing\n"          // 15
                 "damage = 4");              // 16, no line feed
    folder.build();
    struct Expected {
        const char* place;
        const char* words;
    } expected[] = {
        {"a.wep:3", "not a whole number"},      {"a.wep:4", "unknown section [projectyle]"},
        {"a.wep:5", "belongs in [projectile]"}, {"a.wep:7", "not yes, no"},
        {"a.wep:8", "belongs in [warheads]"},   {"a.wep:9", "unknown key \"colour\""},
        {"a.wep:10", "not a finite number"},    {"a.wep:11", "does not exist"},
        {"a.wep:12", "does not load"},          {"a.wep:13", "without \"=\""},
        {"a.wep:16", "no line feed"},           {"a.wep:15", "names no weapon"},
    };
    const auto& got = WarningLog::entries();
    ASSERT_EQ(got.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < got.size(); i++) {
        // record keeps only the file's name, so the place reads "a.wep:3" whatever the scratch
        // folder's path is.
        EXPECT_EQ(got[i].first, expected[i].place) << got[i].second;
        // A substring match, so the full message may say more than the expected words.
        EXPECT_NE(got[i].second.find(expected[i].words), std::string::npos) << got[i].second;
    }
}

// Values that warn without being wrong in their kind: a shown text that runs
// into a ";" (which cuts it there), and floats beyond what the game can turn
// into whole numbers, which are kept at the bound. Each case is one file.
TEST(DefinitionWarnings, CutTextsAndFloatsBeyondTheirBounds) {
    // Per the cases, a ";" after a blank, or on a comment line, passes without a warning; mass is
    // kept as a tenth of the clamped figure, so 1e38+500 becomes 1000 / 10 = 100 with vary 500 /
    // 10 = 50, while 1000+1000 sits on the bound, warns nothing and reads 100, 100.
    struct Case {
        const char* file;
        const char* text;
        const char* words; // of the one warning expected; null for none
        float base, vary;  // the mass or ratio as read
    } cases[] = {
        {"weapons/a.wep", "[general]\nname = A\ndescription = Digs a hole; barely hurts\n",
         "description ends at a \";\"", 0, 0},
        {"weapons/a.wep", "[general]\nname = A;B\n", "name ends at a \";\"", 0, 0},
        {"weapons/a.wep", "[general]\nname = A\ndescription = Digs a hole ; a remark\n", nullptr, 0,
         0},
        {"weapons/a.wep", "[general]\nname = A\n; description = x;y\n", nullptr, 0, 0},
        {"shields/a.shl", "[general]\nname = S\ndescription = Stops one;two\n",
         "description ends at a \";\"", 1.0f, 0},
        {"weapons/a.wep", "[general]\nname = A\n[projectile]\nmass = 1e38+500\n",
         "mass: 1e+38 is beyond 1000; read as 1000", 100.0f, 50.0f},
        {"weapons/a.wep", "[general]\nname = A\n[projectile]\nmass = -5000\n",
         "mass: -5000 is beyond 1000; read as -1000", -100.0f, 0},
        {"weapons/a.wep", "[general]\nname = A\n[projectile]\nmass = 1000+1000\n", nullptr, 100.0f,
         100.0f},
        {"shields/a.shl", "[general]\nname = S\n[shield]\nratio = 1e38\n",
         "ratio: 1e+38 is beyond 10; read as 10", 10.0f, 0},
        {"shields/a.shl", "[general]\nname = S\n[shield]\nratio = -1e38+0.5\n",
         "ratio: -1e+38 is beyond 10; read as -10", -10.0f, 0.5f},
        {"shields/a.shl", "[general]\nname = S\n[shield]\nratio = 0.6+0.6\n", nullptr, 0.6f, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DefinitionFolder folder;
        // Made inside the loop, so each case starts with an empty log and sees only its own
        // warnings.
        WarningLog log;
        folder.write(c.file, c.text);
        // A weapon is always there, so the catalogue has something to list.
        if (std::string(c.file).find("shields/") == 0)
            folder.write("weapons/a.wep", "[general]\nname = A\ncost = 1\n");
        folder.build();
        std::vector<std::string> got;
        for (const auto& entry : WarningLog::entries())
            got.push_back(entry.second);
        if (!c.words) {
            // gtest evaluates the streamed message only when the check fails, so front() runs only
            // on a non-empty vector.
            EXPECT_TRUE(got.empty()) << got.front();
        } else {
            // An ASSERT here ends the whole test and skips the later cases; it also keeps got[0]
            // in range.
            ASSERT_EQ(got.size(), 1u);
            EXPECT_NE(got[0].find(c.words), std::string::npos) << got[0];
        }
        if (std::string(c.file).find("shields/") == 0) {
            ASSERT_EQ(shield_list.count, 1);
            if (std::string(c.text).find("ratio") != std::string::npos) {
                // Only the base is clamped: -1e38+0.5 reads as -10 with vary 0.5.
                EXPECT_EQ(shield_at(0)->ratio.base, c.base);
                EXPECT_EQ(shield_at(0)->ratio.vary, c.vary);
            }
        } else if (std::string(c.text).find("mass") != std::string::npos) {
            EXPECT_EQ(weapon_at(0)->mass.base, c.base);
            EXPECT_EQ(weapon_at(0)->mass.vary, c.vary);
        }
    }
}
