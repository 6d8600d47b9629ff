/*
 * Tests three parts of the game state. The random generator multiplies its state by 16807 modulo
 * 2147483647 and returns the new state. ObjectList is a doubly linked list of pointers with head,
 * tail and count. start_new_game resets money, rounds and the current player. The random tests
 * share one global state and reseed before each check, and the game-start test restores
 * player_count and current_player at its end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shell/object_list.h"
#include "shell/state.h"

// ---- the game's random generator ----

TEST(Random, SeedZeroActsAsOneAndGivesTheKnownSequence) {
    // A zero state would stay zero under the multiply, so seed 0 acts as 1: the first number is
    // 16807 and the second 16807 squared, 282475249.
    seed_random(0);
    EXPECT_EQ(next_random(), 16807);
    EXPECT_EQ(next_random(), 282475249);
    EXPECT_EQ(next_random(), 1622650073);
}

TEST(Random, SeedKeepsOnlyTheLow31Bits) {
    // 0x80000005 loses its top bit, leaving 5.
    seed_random(static_cast<int32_t>(0x80000005u));
    EXPECT_EQ(random_state(), 5u);
}

// The folding method must equal the plain modular product. Every state would
// be too slow here; a stride through the whole range, the edges and a long
// stretch of the generator's own orbit cover the carries.
TEST(Random, FoldingMatchesTheModularFormula) {
    // The product is taken in 64 bits so it cannot overflow, and every result must lie in 1 to
    // 2147483646, never 0.
    auto check = [](uint32_t state) {
        seed_random(static_cast<int32_t>(state));
        uint64_t expected = (16807ull * state) % 2147483647ull;
        int32_t got = next_random();
        ASSERT_EQ(static_cast<uint64_t>(got), expected) << "state " << state;
        ASSERT_GE(got, 1);
        ASSERT_LE(got, 2147483646);
    };
    // 65535 to 65537 straddle a 16-bit boundary. 127773 is the largest state whose product stays
    // below the modulus (16807 × 127773 = 2147480811). The last two states are the top of the
    // range.
    for (uint32_t s : {1u, 2u, 65535u, 65536u, 65537u, 127773u, 2147483645u, 2147483646u})
        check(s);
    for (uint64_t s = 1; s < 2147483647ull; s += 9973)
        check(static_cast<uint32_t>(s));
    // From seed 42, a million steps check each state the generator actually reaches.
    seed_random(42);
    for (int i = 0; i < 1000000; i++) {
        uint64_t before = random_state();
        uint64_t got = static_cast<uint64_t>(next_random());
        ASSERT_EQ(got, (16807ull * before) % 2147483647ull);
    }
}

// ---- object lists ----

namespace {

std::vector<int> contents(const ObjectList<int>& list) {
    std::vector<int> out;
    for (ListNode<int>* n = list.first(); n; n = n->next)
        out.push_back(*n->data);
    return out;
}

// Checks the links both ways against count, head and tail.
void expect_consistent(const ObjectList<int>& list) {
    int forward = 0;
    ListNode<int>* last = nullptr;
    for (ListNode<int>* n = list.head; n; n = n->next) {
        EXPECT_EQ(n->prev, last);
        last = n;
        forward++;
    }
    EXPECT_EQ(forward, list.count);
    EXPECT_EQ(list.tail, last);
    if (list.count == 0) {
        EXPECT_EQ(list.head, nullptr);
    }
}

} // namespace

// remove unlinks only the first node holding the pointer, so of a, b, a it leaves b, a. A pointer
// that is not in the list, or an empty list, leaves the list unchanged.
TEST(ObjectList, RemovalCases) {
    int a = 1, b = 2, c = 3, stranger = 9;
    struct Case {
        const char* name;
        std::vector<int*> fill;
        int* take;
        std::vector<int> left;
    } cases[] = {
        {"only element", {&a}, &a, {}},
        {"head of three", {&a, &b, &c}, &a, {2, 3}},
        {"tail of three", {&a, &b, &c}, &c, {1, 2}},
        {"middle of three", {&a, &b, &c}, &b, {1, 3}},
        {"not in the list", {&a, &b}, &stranger, {1, 2}},
        {"from an empty list", {}, &a, {}},
        {"first of a pointer held twice", {&a, &b, &a}, &a, {2, 1}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        ObjectList<int> list;
        for (int* p : t.fill)
            list.add(p);
        list.remove(t.take);
        EXPECT_EQ(contents(list), t.left);
        expect_consistent(list);
        if (list.head) {
            EXPECT_EQ(list.head->prev, nullptr);
            EXPECT_EQ(list.tail->next, nullptr);
        }
    }
}

// at(i) steps i nodes from the head but stops at the tail, so any index past the end gives the
// last element.
TEST(ObjectList, AtWalksAndStopsAtTheTail) {
    int a = 1, b = 2, c = 3;
    ObjectList<int> list;
    EXPECT_EQ(list.at(0), nullptr) << "an empty list gives none";
    list.add(&a);
    list.add(&b);
    list.add(&c);
    EXPECT_EQ(list.at(0), &a);
    EXPECT_EQ(list.at(2), &c);
    EXPECT_EQ(list.at(3 + 3), &c) << "past the end gives the last element";
    EXPECT_EQ(list.at(65535), &c);
}

// clear only unlinks, which suits elements the list does not own, here ints in a vector.
// clear_and_delete also deletes each element, and calling it again on the emptied list does
// nothing.
TEST(ObjectList, ClearingEmptySmallAndReusedLists) {
    for (int size : {0, 1, 2, 5}) {
        SCOPED_TRACE(size);
        ObjectList<int> kept;
        std::vector<int> values(size, 7);
        for (int& v : values)
            kept.add(&v);
        kept.clear();
        expect_consistent(kept);
        EXPECT_EQ(kept.count, 0);

        // clear_and_delete frees each element once (run under the sanitizer
        // build this also catches double frees).
        ObjectList<int> owned;
        for (int i = 0; i < size; i++)
            owned.add(new int(i));
        owned.clear_and_delete();
        expect_consistent(owned);
        owned.clear_and_delete();
        EXPECT_EQ(owned.count, 0);

        // A cleared list starts afresh: its first node is head and tail.
        int x = 42;
        ListNode<int>* node = owned.add(&x);
        EXPECT_EQ(owned.head, node);
        EXPECT_EQ(owned.tail, node);
        EXPECT_EQ(node->prev, nullptr);
        EXPECT_EQ(owned.count, 1);
        owned.clear();
    }
}

// ---- start of a game ----

TEST(GameStart, MoneyAndCurrentPlayer) {
    // The table expects start_new_game to give each of the first player_count tanks 1000 money and
    // leave the rest alone. A current player from 0 to players-1 is kept; one outside that range,
    // such as 4 of 2 or -1, becomes 0.
    struct Case {
        int players, current_before, current_after;
    } cases[] = {{2, 0, 0}, {2, 1, 1}, {2, 4, 0}, {3, 2, 2}, {5, 4, 4}, {3, -1, 0}};
    for (const Case& t : cases) {
        // The trace joins players and current player into one number, for example 24 for current 4
        // of two; -1 of three shows as 29.
        SCOPED_TRACE(t.players * 10 + t.current_before);
        player_count = t.players;
        current_player = t.current_before;
        round_counter = 7;
        for (Tank& tank : tanks)
            tank.money = -5;
        start_new_game();
        EXPECT_EQ(current_player, t.current_after);
        EXPECT_EQ(round_counter, 0);
        for (int i = 0; i < t.players; i++)
            EXPECT_EQ(tanks[i].money, 1000);
        for (int i = t.players; i < MAX_PLAYERS; i++)
            EXPECT_EQ(tanks[i].money, -5);
    }
    player_count = 2;
    current_player = 0;
}
