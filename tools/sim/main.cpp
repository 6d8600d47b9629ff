// ordnivan-sim --seed S --players N --turns T [--data DIR] [--shop]
// ordnivan-sim --items --seeds B --seed S --players N --turns T [--shop [--stock K]]
//
// Plays T turns of a battle of N players from seed S without a display or
// sound and prints one line per turn: the turn, the player, the weapon, the
// power and a digest of everything the machines of a network game must agree
// on. The same arguments always print the same lines; the wall time goes to
// standard error so that the output itself can be compared.
//
// With --items it plays B such battles, from seeds S, S + 1, ..., and prints
// instead what every weapon and shield achieved: the balance of the arsenal.
#include <allegro.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "sim/battle_runner.h"
#include "sim/item_statistics.h"
#include "shell/headless.h"

static void usage() {
    fprintf(stderr, "usage: ordnivan-sim --seed S --players N --turns T [--data DIR] [--shop]\n"
                    "          [--stock K] [--items --seeds B]\n"
                    "  N from 2 to 5; DIR holds graphics.dat, loading.dat, weapons/ and shields/\n"
                    "  --shop: start from the catalogue's stocks, fire only what is owned and\n"
                    "  shop between rounds (without it every player has the whole arsenal)\n"
                    "  (default: ORDNIVAN_STAGE, else the folder of this program)\n"
                    "  --stock K (with --shop): every player starts with K of every item on sale\n"
                    "  --items --seeds B: play B battles from seeds S, S + 1, ... and print\n"
                    "  per weapon the shots, hits and damage per shot and per GBP, per\n"
                    "  shield how long it lasts and the damage it spares its owner\n");
}

static bool parse_number(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

// The folder this program lies in. Without a system driver Allegro cannot
// tell, so the link the kernel keeps for the process is read, and argv[0]
// serves where there is none.
static std::string program_folder(const char* argv0) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string p = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(argv0);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

static void print_turn(const TurnRecord& r, void*) {
    printf("%s\n", format_turn(r).c_str());
    fflush(stdout);
}

int main(int argc, char** argv) {
    long seed = -1, players = -1, turns = -1, seeds = -1, stock = 0;
    std::string data;
    bool shop = false, items = false;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = v != nullptr;
        if (ok && strcmp(a, "--seed") == 0)
            ok = parse_number(v, 0, 2147483647L, &seed);
        else if (ok && strcmp(a, "--players") == 0)
            ok = parse_number(v, 2, 5, &players);
        else if (ok && strcmp(a, "--turns") == 0)
            ok = parse_number(v, 0, 10000000L, &turns);
        else if (ok && strcmp(a, "--stock") == 0)
            ok = parse_number(v, 1, 30000L, &stock);
        else if (ok && strcmp(a, "--seeds") == 0)
            ok = parse_number(v, 1, 1000000L, &seeds);
        else if (ok && strcmp(a, "--data") == 0)
            data = v;
        else if (strcmp(a, "--shop") == 0) {
            shop = true;
            continue;
        } else if (strcmp(a, "--items") == 0) {
            items = true;
            continue;
        } else
            ok = false;
        if (!ok) {
            usage();
            return 2;
        }
        i++;
    }
    if (seed < 0 || players < 0 || turns < 0 || (seeds > 0 && !items) || (stock > 0 && !shop)) {
        usage();
        return 2;
    }
    if (!start_headless_allegro()) {
        fprintf(stderr, "ordnivan-sim: Allegro did not start\n");
        return 1;
    }
    if (data.empty()) {
        const char* stage = getenv("ORDNIVAN_STAGE");
        if (stage && *stage) {
            data = stage;
        } else {
            data = program_folder(argv[0]);
        }
    }
    std::string reason;
    if (!prepare_headless_battle(data.c_str(), &reason)) {
        fprintf(stderr, "ordnivan-sim: %s\n", reason.c_str());
        return 1;
    }

    BattleSettings settings;
    settings.seed = static_cast<uint32_t>(seed);
    settings.players = static_cast<int>(players);
    settings.turns = static_cast<int>(turns);
    settings.shop = shop;
    settings.stock = static_cast<int>(stock);
    auto begin = std::chrono::steady_clock::now();
    if (items) {
        ItemStatistics statistics =
            measure_items(settings, seeds > 0 ? static_cast<int>(seeds) : 1);
        printf("%s", format_item_statistics(statistics).c_str());
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        fprintf(stderr, "wall time %.3f s\n", wall);
        release_headless_battle();
        return 0;
    }
    BattleSummary s = run_battle(settings, print_turn, nullptr);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    printf("rounds %d weapons fired %d of %d\n", s.rounds, s.weapons_fired, s.weapon_count);
    printf("ticks %lld\n", static_cast<long long>(s.ticks));
    if (shop) printf("items bought %d\n", s.items_bought);
    if (shop) printf("players who gave up %d\n", s.surrenders);
    fprintf(stderr, "wall time %.3f s\n", wall);
    if (s.stalled) {
        fprintf(stderr, "ordnivan-sim: turn %d did not end within %d ticks\n", s.turns_played,
                MAX_TICKS_PER_TURN);
        return 1;
    }
    release_headless_battle();
    return 0;
}
