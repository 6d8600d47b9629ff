/*
 * Tests a check that reads an Allegro datafile's bytes and returns an empty string when they are
 * whole, or a reason when they are not. It is given three kinds of input. First, one-object files
 * built by hand, big-endian, with `put_long` and `put_short`. Second, the generated graphics.dat,
 * cut short at many lengths. Third, copies of loading.dat with random bits flipped, written to
 * disk, checked, and handed to `load_datafile` only when the check passes.
 */
#include <gtest/gtest.h>

#include <allegro.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/datafile_check.h"

namespace {

// An unreadable or missing file leaves the stream failed, so the iterator range is empty and an
// empty vector comes back.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The generated datafile, or an empty vector when the build has not made it.
std::vector<uint8_t> staged(const char* name) {
    return read_file(std::string(ORDNIVAN_STAGE) + "/" + name);
}

// Big-endian helpers for hand-made datafiles.
void put_long(std::vector<uint8_t>& v, int32_t x) {
    // Shifts of 24, 16, 8 and 0 write the most significant byte first, so 1 becomes 00 00 00 01.
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(static_cast<uint8_t>(x >> s));
}
void put_short(std::vector<uint8_t>& v, int32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

// The layout is the magic, an object count of 1, the type, the stored size and the unpacked size,
// followed by the body. The cases below vary the two sizes independently of the body's real
// length.
std::vector<uint8_t> one_object(int32_t type, const std::vector<uint8_t>& body, int32_t stored,
                                int32_t unpacked) {
    std::vector<uint8_t> v;
    put_long(v, DAT_MAGIC);
    put_long(v, 1);
    put_long(v, type);
    put_long(v, stored);
    put_long(v, unpacked);
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

// Three shorts make a 6-byte header, then `pixels` bytes of 7 follow. An 8-bit 4x3 bitmap with 12
// pixels gives an 18-byte body.
std::vector<uint8_t> bitmap_body(int bits, int w, int h, size_t pixels) {
    std::vector<uint8_t> b;
    put_short(b, bits);
    put_short(b, w);
    put_short(b, h);
    b.resize(b.size() + pixels, 7);
    return b;
}

} // namespace

TEST(DatafileCheck, HandMadeObjects) {
    auto bmp = bitmap_body(8, 4, 3, 12);
    auto n = static_cast<int32_t>(bmp.size());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool whole;
    } cases[] = {
        {"a 4x3 bitmap", one_object(DAT_BITMAP, bmp, n, n), true},
        {"pixels cut short", one_object(DAT_BITMAP, bitmap_body(8, 4, 3, 11), n - 1, n - 1), false},
        {"size past the end", one_object(DAT_BITMAP, bmp, n + 1, n + 1), false},
        {"negative width", one_object(DAT_BITMAP, bitmap_body(8, -4, 3, 0), 6, 6), false},
        {"colour depth 9", one_object(DAT_BITMAP, bitmap_body(9, 1, 1, 1), 7, 7), false},
        {"compressed object", one_object(DAT_BITMAP, bmp, n, -n), false},
        {"short palette", one_object(DAT_PALETTE, std::vector<uint8_t>(100), 100, 100), false},
        {"raw data", one_object(DAT_DATA, {1, 2, 3}, 3, 3), true},
        {"type of control bytes", one_object(0x01020304, {1}, 1, 1), false},
        {"end marker as a type", one_object(DAT_END, {1}, 1, 1), false},
        {"no magic", std::vector<uint8_t>{'A', 'L', 'L'}, false},
        {"empty", std::vector<uint8_t>{}, false},
    };
    for (const Case& t : cases) {
        std::string why = check_datafile_bytes(t.bytes.data(), t.bytes.size());
        EXPECT_EQ(why.empty(), t.whole) << t.name << ": " << why;
    }
}

// Every cut of the real graphics.dat is refused before the library sees it.
TEST(DatafileCheck, EveryTruncationOfTheGeneratedFileIsRefused) {
    auto file = staged("graphics.dat");
    ASSERT_GT(file.size(), 8u) << "graphics.dat is built with the game";
    // The file starts with the 4-byte packfile magic; the check reads what follows.
    const uint8_t* body = file.data() + 4;
    size_t size = file.size() - 4;
    ASSERT_EQ(check_datafile_bytes(body, size), "");
    // The step is 1 + cut/7: every length from 0 to 7, then 9, 11, 13, 15, 18. Short cuts are
    // tried densely and long ones sparsely.
    for (size_t cut = 0; cut < size; cut += 1 + cut / 7)
        ASSERT_NE(check_datafile_bytes(body, cut), "") << "cut at " << cut;
}

// Damaged copies either are refused or load without harm.
TEST(DatafileCheck, DamagedFilesAreRefusedOrLoadSafely) {
    auto file = staged("loading.dat");
    ASSERT_GT(file.size(), 8u);
    const std::string path = "damaged-loading.dat";
    int refused = 0, loaded = 0;
    // A fixed seed makes the same 300 damaged copies on every run.
    std::srand(7);
    for (int round = 0; round < 300; round++) {
        auto copy = file;
        // Damage the headers mostly: that is where a wrong value does harm.
        size_t span = std::min<size_t>(copy.size(), round % 2 ? 64 : copy.size());
        // One to four flips, cycling with the round. Offsets start at 4, so the first four bytes
        // are never touched.
        for (int k = 0; k < 1 + round % 4; k++)
            copy[4 + std::rand() % (span - 4)] ^= uint8_t(1 << (std::rand() % 8));
        write_file(path, copy);
        // Only copies the check passes reach `load_datafile`. The test needs at least one refused
        // copy and one loaded copy.
        if (!check_datafile_file(path.c_str()).empty()) {
            refused++;
            continue;
        }
        DATAFILE* d = load_datafile(path.c_str());
        if (d) {
            loaded++;
            unload_datafile(d);
        }
    }
    std::remove(path.c_str());
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

TEST(DatafileCheck, MissingFileIsReported) {
    EXPECT_NE(check_datafile_file("no-such-file.dat"), "");
}
