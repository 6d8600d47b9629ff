// ordnivan-sim --seed S --players N --turns T [--data DIR] [--shop] [--level L]
// ordnivan-sim --items --seeds B --seed S --players N --turns T [--shop [--stock K]]
// ordnivan-sim --levels
// ordnivan-sim --tournament [--seeds N] [--rounds R] [--level L] [--data DIR]
// ordnivan-sim --accuracy [--level L] [--seeds N] [--seed S] [--turns T] [--stock K]
// ordnivan-sim --replay FILE [--data DIR]
//
// --replay plays a replay file headless and prints each turn's digest; it
// fails when a turn ends otherwise than the file recorded. --record FILE
// writes the replay of a battle it plays.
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
#include <vector>
#include <unistd.h>

#include "ai/computer.h"
#include "feed/replay.h"
#include "net/setup.h"
#include "sim/battle_runner.h"
#include "sim/item_statistics.h"
#include "sim/level_accuracy.h"
#include "shell/headless.h"

static void usage() {
    fprintf(stderr,
            "usage: ordnivan-sim --seed S --players N --turns T [--data DIR] [--shop]\n"
            "          [--stock K] [--items --seeds B]\n"
            "                    [--level L]\n"
            "       ordnivan-sim --levels\n"
            "       ordnivan-sim --tournament [--seeds N] [--rounds R] [--level L] [--data DIR]\n"
            "       ordnivan-sim --accuracy [--level L] [--seeds N] [--seed S] [--turns T]\n"
            "                    [--stock K] [--data DIR]\n"
            "       ordnivan-sim --replay FILE [--data DIR]\n"
            "  --replay FILE: play the replay headless, print each turn's digest and\n"
            "  fail where one differs from the file's\n"
            "  --record FILE: write the battle's replay to FILE\n"
            "  --level: every seat a computer player of level L (see --levels)\n"
            "  --accuracy: a computer of each level (or of L) shoots T times (default\n"
            "  8) at a still target in N battles (default 40) from seed S (default\n"
            "  1): hits of first shots and of all, in the open and behind a hill\n"
            "  --tournament: every pair of fixed levels, then the adaptive level against\n"
            "  each, over N seeded battles (default 24) of R rounds each (default 5),\n"
            "  with the shop between rounds (with --level L only the pairs with L)\n"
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

// Every pair of fixed levels, the stronger against the weaker, then the
// adaptive level against each fixed one, in two-player battles of `rounds`
// rounds with the shop between them; the seats swap sides from one seed to
// the next so neither level keeps the better end.
enum { TOURNAMENT_TURNS_PER_ROUND = 80, TOURNAMENT_SEEDS = 24 };

static bool play_tournament(int seeds, int rounds, int only_level) {
    struct Pair {
        int stronger, weaker, rounds, stronger_wins, weaker_wins;
    };
    std::vector<Pair> pairs;
    std::vector<std::pair<int, int>> matches;
    for (int stronger = FIXED_LEVELS - 1; stronger > 0; stronger--)
        for (int weaker = stronger - 1; weaker >= 0; weaker--)
            matches.push_back({stronger, weaker});
    for (int fixed = FIXED_LEVELS - 1; fixed >= 0; fixed--)
        matches.push_back({LEVEL_ADAPTIVE, fixed});
    bool stalled = false;
    for (const auto& match : matches) {
        const int stronger = match.first, weaker = match.second;
        if (only_level >= 0 && stronger != only_level && weaker != only_level) continue;
        Pair p{stronger, weaker, 0, 0, 0};
        for (int seed = 1; seed <= seeds; seed++) {
            BattleSettings s;
            s.seed = static_cast<uint32_t>(seed);
            s.players = 2;
            // A round the two cannot finish (tanks walled in at the
            // world's ends) is left undecided after this many turns.
            s.turns = rounds * TOURNAMENT_TURNS_PER_ROUND;
            s.rounds = rounds;
            s.shop = true;
            int strong_seat = seed % 2;
            s.seat_levels[strong_seat] = stronger;
            s.seat_levels[1 - strong_seat] = weaker;
            auto began = std::chrono::steady_clock::now();
            BattleSummary b = run_battle(s, nullptr, nullptr);
            if (getenv("ORDNIVAN_TOURNAMENT_DETAIL"))
                fprintf(stderr, "%s-%s seed %d: %d turns, %d rounds, %lld ticks%s, %.2f s\n",
                        level_name(stronger), level_name(weaker), seed, b.turns_played,
                        b.rounds - 1, static_cast<long long>(b.ticks), b.stalled ? ", stalled" : "",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - began)
                            .count());
            stalled = stalled || b.stalled;
            p.rounds += b.rounds - 1;
            p.stronger_wins += b.wins[strong_seat];
            p.weaker_wins += b.wins[1 - strong_seat];
        }
        printf("pair %s %s rounds %d %d %d\n", level_name(p.stronger), level_name(p.weaker),
               p.rounds, p.stronger_wins, p.weaker_wins);
        fflush(stdout);
        pairs.push_back(p);
    }
    printf("\n%-8s %-8s %7s %9s %9s %6s\n", "first", "second", "rounds", "first", "second",
           "share");
    for (const Pair& p : pairs) {
        int decided = p.stronger_wins + p.weaker_wins;
        printf("%-8s %-8s %7d %9d %9d %5.0f%%\n", level_name(p.stronger), level_name(p.weaker),
               p.rounds, p.stronger_wins, p.weaker_wins,
               p.rounds > 0 ? 100.0 * p.stronger_wins / p.rounds : 0.0);
        (void)decided;
    }
    return !stalled;
}

static void print_replayed_turn(int turn, uint64_t digest, void*) {
    printf("turn %d digest %016llx\n", turn, static_cast<unsigned long long>(digest));
}

// Plays a replay file through the battle and says whether every turn ended
// as the file recorded.
static int check_replay_file(const std::string& file) {
    FILE* f = fopen(file.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "ordnivan-sim: %s cannot be read\n", file.c_str());
        return 1;
    }
    std::string bytes;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() < (64u << 20))
        bytes.append(chunk, n);
    fclose(f);
    Replay replay;
    std::string reason;
    if (!decode_replay(bytes, replay_catalogue_digest, &replay, &reason)) {
        fprintf(stderr, "ordnivan-sim: %s: %s\n", file.c_str(), reason.c_str());
        return 1;
    }
    if (!reason.empty()) fprintf(stderr, "ordnivan-sim: %s: %s\n", file.c_str(), reason.c_str());
    auto begin = std::chrono::steady_clock::now();
    bool ok = check_replay(replay, print_replayed_turn, nullptr, &reason);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    fprintf(stderr, "wall time %.3f s\n", wall);
    release_headless_battle();
    if (!ok) {
        fprintf(stderr, "ordnivan-sim: %s: %s\n", file.c_str(), reason.c_str());
        return 1;
    }
    printf("replay matches: %zu turns\n", replay.turns.size());
    return 0;
}

int main(int argc, char** argv) {
    long seed = -1, players = -1, turns = -1, seeds = -1, stock = 0;
    std::string data;
    bool shop = false, items = false;
    long level = -1, rounds = 5;
    bool tournament = false, accuracy = false;
    std::string replay_file, record_file;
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
        else if (ok && strcmp(a, "--replay") == 0)
            replay_file = v;
        else if (ok && strcmp(a, "--record") == 0)
            record_file = v;
        else if (ok && strcmp(a, "--level") == 0) {
            level = level_from_name(v);
            ok = level >= 0;
        } else if (ok && strcmp(a, "--rounds") == 0)
            ok = parse_number(v, 1, 1000, &rounds);
        else if (strcmp(a, "--shop") == 0) {
            shop = true;
            continue;
        } else if (strcmp(a, "--tournament") == 0) {
            tournament = true;
            continue;
        } else if (strcmp(a, "--accuracy") == 0) {
            accuracy = true;
            continue;
        } else if (strcmp(a, "--levels") == 0) {
            for (int l = 0; l < LEVEL_COUNT; l++)
                printf("%s\n", level_name(l));
            return 0;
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
    if (!tournament && !accuracy && replay_file.empty() &&
        (seed < 0 || players < 0 || turns < 0 || (seeds > 0 && !items) || (stock > 0 && !shop))) {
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

    replay_catalogue_digest = catalogue_files_digest(data.c_str());
    if (!replay_file.empty()) return check_replay_file(replay_file);

    if (accuracy) {
        auto begin = std::chrono::steady_clock::now();
        std::vector<LevelAccuracy> results;
        for (int l = 0; l < LEVEL_COUNT; l++) {
            if (level >= 0 && l != level) continue;
            AccuracySettings a;
            a.level = l;
            a.battles = seeds > 0 ? static_cast<int>(seeds) : 40;
            a.first_seed = seed >= 0 ? static_cast<uint32_t>(seed) : 1;
            a.shots = turns > 0 ? static_cast<int>(turns) : 8;
            a.stock = static_cast<int>(stock);
            results.push_back(measure_level_accuracy(a));
            fprintf(stderr, "%s done\n", level_name(l));
        }
        printf("%s", format_level_accuracy(results).c_str());
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        fprintf(stderr, "wall time %.3f s\n", wall);
        release_headless_battle();
        return 0;
    }
    if (tournament) {
        auto begin = std::chrono::steady_clock::now();
        bool ok = play_tournament(seeds > 0 ? static_cast<int>(seeds) : TOURNAMENT_SEEDS,
                                  static_cast<int>(rounds), static_cast<int>(level));
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        fprintf(stderr, "\nwall time %.3f s\n", wall);
        release_headless_battle();
        if (!ok) fprintf(stderr, "ordnivan-sim: a turn did not end\n");
        return ok ? 0 : 1;
    }

    BattleSettings settings;
    settings.level = static_cast<int>(level);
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
    replays_in_memory = !record_file.empty();
    BattleSummary s = run_battle(settings, print_turn, nullptr);
    if (!record_file.empty() &&
        !write_file_atomically(record_file, encode_replay(recorded_replay()))) {
        fprintf(stderr, "ordnivan-sim: %s cannot be written\n", record_file.c_str());
        return 1;
    }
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
