// What the weapon checker hears from the reader: every oddity the game
// passes over in silence, with its file and line.
#include <gtest/gtest.h>

#include <string>

#include "definitions/catalogue.h"
#include "definitions_support.h"

TEST(DefinitionWarnings, NameFileLineAndCause) {
    DefinitionFolder folder;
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
        EXPECT_EQ(got[i].first, expected[i].place) << got[i].second;
        EXPECT_NE(got[i].second.find(expected[i].words), std::string::npos) << got[i].second;
    }
}
