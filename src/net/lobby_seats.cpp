/*
 * Keeps the lobby's table of seats (people first, then computers each with a level) and carries it
 * between machines as the keyword followed by digits. Computers are only ever pushed onto or
 * popped off the end of the table. build_seats_message writes the table and read_seats_message
 * validates and reads it back. seat_lobby_table turns a table into the game's seats.
 */
#include "net/lobby_seats.h"

#include <cstdio>
#include <cstring>

#include "ai/computer.h"
#include "shell/state.h"

const char SEATS_KEYWORD[] = "ORDNI_SEATS:";

LobbySeats host_alone_seats() {
    LobbySeats s{};
    s.people = 1;
    return s;
}

bool lobby_has_room(const LobbySeats& seats) {
    return seats.people + seats.computers < MAX_PLAYERS;
}

bool add_lobby_computer(LobbySeats* seats, int level) {
    if (!seats || !lobby_has_room(*seats) || level < 0 || level >= LEVEL_COUNT) return false;
    // lobby_has_room keeps people plus computers below MAX_PLAYERS, so this index stays inside
    // levels.
    seats->levels[seats->computers++] = level;
    return true;
}

bool remove_lobby_computer(LobbySeats* seats) {
    if (!seats || seats->computers < 1) return false;
    // Clearing the popped level keeps every entry past the last computer at zero, as a fresh table
    // has them.
    seats->levels[--seats->computers] = 0;
    return true;
}

int lobby_computer_player(const LobbySeats& seats, int c) {
    return seats.people + c;
}

void build_seats_message(SetupMessage* m, const LobbySeats& seats) {
    int length =
        snprintf(m->bytes, sizeof m->bytes, "%s%d", SEATS_KEYWORD, static_cast<int>(seats.people));
    // Each level is one character, '0' plus the level; the length + 1 test keeps a byte free for
    // the terminator.
    for (int c = 0; c < seats.computers && c < MAX_PLAYERS && length + 1 < NET_MESSAGE_SIZE; c++)
        m->bytes[length++] = static_cast<char>('0' + seats.levels[c]);
    m->bytes[length] = '\0';
    m->length = length;
}

bool read_seats_message(const char* data, int n, LobbySeats* seats) {
    const int start = static_cast<int>(strlen(SEATS_KEYWORD));
    // The people's digit and at most one digit for each seat left.
    if (!data || n <= start || n > start + MAX_PLAYERS ||
        memcmp(data, SEATS_KEYWORD, static_cast<size_t>(start)) != 0)
        return false;
    LobbySeats s{};
    // Only one digit holds the people, so "ORDNI_SEATS:231" reads as two people, then computers at
    // levels 3 and 1.
    s.people = data[start] - '0';
    if (s.people < 1 || s.people > MAX_PLAYERS) return false;
    for (int i = start + 1; i < n; i++) {
        int level = data[i] - '0';
        if (level < 0 || level >= LEVEL_COUNT) return false;
        s.levels[s.computers++] = level;
    }
    if (s.people + s.computers > MAX_PLAYERS) return false;
    *seats = s;
    return true;
}

void seat_lobby_table(const LobbySeats& table) {
    seat_people_only();
    for (int c = 0; c < table.computers; c++) {
        int p = lobby_computer_player(table, c);
        if (p >= 0 && p < MAX_PLAYERS) seats[p] = Seat{true, table.levels[c]};
    }
}

bool build_running_seats_message(SetupMessage* m, int people) {
    if (people < 0 || people >= player_count) return false;
    LobbySeats table{};
    table.people = people;
    // Every game seat from index people onward is read as a computer, keeping its level.
    for (int i = people; i < player_count && i < MAX_PLAYERS; i++)
        table.levels[table.computers++] = seats[i].level;
    build_seats_message(m, table);
    return true;
}
