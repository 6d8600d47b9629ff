/*
 * Checks a datafile's bytes against the layout the library reads, and returns a one-line reason
 * for the first problem or an empty string. check_datafile_file reads the whole file into memory
 * through the packfile layer, and check_datafile_bytes tests the magic number. check_objects then
 * walks each object, skipping its properties, checking its sizes and passing its body to
 * check_object_body, which picks a checker by type and recurses into nested datafiles. Every read
 * goes through a Reader whose failure stays set, so a checker can read several fields and test ok
 * once.
 */
#include "shell/datafile_check.h"

#include <allegro.h>
#include <vector>

namespace {

// Limits well above anything a datafile of this game holds, so that a
// garbage size is caught before it becomes an allocation.
const int32_t MAX_SIDE = 8192;
const int32_t MAX_GLYPHS = 65536;

// A cursor over a byte range: p is the next unread byte and left is how many remain. A read that
// runs past the end clears ok, moves nothing and returns 0 or false, and every later read fails
// the same way.
struct Reader {
    const uint8_t* p;
    size_t left;
    bool ok = true;

    bool take(size_t n) {
        if (!ok || n > left) return ok = false;
        p += n;
        left -= n;
        return true;
    }
    int32_t long_be() {
        if (!ok || left < 4) {
            ok = false;
            return 0;
        }
        int32_t v = static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                                         (uint32_t(p[2]) << 8) | p[3]);
        take(4);
        return v;
    }
    int32_t short_be() {
        if (!ok || left < 2) {
            ok = false;
            return 0;
        }
        // The cast to int16_t sign-extends, so the bytes FF FF give -1; this is how the negative
        // font kind and colour depth below come about.
        int32_t v = static_cast<int16_t>((p[0] << 8) | p[1]);
        take(2);
        return v;
    }
    int32_t byte() {
        if (!ok || left < 1) {
            ok = false;
            return 0;
        }
        int32_t v = p[0];
        take(1);
        return v;
    }
};

std::string type_name(int32_t type) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((type >> shift) & 0xff);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

bool bytes_per_pixel(int32_t bits, int32_t* bytes) {
    switch (bits) {
    case 8:
        *bytes = 1;
        return true;
    case 15:
    case 16:
        *bytes = 2;
        return true;
    case 24:
        *bytes = 3;
        return true;
    case 32:
    case -32:
        *bytes = 4;
        return true;
    default:
        return false;
    }
}

// For 16 bits and a 10 by 20 bitmap, the pixels must fill 10*20*2 = 400 bytes; any bytes after
// them are not checked.
std::string check_bitmap(Reader r) {
    int32_t bits = r.short_be(), w = r.short_be(), h = r.short_be(), bytes = 0;
    if (!r.ok) return "a bitmap is cut short";
    if (!bytes_per_pixel(bits, &bytes)) return "a bitmap has an unknown colour depth";
    if (w < 0 || h < 0 || w > MAX_SIDE || h > MAX_SIDE) return "a bitmap has an impossible size";
    if (!r.take(size_t(w) * size_t(h) * size_t(bytes))) return "a bitmap's pixels are cut short";
    return "";
}

std::string check_font(Reader r) {
    int32_t kind = r.short_be();
    if (!r.ok) return "a font is cut short";
    // Kinds 8 and 16 hold a fixed block of 95 glyphs of that many bytes each, 760 or 1520 in all.
    if (kind == 8 || kind == 16) {
        if (!r.take(95 * size_t(kind))) return "a font's glyphs are cut short";
        return "";
    }
    if (kind == -1) {
        for (int i = 0; i < 95; i++) {
            int32_t w = r.short_be(), h = r.short_be();
            if (w < 0 || h < 0 || w > MAX_SIDE || h > MAX_SIDE)
                return "a glyph has an impossible size";
            if (!r.take(size_t(w) * size_t(h))) return "a font's glyphs are cut short";
        }
        return r.ok ? "" : "a font's glyphs are cut short";
    }
    if (kind != 0) return "a font of an unknown format";
    int32_t ranges = r.short_be();
    if (!r.ok || ranges <= 0) return "a font without character ranges";
    for (int i = 0; i < ranges; i++) {
        int32_t mono = r.byte(), begin = r.long_be(), end = r.long_be();
        if (!r.ok) return "a font's ranges are cut short";
        if (mono != 1 && mono != 8) return "a font range of an unknown kind";
        // begin is at least 0 and end at least begin, so end - begin cannot overflow; a range
        // holds at most MAX_GLYPHS characters.
        if (begin < 0 || end < begin || end - begin >= MAX_GLYPHS)
            return "a font range of impossible bounds";
        for (int32_t c = begin; c <= end; c++) {
            int32_t w = r.short_be(), h = r.short_be();
            if (!r.ok) return "a font's glyphs are cut short";
            if (w < 0 || h < 0 || w > MAX_SIDE || h > MAX_SIDE)
                return "a glyph has an impossible size";
            // Kind 1 pads each row to whole bytes: a glyph 10 wide and 12 high takes (10+7)/8 = 2
            // bytes a row, 24 in all. Kind 8 takes one byte a pixel.
            size_t bytes = mono == 1 ? size_t((w + 7) / 8) * size_t(h) : size_t(w) * size_t(h);
            if (!r.take(bytes)) return "a font's glyphs are cut short";
        }
    }
    return "";
}

std::string check_sample(Reader r) {
    int32_t bits = r.short_be();
    r.short_be(); // frequency
    int32_t length = r.long_be();
    if (!r.ok) return "a sample is cut short";
    // A negative size marks two channels, so 16 bits with a length of 100 needs 100*2*2 = 400
    // bytes.
    int32_t channels = bits < 0 ? 2 : 1;
    if (bits < 0) bits = -bits;
    if (bits != 8 && bits != 16) return "a sample of an unknown sample size";
    if (length < 0) return "a sample of negative length";
    if (!r.take(size_t(length) * size_t(channels) * size_t(bits / 8)))
        return "a sample is cut short";
    return "";
}

std::string check_objects(Reader& r, int depth);

std::string check_object_body(int32_t type, const uint8_t* body, size_t size, int depth) {
    Reader r{body, size};
    switch (type) {
    case DAT_BITMAP:
        return check_bitmap(r);
    case DAT_PALETTE:
        return size >= 768 ? "" : "a palette is cut short";
    case DAT_FONT:
        return check_font(r);
    case DAT_SAMPLE:
        return check_sample(r);
    case DAT_FILE:
        // A nested file found at depth 9 is refused, so at most nine levels lie under the top one.
        // Its objects are read from a reader over this body alone, and bytes left after them are
        // not checked.
        return depth > 8 ? "datafiles nested too deep" : check_objects(r, depth + 1);
    case DAT_DATA:
        return "";
    default:
        // Types the library reads with a loader of its own (sprites, music,
        // animations) are not part of this game's datafiles; anything else
        // it keeps as raw bytes.
        if (type == DAT_RLE_SPRITE || type == DAT_C_SPRITE || type == DAT_XC_SPRITE ||
            type == DAT_MIDI || type == DAT_PATCH || type == DAT_FLI)
            return "an object of type " + type_name(type) + ", which this game does not use";
        // Any other type is kept as raw bytes, as long as all four of its characters are
        // printable.
        for (int shift = 24; shift >= 0; shift -= 8) {
            int c = (type >> shift) & 0xff;
            if (c < 32 || c > 126) return "an object of no valid type";
        }
        return "";
    }
}

std::string check_objects(Reader& r, int depth) {
    int32_t count = r.long_be();
    if (!r.ok) return "the object count is missing";
    // Each object takes at least three 4-byte words (its type and two sizes), so a count above
    // left/12 + 1 cannot fit. With 30 bytes left, at most 3 objects are allowed, which stops a
    // garbage count before the loop runs on it.
    if (count < 0 || size_t(count) > r.left / 12 + 1) return "an impossible object count";
    for (int32_t i = 0; i < count; i++) {
        int32_t type = r.long_be();
        // Properties come before an object's type. Each is a tag word, a length and that many
        // bytes, and the word after it is either another property or the type.
        while (r.ok && type == DAT_PROPERTY) {
            r.long_be(); // property type
            int32_t length = r.long_be();
            if (!r.ok || length < 0 || !r.take(size_t(length)))
                return "object " + std::to_string(i) + ": a property is cut short";
            type = r.long_be();
        }
        int32_t stored = r.long_be(), unpacked = r.long_be();
        if (!r.ok) return "object " + std::to_string(i) + " is cut short";
        if (stored < 0) return "object " + std::to_string(i) + " has a negative size";
        if (unpacked < 0)
            return "object " + std::to_string(i) +
                   " is compressed on its own; rebuild the file without compression or with global "
                   "compression";
        if (unpacked != stored) return "object " + std::to_string(i) + " has inconsistent sizes";
        const uint8_t* body = r.p;
        if (!r.take(size_t(stored))) return "object " + std::to_string(i) + " is cut short";
        std::string why = check_object_body(type, body, size_t(stored), depth);
        // Prefixed with the index, so a fault inside a nested file reads as, for instance, object
        // 2: object 0: a bitmap is cut short.
        if (!why.empty()) return "object " + std::to_string(i) + ": " + why;
    }
    return "";
}

} // namespace

std::string check_datafile_bytes(const uint8_t* data, size_t size) {
    Reader r{data, size};
    // An input shorter than 4 bytes, an empty file included, fails here with ok cleared.
    if (r.long_be() != DAT_MAGIC || !r.ok) return "it is not an Allegro datafile";
    std::string why = check_objects(r, 0);
    return why;
}

std::string check_datafile_file(const char* path) {
    // The packfile layer takes care of a file compressed as a whole; what it
    // hands back is checked the same way either way.
    PACKFILE* f = pack_fopen(path, F_READ_PACKED);
    if (!f) return "it cannot be opened";
    // The limit is 256 MiB. It is tested after each chunk is added, so up to one chunk more may be
    // held before it trips.
    const size_t LIMIT = 256u << 20;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        long n = pack_fread(chunk, sizeof chunk, f);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > LIMIT) {
            pack_fclose(f);
            return "it is far too large";
        }
        if (n < static_cast<long>(sizeof chunk)) break;
    }
    pack_fclose(f);
    return check_datafile_bytes(bytes.data(), bytes.size());
}
