// Hostile files everywhere the game reads one: weapon and shield files with
// the pictures and sounds they name, graphics.dat, readme.txt and
// network.cfg. Every case either works or stops with a clear message; none
// may crash or hang. Weapons that load are fired in a short battle, since a
// value that only does harm in flight would pass the loading alone.
#include <gtest/gtest.h>

#include <allegro.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "battlefield_world.h"
#include "battlefield/deformation.h"
#include "combat/projectiles.h"
#include "combat/shields.h"
#include "sim/battle_runner.h"
#include "definitions/catalogue.h"
#include "frontend/screens.h"
#include "net/kit.h"
#include "shell/datafile_check.h"
#include "shell/headless.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"

namespace {

namespace fs = std::filesystem;

// A literal with the NUL bytes inside it.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

// Contents that stand for something other than bytes.
const char* const AS_FOLDER = "\x01<folder>";
const char* const AS_DANGLING_LINK = "\x01<dangling>";

struct GameFile {
    std::string path; // below the game folder
    std::string bytes;
};

std::string noise(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(generator() & 0xff);
    return s;
}

void put16le(std::string& s, int v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}
void put32le(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A PCX header that claims a picture of w by h, followed by `body` bytes.
std::string pcx_claiming(int w, int h, const std::string& body) {
    std::string s;
    s += '\x0a'; // manufacturer
    s += '\x05'; // version
    s += '\x01'; // run-length encoded
    s += '\x08'; // bits per pixel
    put16le(s, 0);
    put16le(s, 0);
    put16le(s, w - 1);
    put16le(s, h - 1);
    put16le(s, 72);
    put16le(s, 72);
    s += std::string(48, '\0');
    s += '\0';
    s += '\x01'; // planes
    put16le(s, w + (w & 1));
    s += std::string(128 - s.size(), '\0');
    return s + body;
}

// A one-colour 8-bit PCX of w by h in the game's palette layout.
std::string pcx_picture(int w, int h, int colour) {
    std::string body;
    int stride = w + (w & 1);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < stride; x++) {
            body += '\xc1';
            body += static_cast<char>(colour);
        }
    body += '\x0c';
    body += std::string(768, '\x10');
    return pcx_claiming(w, h, body);
}

// A WAV header that claims `length` bytes of 8-bit mono sound.
std::string wav_claiming(uint32_t length, const std::string& body) {
    std::string s = "RIFF";
    put32le(s, 36 + length);
    s += "WAVEfmt ";
    put32le(s, 16);
    put16le(s, 1);
    put16le(s, 1);
    put32le(s, 11025);
    put32le(s, 11025);
    put16le(s, 1);
    put16le(s, 8);
    s += "data";
    put32le(s, length);
    return s + body;
}

// A BMP header that claims w by h at 8 bits, with nothing after it.
std::string bmp_claiming(int32_t w, int32_t h) {
    std::string s = "BM";
    put32le(s, 54 + 1024);
    put32le(s, 0);
    put32le(s, 54 + 1024);
    put32le(s, 40);
    put32le(s, static_cast<uint32_t>(w));
    put32le(s, static_cast<uint32_t>(h));
    put16le(s, 1);
    put16le(s, 8);
    put32le(s, 0);
    put32le(s, 0);
    put32le(s, 0);
    put32le(s, 0);
    put32le(s, 256);
    put32le(s, 0);
    return s;
}

std::string stage_file(const std::string& name) {
    FILE* f = fopen((std::string(ORDNIVAN_STAGE) + "/" + name).c_str(), "rb");
    if (!f) return "";
    std::string s;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        s.append(buffer, n);
    fclose(f);
    return s;
}

// A plain weapon whose values are the given lines under their headers.
std::string weapon(const std::string& name, const std::string& projectile,
                   const std::string& more = "") {
    return "[general]\nname = " + name +
           "\nclass = Shells\ncost = 100\ninitial = -1\nicon = pea_icon.pcx\n" +
           "[projectile]\nbitmap = pea.pcx\nfiresound = pea_fire.wav\nhitsound = pea_hit.wav\n" +
           projectile + more;
}

class HostileFiles : public testing::Test {
  protected:
    fs::path folder;

    void SetUp() override {
        folder = fs::path(testing::TempDir()) / ("ordnivan_hostile_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "weapons");
        fs::create_directories(folder / "shields");
        // The game's own datafiles and the pea's pictures and sounds; each case
        // brings its own weapon and shield files and may spoil these.
        for (const char* name : {"graphics.dat", "loading.dat"})
            fs::create_symlink(fs::path(ORDNIVAN_STAGE) / name, folder / name);
        for (const char* name : {"pea.pcx", "pea_icon.pcx", "pea_fire.wav", "pea_hit.wav"})
            fs::copy_file(fs::path(ORDNIVAN_STAGE) / "weapons" / name, folder / "weapons" / name);
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const GameFile& f) {
        fs::path p = folder / f.path;
        fs::remove(p);
        if (f.bytes == AS_FOLDER) {
            fs::create_directories(p);
        } else if (f.bytes == AS_DANGLING_LINK) {
            fs::create_symlink(folder / "nowhere" / f.path, p);
        } else {
            FILE* out = fopen(p.c_str(), "wb");
            ASSERT_NE(out, nullptr) << p;
            fwrite(f.bytes.data(), 1, f.bytes.size(), out);
            fclose(out);
        }
    }
};

bool has_weapon(const char* name) {
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (n->data->name && strcmp(n->data->name, name) == 0) return true;
    return false;
}

struct DefinitionCase {
    const char* what;
    std::vector<GameFile> files;
    const char* must_load;     // a weapon that must come through whole, or null
    int turns = 8;             // of the battle that fires what loaded
    void (*check)() = nullptr; // a shot flown by hand in a round of two, before the battle
};

// A round of two as a battle sets it up, for a shot flown by hand.
void set_up_round_of_two() {
    BattleSettings s;
    s.seed = 11;
    s.players = 2;
    s.turns = 0;
    run_battle(s, nullptr, nullptr);
}

WeaponType* weapon_named(const char* name) {
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
        if (n->data->name && strcmp(n->data->name, name) == 0) return n->data;
    return nullptr;
}

// Flies one projectile until it is gone or the flight's minute is over;
// every position on the way must stay a whole number the game can cut it
// to. Returns the last height it had before it went, and the highest.
struct FlightEnd {
    float last_y;
    float top_y;
    int ticks;
};
FlightEnd fly_until_gone(Projectile* p) {
    FlightEnd end{p->y, p->y, 0};
    while (end.ticks <= MAX_FLIGHT_TICKS) {
        end.last_y = p->y;
        end.top_y = std::min(end.top_y, p->y);
        end.ticks++;
        if (!update_projectile(p)) break;
        EXPECT_LT(std::fabs(p->y), 2.0e9f) << "tick " << end.ticks;
        if (!(std::fabs(p->y) < 2.0e9f)) {
            take_out_projectile(p);
            delete_projectile(p);
            break;
        }
    }
    clear_projectiles();
    clear_explosions();
    return end;
}

// A direct hit of the first weapon through each shield in turn: whatever
// the shield's numbers, the health left is one a status bar can count.
void hit_through_every_shield() {
    set_up_round_of_two();
    WeaponType* shell = weapon_list.first()->data;
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next) {
        SCOPED_TRACE(n->data->name ? n->data->name : "?");
        Tank& t = tanks[1];
        t.health = 100;
        discard_shield(t);
        raise_shield(t, n->data);
        Projectile* p = create_projectile(t.x, t.y - t.body_sprite->h / 2, 270, 0.0f, shell, 0);
        ASSERT_NE(p, nullptr);
        fly_until_gone(p);
        EXPECT_NE(t.health, 100) << "the shot missed the tank";
        EXPECT_GT(t.health, -1000000);
        EXPECT_LT(t.health, 1000000);
        discard_shield(t);
    }
}

// Shots of enormous weight, either way, fly their time and no longer.
void fly_enormous_masses() {
    set_up_round_of_two();
    for (const char* name : {"Anvil", "Balloon"}) {
        SCOPED_TRACE(name);
        WeaponType* w = weapon_named(name);
        ASSERT_NE(w, nullptr);
        EXPECT_LE(std::fabs(w->mass.base), MAX_MASS);
        EXPECT_LE(std::fabs(w->mass.vary), MAX_MASS);
        Tank& t = tanks[0];
        FlightEnd end = fly_until_gone(create_projectile(t.x, t.y - 40, 80, 32.0f, w, 0));
        EXPECT_LE(end.ticks, MAX_FLIGHT_TICKS + 1);
    }
}

// Straight up at full power with a pull of 0.04 a tick: 12,800 rows above
// the field (over twenty world heights) at its top, back down within the
// minute, where it lands.
void fly_slow_shot_high() {
    set_up_round_of_two();
    WeaponType* w = weapon_named("Feather");
    ASSERT_NE(w, nullptr);
    Tank& t = tanks[0];
    FlightEnd end = fly_until_gone(create_projectile(t.x, t.y - 40, 90, 32.0f, w, 0));
    EXPECT_LT(end.top_y, -10.0f * world_height) << "it never climbed that high";
    EXPECT_LT(end.ticks, MAX_FLIGHT_TICKS) << "it did not come down in time";
    EXPECT_GT(end.last_y, 0.0f) << "taken off high above the field";
}

TEST_F(HostileFiles, DefinitionFilesLoadAndFlyOrStopWithAMessage) {
    const std::string mb_of_a(1 << 20, 'a');
    const std::string pea_projectile = "mass = 10\ndamage = 15+5\nradius = 12\n";
    std::string no_line_feeds = weapon("Flat", pea_projectile);
    for (char& c : no_line_feeds)
        if (c == '\n') c = ' ';
    std::string carriage_returns = weapon("Returns", pea_projectile);
    for (char& c : carriage_returns)
        if (c == '\n') c = '\r';
    std::string with_nuls = weapon("Nul", pea_projectile);
    with_nuls.insert(with_nuls.find("damage"), BYTES("\0\0[warheads]\0type = Nul\n"));
    with_nuls += BYTES("cost = 1\0"
                       "00\n\0\0\0");

    const std::vector<DefinitionCase> cases = {
        {"binary garbage as the only weapon and shield",
         {{"weapons/a.wep", noise(65536, 1)}, {"shields/a.shl", noise(65536, 2)}},
         nullptr},
        {"garbage made of line feeds, brackets and equals signs",
         {{"weapons/a.wep",
           [] {
               std::string s = noise(32768, 3);
               for (size_t i = 0; i < s.size(); i += 7)
                   s[i] = "\n[]=+;"[i % 6];
               return s;
           }()}},
         nullptr},
        {"a line of 1 MB among good lines",
         {{"weapons/a.wep", weapon("Long", pea_projectile,
                                   "description = " + mb_of_a +
                                       "\n"
                                       "[general]\n" +
                                       mb_of_a + " = " + mb_of_a + "\n")}},
         "Long"},
        {"a file of 1 MB with no line feed at all",
         {{"weapons/a.wep", "name = " + mb_of_a},
          {"weapons/b.wep", weapon("Good", pea_projectile)}},
         "Good"},
        {"lines ended by spaces instead of line feeds",
         {{"weapons/a.wep", no_line_feeds}},
         nullptr},
        {"lines ended by carriage returns alone", {{"weapons/a.wep", carriage_returns}}, nullptr},
        {"NUL bytes inside lines", {{"weapons/a.wep", with_nuls}}, "Nul"},
        {"enormous numbers in every key of the flight",
         {{"weapons/a.wep",
           weapon("Enormous",
                  "mass = 99999999999999999999+1e38\ndamage = 2147483647+2147483647\n"
                  "radius = 99999999999\nspeed = 9999999999999\nscale = 3.4e38+3.4e38\n"
                  "spinrate = 99999+99999\nanimrate = 99999\nanimtype = 99999\n"
                  "width = 99999\nheight = 99999\nhoming = 99999\nturnrate = 99999\n"
                  "time = 99999\naction = 99999\nangle = 99999+99999\n",
                  "[general]\ncost = 99999999999999999999\ninitial = 99999999999\n")}},
         "Enormous"},
        {"enormous rounds, delays and warheads that split into themselves",
         {{"weapons/a.wep",
           weapon("Swarm Of Swarms",
                  "mass = 5\nradius = 4\ntime = 1\naction = 1\nrounds = 32767\ndelay = 0\n",
                  "[warheads]\nnumber = 32767+32767\ngenerations = 0\ntype = Swarm Of Swarms\n"
                  "[fuse]\ninit = 1\nstart = 1\nloop = 1\ncount = 0\n")}},
         // A turn of it lasts the full minute a volley may take: two are enough.
         "Swarm Of Swarms",
         2},
        {"negative sizes, rates and counts",
         {{"weapons/a.wep",
           weapon("Negative",
                  "mass = -10\ndamage = -50+-50\nradius = -100\nscale = -2\nwidth = -5\n"
                  "height = -5\nanimrate = -1\nanimtype = -1\nrounds = -7\ndelay = -3\n"
                  "times = -9\nspinrate = -30\nturnrate = -4\nangle = -720+-720\nspread = -99\n",
                  "[warheads]\nnumber = -3+-3\ngenerations = -2\n[fuse]\ninit = -5\nstart = "
                  "-5\nloop = -5\ncount = -5\n")}},
         "Negative"},
        {"homing with the largest turn rate a file holds, in a slow flight",
         {{"weapons/a.wep", weapon("Whirling Homer", "mass = 0.01\nradius = 8\nhoming = 1\n"
                                                     "turnrate = 32767\n")}},
         "Whirling Homer"},
        {"a sprite sheet of 1 by 1 cut into frames of 40 by 40",
         {{"weapons/one.pcx", pcx_picture(1, 1, 60)},
          {"weapons/a.wep",
           weapon("Tiny Sheet",
                  "mass = 10\nradius = 8\nbitmap = one.pcx\nwidth = 40\nheight = 40\n"
                  "animtype = 0\nanimrate = 1\nborder = yes\nrotating = yes\n",
                  "[general]\nicon = one.pcx\n")}},
         "Tiny Sheet"},
        {"missing pictures and sounds",
         {{"weapons/a.wep",
           "[general]\nname = Missing\nicon = gone.pcx\n[projectile]\nbitmap = gone.pcx\n"
           "firesound = gone.wav\nhitsound = gone.wav\nmass = 10\nradius = 8\n"},
          {"shields/a.shl",
           "[general]\nname = Missing Shield\nicon = gone.pcx\n[shield]\nhitsound = gone.wav\n"
           "[sparks]\nbitmap = gone.pcx\n"}},
         "Missing"},
        {"pictures and sounds that are folders or dangling links",
         {{"weapons/pea.pcx", AS_FOLDER},
          {"weapons/pea_icon.pcx", AS_DANGLING_LINK},
          {"weapons/pea_fire.wav", AS_FOLDER},
          {"weapons/pea_hit.wav", AS_DANGLING_LINK},
          {"weapons/a.wep", weapon("Unreadable", pea_projectile)}},
         "Unreadable"},
        {"pictures and sounds of garbage, empty or cut short",
         {{"weapons/pea.pcx", noise(3000, 4)},
          {"weapons/pea_icon.pcx", ""},
          {"weapons/pea_fire.wav", noise(3000, 5)},
          {"weapons/pea_hit.wav", "RIFF"},
          {"weapons/a.wep", weapon("Garbage Pictures", pea_projectile)}},
         "Garbage Pictures"},
        {"pictures and sounds whose headers claim enormous sizes",
         {{"weapons/pea.pcx", pcx_claiming(65535, 65535, noise(100, 6))},
          {"weapons/pea_icon.pcx", bmp_claiming(0x7fffffff, -0x7fffffff)},
          {"weapons/pea_fire.wav", wav_claiming(0xfffffff0u, noise(100, 7))},
          {"weapons/pea_hit.wav", wav_claiming(0, "")},
          {"weapons/a.wep", weapon("Lying Headers", pea_projectile)}},
         "Lying Headers"},
        {"a weapon file that is a folder, and an empty one",
         {{"weapons/a.wep", AS_FOLDER},
          {"weapons/b.wep", ""},
          {"weapons/c.wep", weapon("Beside", pea_projectile)}},
         "Beside"},
        {"hostile shields on a plain weapon",
         {{"weapons/a.wep", weapon("Plain", pea_projectile)},
          {"shields/a.shl",
           "[general]\nname = Wild\ncost = 1\ninitial = -1\n[shield]\neffect = 99999\nduration = "
           "-5\n"
           "ratio = 1e38\ncolor = 99999\nmass = -1\n[sparks]\nbitmap = pea.pcx\nnumber = 99999\n"
           "animrate = 0\nanimtype = 99\nscale = -1\n"},
          {"shields/b.shl",
           "[general]\nname = Zero\ncost = 1\ninitial = -1\n[shield]\neffect = -1\nduration = 0\n"
           "ratio = -1e38\ncolour = -300\n[sparks]\nnumber = -1\nanimrate = -1\n"},
          {"shields/c.shl", noise(4096, 8)}},
         "Plain"},
        {"no weapon file at all", {}, nullptr},
        {"shield ratios of 1e38 and -1e38 and absorption beyond 16 bits under a direct hit",
         {{"weapons/a.wep", weapon("Plain", pea_projectile)},
          {"shields/a.shl", "[general]\nname = Huge\ncost = 1\n[shield]\nratio = 1e38+1e38\n"},
          {"shields/b.shl", "[general]\nname = Negative\ncost = 1\n[shield]\nratio = -1e38\n"},
          {"shields/c.shl",
           "[general]\nname = Absorbing\ncost = 1\n[shield]\neffect = -99999+99999\n"
           "ratio = 3e9\n"}},
         "Plain",
         8,
         hit_through_every_shield},
        {"masses of 1e38 and -1e38",
         {{"weapons/a.wep", weapon("Anvil", "mass = 1e38+1e38\nradius = 8\n")},
          {"weapons/b.wep", weapon("Balloon", "mass = -1e38\nradius = 8\n")}},
         "Anvil",
         8,
         fly_enormous_masses},
        {"a slow shot that climbs twenty world heights and comes down in time",
         {{"weapons/a.wep", weapon("Feather", "mass = 0.4\nradius = 8\n")}},
         "Feather",
         8,
         fly_slow_shot_high},
    };

    for (const DefinitionCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder / "weapons" / "a.wep");
        for (const auto& entry : fs::directory_iterator(folder / "weapons"))
            if (entry.path().extension() == ".wep") fs::remove_all(entry.path());
        for (const auto& entry : fs::directory_iterator(folder / "shields"))
            fs::remove_all(entry.path());
        for (const char* name : {"pea.pcx", "pea_icon.pcx", "pea_fire.wav", "pea_hit.wav"}) {
            fs::remove_all(folder / "weapons" / name);
            fs::copy_file(fs::path(ORDNIVAN_STAGE) / "weapons" / name, folder / "weapons" / name);
        }
        for (const GameFile& f : c.files)
            write(f);

        std::string reason;
        bool ready = prepare_headless_battle(folder.c_str(), &reason);
        if (!ready) {
            // Stopping is fine only with a reason that says what is wrong.
            EXPECT_NE(reason.find("no weapon"), std::string::npos) << reason;
            EXPECT_EQ(c.must_load, nullptr) << "expected " << c.must_load << " to load";
        } else {
            if (c.must_load) {
                EXPECT_TRUE(has_weapon(c.must_load)) << c.must_load << " did not load";
            }
            if (c.check) c.check();
            BattleSettings settings;
            settings.seed = 11;
            settings.players = 3;
            settings.turns = c.turns;
            BattleSummary s = run_battle(settings, nullptr, nullptr);
            EXPECT_FALSE(s.stalled) << "a turn never ended";
            EXPECT_EQ(s.turns_played, c.turns);
        }
        release_headless_battle();
        unload_datafile(graphics_data);
        unload_datafile(loading_data);
        graphics_data = loading_data = nullptr;
    }
    test_world::use_stand_in();
}

// graphics.dat cut short, with bytes changed, or replaced: the check before
// loading either passes a file the library then loads whole, or names what
// is wrong. The real program prints that and exits (display test
// missing_datafiles).
TEST_F(HostileFiles, DamagedGraphicsDatafileIsRefusedOrLoadsWhole) {
    const std::string good = stage_file("graphics.dat");
    ASSERT_GT(good.size(), 1000u);
    struct Case {
        std::string what;
        std::string bytes;
        bool must_refuse;
    };
    std::vector<Case> cases = {
        {"empty", "", true},
        {"only the packfile magic", good.substr(0, 4), true},
        {"text", "not a datafile at all\n", true},
        {"garbage", noise(good.size(), 9), true},
        {"the file twice over", good + good, false},
    };
    for (int k = 1; k < 16; k++)
        cases.push_back(
            {"cut to " + std::to_string(k) + "/16", good.substr(0, good.size() * k / 16), true});
    cases.push_back({"one byte short", good.substr(0, good.size() - 1), true});
    std::mt19937 generator(10);
    for (int k = 0; k < 40; k++) {
        std::string bytes = good;
        // Half the changes fall in the first kilobyte, where sizes and types lie.
        size_t at = k % 2 ? generator() % 1024 : generator() % bytes.size();
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << (generator() % 8)));
        cases.push_back({"bit flipped at byte " + std::to_string(at), bytes, false});
    }
    const fs::path path = folder / "graphics.dat";
    fs::remove(path);
    int refused = 0, loaded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write({"graphics.dat", c.bytes});
        std::string problem = check_datafile_file(path.c_str());
        if (c.must_refuse) {
            EXPECT_FALSE(problem.empty()) << "a damaged file passed the check";
        }
        if (problem.empty()) {
            DATAFILE* d = load_datafile(path.c_str());
            ASSERT_NE(d, nullptr) << "passed the check but does not load";
            unload_datafile(d);
            loaded++;
        } else {
            refused++;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

// The readme viewer over texts no one meant for it: it shows what it can
// and comes back when Escape is pressed.
TEST_F(HostileFiles, ReadmeViewerShowsAnyFileAndReturns) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string nul_lines;
    for (int i = 0; i < 50; i++)
        nul_lines += BYTES("line\0with\0nuls\n");
    const std::vector<Case> cases = {
        {"empty", ""},
        {"binary garbage", noise(65536, 11)},
        {"a line of 1 MB", std::string(1 << 20, 'w')},
        {"a word of 1 MB among spaces", std::string(100, ' ') + std::string(1 << 20, 'x') + "\n"},
        {"NUL bytes", nul_lines},
        {"carriage returns only", std::string(5000, '\r')},
        {"100,000 empty lines", std::string(100000, '\n')},
        {"a folder", AS_FOLDER},
        {"a dangling link", AS_DANGLING_LINK},
    };

    DATAFILE* g = load_datafile((std::string(ORDNIVAN_STAGE) + "/graphics.dat").c_str());
    ASSERT_NE(g, nullptr);
    DATAFILE* saved = graphics_data;
    graphics_data = g;
    select_palette(gfx_palette(GFX_GAME_PALETTE));
    if (!back_buffer) back_buffer = create_bitmap(SCREEN_W, SCREEN_H);

    // Down held for 300 waits, then Up for 300, then Escape. While Down is
    // held, the panel's inside is looked at: it must no longer be the
    // cleared screen (the panel gives back what it covered when it closes).
    static int waits, drawn;
    auto saved_wait = wait_hook;
    wait_hook = [] {
        raise_ticks(1, 1);
        waits++;
        if (waits == 299)
            for (int y = 310; y < 580; y += 10)
                for (int x = 160; x < 640; x += 10)
                    drawn += getpixel(screen, x, y) != 0;
        key[KEY_DOWN] = waits < 300;
        key[KEY_UP] = waits >= 300 && waits < 600;
        key[KEY_ESC] = waits >= 600;
        if (waits > 100000) throw std::runtime_error("the viewer does not end");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write({"readme.txt", c.bytes});
        waits = drawn = 0;
        clear_to_color(screen, 0);
        EXPECT_NO_THROW(run_readme_viewer((folder / "readme.txt").c_str()));
        EXPECT_GE(waits, 600) << "the viewer left before Escape";
        EXPECT_GT(drawn, 100) << "no panel on the screen";
        fs::remove_all(folder / "readme.txt");
    }
    memset(const_cast<char*>(key), 0, KEY_MAX);
    wait_hook = saved_wait;
    unselect_palette();
    graphics_data = saved;
    unload_datafile(g);
}

// network.cfg: any file leaves a configuration the kit can use; the values
// that are good come through, the rest keep their defaults.
TEST_F(HostileFiles, NetworkConfigKeepsDefaultsForWhatItCannotRead) {
    struct Case {
        const char* what;
        std::string bytes;
        int port;
        uint8_t ip0;
        bool disabled;
    };
    const std::string mb(1 << 20, '7');
    const std::vector<Case> cases = {
        {"empty", "", NET_DEFAULT_PORT, 0, false},
        {"binary garbage", noise(65536, 12), NET_DEFAULT_PORT, 0, false},
        {"a good file", "[internet]\nport = 30000\nip = 10.1.2.3\ndisable = no\n", 30000, 10,
         false},
        {"a good file without a last line feed", "[internet]\nport = 30001", 30001, 0, false},
        {"carriage returns and line feeds", "[internet]\r\nport = 30002\r\n", 30002, 0, false},
        {"a port of 1 MB of digits", "[internet]\nport = " + mb + "\n", NET_DEFAULT_PORT, 0, false},
        {"a line of 1 MB before a good one", mb + "\n[internet]\nport = 30003\n", 30003, 0, false},
        {"a port beyond 65535", "[internet]\nport = 65536\n", NET_DEFAULT_PORT, 0, false},
        {"a negative port", "[internet]\nport = -1\n", NET_DEFAULT_PORT, 0, false},
        {"a port of 2^64 + 1", "[internet]\nport = 18446744073709551617\n", NET_DEFAULT_PORT, 0,
         false},
        {"an address with a part over 255", "[internet]\nip = 256.1.1.1\n", NET_DEFAULT_PORT, 0,
         false},
        {"an address of three parts", "[internet]\nip = 1.2.3\n", NET_DEFAULT_PORT, 0, false},
        {"an address of huge parts", "[internet]\nip = 99999999999.1.1.1\n", NET_DEFAULT_PORT, 0,
         false},
        // A NUL ends the value as it ends any text.
        {"NUL bytes in the values",
         BYTES("[internet]\nport = 3\0"
               "0004\nip = 9.\0"
               "1.1.1\n"),
         3, 0, false},
        {"no line feeds at all", "[internet] port = 30005 disable = yes", NET_DEFAULT_PORT, 0,
         false},
        {"switched off", "[internet]\ndisable = yes\n", NET_DEFAULT_PORT, 0, true},
        {"a folder", AS_FOLDER, NET_DEFAULT_PORT, 0, false},
        {"a dangling link", AS_DANGLING_LINK, NET_DEFAULT_PORT, 0, false},
    };
    const fs::path path = folder / "network.cfg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write({"network.cfg", c.bytes});
        net_load_config(path.c_str());
        EXPECT_EQ(net_config.port, c.port);
        EXPECT_EQ(net_config.ip[0], c.ip0);
        EXPECT_EQ(net_config.internet_disabled, c.disabled);
        EXPECT_TRUE(net_config.forceport == 0 || net_config.forceport == 1);
        fs::remove_all(path);
    }
    net_load_config(nullptr);
}

} // namespace
