/*
 * Holds the battle's command queue, the turn and step clock its commands are stamped with, and up
 * to four watchers each for applied commands and for turn events. issue_command checks a command's
 * fields and appends it. The frame's fixed points then take due ones in arrival order through
 * take_due_command or take_due_kinds, where due means this turn and a step at or before the
 * current one. commands_turn_began moves the turn on, zeroes the step and trims stale commands,
 * and commands_step_done counts one step per tick. command_applied restamps a command with the
 * clock at which it acted before the watchers see it.
 */
#include "commands/command.h"

#include <deque>

#include "shell/state.h"

namespace {

int32_t turn_now = 0;
int32_t step_now = 0;
std::deque<Command> queue;

enum { WATCHERS = 4, QUEUE_LIMIT = 4096 };
CommandWatcher watchers[WATCHERS] = {};
TurnWatcher turn_watchers[WATCHERS] = {};

// A watcher already listed is not added twice; with all four slots taken a new one is quietly not
// added.
template <typename W> void add_watcher(W (&list)[WATCHERS], W w) {
    for (W& x : list)
        if (x == w) return;
    for (W& x : list)
        if (!x) {
            x = w;
            return;
        }
}
// Clears every slot holding it, so a stray duplicate cannot outlive the call.
template <typename W> void remove_watcher(W (&list)[WATCHERS], W w) {
    for (W& x : list)
        if (x == w) x = nullptr;
}

} // namespace

CommandPoint command_point(int kind) {
    switch (kind) {
    case CMD_DRIVE:
    case CMD_TURN_TURRET:
    case CMD_PLACE:
    case CMD_AIM:
    case CMD_TRIGGER:
        return POINT_STEP;
    case CMD_OPEN_GRID:
    case CMD_RAISE_SHIELD:
    case CMD_FIRE:
    case CMD_SELF_DESTRUCT:
    case CMD_DEPART:
    case CMD_PASS_TURN:
        return POINT_PASS;
    case CMD_HIGHLIGHT:
    case CMD_CHOOSE:
        return POINT_GRID;
    default:
        return POINT_NOTED;
    }
}

const char* command_name(int kind) {
    static const char* const names[CMD_KIND_COUNT] = {
        "none", "drive",         "turret",    "place",  "aim",    "trigger", "open-grid", "raise",
        "fire", "self-destruct", "highlight", "choose", "depart", "trade",   "pass"};
    // The names are indexed by kind, so the table must keep CMD_KIND_COUNT entries in the enum's
    // order; any other kind reads "unknown".
    return kind >= 0 && kind < CMD_KIND_COUNT ? names[kind] : "unknown";
}

// The largest battlefield is five tanks of 400 columns; the ground is 600
// rows; the gauge has 32 steps; a volley's trigger ticks are bounded as
// on the wire. The grid's cells and the catalogue's items are checked
// again where they are looked up.
enum {
    MOST_COLUMNS = MAX_PLAYERS * 400,
    MOST_ROWS = 600,
    MOST_TRIGGER_TICK = 2000,
    MOST_CELL = 255,
    MOST_ITEM = 4096
};

bool command_fields_valid(const Command& c) {
    // player is unsigned, so only its upper bound needs a check.
    if (c.turn < 0 || c.step < 0 || c.player >= MAX_PLAYERS) return false;
    auto within = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
    switch (c.kind) {
    case CMD_DRIVE:
    case CMD_TURN_TURRET:
        // Exactly one column or one degree: a of 0 or 2 is refused.
        return c.a == -1 || c.a == 1;
    case CMD_PLACE:
        return within(c.a, 0, MOST_COLUMNS - 1) && within(c.b, 0, MOST_ROWS - 1) &&
               within(c.c, 0, 1) && within(c.d, 0, 180);
    case CMD_AIM:
        return within(c.a, 0, 180);
    case CMD_TRIGGER:
        return within(c.a, 0, MOST_TRIGGER_TICK);
    case CMD_OPEN_GRID:
    case CMD_RAISE_SHIELD:
    case CMD_SELF_DESTRUCT:
    case CMD_DEPART:
    case CMD_PASS_TURN:
        return true;
    case CMD_FIRE:
        return within(c.a, 0, MOST_COLUMNS - 1) && within(c.b, 0, MOST_ROWS - 1) &&
               within(c.c, 0, 180) && within(c.d, 0, 360) && within(c.e, 0, 32);
    case CMD_HIGHLIGHT:
    case CMD_CHOOSE:
        return within(c.a, 0, MOST_CELL) && within(c.b, 0, MOST_CELL) &&
               within(c.c, CELL_DECIDES, MOST_ITEM) && within(c.d, -1, MOST_ITEM) &&
               within(c.e, 0, 1);
    case CMD_TRADE:
        return within(c.a, 0, MOST_ITEM) && within(c.b, 0, 1);
    default:
        return false;
    }
}

int32_t command_turn() {
    return turn_now;
}
int32_t command_step() {
    return step_now;
}

void commands_game_started() {
    turn_now = 0;
    step_now = 0;
    queue.clear();
}

// The queue is emptied, so nothing issued before the match was taken up carries into it.
void set_command_clock(int32_t turn, int32_t step) {
    turn_now = turn;
    step_now = step;
    queue.clear();
}

void commands_turn_began() {
    turn_now++;
    step_now = 0;
    // Whatever was meant for a turn that is over is never acted on in this one.
    while (!queue.empty() && queue.front().turn < turn_now)
        queue.pop_front();
    turn_event(TURN_OPENED, 0);
}

void commands_step_done() {
    step_now++;
}

Command make_command(int kind, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    Command m;
    m.turn = turn_now;
    m.step = step_now;
    m.kind = static_cast<uint8_t>(kind);
    // A current player outside 0 to MAX_PLAYERS-1, such as -1, is stamped as player 0, which keeps
    // the stamp within the range command_fields_valid accepts.
    m.player = static_cast<uint8_t>(
        current_player >= 0 && current_player < MAX_PLAYERS ? current_player : 0);
    m.a = a;
    m.b = b;
    m.c = c;
    m.d = d;
    m.e = e;
    return m;
}

void issue_command(const Command& c) {
    if (c.turn < turn_now || !command_fields_valid(c)) return;
    // A source that floods the queue loses its oldest words, never memory.
    if (static_cast<int>(queue.size()) >= QUEUE_LIMIT) queue.pop_front();
    queue.push_back(c);
}

// With step_now at 7, a command of this turn stamped at step 3 is due (late) and one at step 9
// waits.
static bool due(const Command& c) {
    return c.turn == turn_now && c.step <= step_now;
}

// Rebuilt on every call by asking command_point about each kind from 1 up; a kind above 31 would
// not fit the 32-bit mask.
static uint32_t point_kinds(CommandPoint point) {
    uint32_t kinds = 0;
    for (int k = CMD_NONE + 1; k < CMD_KIND_COUNT; k++)
        if (command_point(k) == point) kinds |= command_bit(k);
    return kinds;
}

bool take_due_kinds(uint32_t kinds, Command* out) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!due(*it) || !(kinds & command_bit(it->kind))) continue;
        if (out) *out = *it;
        // erase invalidates the iterator, so the loop must return at once after it.
        queue.erase(it);
        return true;
    }
    return false;
}

bool take_due_command(CommandPoint point, Command* out) {
    return take_due_kinds(point_kinds(point), out);
}

// Unlike take_due_kinds, this leaves the command in the queue, so a later take still finds it.
bool peek_due_kind(int kind, Command* out) {
    for (const Command& c : queue)
        if (due(c) && c.kind == kind) {
            if (out) *out = c;
            return true;
        }
    return false;
}

bool command_kinds_due(uint32_t kinds) {
    for (const Command& c : queue)
        if (due(c) && (kinds & command_bit(c.kind))) return true;
    return false;
}

void clear_commands() {
    queue.clear();
}

int waiting_commands() {
    return static_cast<int>(queue.size());
}

void watch_commands(CommandWatcher watcher) {
    add_watcher(watchers, watcher);
}
void unwatch_commands(CommandWatcher watcher) {
    remove_watcher(watchers, watcher);
}
void watch_turns(TurnWatcher watcher) {
    add_watcher(turn_watchers, watcher);
}
void unwatch_turns(TurnWatcher watcher) {
    remove_watcher(turn_watchers, watcher);
}

void turn_event(TurnEvent event, uint64_t digest) {
    // The same copy as in command_applied, so a turn watcher may unwatch from inside its own call.
    TurnWatcher now[WATCHERS];
    for (int i = 0; i < WATCHERS; i++)
        now[i] = turn_watchers[i];
    for (TurnWatcher w : now)
        if (w) w(event, digest);
}

bool shared_battle = false;

void command_applied(const Command& applied) {
    // Stamped where it acted, which is where a replay must apply it again.
    Command c = applied;
    c.turn = turn_now;
    c.step = step_now;
    // A copy of the list: a watcher may stop watching from its call.
    CommandWatcher now[WATCHERS];
    for (int i = 0; i < WATCHERS; i++)
        now[i] = watchers[i];
    for (CommandWatcher w : now)
        if (w) w(c);
}
