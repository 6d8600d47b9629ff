// Saved matches: a match stopped at the start of a turn (or as the shop
// opens) and taken up again later, exactly where it stood, and the
// automatic save that a crash or a power cut cannot take away.
//
// A save holds the battle as it stands (the bytes a network host sends a
// machine that went astray: landscape, tanks, shields, stocks, money,
// standings, the game's generator), what the computer players remember,
// the command clock, and the match's replay so far, so that the replay
// goes on in one file. A replay's prefix alone would be smaller, but it
// must be played through again to reach the turn (a tenth of a second a
// round); the battle's state is put in place in a few milliseconds.
//
// The file (little-endian, written aside, flushed and renamed into place):
//   "ORDNIVAN SAVE\n\0\0"         16 bytes
//   format version               u32 (SAVE_FORMAT)
//   game version                 u8 length (at most 15), the text
//   protocol version             u32 (the network's)
//   catalogue digest             u64 (the weapon and shield files)
//   saved                        i64 (seconds since 1970)
//   kind, automatic              u8 each (SAVE_TURN or SAVE_SHOP; 1 when kept
//                                by itself at a turn's start)
//   players, match length, round, player whose turn   u8 each
//   per player: computer, level, name length (at most 31), name
//   turns begun, command turn, step   i32 each
//   battle, computers, replay    u32 length (bounded) and the bytes each
//   replay file's name           u8 length (at most 63), the name
//   network                      u8 (1 for a network game saved by its host)
//   per player: person           u8 (1 for a person's seat; in a network
//                                game seat 0 is the host's, the other people
//                                played on machines of their own, and the
//                                computers after them were the host's)
//   check                        u64 (FNV-1a of every byte before it)
// Format 1 (before network games were saved) ends at the replay file's
// name; it is read as a local match.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "feed/replay.h"

enum {
    SAVE_FORMAT = 2,
    SAVE_FORMAT_OLDEST = 1,
    SAVE_VERSION_MAX = 15,
    SAVE_REPLAY_NAME_MAX = 63,
    // Saves made with Save and Leave that are kept; the oldest go.
    SAVES_KEPT = 30,
};
enum SaveKind { SAVE_TURN = 0, SAVE_SHOP = 1 };

struct SavedMatch {
    uint32_t format = SAVE_FORMAT;
    std::string version;
    uint32_t protocol = 0;
    uint64_t catalogue = 0;
    int64_t saved = 0;
    int kind = SAVE_TURN;
    bool automatic = false;
    int players = 0;
    int rounds = 0; // the match's length
    int round = 0;  // the round being played (or just over, at the shop)
    int current = 0;
    ReplayPlayer player[MAX_PLAYERS];
    int32_t turns_begun = 0;
    int32_t command_turn = 0;
    int32_t command_step = 0;
    std::string battle;
    std::string computers;
    std::string replay;
    std::string replay_name;
    // A network game's: its people join the host's lobby again by name.
    bool network = false;
    bool person[MAX_PLAYERS] = {};
};

// ---- The file ----

std::string encode_save(const SavedMatch& save);
// Reads a save. One of another format, version or catalogue (expected 0:
// any) is refused with one line naming what differs; a damaged or hostile
// one is refused, never misread.
bool decode_save(const std::string& bytes, uint64_t expected_catalogue, SavedMatch* out,
                 std::string* reason);
// The game's version a save is stamped with and must match.
const char* save_game_version();

// ---- Taking one ----

// The match as it stands now, at a turn's start (or the shop's door).
SavedMatch capture_saved_match(int kind, bool automatic);

// $XDG_DATA_HOME/ordnivan/saves, or ~/.local/share/ordnivan/saves; empty
// when neither can be named.
std::string saves_folder();
// Save and Leave: the match as it stood when its turn began, into a new
// file of the saves folder. False with the reason when it cannot be
// written. The automatic save of this game goes: nothing was interrupted.
bool save_match_and_leave(std::string* path, std::string* reason);
// Whether the game now may be saved: a match being played (not a replay;
// in a network game only on the host) whose turn has begun and was kept.
bool match_can_be_saved();

// ---- The automatic save ----

// Off for tools and tests; the game turns it on.
extern bool autosave_enabled;
// Tests: the automatic save is taken (kept_save) but written nowhere.
extern bool autosave_in_memory;
// The match as the current turn (or the shop) began; null before one was
// taken in this match.
const SavedMatch* kept_save();
// A frame step, first of the pass: at the first pass of every turn, before
// anyone has acted in it, the match goes into this game's automatic save
// (written aside and renamed, so a crash at any moment leaves the last
// whole one). The save Save and Leave writes is this one.
void keep_turn_autosave();
// The round is over and the shop opens: a save that resumes at the shop.
void keep_shop_autosave();
// The match ended or was left on purpose: its automatic save goes.
void drop_autosave();
// The file this game's automatic save goes to ("" when none).
std::string autosave_path();

// ---- Resuming ----

struct SaveEntry {
    std::string path;
    SavedMatch save; // everything but the big parts' checks
    bool interrupted = false;
};
// Every save in the folder that reads, the interrupted matches first (an
// automatic save whose game no longer runs), then the newest first.
std::vector<SaveEntry> list_saves();
// "13 Dec 23:10  Ann, Computer 2 (Expert)  round 3 of 10".
std::string save_list_line(const SavedMatch& save);

// Reads a file and makes it the match to take up at the frame loop's next
// round; false with the line that says why not.
bool load_save_to_resume(const std::string& path, std::string* reason);
// The save's players, seats and match length put in place; its battle goes
// in at the next begin_frame_round.
bool start_resume(const SavedMatch& save, const std::string& from_path, std::string* reason);
bool resume_pending();
// The save waiting to be taken up, or null.
const SavedMatch* pending_save();
// The resume is given up before anything of it was put in place (a
// network game's lobby left with Escape).
void cancel_resume();
// Called by the frame loop's round set-up once the round's world exists:
// puts the saved battle in place (and, for a save at the shop, runs the
// shop and sets up the next round). False with the reason when the save
// does not fit this game: the round then stays a new one.
bool finish_resume(std::string* reason);
// A save at the shop resumed without the round's screens (a headless test):
// what stands in for the shop.
extern void (*resumed_shop_hook)();
// The last resume's failure, for the main menu to show.
extern std::string resume_failure;
