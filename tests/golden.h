// Golden values: what a deterministic run (a round's set-up, a crater's
// debris, a flight, a battle, the pictures of a tick) computed when it was
// recorded, compared ever after. A change that alters one changes a rule of
// the battle or a picture, and is made only on purpose.
//
// ORDNIVAN_RECORD=1 in the environment turns every comparison into a line on
// standard output with the value computed now, in the form the test's table
// holds it ("golden WHERE: 0x...ull"), ready to paste over the old one. A
// test that recorded ends as skipped, so a recording run never passes for a
// checking one.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

inline bool recording_goldens() {
    const char* v = std::getenv("ORDNIVAN_RECORD");
    return v && std::strcmp(v, "1") == 0;
}

inline void expect_golden(uint64_t computed, uint64_t recorded, const std::string& where) {
    if (recording_goldens()) {
        std::printf("golden %s: 0x%016" PRIx64 "ull\n", where.c_str(), computed);
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIx64 "ull", computed);
    EXPECT_EQ(computed, recorded) << where << ": computed " << text;
}

inline void expect_golden(const std::vector<std::string>& computed,
                          const std::vector<std::string>& recorded, const std::string& where) {
    if (recording_goldens()) {
        std::printf("golden %s:\n", where.c_str());
        for (const std::string& line : computed) {
            std::string quoted;
            for (char c : line)
                quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
            std::printf("    \"%s\",\n", quoted.c_str());
        }
        return;
    }
    EXPECT_EQ(computed, recorded) << where;
}

// The last line of a test that compares goldens.
#define END_OF_GOLDENS()                                                                           \
    do {                                                                                           \
        if (recording_goldens()) GTEST_SKIP() << "ORDNIVAN_RECORD=1: printed, not compared";       \
    } while (0)
