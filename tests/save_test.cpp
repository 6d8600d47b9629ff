// Saved matches: a match saved at a turn's start (or as the shop opens) and
// taken up again plays on to exactly the digests of the match that was
// never stopped; the file survives being written and read; a damaged,
// foreign or hostile file is refused, never misread; and the automatic
// save on disk is always one whole save, however its writing is cut off.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ai/computer.h"
#include "battlefield/terrain.h"
#include "battlefield_world.h"
#include "commands/command.h"
#include "definitions/catalogue.h"
#include "feed/replay.h"
#include "feed/save.h"
#include "frontend/leaving.h"
#include "net/saved_game.h"
#include "rounds/match.h"
#include "rounds/round_end.h"
#include "shell/frame_loop.h"
#include "shell/platform.h"
#include "shell/state.h"
#include "sim/battle_runner.h"

namespace {

// What the computers buy between rounds, without the shop's screens: the
// same in the match that was never stopped and in the one taken up again.
void computers_shop() {
    for (int p = 0; p < player_count; p++)
        if (computer_seat(p)) shop_for_computer(p, seats[p].level);
}

std::map<int32_t, uint64_t>* digests = nullptr;
void note_digest(TurnEvent event, uint64_t digest) {
    if (event == TURN_PASSED && digests) (*digests)[command_turn()] = digest;
}

int no_mouse() {
    return 0;
}
bool no_key() {
    return false;
}
int enter() {
    return KEY_ENTER << 8;
}
bool yes(const char*) {
    return true;
}

struct Played {
    std::map<int32_t, uint64_t> digests;       // command turn -> digest as it passed
    std::map<int32_t, std::string> turn_saves; // command turn -> the save its start kept
    std::map<int32_t, std::string> shop_saves; // the command turn the shop followed
    std::map<int32_t, int32_t> turn_steps;     // the step each turn was kept at
    int flights_seen = 0;
};

// Plays frame passes until the turn `last` has passed, as the game would
// with nobody at the keyboard; the shop is the computers' own.
void play_until(int32_t last, Played* out) {
    digests = &out->digests;
    int64_t passes = 0;
    while (out->digests.count(last) == 0) {
        ASSERT_LT(++passes, 400000) << "the battle stalled after turn " << command_turn();
        game_ticks = 1;
        scroll_ticks = 1;
        if (!run_frame_pass()) {
            const SavedMatch* shop = kept_save();
            if (shop && shop->kind == SAVE_SHOP)
                out->shop_saves[shop->command_turn] = encode_save(*shop);
            computers_shop();
            begin_frame_round();
        }
        const SavedMatch* kept = kept_save();
        if (kept && kept->kind == SAVE_TURN && !out->turn_saves.count(kept->command_turn))
            out->turn_saves[kept->command_turn] = encode_save(*kept);
        // A save asked for while a shot flies is the turn as it began: the
        // flight is played again from the turn's start, never cut in two.
        if (turn_phase == TURN_SHOT_UNDER_WAY) {
            ASSERT_NE(kept, nullptr);
            ASSERT_EQ(kept->command_turn, command_turn());
            ASSERT_EQ(kept->command_step, out->turn_steps[command_turn()]);
            out->flights_seen++;
        } else if (kept && kept->command_turn == command_turn() && kept->kind == SAVE_TURN) {
            out->turn_steps[command_turn()] = kept->command_step;
        }
    }
    digests = nullptr;
}

class Saves : public testing::Test {
  protected:
    void SetUp() override {
        std::string reason;
        ASSERT_TRUE(prepare_headless_battle(ORDNIVAN_STAGE, &reason)) << reason;
        mouse_movement_hook = no_mouse;
        key_waiting_hook = no_key;
        read_key_hook = enter;
        ask_hook = yes;
        round_end_screens = false;
        replays_in_memory = true;
        replays_written = false;
        autosave_in_memory = true;
        resumed_shop_hook = computers_shop;
        watch_turns(note_digest);
    }
    void TearDown() override {
        unwatch_turns(note_digest);
        finish_recording(false);
        drop_autosave();
        autosave_in_memory = false;
        resumed_shop_hook = nullptr;
        replays_in_memory = false;
        replays_written = true;
        round_end_screens = true;
        mouse_movement_hook = nullptr;
        key_waiting_hook = nullptr;
        read_key_hook = nullptr;
        ask_hook = nullptr;
        release_headless_battle();
        test_world::use_stand_in();
    }

    // Three computers of three levels from a seed, as a new match begins.
    static void start_match_of_computers(uint32_t seed) {
        player_count = 3;
        const int levels[] = {LEVEL_EXPERT, LEVEL_NOVICE, LEVEL_VETERAN};
        for (int p = 0; p < MAX_PLAYERS; p++)
            seats[p] = p < 3 ? Seat{true, levels[p]} : Seat{false, LEVEL_NOVICE};
        match_rounds = 10;
        current_player = 0;
        forget_computer_turns();
        begin_new_match();
        seed_random(static_cast<int32_t>(seed));
        begin_frame_round();
    }

    // Another match had been played on this machine before the save was
    // taken up: nothing of it may leak into the resumed one.
    static void play_something_else() {
        start_match_of_computers(777);
        Played other;
        play_until(command_turn() + 2, &other);
        finish_recording(false);
    }

    static void resume(const std::string& bytes) {
        SavedMatch save;
        std::string reason;
        ASSERT_TRUE(decode_save(bytes, 0, &save, &reason)) << reason;
        ASSERT_TRUE(start_resume(save, "", &reason)) << reason;
        begin_new_match();
        round_counter = 0;
        begin_frame_round();
        ASSERT_FALSE(resume_pending());
        ASSERT_FALSE(frame_restart_requested()) << resume_failure;
    }
};

TEST_F(Saves, AMatchTakenUpAgainPlaysOnToTheDigestsOfTheOneNeverStopped) {
    const int32_t last = 60;
    start_match_of_computers(2024);
    Played whole;
    play_until(last, &whole);
    ASSERT_FALSE(whole.shop_saves.empty()) << "no round ended in the first 60 turns";
    EXPECT_GT(whole.flights_seen, 100);
    // Every turn that began was kept as it began (a round's first too).
    for (const auto& [t, digest] : whole.digests)
        EXPECT_TRUE(whole.turn_saves.count(t)) << "turn " << t << " was not kept";
    // A turn passed within a simulation step (a tank that fell to its end)
    // is kept at the step the next pass begins with.
    int32_t after_a_step = -1;
    for (const auto& [t, bytes] : whole.turn_saves) {
        SavedMatch s;
        std::string reason;
        if (after_a_step < 0 && decode_save(bytes, 0, &s, &reason) && s.command_step > 0)
            after_a_step = t;
    }
    const SavedMatch* any = kept_save();
    ASSERT_NE(any, nullptr);

    struct Case {
        const char* what;
        bool shop;
        int32_t turn; // the turn saved (for the shop: the turn it followed)
    };
    const int32_t first_shop = whole.shop_saves.begin()->first;
    const Case cases[] = {
        {"the match's first turn", false, 1},
        {"a turn in the middle of the first round", false, 4},
        {"a turn just before the round ends", false, first_shop},
        {"the shop between two rounds", true, first_shop},
        {"the first turn of the next round", false, first_shop + 1},
        {"a late turn", false, last - 3},
        {"a turn that began within a step", false, after_a_step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.turn < 0) continue; // no such turn in this match
        const auto& saves = c.shop ? whole.shop_saves : whole.turn_saves;
        ASSERT_TRUE(saves.count(c.turn)) << "no save kept at turn " << c.turn;
        const std::string& bytes = saves.at(c.turn);
        play_something_else();

        resume(bytes);
        Played resumed;
        play_until(last, &resumed);
        // Every turn that passes from the save on ends as it ended before.
        const int32_t first_played = c.shop ? c.turn + 1 : c.turn;
        int compared = 0;
        // (A round's last turn ends the round and passes no digest.)
        for (const auto& [t, digest] : whole.digests) {
            if (t < first_played) continue;
            ASSERT_TRUE(resumed.digests.count(t)) << "turn " << t << " never passed";
            EXPECT_EQ(resumed.digests[t], digest) << "turn " << t;
            compared++;
        }
        EXPECT_EQ(resumed.digests.size(), static_cast<size_t>(compared));
        EXPECT_GT(compared, 2);
        // The match's replay goes on from the save: it holds the turns of
        // both parts and plays again to their digests (every turn that
        // passed one: a round's last turn passes none, and how many rounds
        // end in these turns is the computers' play).
        const Replay& replay = recorded_replay();
        ASSERT_GE(replay.turns.size(), whole.digests.size());
        EXPECT_EQ(replay.turns.back().turn, last);
        EXPECT_EQ(replay.turns.back().digest, whole.digests[last]);
        finish_recording(false);
    }
}

// A small match's save, for the file's tests.
std::string small_save(Played* played) {
    player_count = 2;
    seats[0] = Seat{true, LEVEL_GUNNER};
    seats[1] = Seat{true, LEVEL_VETERAN};
    match_rounds = 3;
    current_player = 0;
    forget_computer_turns();
    begin_new_match();
    seed_random(99);
    begin_frame_round();
    play_until(command_turn() + 2, played);
    return played->turn_saves.rbegin()->second;
}

TEST_F(Saves, ASaveOfAnotherKindOrDamagedIsRefusedWithALineThatSaysWhy) {
    Played played;
    const std::string good = small_save(&played);
    SavedMatch read;
    std::string reason;
    ASSERT_TRUE(decode_save(good, 0, &read, &reason)) << reason;
    EXPECT_EQ(read.players, 2);
    EXPECT_EQ(read.rounds, 3);
    EXPECT_EQ(read.round, 1);
    EXPECT_EQ(encode_save(read), good);

    // A byte changed anywhere: refused whole.
    for (size_t at = 16; at < good.size(); at += good.size() / 97 + 1) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x5a);
        SavedMatch out;
        EXPECT_FALSE(decode_save(bad, 0, &out, &reason)) << "byte " << at;
    }
    // Cut short anywhere: refused.
    for (size_t n = 0; n < good.size(); n += good.size() / 61 + 1) {
        SavedMatch out;
        EXPECT_FALSE(decode_save(good.substr(0, n), 0, &out, &reason)) << n << " bytes";
    }

    // Well formed, but not for this game: the line names what differs.
    struct Case {
        const char* what;
        void (*change)(SavedMatch*);
        uint64_t catalogue;
        const char* says;
    };
    const Case cases[] = {
        {"another version", [](SavedMatch* s) { s->version = "0.1"; }, 0, "version 0.1"},
        {"another protocol", [](SavedMatch* s) { s->protocol += 1; }, 0, "protocol version"},
        {"other weapon files", [](SavedMatch*) {}, 12345, "other weapon or shield files"},
        {"a later format", [](SavedMatch* s) { s->format = SAVE_FORMAT + 1; }, 0, "format"},
        {"six players", [](SavedMatch* s) { s->players = 6; }, 0, "out of range"},
        {"round 4 of 3", [](SavedMatch* s) { s->round = 4; }, 0, "out of range"},
        {"no battle", [](SavedMatch* s) { s->battle = "nothing"; }, 0, "no battle"},
        {"a replay of other players", [](SavedMatch* s) { s->players = 3; }, 0, "replay"},
        {"a computer in a person's seat", [](SavedMatch* s) { s->person[1] = true; }, 0, "seats"},
        {"a network game without its host's seat", [](SavedMatch* s) { s->network = true; }, 0,
         "seats"},
        {"a network game saved at the shop",
         [](SavedMatch* s) {
             s->network = true;
             s->person[0] = true;
             s->player[0].computer = false;
             s->kind = SAVE_SHOP;
         },
         0, "seats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SavedMatch s = read;
        c.change(&s);
        SavedMatch out;
        reason.clear();
        EXPECT_FALSE(decode_save(encode_save(s), c.catalogue, &out, &reason));
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
    }

    // What the computers remember, damaged: the save is not taken up.
    SavedMatch s = read;
    s.computers = "C1 1 2 nonsense";
    SavedMatch out;
    ASSERT_TRUE(decode_save(encode_save(s), 0, &out, &reason)) << reason;
    EXPECT_FALSE(start_resume(out, "", &reason));
    EXPECT_FALSE(resume_pending());
}

// A network game's save says which seats are people's, and the host's
// lobby keeps those for their names; a save of the format before network
// games were saved reads as a local match.
TEST_F(Saves, ANetworkGamesSeatsAreKeptAndTheOlderFormatReadsAsALocalMatch) {
    Played played;
    SavedMatch read;
    std::string reason;
    ASSERT_TRUE(decode_save(small_save(&played), 0, &read, &reason)) << reason;

    SavedMatch net = read;
    net.network = true;
    net.person[0] = true;
    net.player[0].computer = false;
    net.player[0].name = "Hana, who hosts a game with a long name";
    SavedMatch out;
    ASSERT_TRUE(decode_save(encode_save(net), 0, &out, &reason)) << reason;
    EXPECT_TRUE(out.network);
    EXPECT_TRUE(out.person[0]);
    EXPECT_FALSE(out.person[1]);
    EXPECT_NE(save_list_line(out).find(", network"), std::string::npos) << save_list_line(out);
    SavedSeats seats;
    ASSERT_TRUE(saved_seats_of(out, &seats));
    EXPECT_EQ(seats.people, 1);
    EXPECT_EQ(seats.table.people, 1);
    ASSERT_EQ(seats.table.computers, 1);
    EXPECT_EQ(seats.table.levels[0], read.player[1].level);
    // Names travel cut, and the lobby compares them as they travel.
    EXPECT_EQ(std::string(seats.name[0]), out.player[0].name.substr(0, NET_NAME_LIMIT));
    SavedSeats none;
    EXPECT_FALSE(saved_seats_of(read, &none)) << "a local match has no lobby";

    SavedMatch old = net;
    old.format = 1;
    ASSERT_TRUE(decode_save(encode_save(old), 0, &out, &reason)) << reason;
    EXPECT_EQ(out.format, 1u);
    EXPECT_FALSE(out.network) << "format 1 knows no network games";
    for (int p = 0; p < out.players; p++)
        EXPECT_EQ(out.person[p], !out.player[p].computer) << "player " << p;
}

TEST_F(Saves, ABattleThatDoesNotFitTheWorldIsNotPutInPlace) {
    Played played;
    const std::string good = small_save(&played);
    SavedMatch s;
    std::string reason;
    ASSERT_TRUE(decode_save(good, 0, &s, &reason)) << reason;
    // A hostile file can carry a right check over a wrong battle: a tank
    // far outside the world. It is refused as the battle goes in, and
    // nothing of it is played.
    std::string battle = s.battle;
    const size_t first_tank_column = 4 + 4 * 4 + 4 * 14;
    battle[first_tank_column + 3] = '\x7f'; // its high byte
    s.battle = battle;
    SavedMatch out;
    ASSERT_TRUE(decode_save(encode_save(s), 0, &out, &reason)) << reason;
    ASSERT_TRUE(start_resume(out, "", &reason)) << reason;
    EXPECT_FALSE(finish_resume(&reason));
    EXPECT_NE(reason.find("does not fit"), std::string::npos) << reason;
}

// The automatic save is written aside and renamed: a writer killed at any
// moment leaves the old save or the new one, whole.
TEST_F(Saves, AWriteCutOffAnywhereLeavesOneWholeSave) {
    Played played;
    const std::string first = small_save(&played);
    ASSERT_GE(played.turn_saves.size(), 2u);
    const std::string second = played.turn_saves.begin()->second;
    char folder[] = "/tmp/ordnivan-saves-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/interrupted-1.save";
    ASSERT_TRUE(write_file_atomically(path, first));
    for (int delay_us : {0, 50, 200, 500, 1000, 2000, 5000, 20000}) {
        SCOPED_TRACE(delay_us);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Writes the two saves in turn as fast as it can until killed.
            for (;;) {
                write_file_atomically(path, second);
                write_file_atomically(path, first);
            }
        }
        usleep(static_cast<useconds_t>(delay_us));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string bytes;
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.append(chunk, n);
        std::fclose(f);
        SavedMatch s;
        std::string reason;
        EXPECT_TRUE(bytes == first || bytes == second);
        EXPECT_TRUE(decode_save(bytes, 0, &s, &reason)) << reason;
    }
    std::remove(path.c_str());
    std::remove((path + ".new").c_str());
    rmdir(folder);
}

} // namespace
