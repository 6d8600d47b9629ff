// Replays: a battle recorded as it is played plays again, headless, to the
// digests it recorded; the file survives being written and read; and a
// damaged or foreign file is refused or read up to its damage, never
// misread.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "ai/computer.h"
#include "battlefield_world.h"
#include "commands/command.h"
#include "feed/replay.h"
#include "net/setup_messages.h"
#include "rounds/battle_state.h"
#include "sim/battle_runner.h"

namespace {

// Turn numbers and digests in the order check_replay reports them, compared pair by pair with the
// recorded turns.
struct Digests {
    std::vector<std::pair<int, uint64_t>> turns;
};

// Callback handed to check_replay with a Digests as its context; it appends each turn's number and
// digest as the replay reaches that turn.
void collect(int turn, uint64_t digest, void* context) {
    static_cast<Digests*>(context)->turns.emplace_back(turn, digest);
}

// Runs the battle with replays_in_memory set, so the run is kept as a Replay for recorded_replay
// to hand back, then clears the flag so battles run afterwards are left as before.
Replay record_battle(const BattleSettings& settings) {
    replays_in_memory = true;
    run_battle(settings, nullptr, nullptr);
    Replay r = recorded_replay();
    replays_in_memory = false;
    return r;
}

// Settings for a battle with the shop turned on; every other field keeps BattleSettings' defaults.
BattleSettings shopping(uint32_t seed, int players, int turns) {
    BattleSettings s;
    s.seed = seed;
    s.players = players;
    s.turns = turns;
    s.shop = true;
    return s;
}

class Replays : public testing::Test {
  protected:
    // Each test gets a headless battle prepared from the stage's files, and a failure stops the
    // test with the reason prepare_headless_battle gives.
    void SetUp() override {
        std::string reason;
        ASSERT_TRUE(prepare_headless_battle(ORDNIVAN_STAGE, &reason)) << reason;
    }
    void TearDown() override {
        release_headless_battle();
        test_world::use_stand_in();
    }
};

TEST_F(Replays, ARecordedBattlePlaysAgainToTheDigestsItRecorded) {
    struct Case {
        const char* what;
        BattleSettings settings;
    };
    // The third case's three seats get three different computer levels, so the play of more than
    // one level is recorded and replayed.
    BattleSettings computers = shopping(41, 3, 30);
    computers.seat_levels[0] = LEVEL_EXPERT;
    computers.seat_levels[1] = LEVEL_NOVICE;
    computers.seat_levels[2] = LEVEL_VETERAN;
    const Case cases[] = {
        {"two shoppers, shields and the shop between rounds", shopping(3, 2, 40)},
        {"five shoppers on a wide field", shopping(17, 5, 30)},
        {"three computers of three levels", computers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Replay recorded = record_battle(c.settings);
        // A handful of turns and commands at least, so the comparison below has something to
        // check.
        ASSERT_GT(recorded.turns.size(), 5u);
        ASSERT_GT(recorded.commands.size(), 5u);
        // Through the file's bytes, as a replay is played from disk.
        const std::string bytes = encode_replay(recorded);
        Replay read;
        std::string reason;
        // The catalogue passed in must be the one the replay was written with; the bad-files test
        // shows 78 against 77 being refused.
        ASSERT_TRUE(decode_replay(bytes, recorded.header.catalogue, &read, &reason)) << reason;
        EXPECT_EQ(reason, "");
        ASSERT_EQ(read.commands.size(), recorded.commands.size());
        ASSERT_EQ(read.turns.size(), recorded.turns.size());

        Digests played;
        // check_replay plays the decoded replay headless and reports each turn through collect; it
        // must succeed and then give exactly the recorded turns, number and digest alike.
        ASSERT_TRUE(check_replay(read, collect, &played, &reason)) << reason;
        ASSERT_EQ(played.turns.size(), recorded.turns.size());
        for (size_t i = 0; i < played.turns.size(); i++) {
            EXPECT_EQ(played.turns[i].first, recorded.turns[i].turn);
            EXPECT_EQ(played.turns[i].second, recorded.turns[i].digest) << "turn " << i;
        }
        std::printf("replay of %s: %zu commands, %zu turns, %zu bytes\n", c.what,
                    recorded.commands.size(), recorded.turns.size(), bytes.size());
    }
}

// A network machine that went astray (or came back) takes the host's whole
// battle at a turn's start and plays on from it: its replay writes the
// battle down and plays on from it too, where the commands alone would play
// the battle it had before.
std::string taken_battle;
// Globals rather than a context, since the run_battle below gives the callback nullptr as its
// context; take_the_battle reads both.
int32_t take_at_turn = 0;
// Turn callback: only at take_at_turn does it install the captured battle in place of the one
// being played; a refusal becomes a test failure, but the battle runs on.
void take_the_battle(const TurnRecord& r, void*) {
    if (r.turn != take_at_turn) return;
    std::string reason;
    if (!install_battle_state(taken_battle, &reason)) ADD_FAILURE() << reason;
}

TEST_F(Replays, ABattleTakenWholeInTheMiddlePlaysOnFromIt) {
    // Three computers for eight turns; the loop gives seat p the level numbered p.
    BattleSettings computers = shopping(0, 3, 8);
    for (int p = 0; p < 3; p++)
        computers.seat_levels[p] = p;
    // The battle of another seed, as its eighth turn has passed.
    computers.seed = 51;
    // Played and captured first, so taken_battle holds the seed-51 battle as it stands after its
    // eighth turn.
    run_battle(computers, nullptr, nullptr);
    taken_battle = capture_battle_state();

    // Another seed for twenty turns takes the seed-51 battle at turn 6, so from there on the
    // commands alone would not reproduce the played digests.
    computers.seed = 52;
    computers.turns = 20;
    take_at_turn = 6;
    replays_in_memory = true;
    run_battle(computers, take_the_battle, nullptr);
    Replay recorded = recorded_replay();
    replays_in_memory = false;
    // The take is written into the replay as one state holding exactly the bytes that were
    // installed.
    ASSERT_EQ(recorded.states.size(), 1u);
    EXPECT_TRUE(recorded.states[0].battle == taken_battle);

    const std::string bytes = encode_replay(recorded);
    Replay read;
    std::string reason;
    ASSERT_TRUE(decode_replay(bytes, recorded.header.catalogue, &read, &reason)) << reason;
    ASSERT_EQ(read.states.size(), 1u);
    EXPECT_EQ(read.states[0].turn, recorded.states[0].turn);
    // Encoding what was read gives the same bytes again, so the state and its turn come back
    // unchanged.
    EXPECT_EQ(encode_replay(read), bytes);
    Digests played;
    EXPECT_TRUE(check_replay(read, collect, &played, &reason)) << reason;
    EXPECT_EQ(played.turns.size(), recorded.turns.size());

    // Without the battle the replay goes otherwise from that turn on.
    read.states.clear();
    // Without the state, the replay plays seed 52's own battle from turn 6 on, and check_replay
    // refuses it with the reason below.
    EXPECT_FALSE(check_replay(read, nullptr, nullptr, &reason));
    EXPECT_NE(reason.find("ends otherwise than recorded"), std::string::npos) << reason;
}

TEST_F(Replays, AReplayWithACommandChangedTellsWhichTurnWentOtherwise) {
    Replay recorded = record_battle(shopping(5, 2, 12));
    // The first shot's power, one step stronger: the battle goes otherwise
    // from that turn on, and the check says where.
    for (Command& c : recorded.commands)
        if (c.kind == CMD_FIRE) {
            // Only the first CMD_FIRE changes, thanks to the break, and only by one: an e of 17
            // becomes 18, and an e of 32 becomes 31.
            c.e = c.e < 32 ? c.e + 1 : c.e - 1;
            break;
        }
    std::string reason;
    // No callback is needed, because the outcome is read from the return value and the reason
    // alone.
    EXPECT_FALSE(check_replay(recorded, nullptr, nullptr, &reason));
    EXPECT_NE(reason.find("ends otherwise than recorded"), std::string::npos) << reason;
}

// The header of a small replay, with a few commands and turns.
Replay small_replay() {
    // Hand-built replay with catalogue 77, the value the file tests pass back to decode_replay;
    // its commands span two turns and several kinds.
    Replay r;
    r.header.protocol = NET_PROTOCOL_VERSION;
    r.header.catalogue = 77;
    r.header.generator = 12345;
    r.header.players = 2;
    r.header.rounds = 3;
    r.header.player[0].name = "Ann";
    r.header.player[1].name = "Bob";
    // Builds a Command from zeroed fields, so any argument left out stays 0.
    auto command = [](int turn, int step, int kind, int a = 0, int b = 0, int c = 0, int d = 0,
                      int e = 0) {
        Command m{};
        m.turn = turn;
        m.step = step;
        m.kind = static_cast<uint8_t>(kind);
        m.a = a;
        m.b = b;
        m.c = c;
        m.d = d;
        m.e = e;
        return m;
    };
    r.commands = {command(1, 3, CMD_DRIVE, -1),
                  command(1, 9, CMD_TURN_TURRET, 1),
                  command(1, 9, CMD_FIRE, 400, 300, 45, 0, 17),
                  command(2, 0, CMD_OPEN_GRID),
                  command(2, 0, CMD_CHOOSE, 3, 1, 7, -1),
                  command(2, 30, CMD_FIRE, 10, 20, 90, 3, 32)};
    // These digests are only read back from the file, never played against.
    r.turns = {{1, 0x1111}, {2, 0x2222}};
    r.ended = true;
    r.rounds_played = 1;
    r.winner = 1;
    return r;
}

TEST(ReplayFile, WritesAndReadsBackEveryField) {
    Replay r = small_replay();
    Replay back;
    std::string reason;
    // Decoded with the same catalogue, 77, so the header is accepted.
    ASSERT_TRUE(decode_replay(encode_replay(r), 77, &back, &reason)) << reason;
    EXPECT_EQ(back.header.generator, 12345u);
    EXPECT_EQ(back.header.player[1].name, "Bob");
    ASSERT_EQ(back.commands.size(), r.commands.size());
    for (size_t i = 0; i < r.commands.size(); i++) {
        const Command &a = r.commands[i], &b = back.commands[i];
        // Every field of every command must come back as it was written.
        EXPECT_TRUE(a.turn == b.turn && a.step == b.step && a.kind == b.kind && a.a == b.a &&
                    a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e)
            << "command " << i;
    }
    ASSERT_EQ(back.turns.size(), 2u);
    EXPECT_EQ(back.turns[1].digest, 0x2222u);
    EXPECT_TRUE(back.ended);
    EXPECT_EQ(back.winner, 1);

    // A battle taken whole at a turn's start goes between the turns' lines
    // and the commands of its turn, and comes back in its place.
    r.states = {ReplayState{2, std::string("a battle's bytes")}};
    const std::string with_state = encode_replay(r);
    ASSERT_TRUE(decode_replay(with_state, 77, &back, &reason)) << reason;
    ASSERT_EQ(back.states.size(), 1u);
    EXPECT_EQ(back.states[0].turn, 2);
    EXPECT_EQ(back.states[0].battle, "a battle's bytes");
    EXPECT_EQ(back.commands.size(), r.commands.size());
    // Re-encoding the decoded replay gives back the very same bytes.
    EXPECT_EQ(encode_replay(back), with_state);

    // The replays of the format before, which had no such battles, still
    // read; in them an 'S' is damage.
    r.states.clear();
    // Format 1 is the earlier layout; without states, a replay in it reads whole.
    r.header.format = 1;
    ASSERT_TRUE(decode_replay(encode_replay(r), 77, &back, &reason)) << reason;
    EXPECT_EQ(back.commands.size(), r.commands.size());
    r.states = {ReplayState{2, std::string("a battle's bytes")}};
    // With a state, a format-1 file still reads, but only up to the state's record, which is taken
    // for damage, and the reason says so.
    ASSERT_TRUE(decode_replay(encode_replay(r), 77, &back, &reason));
    EXPECT_NE(reason.find("damaged"), std::string::npos) << reason;
}

TEST(ReplayFile, BadFilesAreRefusedOrReadUpToTheirDamage) {
    const std::string good = encode_replay(small_replay());
    // Sums to 61 bytes, the offset of small_replay's first record: the 'unknown record' case
    // damages byte header, and the 'unknown command' case damages byte header + 1. The single
    // bytes damaged below (16 format, 20 version, 44 players, 45 rounds, 46 first player, 50 a
    // computer level, 51 a name's room) lie inside it.
    const size_t header = 16 + 4 + 4 + 8 + 8 + 4 + 5 + 2 * 3 + 3 + 3;
    ASSERT_LT(header, good.size());
    // A copy of the good file with one byte replaced, so each case damages exactly one place.
    auto with = [&](size_t at, char byte) {
        std::string b = good;
        b[at] = byte;
        return b;
    };
    // The good file's first n bytes.
    auto cut = [&](size_t n) { return good.substr(0, n); };
    enum Outcome { REFUSED, PARTIAL };
    struct Case {
        const char* what;
        std::string bytes;
        uint64_t catalogue;
        Outcome outcome;
        // The reason must contain this text.
        const char* says; // a part of the line
    };
    const Case cases[] = {
        {"empty", "", 0, REFUSED, "not a replay"},
        {"another file", "#!/bin/sh\nrm -rf /\n", 0, REFUSED, "not a replay"},
        {"cut in the header", cut(30), 0, REFUSED, "cut short"},
        {"another format", with(16, 9), 0, REFUSED, "format 9"},
        {"another version", with(20, 99), 0, REFUSED, "version 99"},
        {"other weapon files", good, 78, REFUSED, "other weapon or shield files"},
        {"seven players", with(44, 7), 0, REFUSED, "out of range"},
        {"no rounds", with(45, 0), 0, REFUSED, "out of range"},
        {"a first player who is not there", with(46, 2), 0, REFUSED, "out of range"},
        {"a name longer than its room", with(51, 100), 0, REFUSED, "players are damaged"},
        {"an unknown computer level", with(50, 9), 0, REFUSED, "players are damaged"},
        {"cut in a command", cut(header + 4), 0, PARTIAL, "cut short"},
        {"an unknown record", with(header, 'Z'), 0, PARTIAL, "unknown record"},
        {"an unknown command", with(header + 1, 99), 0, PARTIAL, "unknown command"},
        {"a drive of three columns", with(header + 4, 6), 0, PARTIAL, "out of range"},
        {"a number that never ends", good.substr(0, header + 2) + std::string(8, '\xff'), 0,
         PARTIAL, "cut short"},
        {"bytes after its end", good + "x", 0, PARTIAL, "after its end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Replay r;
        std::string reason;
        bool read = decode_replay(c.bytes, c.catalogue, &r, &reason);
        // decode_replay returns true only for files read in part up to their damage; files refused
        // outright return false.
        EXPECT_EQ(read, c.outcome == PARTIAL);
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
        if (read) {
            // What was read is whole and in range.
            EXPECT_LE(r.commands.size(), small_replay().commands.size());
            for (const Command& m : r.commands)
                EXPECT_TRUE(command_fields_valid(m));
        }
    }
}

TEST(ReplayFile, IsWrittenAsideAndRenamedIntoPlace) {
    // mkdtemp replaces the XXXXXX in place, so afterwards folder names the folder it made.
    char folder[] = "/tmp/ordnivan-replay-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/a.replay";
    // Writing twice shows that the second write replaces the first.
    ASSERT_TRUE(write_file_atomically(path, "first"));
    ASSERT_TRUE(write_file_atomically(path, "second"));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The buffer is zeroed and read one byte short of its size; "second" fits with room to spare.
    char text[16] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(text, n), "second");
    // The file written aside, the path plus ".new", must be gone once the rename has happened.
    EXPECT_NE(access((path + ".new").c_str(), F_OK), 0) << "nothing is left aside";
    std::remove(path.c_str());
    rmdir(folder);
}

TEST(ReplayFile, TheFolderFollowsTheDataHome) {
    // Both variables are saved and restored at the end whatever the checks found, since a failed
    // EXPECT_EQ does not stop the test.
    const char* saved_xdg = std::getenv("XDG_DATA_HOME");
    std::string keep = saved_xdg ? saved_xdg : "";
    const char* saved_home = std::getenv("HOME");
    std::string home = saved_home ? saved_home : "";
    setenv("XDG_DATA_HOME", "/somewhere/data", 1);
    // An absolute XDG_DATA_HOME is used as it is, with ordnivan/replays added.
    EXPECT_EQ(replays_folder(), "/somewhere/data/ordnivan/replays");
    // A relative one does not count: the home's default is used.
    setenv("XDG_DATA_HOME", "relative", 1);
    setenv("HOME", "/home/ann", 1);
    // With a relative XDG_DATA_HOME the folder falls back to HOME/.local/share, as the XDG base
    // directory rules say.
    EXPECT_EQ(replays_folder(), "/home/ann/.local/share/ordnivan/replays");
    if (saved_xdg)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    if (saved_home)
        setenv("HOME", home.c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace
