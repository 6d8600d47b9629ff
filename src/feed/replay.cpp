/*
 * Records a match as a Replay and writes it as a tagged byte stream: its header, then each
 * command, each passed turn's digest and any battle taken whole, then an end record. The file is
 * rewritten after every passed turn and decoded back, with damage kept as far as it goes. Playback
 * hands the recorded commands to the game once command_turn and command_step reach theirs, and
 * keeps trades for the shop screen between rounds. check_replay plays a replay with no screen or
 * person and compares each turn's digest with the recorded one. start_recording_match must run as
 * each match begins; start_replay comes before it when a replay is played.
 */
#include "feed/replay.h"
#include "shell/player_files.h"

#include <climits>
#include <utility>

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ai/computer.h"
#include "armoury/selection.h"
#include "armoury/shop.h"
#include "feed/turn_input.h"
#include "rounds/turns.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "net/network.h"
#include "net/setup.h"
#include "net/setup_messages.h"
#include "rounds/battle_state.h"
#include "rounds/match.h"
#include "rounds/round_end.h"
#include "shell/frame_loop.h"
#include "shell/platform.h"
#include "shell/view.h"
#include "frontend/leaving.h"

// ---- The file ----

namespace {

// The file's first 16 bytes; MAGIC_SIZE takes the characters without the closing zero, and
// decode_replay refuses any file that does not begin with them.
const char MAGIC[] = "ORDNIVAN REPLAY\n";
enum {
    MAGIC_SIZE = 16,
    // Caps on what decoding accepts and recording keeps: 4,194,304 commands and 1,048,576 turn
    // lines. MOST_TURNS also bounds any single record's turn rise.
    MOST_COMMANDS = 1 << 22,
    MOST_TURNS = 1 << 20,
    // A battle of five on the widest field is about 60 KB; a machine takes
    // one a few times in a game at most.
    MOST_STATE_BYTES = 8 << 20,
    // At most 64 battles: recording drops any past that, and decoding calls more of them damage.
    MOST_STATES = 64,
};

// Seven bits a byte, low bits first, the high bit meaning another byte follows. For example, 300
// is written as 0xAC, 0x02.
void put_varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        put_u8(out, static_cast<uint32_t>(v) | 0x80);
        v >>= 7;
    }
    put_u8(out, static_cast<uint32_t>(v));
}
// Zigzag: 0, -1, 1, -2 become 0, 1, 2, 3, so small negative fields still take one byte. For
// example, -3 becomes 5.
void put_signed(std::string& out, int32_t v) {
    put_varint(out, (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
}

// The fields each kind carries, in order a to e.
int field_count(int kind) {
    // Kinds not listed, and unknown kinds, give 0, so such a command writes only its tag, kind,
    // rises and perhaps a player.
    switch (kind) {
    case CMD_DRIVE:
    case CMD_TURN_TURRET:
    case CMD_AIM:
    case CMD_TRIGGER:
        return 1;
    case CMD_TRADE:
        return 2;
    case CMD_PLACE:
        return 4;
    case CMD_FIRE:
    case CMD_HIGHLIGHT:
    case CMD_CHOOSE:
        return 5;
    default:
        return 0;
    }
}
// These two kinds carry a player byte after the rises and before their fields.
bool names_player(int kind) {
    return kind == CMD_DEPART || kind == CMD_TRADE;
}

// A reader that never passes the end: every take says whether it could.
struct Reader {
    const std::string& bytes;
    // The index of the next byte. decode_replay sets it past the mark itself and moves it over
    // names and battles it copies directly.
    size_t at = 0;
    bool u8(uint32_t* v) {
        if (at >= bytes.size()) return false;
        *v = static_cast<uint8_t>(bytes[at++]);
        return true;
    }
    // Little-endian: byte i lands at bits 8i, so the bytes 01 02 00 00 give 513.
    bool u32(uint32_t* v) {
        uint32_t r = 0, b = 0;
        for (int i = 0; i < 4; i++) {
            if (!u8(&b)) return false;
            r |= b << (8 * i);
        }
        *v = r;
        return true;
    }
    bool u64(uint64_t* v) {
        uint64_t r = 0;
        uint32_t b = 0;
        for (int i = 0; i < 8; i++) {
            if (!u8(&b)) return false;
            r |= static_cast<uint64_t>(b) << (8 * i);
        }
        *v = r;
        return true;
    }
    // At most five bytes: anything wider is no number this file writes.
    bool varint(uint32_t* v) {
        uint32_t r = 0, b = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            if (!u8(&b)) return false;
            // At shift 28 only four bits still fit into 32; a fifth byte that sets bits 4 to 6
            // would overflow and is refused.
            if (shift == 28 && (b & 0x70)) return false;
            r |= (b & 0x7f) << shift;
            if (!(b & 0x80)) {
                *v = r;
                return true;
            }
        }
        // A fifth byte that still has its high bit set means a number wider than 32 bits.
        return false;
    }
    bool signed_varint(int32_t* v) {
        uint32_t z = 0;
        if (!varint(&z)) return false;
        *v = static_cast<int32_t>((z >> 1) ^ (~(z & 1) + 1));
        return true;
    }
};

} // namespace

// After the mark come the header's fixed-width numbers, then one block a player. Turns and steps
// are stored as rises from the previous record of any kind, not as absolute values, so the reader
// rebuilds them by adding in the same order.
std::string encode_replay(const Replay& r) {
    std::string out(MAGIC, MAGIC_SIZE);
    const ReplayHeader& h = r.header;
    put_u32(out, h.format);
    put_u32(out, h.protocol);
    put_u64(out, h.catalogue);
    put_u64(out, static_cast<uint64_t>(h.started));
    put_u32(out, h.generator);
    put_u8(out, h.players);
    put_u8(out, h.rounds);
    put_u8(out, h.first_player);
    put_u8(out, h.network ? 1 : 0);
    put_u8(out, h.own_seat);
    // A name is cut to REPLAY_NAME_MAX so that its length byte passes decode_replay's check.
    for (int p = 0; p < h.players && p < MAX_PLAYERS; p++) {
        put_u8(out, h.player[p].computer ? 1 : 0);
        put_u8(out, h.player[p].level);
        std::string name = h.player[p].name.substr(0, REPLAY_NAME_MAX);
        put_u8(out, static_cast<uint32_t>(name.size()));
        out += name;
    }
    // Commands, turns and battles put in place, in the order they
    // happened: a battle put in place at a turn's start before the turn's
    // commands, a turn's line after every command of that turn.
    size_t t = 0, k = 0;
    int32_t last_turn = 0, last_step = 0;
    // Tag, turn rise, then the 8-byte digest. A change of turn resets last_step to 0, just as
    // decode resets step whenever a rise is above 0.
    auto put_turn = [&](const ReplayTurn& turn) {
        put_u8(out, 'T');
        put_varint(out, static_cast<uint32_t>(turn.turn - last_turn));
        if (turn.turn != last_turn) last_step = 0;
        last_turn = turn.turn;
        put_u64(out, turn.digest);
    };
    // Tag, turn rise, a 4-byte length, then the battle's bytes exactly as they were taken.
    auto put_state = [&](const ReplayState& st) {
        put_u8(out, 'S');
        put_varint(out, static_cast<uint32_t>(st.turn - last_turn));
        if (st.turn != last_turn) last_step = 0;
        last_turn = st.turn;
        put_u32(out, static_cast<uint32_t>(st.battle.size()));
        out += st.battle;
    };
    // Every turn's line and battle that comes before (turn, phase): a
    // battle is phase 0 of its turn, commands 1, the turn's line 2.
    auto put_before = [&](int32_t turn, int phase) {
        // Pairs compare turn first, then phase. For a command of turn 7 the limit is (7,1): a
        // battle of turn 7, (7,0), goes out before it, and so does turn 6's line, (6,2); turn 7's
        // line, (7,2), waits.
        const std::pair<int32_t, int> limit{turn, phase};
        for (;;) {
            bool state_due = k < r.states.size() && std::make_pair(r.states[k].turn, 0) < limit;
            bool turn_due = t < r.turns.size() && std::make_pair(r.turns[t].turn, 2) < limit;
            if (!state_due && !turn_due) return;
            // When both are due, the battle goes first if its turn is no later, so a battle of
            // turn 5 precedes turn 5's line.
            if (state_due && (!turn_due || r.states[k].turn <= r.turns[t].turn))
                put_state(r.states[k++]);
            else
                put_turn(r.turns[t++]);
        }
    };
    // Example: after a record at turn 3 step 4, a command at turn 3 step 6 writes rise 0 and
    // advance 2. A following one at turn 4 step 1 writes rise 1, which resets last_step, and
    // advance 1.
    for (const Command& c : r.commands) {
        put_before(c.turn, 1);
        put_u8(out, 'C');
        put_u8(out, c.kind);
        put_varint(out, static_cast<uint32_t>(c.turn - last_turn));
        if (c.turn != last_turn) last_step = 0;
        put_varint(out, static_cast<uint32_t>(c.step - last_step));
        last_turn = c.turn;
        last_step = c.step;
        if (names_player(c.kind)) put_u8(out, c.player);
        const int32_t fields[5] = {c.a, c.b, c.c, c.d, c.e};
        for (int i = 0; i < field_count(c.kind); i++)
            put_signed(out, fields[i]);
    }
    // A limit past every pair flushes the turn lines and battles left after the last command.
    put_before(INT32_MAX, 3);
    // Only an ended match gets an 'E' record. The winner is stored plus one so that -1 fits in the
    // byte as 0.
    if (r.ended) {
        put_u8(out, 'E');
        put_u8(out, r.rounds_played);
        put_u8(out, r.winner + 1);
    }
    return out;
}

// Returns false with a reason for a bad mark, header, version, catalogue or player block. Damage
// among the records also sets reason but returns true with the records before it, so a caller must
// check reason even on success. out is cleared first.
bool decode_replay(const std::string& bytes, uint64_t expected_catalogue, Replay* out,
                   std::string* reason) {
    *out = Replay();
    Reader in{bytes};
    if (bytes.size() < MAGIC_SIZE || bytes.compare(0, MAGIC_SIZE, MAGIC, MAGIC_SIZE) != 0) {
        *reason = "not a replay of this game";
        return false;
    }
    // Reading resumes past the mark that was just compared.
    in.at = MAGIC_SIZE;
    ReplayHeader& h = out->header;
    uint32_t players = 0, rounds = 0, first = 0, network = 0, own = 0;
    uint64_t started = 0;
    if (!in.u32(&h.format) || !in.u32(&h.protocol) || !in.u64(&h.catalogue) || !in.u64(&started) ||
        !in.u32(&h.generator) || !in.u8(&players) || !in.u8(&rounds) || !in.u8(&first) ||
        !in.u8(&network) || !in.u8(&own)) {
        *reason = "the replay is cut short in its header";
        return false;
    }
    // Format 1 is also accepted, but in it an 'S' tag falls through to the unknown-record case.
    if (h.format != REPLAY_FORMAT && h.format != 1) {
        *reason = "the replay is of format " + std::to_string(h.format) + ", this game reads " +
                  std::to_string(REPLAY_FORMAT);
        return false;
    }
    if (h.protocol != NET_PROTOCOL_VERSION) {
        *reason = "the replay was made by game version " + std::to_string(h.protocol) +
                  ", this is version " + std::to_string(NET_PROTOCOL_VERSION);
        return false;
    }
    // An expected_catalogue of 0 skips this comparison.
    if (expected_catalogue != 0 && h.catalogue != expected_catalogue) {
        *reason = "the replay was made with other weapon or shield files than these";
        return false;
    }
    // From 2 to MAX_PLAYERS players and 1 to 50 rounds; the first player and the own seat must be
    // one of the players.
    if (players < 2 || players > MAX_PLAYERS || rounds < 1 || rounds > 50 || first >= players ||
        network > 1 || own >= players) {
        *reason = "the replay's players or rounds are out of range";
        return false;
    }
    h.started = static_cast<int64_t>(started);
    h.players = static_cast<int>(players);
    h.rounds = static_cast<int>(rounds);
    h.first_player = static_cast<int>(first);
    h.network = network != 0;
    h.own_seat = static_cast<int>(own);
    for (int p = 0; p < h.players; p++) {
        uint32_t computer = 0, level = 0, length = 0;
        // The in.at + length check keeps the following substr within the bytes.
        if (!in.u8(&computer) || !in.u8(&level) || !in.u8(&length) || computer > 1 ||
            level >= LEVEL_COUNT || length > REPLAY_NAME_MAX || in.at + length > bytes.size()) {
            *reason = "the replay's players are damaged";
            return false;
        }
        h.player[p].computer = computer != 0;
        h.player[p].level = static_cast<int>(level);
        h.player[p].name = bytes.substr(in.at, length);
        // Control characters below 32 become '?', so a name cannot carry line breaks or escapes.
        for (char& ch : h.player[p].name)
            if (static_cast<unsigned char>(ch) < 32) ch = '?';
        in.at += length;
    }
    // The records: a damaged one ends the reading, and what came before it
    // is kept (played up to the damage).
    int32_t turn = 0, step = 0;
    auto damaged = [&](const char* what) {
        *reason = std::string("the replay is damaged after turn ") + std::to_string(turn) + " (" +
                  what + "); it plays up to there";
        // It returns true, so each "return damaged(...)" makes decode_replay succeed with what was
        // read so far. The reason names the last turn reached.
        return true;
    };
    while (in.at < bytes.size()) {
        uint32_t tag = 0;
        // The loop's condition ensures this byte exists.
        in.u8(&tag);
        if (tag == 'C') {
            uint32_t kind = 0, rise = 0, advance = 0, player = 0;
            if (!in.u8(&kind) || !in.varint(&rise) || !in.varint(&advance))
                return damaged("a command is cut short");
            if (kind == CMD_NONE || kind >= CMD_KIND_COUNT) return damaged("an unknown command");
            // A step may advance by at most 1,000,000 in one command.
            if (rise > static_cast<uint32_t>(MOST_TURNS) || advance > 1000000u)
                return damaged("a command out of order");
            // A new turn starts its steps from 0 before the advance is added, mirroring
            // last_step's reset in encode_replay.
            if (rise > 0) step = 0;
            Command c{};
            c.turn = turn + static_cast<int32_t>(rise);
            c.step = step + static_cast<int32_t>(advance);
            c.kind = static_cast<uint8_t>(kind);
            if (names_player(kind) && (!in.u8(&player) || player >= players))
                return damaged("a command names no player");
            c.player = static_cast<uint8_t>(player);
            int32_t fields[5] = {};
            for (int i = 0; i < field_count(kind); i++)
                if (!in.signed_varint(&fields[i])) return damaged("a command is cut short");
            c.a = fields[0];
            c.b = fields[1];
            c.c = fields[2];
            c.d = fields[3];
            c.e = fields[4];
            if (!command_fields_valid(c)) return damaged("a command out of range");
            if (out->commands.size() >= MOST_COMMANDS) return damaged("too many commands");
            // turn and step move only after every check, so a refused command leaves the reason
            // naming the last accepted turn.
            turn = c.turn;
            step = c.step;
            out->commands.push_back(c);
        } else if (tag == 'T') {
            uint32_t rise = 0;
            uint64_t digest = 0;
            if (!in.varint(&rise) || !in.u64(&digest)) return damaged("a turn is cut short");
            if (rise > static_cast<uint32_t>(MOST_TURNS)) return damaged("a turn out of order");
            if (rise > 0) step = 0;
            turn += static_cast<int32_t>(rise);
            if (out->turns.size() >= MOST_TURNS) return damaged("too many turns");
            out->turns.push_back(ReplayTurn{turn, digest});
        } else if (tag == 'S' && h.format >= 2) {
            uint32_t rise = 0, length = 0;
            if (!in.varint(&rise) || !in.u32(&length)) return damaged("a battle is cut short");
            if (rise > static_cast<uint32_t>(MOST_TURNS)) return damaged("a battle out of order");
            // The length is compared with the bytes remaining, not with in.at + length, so the sum
            // cannot wrap.
            if (length > MOST_STATE_BYTES || length > bytes.size() - in.at)
                return damaged("a battle is cut short");
            if (out->states.size() >= MOST_STATES) return damaged("too many battles");
            if (rise > 0) step = 0;
            turn += static_cast<int32_t>(rise);
            out->states.push_back(ReplayState{turn, bytes.substr(in.at, length)});
            in.at += length;
        } else if (tag == 'E') {
            uint32_t played = 0, winner = 0;
            if (!in.u8(&played) || !in.u8(&winner) || played > 50 || winner > players)
                return damaged("its end is damaged");
            out->ended = true;
            out->rounds_played = static_cast<int>(played);
            out->winner = static_cast<int>(winner) - 1;
            // ended is already set, so a replay with trailing bytes still counts as ended while
            // reason reports the damage.
            if (in.at != bytes.size()) return damaged("bytes after its end");
            break;
        } else {
            return damaged("an unknown record");
        }
    }
    return true;
}

// Empty when there is no player data folder; recording then has no file.
std::string replays_folder() {
    std::string base = player_data_folder();
    return base.empty() ? "" : base + "/replays";
}

// ---- Recording ----

uint64_t replay_catalogue_digest = 0;
// replays_written records to a file; replays_in_memory records without one. With both false, a
// match is not recorded, though its header is still filled.
bool replays_written = true;
bool replays_in_memory = false;

namespace {

// recording is the match being recorded and path is its file, empty when none is written.
Replay recording;
bool recording_on = false;
std::string path;

// A network machine that went astray or came back took the host's battle:
// without it the replay could not play on from here.
void record_state(const std::string& bytes) {
    // Nothing is recorded while a replay plays, so playing a replay never records into itself.
    if (!recording_on || replay_playing()) return;
    if (recording.states.size() < MOST_STATES)
        recording.states.push_back(ReplayState{command_turn(), bytes});
}
// A static initialiser: record_state becomes the battle_state_installed hook before main runs; the
// bool exists only to run that assignment.
const bool states_recorded = (battle_state_installed = record_state, true);

void record_command(const Command& c) {
    if (!recording_on || replay_playing()) return;
    // Past the cap, commands are dropped without a word.
    if (recording.commands.size() < MOST_COMMANDS) recording.commands.push_back(c);
}

// Only the newest are kept: the oldest replays go when there are more.
void keep_newest(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // Only names longer than ".replay" that end in it are counted; other files are left alone.
        if (n.size() > 7 && n.compare(n.size() - 7, 7, ".replay") == 0) names.push_back(n);
    }
    closedir(d);
    // The names begin with the date and time they were started.
    std::sort(names.begin(), names.end());
    // Sorted by name, the oldest come first. For example, 12 files with REPLAYS_KEPT at 10 lose
    // the first two.
    for (size_t i = 0; i + REPLAYS_KEPT < names.size(); i++)
        std::remove((folder + "/" + names[i]).c_str());
}

// Each call encodes the whole recording again and replaces the file; nothing is appended.
void write_recording() {
    if (!recording_on || path.empty()) return;
    if (!write_file_atomically(path, encode_replay(recording)))
        trace("replay: %s cannot be written", path.c_str());
}

void record_turn(TurnEvent event, uint64_t digest) {
    // Only passed turns count, and each one rewrites the file, so it always holds the match up to
    // the last passed turn.
    if (!recording_on || replay_playing() || event != TURN_PASSED) return;
    if (recording.turns.size() < MOST_TURNS)
        recording.turns.push_back(ReplayTurn{command_turn(), digest});
    write_recording();
}

} // namespace

static void begin_replayed_match();

// Must run once the players, rounds, first player and generator are set for the match. During
// playback it only puts the recorded generator and first player in place. Otherwise it fills the
// header from the live game, hooks the command and turn watchers, and picks a file name.
void start_recording_match() {
    recording = Replay();
    recording_on = false;
    path.clear();
    commands_game_started();
    if (replay_playing()) {
        begin_replayed_match();
        return;
    }
    ReplayHeader& h = recording.header;
    h.protocol = NET_PROTOCOL_VERSION;
    // The catalogue digest is computed once and kept; 0 means not yet computed.
    if (replay_catalogue_digest == 0)
        replay_catalogue_digest = catalogue_files_digest(setup_catalogue_folder);
    h.catalogue = replay_catalogue_digest;
    h.started = static_cast<int64_t>(std::time(nullptr));
    h.generator = random_state();
    h.players = player_count;
    h.rounds = match_rounds;
    h.first_player = current_player;
    h.network = network_game != 0;
    // A watcher has no seat of its own.
    h.own_seat = network_game && own_player >= 0 ? own_player : 0;
    for (int p = 0; p < player_count && p < MAX_PLAYERS; p++) {
        h.player[p].computer = seats[p].computer;
        h.player[p].level = seats[p].level;
        h.player[p].name = std::string(player_name_of(p)).substr(0, REPLAY_NAME_MAX);
    }
    // The header is filled even here, so recorded_replay still returns the match's setup.
    if (!replays_written && !replays_in_memory) return;
    watch_commands(record_command);
    watch_turns(record_turn);
    recording_on = true;
    // Recording in memory only: path stays empty, and write_recording returns at once.
    if (!replays_written) return;
    std::string folder = replays_folder();
    if (folder.empty() || !make_folders(folder)) {
        trace("replay: no folder for replays");
        return;
    }
    char stamp[32];
    std::time_t now = static_cast<std::time_t>(h.started);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // Two games started in the same second on one machine (a network game
    // of several windows) each get their own name.
    for (int n = 0; n < 100; n++) {
        std::string name = folder + "/" + stamp + "-" + std::to_string(getpid()) +
                           (n ? "-" + std::to_string(n) : "") + ".replay";
        if (access(name.c_str(), F_OK) != 0) {
            path = name;
            break;
        }
    }
    keep_newest(folder);
    trace("replay: recording to %s", path.c_str());
}

// The names start_recording_match gives: digits and dashes, ".replay".
static bool replay_name_of_ours(const std::string& name) {
    // From 8 to 63 characters, and every character before ".replay" must be a digit or a dash.
    if (name.size() < 8 || name.size() > 63 || name.compare(name.size() - 7, 7, ".replay") != 0)
        return false;
    for (size_t i = 0; i + 7 < name.size(); i++)
        if (!(name[i] >= '0' && name[i] <= '9') && name[i] != '-') return false;
    return true;
}

// Takes so_far whole, header included, and clears its end so recording goes on. A name of ours is
// reused, so the same file grows; any other name gets a new stamped one, without the numbered
// retries.
void continue_recording(const Replay& so_far, const std::string& name) {
    recording_on = false;
    path.clear();
    if (!replays_written && !replays_in_memory) return;
    recording = so_far;
    recording.ended = false;
    watch_commands(record_command);
    watch_turns(record_turn);
    recording_on = true;
    if (!replays_written) return;
    std::string folder = replays_folder();
    if (folder.empty() || !make_folders(folder)) return;
    if (replay_name_of_ours(name)) {
        path = folder + "/" + name;
    } else {
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        path = folder + "/" + stamp + "-" + std::to_string(getpid()) + ".replay";
    }
    trace("replay: going on in %s", path.c_str());
}

// With ended false the file is written without an 'E' record, so it reads back as unfinished.
// Either way recording stops after this last write.
void finish_recording(bool ended) {
    if (!recording_on) return;
    if (ended) {
        recording.ended = true;
        recording.rounds_played = match_round;
        recording.winner = match_winner();
    }
    write_recording();
    recording_on = false;
}

const Replay& recorded_replay() {
    return recording;
}
const std::string& recording_path() {
    // Empty when no file is being written.
    return path;
}

// ---- Playing back ----

int replay_speed = 1;
bool replay_paused = false;

namespace {

bool playing = false;
Replay played;
size_t next_command = 0;
size_t next_state = 0;
// The shop screen that start_replay replaced; stop_replay puts it back.
void (*saved_shop_screen)() = nullptr;

} // namespace

bool replay_playing() {
    return playing;
}

// Only the player count is checked here. The replay is copied, the seats are set from it (unused
// ones as novice people), and the shop screen is swapped for apply_replay_trades until
// stop_replay.
bool start_replay(const Replay& replay, std::string* reason) {
    const ReplayHeader& h = replay.header;
    if (h.players < 2 || h.players > MAX_PLAYERS) {
        *reason = "the replay's players are out of range";
        return false;
    }
    played = replay;
    next_command = 0;
    next_state = 0;
    playing = true;
    replay_paused = false;
    player_count = h.players;
    match_rounds = h.rounds;
    for (int p = 0; p < MAX_PLAYERS; p++)
        seats[p] = p < h.players ? Seat{h.player[p].computer, h.player[p].level}
                                 : Seat{false, LEVEL_NOVICE};
    saved_shop_screen = shop_screen;
    shop_screen = apply_replay_trades;
    trace("replay: %d players, %d rounds, %d commands", h.players, h.rounds,
          static_cast<int>(replay.commands.size()));
    return true;
}

// The match's first round is about to be set up: the generator and the
// first player as the recorded match had them.
static void begin_replayed_match() {
    if (!playing) return;
    // The generator takes the recorded state; both indexes restart because the match begins again
    // from its first command.
    exchange_random_state(played.header.generator);
    current_player = played.header.first_player;
    next_command = 0;
    next_state = 0;
}

// Called each pass. It installs due battles, then issues commands in file order until one lies
// ahead of the current turn and step or is a trade. While paused nothing is fed, and game_ticks is
// held at 0.
void feed_replay() {
    if (!playing) return;
    if (replay_paused) {
        game_ticks = 0;
        return;
    }
    // A battle the recording machine took whole goes in at the start of
    // its turn, before the turn's commands.
    while (next_state < played.states.size() && played.states[next_state].turn <= command_turn()) {
        const ReplayState& st = played.states[next_state++];
        // A battle whose turn is already behind is skipped, not installed late.
        if (st.turn < command_turn()) continue; // a turn the battle passed by
        std::string reason;
        if (!install_battle_state(st.battle, &reason))
            trace("replay: the battle of turn %d does not fit: %s", static_cast<int>(st.turn),
                  reason.c_str());
    }
    while (next_command < played.commands.size()) {
        const Command& c = played.commands[next_command];
        // A command the battle passed by (it never reached its turn or step
        // here) is not acted on later.
        if (c.turn < command_turn()) {
            next_command++;
            continue;
        }
        // For example, at turn 5 step 3 a command of turn 5 step 3 or earlier goes out, while one
        // of step 4 waits.
        if (c.turn > command_turn() || c.step > command_step()) return;
        // Feeding stops at a trade until apply_replay_trades takes it as the shop screen.
        if (c.kind == CMD_TRADE) return; // the shop's, between rounds
        issue_command(c);
        next_command++;
    }
}

// Runs as the shop screen between rounds and applies consecutive trades. a indexes the weapons,
// then the shields, in list order; a nonzero b buys and 0 sells. Trades naming no player or item
// are passed over. The first non-trade of a later turn stops it.
void apply_replay_trades() {
    while (playing && next_command < played.commands.size()) {
        const Command& c = played.commands[next_command];
        if (c.kind != CMD_TRADE) {
            if (c.turn <= command_turn()) {
                // A non-trade of this turn or an earlier one can no longer be played, so it is
                // passed over.
                next_command++; // left over from the round that ended
                continue;
            }
            return;
        }
        next_command++;
        if (c.player >= player_count) continue;
        std::vector<ShopItem> items;
        for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
            items.push_back(ShopItem{n->data, nullptr});
        for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
            items.push_back(ShopItem{nullptr, n->data});
        if (c.a < 0 || c.a >= static_cast<int32_t>(items.size())) continue;
        if (c.b)
            shop_buy(c.player, items[c.a]);
        else
            shop_sell(c.player, items[c.a]);
    }
}

void stop_replay() {
    if (!playing) return;
    playing = false;
    // The shop screen goes back to what it was before start_replay.
    shop_screen = saved_shop_screen;
    trace("replay: over");
}

const char* replay_player_name(int player) {
    // Returns null when nothing plays or the seat is out of range. The pointer stays valid until
    // the next start_replay replaces played.
    if (!playing || player < 0 || player >= played.header.players) return nullptr;
    return played.header.player[player].name.c_str();
}

namespace {
// extra_passes counts this tick's passes so far; skip_to_turn is -1 when no skip is asked.
int extra_passes = 0;
int32_t skip_to_turn = -1;
bool pause_down = false, faster_down = false, slower_down = false, skip_down = false;

// Each key acts once a press.
bool pressed(int k, bool* down) {
    bool now = key[k] != 0;
    bool fresh = now && !*down;
    *down = now;
    return fresh;
}

// Faster moves right along this list, and the 0 at its end is fastest.
const int SPEEDS[] = {1, 2, 4, 8, 0};
enum { SPEED_COUNT = 5 };

int speed_index() {
    for (int i = 0; i < SPEED_COUNT; i++)
        if (SPEEDS[i] == replay_speed) return i;
    // A speed not in the list counts as the slowest, 1.
    return 0;
}

// "Replay 4x", "Paused", "Replay fastest", bottom right, over the field.
void show_replay_label() {
    char text[40];
    if (replay_paused)
        std::snprintf(text, sizeof text, "Replay paused");
    else if (replay_speed == 0)
        std::snprintf(text, sizeof text, "Replay fastest");
    else
        std::snprintf(text, sizeof text, "Replay %dx", replay_speed);
    FONT* f = font;
    // A box 130 pixels wide, 4 pixels in from the bottom right.
    const int w = 130, h = text_height(f) + 6;
    const int x = SCREEN_W - w - 4, y = SCREEN_H - h - 4;
    rectfill(screen, x, y, x + w, y + h, makecol(0, 0, 150));
    textout_centre_ex(screen, f, text, x + w / 2, y + 3, makecol(255, 255, 255), -1);
}
} // namespace

// Returns true when Escape asks to leave the replay; it waits until Escape is up, so the key is
// not seen again afterwards. Space pauses, = or keypad plus is faster, - or keypad minus is
// slower, and Right skips to the next turn.
bool replay_keys() {
    if (!playing) return false;
    if (pressed(KEY_SPACE, &pause_down)) {
        replay_paused = !replay_paused;
        trace("replay: %s", replay_paused ? "paused" : "goes on");
    }
    // Keypad keys are read raw, not through pressed, which is why the wait below holds them to one
    // step a press.
    const bool faster = pressed(KEY_EQUALS, &faster_down) || key[KEY_PLUS_PAD];
    const bool slower = pressed(KEY_MINUS, &slower_down) || key[KEY_MINUS_PAD];
    if (faster || slower) {
        int i = speed_index() + (faster ? 1 : -1);
        // Clamped at both ends: faster at fastest, or slower at 1x, changes nothing.
        i = i < 0 ? 0 : i >= SPEED_COUNT ? SPEED_COUNT - 1 : i;
        if (SPEEDS[i] != replay_speed) {
            replay_speed = SPEEDS[i];
            trace("replay: speed %d", replay_speed);
        }
        // The keypad's keys are held: one step a press there too.
        while (key[KEY_PLUS_PAD] || key[KEY_MINUS_PAD])
            wait_a_moment();
    }
    if (pressed(KEY_RIGHT, &skip_down)) {
        skip_to_turn = command_turn() + 1;
        trace("replay: on to turn %d", static_cast<int>(skip_to_turn));
    }
    show_replay_label();
    if (key[KEY_ESC]) {
        trace("replay: left");
        while (key[KEY_ESC])
            wait_a_moment();
        return true;
    }
    return false;
}

// True when the frame loop should run another pass within this tick; game_ticks is set to 1 for
// it. At speed 4, extra_passes goes 1, 2, 3 (true) and then 4 (false, reset), so there are four
// passes a tick. A skip runs passes until its turn comes.
bool replay_wants_another_pass() {
    if (!playing) return false;
    if (replay_paused) {
        // Nothing moves while paused.
        game_ticks = 0;
        return false;
    }
    if (skip_to_turn >= 0) {
        if (command_turn() < skip_to_turn) {
            game_ticks = 1;
            return true;
        }
        skip_to_turn = -1;
    }
    if (replay_speed == 0 || ++extra_passes < replay_speed) {
        game_ticks = 1;
        return true;
    }
    extra_passes = 0;
    return false;
}

// True once every command is out and the turn has gone past the last recorded turn line. With no
// turn lines, the commands alone decide, and when nothing plays the answer is true.
bool replay_exhausted() {
    if (!playing) return true;
    return next_command >= played.commands.size() &&
           (played.turns.empty() || command_turn() > played.turns.back().turn);
}

// ---- Checking headless ----

namespace {

// passed counts the passed turns seen; first_wrong is the first turn whose digest differs, -1
// while none does.
struct Check {
    const Replay* replay;
    void (*on_turn)(int, uint64_t, void*);
    void* context;
    size_t passed = 0;
    int32_t first_wrong = -1;
};
Check* checking = nullptr;

void check_turn(TurnEvent event, uint64_t digest) {
    if (!checking || event != TURN_PASSED) return;
    Check& k = *checking;
    const int32_t turn = command_turn();
    if (k.on_turn) k.on_turn(turn, digest, k.context);
    for (const ReplayTurn& t : k.replay->turns)
        if (t.turn == turn && t.digest != digest && k.first_wrong < 0) k.first_wrong = turn;
    k.passed++;
}

int no_mouse() {
    return 0;
}
bool no_key() {
    return false;
}
int enter() {
    // In Allegro's readkey form, scancode in the high byte and character in the low, so every key
    // read is Enter and every question is answered yes.
    return (KEY_ENTER << 8) | '\r';
}
bool yes(const char*) {
    return true;
}

} // namespace

// Input, question, screen and file hooks are swapped for silent ones while the replay runs until
// all its recorded turns have passed. False with a reason when the replay cannot start, when a
// turn runs past REPLAY_TICKS_PER_TURN passes, or when a digest differs. Afterwards the input
// hooks are set to null and shots_shown to true.
bool check_replay(const Replay& replay, void (*on_turn)(int turn, uint64_t digest, void*),
                  void* context, std::string* reason) {
    Check k{&replay, on_turn, context};
    checking = &k;
    mouse_movement_hook = no_mouse;
    key_waiting_hook = no_key;
    read_key_hook = enter;
    ask_hook = yes;
    const bool screens = round_end_screens;
    round_end_screens = false;
    const bool written = replays_written;
    replays_written = false;
    // Nobody watches: the weapon grid and the gauge are not drawn.
    void (*grid)() = weapon_selection_screen;
    weapon_selection_screen = apply_grid_commands_unseen;
    shots_shown = false;
    watch_turns(check_turn);

    bool ok = start_replay(replay, reason);
    if (ok) {
        player_count = replay.header.players;
        begin_new_match();
        begin_frame_round();
        int64_t ticks_in_turn = 0;
        int32_t turn = command_turn();
        // Every turn ends within a bound, or the replay is not this
        // battle's.
        while (k.passed < replay.turns.size()) {
            game_ticks = 1;
            scroll_ticks = 1;
            // A false pass means the round is over: the trades are applied directly and the next
            // round begins.
            if (!run_frame_pass()) {
                apply_replay_trades();
                begin_frame_round();
            }
            // A turn change resets the pass count, so the bound is per turn, not for the whole
            // match.
            if (command_turn() != turn) {
                turn = command_turn();
                ticks_in_turn = 0;
            } else if (++ticks_in_turn > REPLAY_TICKS_PER_TURN) {
                *reason = "turn " + std::to_string(turn) + " never ends";
                ok = false;
                break;
            }
        }
        // The digests are judged only after every turn has run, so the first mismatch is reported
        // even if later turns match.
        if (ok && k.first_wrong >= 0) {
            *reason = "turn " + std::to_string(k.first_wrong) + " ends otherwise than recorded";
            ok = false;
        }
        if (ok && k.passed < replay.turns.size()) {
            *reason = "the battle ended after " + std::to_string(k.passed) + " of " +
                      std::to_string(replay.turns.size()) + " turns";
            ok = false;
        }
    }
    stop_replay();
    unwatch_turns(check_turn);
    checking = nullptr;
    round_end_screens = screens;
    replays_written = written;
    weapon_selection_screen = grid;
    shots_shown = true;
    mouse_movement_hook = nullptr;
    key_waiting_hook = nullptr;
    read_key_hook = nullptr;
    ask_hook = nullptr;
    return ok;
}
