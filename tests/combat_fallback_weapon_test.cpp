// The weapon a player is left with once theirs runs out: one they can keep
// firing, the unlimited one first, never a stray pick from the list's order.
#include "combat_world.h"

using combat_world::Combat;

namespace {

class FallbackWeapon : public Combat {
  protected:
    // Listed A, C, B, D; shown in the grid as A B D on the first row and C
    // on the second.
    WeaponType* a = nullptr;
    WeaponType* b = nullptr;
    WeaponType* c = nullptr;
    WeaponType* d = nullptr;

    WeaponType* in_cell(int row, int column) {
        WeaponType* w = weapon([](WeaponType* w) { w->cost = 100; });
        w->grid_row = static_cast<int16_t>(row);
        w->grid_column = static_cast<int16_t>(column);
        return w;
    }
    void SetUp() override {
        Combat::SetUp();
        a = in_cell(0, 0);
        c = in_cell(1, 0);
        b = in_cell(0, 1);
        d = in_cell(0, 2);
    }
};

TEST_F(FallbackWeapon, TheUnlimitedWeaponElseTheNextOwnedInTheGridsOrder) {
    struct Case {
        const char* what;
        char emptied;
        int owned_a, owned_b, owned_c, owned_d;
        char expected;
    } cases[] = {
        {"the unlimited weapon first", 'B', -1, 0, 2, 3, 'A'},
        {"an unlimited weapon further on beats the next owned", 'A', 0, 0, -1, 5, 'C'},
        {"the next owned in the grid, not the list", 'B', 0, 0, 2, 3, 'D'},
        {"from the first row's end on to the next row", 'D', 0, 0, 2, 0, 'C'},
        {"past the grid's last cell back to its first", 'C', 1, 0, 0, 0, 'A'},
        {"nothing else owned: the weapon stays", 'A', 0, 0, 0, 0, 'A'},
    };
    for (const Case& k : cases) {
        WeaponType* by_name[] = {a, b, c, d};
        int owned[] = {k.owned_a, k.owned_b, k.owned_c, k.owned_d};
        for (int i = 0; i < 4; i++)
            by_name[i]->owned[0] = owned[i];
        WeaponType* emptied = by_name[k.emptied - 'A'];
        emptied->owned[0] = 0;
        ListNode<WeaponType>* chosen = fallback_weapon(0, node_of(emptied));
        ASSERT_NE(chosen, nullptr) << k.what;
        EXPECT_EQ(chosen->data, by_name[k.expected - 'A']) << k.what;
    }
}

// The turn that empties a weapon leaves the player on the fallback for their
// next turn.
TEST_F(FallbackWeapon, TheTurnThatEmptiesAWeaponSelectsTheFallback) {
    place_tank(0, 200);
    place_tank(1, 600);
    a->owned[0] = 2;
    b->owned[0] = 0;
    c->owned[0] = -1;
    d->owned[0] = 1;
    arm(b);
    turn_phase = TURN_SETTLING;
    shots_fired = 1;
    next_turn();
    EXPECT_EQ(current_player, 1);
    EXPECT_EQ(tanks[0].selected_weapon, node_of(c));
}

} // namespace
