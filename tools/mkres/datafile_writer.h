// Writes Allegro 4 datafiles: uncompressed, every object named, in the order
// given, so an entry's index in the file is its index in the list.
#pragma once

#include <allegro.h>
#include <cstdint>
#include <string>
#include <vector>

#include "palette_layout.h"

struct DatObject {
    std::string name;
    int32_t type; // DAT_BITMAP, DAT_PALETTE, DAT_FONT, DAT_DATA ...
    std::vector<uint8_t> data;
};

// One range of consecutive characters of a font. Mono glyphs treat every
// non-zero pixel as set; colour glyphs keep their 8-bit pixels (0 is clear).
struct GlyphRange {
    bool mono;
    int first;
    int last;                    // inclusive
    std::vector<BITMAP*> glyphs; // last - first + 1 of them, owned by the caller
};

DatObject bitmap_object(const std::string& name, BITMAP* bmp);
DatObject palette_object(const std::string& name, const respal::Rgb colours[256]);
DatObject font_object(const std::string& name, const std::vector<GlyphRange>& ranges);
DatObject data_object(const std::string& name, const std::string& bytes);

// False when the file cannot be written completely.
bool write_datafile(const std::string& path, const std::vector<DatObject>& objects);
