/*
 * Turns bitmaps, palettes, fonts and raw bytes into Allegro datafile objects and writes them to
 * one unpacked file. Each *_object function fills a DatObject with its name, type and encoded
 * bytes; write_datafile then lays out the file header and, for every object in the order given,
 * its name property, type, sizes and data. Every multi-byte number is written big-endian.
 */
#include "datafile_writer.h"

#include <cstdio>

namespace {

// Big-endian, and only the low 16 bits of v are kept.
void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

// v is cut to 32 bits, so a size above 4 GiB would wrap.
void put32(std::vector<uint8_t>& out, int64_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(u >> shift));
}

// A mono glyph packs one bit a pixel with the unused low bits of each row's last byte left 0, e.g.
// width 10 gives 2 bytes a row; any other glyph stores one palette index byte a pixel.
void put_glyph(std::vector<uint8_t>& out, BITMAP* g, bool mono) {
    put16(out, g->w);
    put16(out, g->h);
    if (mono) {
        // Bit-packed rows, most significant bit leftmost, (w + 7) / 8 bytes a row.
        int stride = (g->w + 7) / 8;
        for (int y = 0; y < g->h; y++)
            for (int b = 0; b < stride; b++) {
                uint8_t byte = 0;
                for (int bit = 0; bit < 8; bit++) {
                    int x = b * 8 + bit;
                    if (x < g->w && getpixel(g, x, y) != 0)
                        byte |= static_cast<uint8_t>(0x80 >> bit);
                }
                out.push_back(byte);
            }
    } else {
        for (int y = 0; y < g->h; y++)
            for (int x = 0; x < g->w; x++)
                out.push_back(static_cast<uint8_t>(getpixel(g, x, y)));
    }
}

} // namespace

DatObject bitmap_object(const std::string& name, BITMAP* bmp) {
    DatObject o{name, DAT_BITMAP, {}};
    // The leading 8 is the colour depth, matching the one byte a pixel written below.
    put16(o.data, 8);
    put16(o.data, bmp->w);
    put16(o.data, bmp->h);
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++)
            o.data.push_back(static_cast<uint8_t>(getpixel(bmp, x, y)));
    return o;
}

DatObject palette_object(const std::string& name, const respal::Rgb colours[256]) {
    DatObject o{name, DAT_PALETTE, {}};
    // Datafiles keep the display's 6-bit channels.
    for (int i = 0; i < 256; i++) {
        // The shift drops the two low bits, e.g. 255 becomes 63; the fourth byte is padding.
        o.data.push_back(colours[i].r >> 2);
        o.data.push_back(colours[i].g >> 2);
        o.data.push_back(colours[i].b >> 2);
        o.data.push_back(0);
    }
    return o;
}

DatObject font_object(const std::string& name, const std::vector<GlyphRange>& ranges) {
    DatObject o{name, DAT_FONT, {}};
    put16(o.data, 0); // the ranged format
    put16(o.data, static_cast<int>(ranges.size()));
    for (const GlyphRange& r : ranges) {
        // This depth byte must agree with the mono flag that put_glyph uses for the same range.
        o.data.push_back(r.mono ? 1 : 8);
        put32(o.data, r.first);
        put32(o.data, r.last);
        for (BITMAP* g : r.glyphs)
            put_glyph(o.data, g, r.mono);
    }
    return o;
}

DatObject data_object(const std::string& name, const std::string& bytes) {
    return DatObject{name, DAT_DATA, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

bool write_datafile(const std::string& path, const std::vector<DatObject>& objects) {
    std::vector<uint8_t> out;
    // The unpacked magic goes first so the whole file is read without decompression.
    put32(out, F_NOPACK_MAGIC);
    put32(out, DAT_MAGIC);
    put32(out, static_cast<int64_t>(objects.size()));
    for (const DatObject& o : objects) {
        put32(out, DAT_PROPERTY);
        put32(out, DAT_NAME);
        put32(out, static_cast<int64_t>(o.name.size()));
        out.insert(out.end(), o.name.begin(), o.name.end());
        put32(out, o.type);
        put32(out, static_cast<int64_t>(o.data.size())); // stored size
        put32(out, static_cast<int64_t>(o.data.size())); // positive: not compressed
        out.insert(out.end(), o.data.begin(), o.data.end());
    }
    FILE* f = fopen(path.c_str(), "wb");
    // A file that fails to open returns false with nothing written; a short write or failed close
    // also returns false.
    if (!f) return false;
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = (fclose(f) == 0) && ok;
    return ok;
}
