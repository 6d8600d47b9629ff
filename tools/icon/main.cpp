// ordnivan-icon GAME_FOLDER OUTPUT_FOLDER SIZE...
//
// Draws the desktop icon from the game's own tank sprites and palette in
// GAME_FOLDER/graphics.dat: a tank on a hill under the sky, firing. Writes
// OUTPUT_FOLDER/SIZExSIZE/ordnivan.png for every size. The picture is drawn
// once at 64 by 64 in the game's palette; larger sizes repeat its pixels,
// smaller ones average them, so every size shows the same picture.
#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "combat/rotation.h"
#include "shell/headless.h"
#include "shell/startup.h"

namespace {

enum { MASTER = 64, SMALLEST = 16, LARGEST = 1024 };

struct Rgba {
    uint8_t r, g, b, a;
};

// The master picture; index 0 is transparent, the rest is the game palette.
BITMAP* draw_master() {
    BITMAP* m = create_bitmap(MASTER, MASTER);
    clear_to_color(m, 0);
    // A rounded square of sky: the shape desktops expect of an application.
    const int r = 10;
    rectfill(m, r, 0, MASTER - 1 - r, MASTER - 1, SKY);
    rectfill(m, 0, r, MASTER - 1, MASTER - 1 - r, SKY);
    for (int cx : {r, MASTER - 1 - r})
        for (int cy : {r, MASTER - 1 - r})
            circlefill(m, cx, cy, r, SKY);

    // A cloud, from the game's cloud whites.
    circlefill(m, 14, 14, 5, 136);
    circlefill(m, 20, 12, 6, 136);
    circlefill(m, 26, 15, 4, 137);

    // A hill: ground below a sine-shaped crust, clipped to the rounded square.
    for (int x = 0; x < MASTER; x++) {
        int top = 46 - static_cast<int>(std::lround(6.0 * std::sin((x - 4) * 3.14159 / 48.0)));
        for (int y = top; y < MASTER; y++)
            if (getpixel(m, x, y) != 0) putpixel(m, x, y, y < top + 2 ? CRUST : GROUND);
    }

    // The first player's tank, twice its size, its turret raised to the right.
    BITMAP* body = gfx_bitmap(GFX_TANK_BODY);
    BITMAP* turret = gfx_bitmap(GFX_TURRET);
    BITMAP* tank = create_bitmap(body->w + turret->w * 2 + 4, body->h + turret->w + 4);
    clear_to_color(tank, 0);
    const int sx = tank->w / 2, sy = tank->h - 1;
    draw_pivoted_sprite(tank, turret, sx, sy - body->h + 4, 0, 4, itofix(256 - 40 * 256 / 360));
    draw_sprite(tank, body, sx - body->w / 2, sy - body->h);
    const int tw = tank->w * 2, th = tank->h * 2;
    const int left = 24 - tw / 2, bottom = 42;
    stretch_sprite(m, tank, left, bottom - th + 2, tw, th);
    destroy_bitmap(tank);

    // A shell climbing away with a fire trail.
    for (int i = 0; i < 6; i++) {
        int x = 36 + i * 4, y = 30 - i * 4 + i * i / 4;
        circlefill(m, x, y, i == 5 ? 2 : 1, 60 + i);
    }
    return m;
}

std::vector<Rgba> to_rgba(BITMAP* m, const RGB* palette) {
    std::vector<Rgba> out(MASTER * MASTER);
    for (int y = 0; y < MASTER; y++)
        for (int x = 0; x < MASTER; x++) {
            int c = getpixel(m, x, y);
            const RGB& p = palette[c];
            // The palette has 6 bits a channel.
            out[y * MASTER + x] = {
                static_cast<uint8_t>(p.r * 255 / 63), static_cast<uint8_t>(p.g * 255 / 63),
                static_cast<uint8_t>(p.b * 255 / 63), static_cast<uint8_t>(c == 0 ? 0 : 255)};
        }
    return out;
}

// Each output pixel is the average of a 4 by 4 grid of samples over the part
// of the master it covers, weighted by opacity so edges do not darken.
std::vector<Rgba> resample(const std::vector<Rgba>& master, int size) {
    std::vector<Rgba> out(static_cast<size_t>(size) * size);
    const int n = 4;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int j = 0; j < n; j++)
                for (int i = 0; i < n; i++) {
                    int mx = static_cast<int>((x + (i + 0.5) / n) * MASTER / size);
                    int my = static_cast<int>((y + (j + 0.5) / n) * MASTER / size);
                    const Rgba& p = master[my * MASTER + mx];
                    r += p.r * p.a;
                    g += p.g * p.a;
                    b += p.b * p.a;
                    a += p.a;
                }
            Rgba& o = out[static_cast<size_t>(y) * size + x];
            o.a = static_cast<uint8_t>(std::lround(a / (n * n)));
            o.r = a > 0 ? static_cast<uint8_t>(std::lround(r / a)) : 0;
            o.g = a > 0 ? static_cast<uint8_t>(std::lround(g / a)) : 0;
            o.b = a > 0 ? static_cast<uint8_t>(std::lround(b / a)) : 0;
        }
    return out;
}

uint32_t crc32_of(const std::string& bytes) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    uint32_t c = 0xffffffffu;
    for (unsigned char ch : bytes)
        c = table[(c ^ ch) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xff);
}

void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, crc32_of(body));
}

// A PNG with its image data in uncompressed deflate blocks: an icon is small,
// and no compression library is needed to write it.
std::string png_of(const std::vector<Rgba>& pixels, int size) {
    std::string raw;
    for (int y = 0; y < size; y++) {
        raw += '\0'; // no filter
        for (int x = 0; x < size; x++) {
            const Rgba& p = pixels[static_cast<size_t>(y) * size + x];
            raw += static_cast<char>(p.r);
            raw += static_cast<char>(p.g);
            raw += static_cast<char>(p.b);
            raw += static_cast<char>(p.a);
        }
    }
    std::string z = "\x78\x01";
    for (size_t at = 0; at < raw.size() || at == 0;) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        bool last = at + n == raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xff);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xff);
        z += static_cast<char>((~n >> 8) & 0xff);
        z.append(raw, at, n);
        at += n;
        if (last) break;
    }
    uint32_t s1 = 1, s2 = 0;
    for (unsigned char ch : raw) {
        s1 = (s1 + ch) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    put32(z, (s2 << 16) | s1);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, static_cast<uint32_t>(size));
    put32(header, static_cast<uint32_t>(size));
    header +=
        std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, adaptive, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

bool write_file(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: ordnivan-icon GAME_FOLDER OUTPUT_FOLDER SIZE...\n");
        return 2;
    }
    if (!start_headless_allegro()) {
        fprintf(stderr, "ordnivan-icon: cannot start Allegro\n");
        return 1;
    }
    if (!load_datafiles_from(argv[1])) {
        fprintf(stderr, "ordnivan-icon: no datafiles of this game in %s\n", argv[1]);
        return 1;
    }
    BITMAP* m = draw_master();
    std::vector<Rgba> master = to_rgba(m, gfx_palette(GFX_GAME_PALETTE));
    destroy_bitmap(m);

    const std::string out = argv[2];
    mkdir(out.c_str(), 0755);
    for (int i = 3; i < argc; i++) {
        char* end = nullptr;
        long size = strtol(argv[i], &end, 10);
        if (*end || size < SMALLEST || size > LARGEST) {
            fprintf(stderr, "ordnivan-icon: size %s is not from %d to %d\n", argv[i], SMALLEST,
                    LARGEST);
            return 2;
        }
        const std::string dir = out + "/" + std::to_string(size) + "x" + std::to_string(size);
        mkdir(dir.c_str(), 0755);
        if (!write_file(dir + "/ordnivan.png",
                        png_of(resample(master, static_cast<int>(size)), static_cast<int>(size)))) {
            fprintf(stderr, "ordnivan-icon: cannot write %s/ordnivan.png\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}
