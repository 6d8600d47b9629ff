#include "feed/save.h"
#include "shell/player_files.h"

#include <allegro.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ai/computer.h"
#include "battlefield/deformation.h"
#include "battlefield/terrain.h"
#include "commands/command.h"
#include "feed/keyboard.h"
#include "net/network.h"
#include "net/saved_game.h"
#include "net/protocol.h"
#include "net/setup.h"
#include "net/setup_messages.h"
#include "rounds/battle_state.h"
#include "rounds/match.h"
#include "rounds/round_end.h"
#include "shell/command_line.h"
#include "shell/platform.h"
#include "shell/state.h"

namespace {

const char MAGIC[] = "ORDNIVAN SAVE\n\0\0";
enum {
    MAGIC_SIZE = 16,
    // The battle of five players on the widest field is about 60 KB, what
    // the computers remember about 7 KB, a replay of fifty rounds about
    // 150 KB: anything far beyond is no save of ours.
    MOST_BATTLE = 8 << 20,
    MOST_COMPUTERS = 64 << 10,
    MOST_REPLAY = 16 << 20,
    MOST_FILE = 32 << 20,
};

void put_text(std::string& out, const std::string& text, size_t most) {
    std::string t = text.substr(0, most);
    put_u8(out, static_cast<uint32_t>(t.size()));
    out += t;
}
void put_block(std::string& out, const std::string& block) {
    put_u32(out, static_cast<uint32_t>(block.size()));
    out += block;
}

uint64_t fnv(const char* bytes, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++) {
        h ^= static_cast<uint8_t>(bytes[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// Never past the end, never a length it cannot hold.
struct Reader {
    const std::string& in;
    size_t end;
    size_t at = 0;
    bool u8(uint32_t* v) {
        if (at >= end) return false;
        *v = static_cast<uint8_t>(in[at++]);
        return true;
    }
    bool u32(uint32_t* v) {
        if (end - at < 4 || at > end) return false;
        *v = 0;
        for (int i = 0; i < 4; i++)
            *v |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
        at += 4;
        return true;
    }
    bool u64(uint64_t* v) {
        if (end - at < 8 || at > end) return false;
        *v = 0;
        for (int i = 0; i < 8; i++)
            *v |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
        at += 8;
        return true;
    }
    bool i32(int32_t* v) {
        uint32_t u;
        if (!u32(&u)) return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    bool text(std::string* out, size_t most) {
        uint32_t n;
        if (!u8(&n) || n > most || end - at < n) return false;
        *out = in.substr(at, n);
        at += n;
        return true;
    }
    bool block(std::string* out, size_t most) {
        uint32_t n;
        if (!u32(&n) || n > most || end - at < n) return false;
        *out = in.substr(at, n);
        at += n;
        return true;
    }
};

bool refuse(std::string* reason, const std::string& why) {
    *reason = why;
    return false;
}

// A person's seat is nobody's computer. A network game seats its host
// first, then the other people, then the host's computers, and is saved
// only as a turn begins: anything else would put players on machines
// other than the ones the network gives them.
bool network_seats_hold(const SavedMatch& s) {
    for (int p = 0; p < s.players; p++)
        if (s.person[p] && s.player[p].computer) return false;
    if (!s.network) return true;
    if (!s.person[0] || s.kind != SAVE_TURN) return false;
    for (int p = 1; p < s.players; p++)
        if (s.person[p] && !s.person[p - 1]) return false;
    return true;
}

} // namespace

const char* save_game_version() {
    return version_number();
}

std::string encode_save(const SavedMatch& s) {
    std::string out(MAGIC, MAGIC_SIZE);
    put_u32(out, s.format);
    put_text(out, s.version, SAVE_VERSION_MAX);
    put_u32(out, s.protocol);
    put_u64(out, s.catalogue);
    put_u64(out, static_cast<uint64_t>(s.saved));
    put_u8(out, static_cast<uint32_t>(s.kind));
    put_u8(out, s.automatic ? 1 : 0);
    put_u8(out, static_cast<uint32_t>(s.players));
    put_u8(out, static_cast<uint32_t>(s.rounds));
    put_u8(out, static_cast<uint32_t>(s.round));
    put_u8(out, static_cast<uint32_t>(s.current));
    for (int p = 0; p < s.players && p < MAX_PLAYERS; p++) {
        put_u8(out, s.player[p].computer ? 1 : 0);
        put_u8(out, static_cast<uint32_t>(s.player[p].level));
        put_text(out, s.player[p].name, REPLAY_NAME_MAX);
    }
    put_u32(out, static_cast<uint32_t>(s.turns_begun));
    put_u32(out, static_cast<uint32_t>(s.command_turn));
    put_u32(out, static_cast<uint32_t>(s.command_step));
    put_block(out, s.battle);
    put_block(out, s.computers);
    put_block(out, s.replay);
    put_text(out, s.replay_name, SAVE_REPLAY_NAME_MAX);
    if (s.format >= 2) {
        put_u8(out, s.network ? 1 : 0);
        for (int p = 0; p < s.players && p < MAX_PLAYERS; p++)
            put_u8(out, s.person[p] ? 1 : 0);
    }
    put_u64(out, fnv(out.data(), out.size()));
    return out;
}

bool decode_save(const std::string& bytes, uint64_t expected_catalogue, SavedMatch* out,
                 std::string* reason) {
    *out = SavedMatch();
    if (bytes.size() < MAGIC_SIZE + 8 || bytes.compare(0, MAGIC_SIZE, MAGIC, MAGIC_SIZE) != 0)
        return refuse(reason, "not a saved match of this game");
    if (bytes.size() > MOST_FILE) return refuse(reason, "the save is far too large to be one");
    Reader in{bytes, bytes.size() - 8};
    in.at = MAGIC_SIZE;
    SavedMatch& s = *out;
    if (!in.u32(&s.format)) return refuse(reason, "the save is cut short");
    if (s.format < SAVE_FORMAT_OLDEST || s.format > SAVE_FORMAT)
        return refuse(reason, "the save is of format " + std::to_string(s.format) +
                                  ", this game reads " + std::to_string(SAVE_FORMAT_OLDEST) +
                                  " to " + std::to_string(SAVE_FORMAT));
    // Every byte is checked before any is believed: a damaged file is
    // refused whole, not read up to the damage.
    uint64_t check = 0;
    Reader tail{bytes, bytes.size()};
    tail.at = bytes.size() - 8;
    tail.u64(&check);
    if (check != fnv(bytes.data(), bytes.size() - 8)) return refuse(reason, "the save is damaged");
    uint32_t protocol = 0, kind = 0, automatic = 0, players = 0, rounds = 0, round = 0, current = 0;
    uint64_t saved = 0;
    if (!in.text(&s.version, SAVE_VERSION_MAX) || !in.u32(&protocol) || !in.u64(&s.catalogue) ||
        !in.u64(&saved) || !in.u8(&kind) || !in.u8(&automatic) || !in.u8(&players) ||
        !in.u8(&rounds) || !in.u8(&round) || !in.u8(&current))
        return refuse(reason, "the save is damaged in its header");
    if (s.version != save_game_version())
        return refuse(reason, "the save was made by version " + s.version +
                                  " of the game, this is version " + save_game_version());
    if (protocol != NET_PROTOCOL_VERSION)
        return refuse(reason, "the save was made by protocol version " + std::to_string(protocol) +
                                  ", this game speaks " + std::to_string(NET_PROTOCOL_VERSION));
    if (expected_catalogue != 0 && s.catalogue != expected_catalogue)
        return refuse(reason, "the save was made with other weapon or shield files than these");
    if (kind > SAVE_SHOP || automatic > 1 || players < 2 || players > MAX_PLAYERS ||
        rounds < MATCH_ROUNDS_MIN || rounds > MATCH_ROUNDS_MAX || round < 1 || round > rounds ||
        current >= players)
        return refuse(reason, "the save's players or rounds are out of range");
    s.protocol = protocol;
    s.saved = static_cast<int64_t>(saved);
    s.kind = static_cast<int>(kind);
    s.automatic = automatic != 0;
    s.players = static_cast<int>(players);
    s.rounds = static_cast<int>(rounds);
    s.round = static_cast<int>(round);
    s.current = static_cast<int>(current);
    for (int p = 0; p < s.players; p++) {
        uint32_t computer = 0, level = 0;
        if (!in.u8(&computer) || !in.u8(&level) || computer > 1 || level >= LEVEL_COUNT ||
            !in.text(&s.player[p].name, REPLAY_NAME_MAX))
            return refuse(reason, "the save's players are damaged");
        s.player[p].computer = computer != 0;
        s.player[p].level = static_cast<int>(level);
        for (char& ch : s.player[p].name)
            if (static_cast<unsigned char>(ch) < 32) ch = '?';
    }
    if (!in.i32(&s.turns_begun) || !in.i32(&s.command_turn) || s.command_turn < 0 ||
        !in.i32(&s.command_step) || s.command_step < 0 || !in.block(&s.battle, MOST_BATTLE) ||
        !in.block(&s.computers, MOST_COMPUTERS) || !in.block(&s.replay, MOST_REPLAY) ||
        !in.text(&s.replay_name, SAVE_REPLAY_NAME_MAX))
        return refuse(reason, "the save is damaged");
    for (int p = 0; p < s.players; p++)
        s.person[p] = !s.player[p].computer;
    if (s.format >= 2) {
        uint32_t network = 0;
        if (!in.u8(&network) || network > 1) return refuse(reason, "the save is damaged");
        s.network = network != 0;
        for (int p = 0; p < s.players; p++) {
            uint32_t person = 0;
            if (!in.u8(&person) || person > 1) return refuse(reason, "the save is damaged");
            s.person[p] = person != 0;
        }
    }
    if (!network_seats_hold(s)) return refuse(reason, "the save's seats are damaged");
    if (in.at != in.end) return refuse(reason, "the save has bytes after its end");
    // The battle's own checks need the game's world: they run as it is put
    // in place. What can be checked now is.
    if (battle_state_digest(s.battle) == 0) return refuse(reason, "the save holds no battle");
    Replay r;
    std::string why;
    if (!decode_replay(s.replay, expected_catalogue, &r, &why) || !why.empty() ||
        r.header.players != s.players || r.header.rounds != s.rounds)
        return refuse(reason, "the save's replay does not read");
    return true;
}

// ---- Taking one ----

SavedMatch capture_saved_match(int kind, bool automatic) {
    SavedMatch s;
    s.version = save_game_version();
    s.protocol = NET_PROTOCOL_VERSION;
    if (replay_catalogue_digest == 0)
        replay_catalogue_digest = catalogue_files_digest(setup_catalogue_folder);
    s.catalogue = replay_catalogue_digest;
    s.saved = static_cast<int64_t>(std::time(nullptr));
    s.kind = kind;
    s.automatic = automatic;
    s.players = player_count;
    s.rounds = match_rounds;
    s.round = match_round;
    s.current = current_player;
    for (int p = 0; p < player_count && p < MAX_PLAYERS; p++) {
        s.player[p].computer = seats[p].computer;
        s.player[p].level = seats[p].level;
        s.player[p].name = std::string(player_name_of(p)).substr(0, REPLAY_NAME_MAX);
        s.person[p] = !seats[p].computer;
    }
    if (network_game) mark_network_seats(&s);
    s.turns_begun = turns_begun;
    s.command_turn = command_turn();
    s.command_step = command_step();
    s.battle = capture_battle_state();
    s.computers = capture_computer_memory();
    s.replay = encode_replay(recorded_replay());
    const std::string& path = recording_path();
    size_t slash = path.rfind('/');
    s.replay_name = slash == std::string::npos ? path : path.substr(slash + 1);
    return s;
}

std::string saves_folder() {
    std::string base = player_data_folder();
    return base.empty() ? "" : base + "/saves";
}

bool autosave_enabled = false;
bool autosave_in_memory = false;

namespace {

// The match as its current turn began: what Save and Leave writes.
bool turn_kept = false;
SavedMatch kept;
int32_t kept_serial = -1;
// An automatic save this game took over when it resumed an interrupted
// match: it goes once this game's own is written.
std::string taken_over;

// A match this machine may save: a local one, or a network game on its
// host, whose battle is the one every client plays.
bool own_match() {
    return (!network_game || network_host) && !replay_playing() && match_round >= 1;
}

// Only the newest saves are kept.
void keep_newest(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 5 && n.compare(0, 6, "match-") == 0) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i + SAVES_KEPT < names.size(); i++)
        std::remove((folder + "/" + names[i]).c_str());
}

// The disk's flush can take long on a slow disk (a laptop's, a card's):
// the automatic save is put on the disk by a thread of its own, so that a
// turn's start never waits for it. Only the newest save waits to be
// written; one that comes while another is written replaces the waiting
// one. The battle never sees the thread.
// Made once and never destroyed: the program's end must not wait on a
// condition its sleeping writer waits on.
std::mutex& writer_mutex = *new std::mutex;
std::condition_variable& writer_wake = *new std::condition_variable;
bool writer_started = false;
bool job_waiting = false;
bool job_running = false;
std::string job_path, job_bytes, job_then_remove;

void writer_loop() {
    std::unique_lock<std::mutex> lock(writer_mutex);
    for (;;) {
        writer_wake.wait(lock, [] { return job_waiting; });
        std::string path = std::move(job_path), bytes = std::move(job_bytes);
        std::string remove = std::move(job_then_remove);
        job_waiting = false;
        job_running = true;
        lock.unlock();
        bool ok = write_file_atomically(path, bytes);
        // An interrupted match taken up goes once this game's own save is
        // whole on the disk.
        if (ok && !remove.empty() && remove != path) std::remove(remove.c_str());
        lock.lock();
        job_running = false;
        writer_wake.notify_all();
    }
}

// Waits until nothing is written or waits to be (the file is about to go).
void forget_waiting_write() {
    std::unique_lock<std::mutex> lock(writer_mutex);
    job_waiting = false;
    writer_wake.wait(lock, [] { return !job_running; });
}

void write_autosave() {
    if (!autosave_enabled) return;
    const std::string path = autosave_path();
    if (path.empty() || !make_folders(saves_folder())) return;
    std::string bytes = encode_save(kept);
    std::lock_guard<std::mutex> lock(writer_mutex);
    if (!writer_started) {
        writer_started = true;
        std::thread(writer_loop).detach();
    }
    job_path = path;
    job_bytes = std::move(bytes);
    job_then_remove = taken_over;
    taken_over.clear();
    job_waiting = true;
    writer_wake.notify_all();
}

} // namespace

std::string autosave_path() {
    std::string folder = saves_folder();
    if (folder.empty()) return "";
    // One per running game, so that two games on one machine (a network
    // game of several windows) never write over each other's; one whose
    // game no longer runs was interrupted.
    return folder + "/interrupted-" + std::to_string(getpid()) + ".save";
}

bool match_can_be_saved() {
    // A network game is taken up at the turn it was saved in, with every
    // client given the host's battle: only the current turn's start will do.
    if (network_game) return own_match() && turn_kept && kept_serial == turns_begun;
    return own_match() && turn_kept;
}

const SavedMatch* kept_save() {
    return turn_kept ? &kept : nullptr;
}

void keep_turn_autosave() {
    if (!(autosave_enabled || autosave_in_memory) || !own_match() || kept_serial == turns_begun)
        return;
    // The pass that began the turn may have run a simulation step after
    // it (a tank that fell to its end passes the turn within the step), but
    // nobody has acted in it before this first step of the next pass. Ground
    // still settling is not held by a save: the turn is not kept then.
    if (turn_phase != TURN_AIMING || !field_at_rest()) return;
    kept_serial = turns_begun;
    kept = capture_saved_match(SAVE_TURN, true);
    turn_kept = true;
    write_autosave();
}

void keep_shop_autosave() {
    // A network game is saved at its turns only: the shop is every
    // machine's at once.
    if (!(autosave_enabled || autosave_in_memory) || !own_match() || network_game) return;
    kept_serial = turns_begun;
    kept = capture_saved_match(SAVE_SHOP, true);
    turn_kept = true;
    write_autosave();
}

void drop_autosave() {
    turn_kept = false;
    kept_serial = -1;
    if (!autosave_enabled) return;
    forget_waiting_write();
    const std::string path = autosave_path();
    if (!path.empty()) std::remove(path.c_str());
}

bool save_match_and_leave(std::string* path, std::string* reason) {
    if (!match_can_be_saved()) return refuse(reason, "there is no match to save");
    SavedMatch s = kept;
    s.automatic = false;
    s.saved = static_cast<int64_t>(std::time(nullptr));
    const std::string folder = saves_folder();
    if (folder.empty() || !make_folders(folder))
        return refuse(reason, "there is no folder for saves (set HOME or XDG_DATA_HOME)");
    char stamp[32];
    std::time_t now = static_cast<std::time_t>(s.saved);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    *path = folder + "/match-" + stamp + "-" + std::to_string(getpid()) + ".save";
    if (!write_file_atomically(*path, encode_save(s)))
        return refuse(reason, *path + " cannot be written");
    keep_newest(folder);
    trace("save: the match goes to %s", path->c_str());
    drop_autosave();
    return true;
}

// ---- Resuming ----

namespace {

uint64_t own_catalogue() {
    if (replay_catalogue_digest == 0)
        replay_catalogue_digest = catalogue_files_digest(setup_catalogue_folder);
    return replay_catalogue_digest;
}

// "interrupted-PID.save" of a game that no longer runs.
bool interrupted(const std::string& name) {
    if (name.compare(0, 12, "interrupted-") != 0) return false;
    long pid = std::strtol(name.c_str() + 12, nullptr, 10);
    if (pid <= 0) return false;
    if (pid == static_cast<long>(getpid())) return false;
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool pending = false;
SavedMatch resuming;
std::string resuming_from;

} // namespace

std::string resume_failure;

std::vector<SaveEntry> list_saves() {
    std::vector<SaveEntry> entries;
    const std::string folder = saves_folder();
    DIR* d = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!d) return entries;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".save") == 0) names.push_back(n);
    }
    closedir(d);
    for (const std::string& n : names) {
        bool was_interrupted = interrupted(n);
        // Another running game's own automatic save is not to be taken.
        if (n.compare(0, 12, "interrupted-") == 0 && !was_interrupted) continue;
        SaveEntry entry;
        entry.path = folder + "/" + n;
        entry.interrupted = was_interrupted;
        std::string bytes, reason;
        if (!read_whole_file(entry.path, MOST_FILE, &bytes) ||
            !decode_save(bytes, 0, &entry.save, &reason)) {
            trace("save: %s: %s", n.c_str(), reason.c_str());
            continue;
        }
        trace("save listed: %s%s", n.c_str(), was_interrupted ? " (interrupted)" : "");
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(), [](const SaveEntry& a, const SaveEntry& b) {
        if (a.interrupted != b.interrupted) return a.interrupted;
        return a.save.saved > b.save.saved;
    });
    return entries;
}

std::string save_list_line(const SavedMatch& s) {
    char date[32];
    std::time_t when = static_cast<std::time_t>(s.saved);
    std::tm local{};
    localtime_r(&when, &local);
    std::strftime(date, sizeof date, "%d %b %H:%M", &local);
    std::string names;
    for (int p = 0; p < s.players; p++) {
        if (p) names += ", ";
        names += s.player[p].name;
    }
    if (names.size() > 34) names = names.substr(0, 31) + "...";
    char line[160];
    std::snprintf(line, sizeof line, "%s  %s  round %d of %d%s", date, names.c_str(), s.round,
                  s.rounds,
                  s.network             ? ", network"
                  : s.kind == SAVE_SHOP ? ", shop"
                                        : "");
    return line;
}

bool start_resume(const SavedMatch& save, const std::string& from_path, std::string* reason) {
    // What the computers remember is read now, while nothing of a game
    // depends on it, so that a save it does not fit is refused whole.
    if (!restore_computer_memory(save.computers))
        return refuse(reason, "what the save's computer players remember does not read");
    forget_computer_turns();
    resuming = save;
    resuming_from = from_path;
    pending = true;
    player_count = save.players;
    match_rounds = save.rounds;
    current_player = save.current;
    for (int p = 0; p < MAX_PLAYERS; p++)
        seats[p] = p < save.players ? Seat{save.player[p].computer, save.player[p].level}
                                    : Seat{false, LEVEL_NOVICE};
    trace("resume: %d players, round %d of %d, %s%s", save.players, save.round, save.rounds,
          save.kind == SAVE_SHOP ? "at the shop" : "at a turn's start",
          save.network ? ", a network game" : "");
    return true;
}

bool load_save_to_resume(const std::string& path, std::string* reason) {
    std::string bytes;
    if (!read_whole_file(path, MOST_FILE, &bytes)) return refuse(reason, path + " cannot be read");
    SavedMatch s;
    if (!decode_save(bytes, own_catalogue(), &s, reason)) return false;
    return start_resume(s, path, reason);
}

bool resume_pending() {
    return pending;
}

const SavedMatch* pending_save() {
    return pending ? &resuming : nullptr;
}

void cancel_resume() {
    if (pending) trace("resume: given up");
    pending = false;
}

bool finish_resume(std::string* reason) {
    if (!pending) return true;
    pending = false;
    std::string why;
    Replay so_far;
    if (!install_battle_state(resuming.battle, &why)) {
        resume_failure = "The save does not fit this game: " + why;
        return refuse(reason, resume_failure);
    }
    decode_replay(resuming.replay, 0, &so_far, &why);
    turns_begun = resuming.turns_begun;
    set_command_clock(resuming.command_turn, resuming.command_step);
    if (!restore_computer_memory(resuming.computers)) {
        resume_failure = "The save's computer players do not read";
        return refuse(reason, resume_failure);
    }
    // The battle put in place must be the one that was saved.
    if (battle_digest() != battle_state_digest(resuming.battle)) {
        resume_failure = "The save's battle does not come out as it was saved";
        return refuse(reason, resume_failure);
    }
    continue_recording(so_far, resuming.replay_name);
    // An interrupted match is this game's now: its old automatic save goes
    // once this game has written its own.
    if (resuming_from.find("/interrupted-") != std::string::npos) taken_over = resuming_from;
    trace("resume: turn %d of round %d", static_cast<int>(command_turn()),
          static_cast<int>(match_round));
    if (resuming.kind == SAVE_SHOP) {
        keep_shop_autosave();
        if (round_end_screens && shop_screen) {
            trace("shop opens");
            shop_screen();
            trace("shop closed");
        } else if (resumed_shop_hook) {
            resumed_shop_hook();
        }
        round_counter = 0;
        release_round_terrain();
        set_up_round();
        note_round_begun();
    }
    return true;
}

void (*resumed_shop_hook)() = nullptr;
