/*
 * Tests the armoury's weapon selection screen on a small catalogue written as definition files:
 * three Missiles weapons, one Bombs weapon and two shields, each starting at 6. Each screen test
 * queues key presses, pointer moves and checks in the fixture's script, then calls
 * run_weapon_selection, which runs one script step per wait until the screen returns. Afterwards
 * chosen() reads the result back as an Item: the pending shield if there is one, else the current
 * weapon. The grid's placement and the ammunition bar's width are also checked as plain functions.
 */
#include <gtest/gtest.h>

#include <allegro.h>
#include <string>

#include "armoury/selection.h"
#include "armoury_script.h"
#include "definitions/catalogue.h"
#include "definitions_support.h"
#include "net/network.h"

namespace {

// Text of a weapon definition with cost 100 and 6 in stock at the start; the class names the
// category, and the tests expect the Missiles weapons to share one grid row and the bomb to sit on
// the next.
std::string weapon_file(const char* name, const char* cls) {
    return std::string("[general]\nname = ") + name + "\nclass = " + cls +
           "\ncost = 100\ninitial = 6\n";
}
// The same without a class; the tests expect shields to sit on the grid's last row.
std::string shield_file(const char* name) {
    return std::string("[general]\nname = ") + name + "\ncost = 100\ninitial = 6\n";
}

// Walks index steps down weapon_list and yields nullptr past the end; a negative index never
// enters the loop and yields the first node.
ListNode<WeaponType>* node_of(int index) {
    ListNode<WeaponType>* n = weapon_list.first();
    for (int i = 0; i < index && n; i++)
        n = n->next;
    return n;
}

// An item of the grid: weapon i, or shield i.
struct Item {
    bool shield;
    int index;
};
// Indices follow the order of weapon_list and shield_list, which the tests take to be the order of
// the files written in build; NONE's index of -1 marks no item.
const Item M1{false, 0}, M2{false, 1}, M3{false, 2}, B1{false, 3}, S1{true, 0}, S2{true, 1},
    NONE{false, -1};

// Items are compared as these strings so that a failed expectation prints readable names.
std::string describe(Item item) {
    if (item.index < 0) return "none";
    return std::string(item.shield ? "shield " : "weapon ") + std::to_string(item.index);
}

// What the screen has chosen: the pending shield, else the current weapon.
Item chosen() {
    // A pending shield takes precedence; it is found by comparing each node's data with
    // pending_shield.
    if (pending_shield) {
        int i = 0;
        for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next, i++)
            if (n->data == pending_shield) return {true, i};
    }
    // Otherwise the position of current_weapon in weapon_list, or NONE when it is not in the list.
    int i = 0;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next, i++)
        if (n == current_weapon) return {false, i};
    return NONE;
}

// Choosing a weapon clears pending_shield, but choosing a shield leaves current_weapon alone, so a
// weapon stays behind the shield as EscapeRestoresTheEntryChoice relies on.
void choose(Item item) {
    pending_shield = item.shield ? shield_at(item.index) : nullptr;
    if (!item.shield) current_weapon = node_of(item.index);
}

// A reference to player 0's count, so tests set stock by assigning to it; -1 means unlimited.
int32_t& count_of(Item item) {
    return item.shield ? shield_at(item.index)->owned[0] : weapon_at(item.index)->owned[0];
}

} // namespace

// Missiles (3 weapons), Bombs (1) and two shields, every count 6.
class Selection : public ArmouryScreen {
  protected:
    DefinitionFolder folder;

    void SetUp() override {
        ArmouryScreen::SetUp();
        build(true);
    }
    // Copying owned into owned_at_round_start for every player makes each bar measure against the
    // starting 6; the game is set to two players, not networked, player 0 to move, with M1 chosen.
    void build(bool with_shields) {
        folder.write("weapons/1.wep", weapon_file("M1", "Missiles"));
        folder.write("weapons/2.wep", weapon_file("M2", "Missiles"));
        folder.write("weapons/3.wep", weapon_file("M3", "Missiles"));
        folder.write("weapons/4.wep", weapon_file("B1", "Bombs"));
        if (with_shields) {
            folder.write("shields/1.shl", shield_file("S1"));
            folder.write("shields/2.shl", shield_file("S2"));
        }
        folder.build();
        for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next)
            for (int p = 0; p < MAX_PLAYERS; p++)
                n->data->owned_at_round_start[p] = n->data->owned[p];
        for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next)
            for (int p = 0; p < MAX_PLAYERS; p++)
                n->data->owned_at_round_start[p] = n->data->owned[p];
        player_count = 2;
        current_player = 0;
        network_game = 0;
        choose(M1);
    }
    // The shields folder is emptied but kept, so the catalogue is rebuilt with no shields at all.
    void rebuild_without_shields() {
        free_catalogue();
        std::filesystem::remove_all(folder.root / "shields");
        std::filesystem::create_directories(folder.root / "shields");
        build(false);
    }
    // Centre of the cell where item stands in player 0's grid.
    static void cell_centre(Item item, int* x, int* y) {
        // For example M2 sits at column 1 of row 0, giving x = g.x + 40 and y = g.y + 15 in cells
        // 26 wide and 32 tall.
        SelectionGeometry g = selection_geometry(0, 2);
        // Shields take the column of their own index on the last category row.
        int column = item.shield ? item.index : weapon_at(item.index)->grid_column;
        int row = item.shield ? category_count - 1 : weapon_at(item.index)->grid_row;
        *x = g.x + 26 * column + 14;
        *y = g.y + 32 * row + 15;
    }
};

TEST_F(Selection, GeometryByPlayerAndAlwaysOnScreen) {
    struct Case {
        int columns, categories, player, players;
        int x, y, w, h;
    } cases[] = {
        {3, 3, 0, 2, 5, 55, 80, 124},
        {3, 3, 1, 2, 715, 55, 80, 124},
        {3, 3, 2, 5, 360, 55, 80, 124},
        {3, 3, 0, 1, 5, 55, 80, 124}, // one player: no division by zero
        // A long name or a crowded catalogue still fits the screen.
        {40, 20, 4, 5, 13, 55, 782, 540},
    };
    for (const Case& c : cases) {
        column_count = c.columns;
        category_count = c.categories;
        SelectionGeometry g = selection_geometry(c.player, c.players);
        std::string what =
            "player " + std::to_string(c.player) + " of " + std::to_string(c.players);
        EXPECT_EQ(g.x, c.x) << what;
        EXPECT_EQ(g.y, c.y) << what;
        EXPECT_EQ(g.w, c.w) << what;
        EXPECT_EQ(g.h, c.h) << what;
        // Whatever the player count or catalogue size, the grid must fit inside the 800 by 600
        // screen.
        EXPECT_LE(g.x + g.w, 800) << what;
        EXPECT_LE(g.y + g.h, 600) << what;
    }
}

// A full bar is 22 wide and shrinks in proportion: 3 of 6 gives 11 and 1 of 6 gives 3 (rounded
// down). An unlimited count (-1), a start of 0, or more than the start (9 of 6) all draw the full
// 22.
TEST(SelectionBar, WidthAgainstTheRoundsStart) {
    struct Case {
        int owned, at_start, width;
    } cases[] = {{3, 6, 11}, {6, 6, 22}, {1, 6, 3}, {0, 6, 0}, {-1, 0, 22}, {4, 0, 22}, {9, 6, 22}};
    for (const Case& c : cases)
        EXPECT_EQ(ammunition_bar_width(c.owned, c.at_start), c.width)
            << c.owned << " of " << c.at_start;
}

TEST_F(Selection, BarsAndMarksOnTheScreen) {
    count_of(M1) = 3;  // of 6 at the round's start
    count_of(M2) = -1; // unlimited
    count_of(B1) = 0;
    SelectionGeometry g = selection_geometry(0, 2);
    int bar_row = g.y + 29;
    int m1_bar_end = -1, m2_bar_end = -1, b1_bar = 0;
    // Runs after 40 waits while the screen is still up, before the Esc press below closes it;
    // colour 168 is taken as the bar's colour.
    script.then(40, [&] {
        for (int x = g.x + 3; x < g.x + 26; x++)
            if (getpixel(screen, x, bar_row) == 168) m1_bar_end = x;
        for (int x = g.x + 26 + 3; x < g.x + 52; x++)
            if (getpixel(screen, x, g.y + 28) == 168) m2_bar_end = x;
        for (int x = g.x + 3; x < g.x + 26; x++)
            b1_bar += getpixel(screen, x, g.y + 32 + 29) == 168;
    });
    script.press(KEY_ESC);
    run_weapon_selection();
    EXPECT_EQ(m1_bar_end, g.x + 3 + 11);
    EXPECT_EQ(m2_bar_end, g.x + 26 + 25);
    EXPECT_EQ(b1_bar, 0);
}

// Tab walks every item the player has, row after row; an arrow goes to the
// nearest such item that way (Left and Right along the row, Up and Down to
// the nearest row holding one, at the nearest column) and stays when there
// is none.
TEST_F(Selection, KeyboardPaths) {
    struct Case {
        const char* what;
        Item start;
        int key;
        Item unavailable;
        Item expected;
    } cases[] = {
        {"RIGHT along the row", M1, KEY_RIGHT, NONE, M2},
        {"RIGHT passes what the player has none of", M1, KEY_RIGHT, M2, M3},
        {"RIGHT on the last missile stays", M3, KEY_RIGHT, NONE, M3},
        {"RIGHT on the only bomb stays", B1, KEY_RIGHT, NONE, B1},
        {"LEFT along the shields", S2, KEY_LEFT, NONE, S1},
        {"LEFT from row 0 column 0 stays", M1, KEY_LEFT, NONE, M1},
        {"DOWN from column 1 of Missiles to the nearest bomb", M2, KEY_DOWN, NONE, B1},
        {"DOWN from column 2 past a row with nothing left, to the nearest shield", M3, KEY_DOWN, B1,
         S2},
        {"DOWN from the shields stays", S1, KEY_DOWN, NONE, S1},
        {"UP from column 1 of the shields to the bomb", S2, KEY_UP, NONE, B1},
        {"UP from the bomb to the missile above it", B1, KEY_UP, NONE, M1},
        {"UP from the bomb to the nearest missile left", B1, KEY_UP, M1, M2},
        {"UP from row 0 stays", M2, KEY_UP, NONE, M2},
        {"TAB from the last shield wraps to row 0", S2, KEY_TAB, NONE, M1},
        {"TAB passes what the player has none of", M1, KEY_TAB, M2, M3},
    };
    for (const Case& c : cases) {
        for (Item i : {M1, M2, M3, B1, S1, S2})
            count_of(i) = 6;
        // Zeroing one item's count makes it something the player has none of, which the arrows and
        // Tab must skip.
        if (c.unavailable.index >= 0) count_of(c.unavailable) = 0;
        choose(c.start);
        script.press(c.key);
        script.press(KEY_ENTER, 10);
        run_weapon_selection();
        // An empty script shows the screen stayed up until Enter, so the tested key did not close
        // it.
        EXPECT_TRUE(script.steps.empty()) << c.what;
        EXPECT_EQ(describe(chosen()), describe(c.expected)) << c.what;
        // Leaving with Enter also records the choice on the tank as its selected weapon.
        EXPECT_EQ(tanks[0].selected_weapon, current_weapon) << c.what;
    }
}

// Without shields the last row holds nothing: no arrow stops there, and
// Tab passes it.
TEST_F(Selection, WithoutShieldsTheEmptyRowIsPassed) {
    rebuild_without_shields();
    ASSERT_EQ(shield_list.count, 0);
    struct Case {
        Item start;
        int key;
        Item expected;
    } cases[] = {{M1, KEY_LEFT, M1}, {M2, KEY_DOWN, B1},  {B1, KEY_UP, M1},
                 {B1, KEY_DOWN, B1}, {B1, KEY_RIGHT, B1}, {B1, KEY_TAB, M1}};
    for (const Case& c : cases) {
        choose(c.start);
        script.press(c.key);
        script.press(KEY_ENTER, 10);
        run_weapon_selection();
        EXPECT_EQ(describe(chosen()), describe(c.expected))
            << describe(c.start) << " key " << c.key;
        EXPECT_EQ(pending_shield, nullptr);
    }
}

TEST_F(Selection, EscapeRestoresTheEntryChoice) {
    choose(M2);
    // From S2, Left reaches S1, the first Up the bomb above it and the second Up M1; Esc must then
    // bring back S2 with M2 behind it.
    choose(S2); // a shield chosen earlier in the turn, M2 behind it
    Item during = NONE;
    script.press(KEY_LEFT);
    script.press(KEY_UP, 10);
    script.press(KEY_UP, 10);
    script.then(5, [&] { during = chosen(); });
    script.press(KEY_ESC, 5);
    run_weapon_selection();
    EXPECT_EQ(describe(during), describe(M1));
    EXPECT_EQ(describe(chosen()), describe(S2));
    EXPECT_EQ(current_weapon, node_of(1));
    EXPECT_EQ(tanks[0].selected_weapon, node_of(1));
}

TEST_F(Selection, TheRightClickThatOpenedItDoesNotCancel) {
    // If the held right button counted as a cancel, the screen would close early, leaving steps in
    // the script and M1 chosen.
    mouse_b = 2;                          // still held from the click that opened the screen
    script.then(30, [] { mouse_b = 0; }); // let go only once the screen is up
    script.press(KEY_RIGHT, 10);
    script.press(KEY_ENTER, 10);
    run_weapon_selection();
    EXPECT_TRUE(script.steps.empty());
    EXPECT_EQ(describe(chosen()), describe(M2));
}

TEST_F(Selection, PointerHoverAndClick) {
    struct Case {
        const char* what;
        Item target;
        Item unavailable;
        Item expected;
    } cases[] = {
        {"a click on the bomb chooses it", B1, NONE, B1},
        {"a click on a shield chooses it", S2, NONE, S2},
        {"an item the player has none of is ignored", M3, M3, M1},
    };
    for (const Case& c : cases) {
        // A click that closes the screen leaves the previous case's Enter press queued, so each
        // case starts with an empty script.
        script.steps.clear();
        for (Item i : {M1, M2, M3, B1, S1, S2})
            count_of(i) = 6;
        if (c.unavailable.index >= 0) count_of(c.unavailable) = 0;
        choose(M1);
        // The pointer starts at the corner so that the move onto the cell is a real change.
        mouse_x = mouse_y = 0;
        int x, y;
        cell_centre(c.target, &x, &y);
        script.move_pointer(x, y);
        script.click(1);
        script.press(KEY_ENTER, 10); // ends the screen if the click did not
        run_weapon_selection();
        EXPECT_EQ(describe(chosen()), describe(c.expected)) << c.what;
    }
}

// What the player has none of is drawn dimmed: its icon in darker colours
// than when owned, the same shape.
TEST_F(Selection, ItemsNotOwnedAreDimmed) {
    SelectionGeometry g = selection_geometry(0, 2);
    // An icon of bright colours with a hole in it, in place of the default.
    BITMAP* icon = create_bitmap(16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            putpixel(icon, x, y, x > 5 && x < 9 ? 0 : makecol(255, 40 + 12 * x, 40 + 12 * y));
    BITMAP* own_icon = weapon_at(2)->icon;
    weapon_at(2)->icon = icon;
    BITMAP* cells[2] = {create_bitmap(26, 32), create_bitmap(26, 32)};
    // cells[0] receives the owned cell and cells[1] the dimmed one, each copied from column 2 of
    // the first row.
    for (int owned : {6, 0}) {
        count_of(M3) = owned;
        script.then(
            40, [&, owned] { blit(screen, cells[owned == 0], g.x + 2 * 26, g.y, 0, 0, 26, 32); });
        script.press(KEY_ESC);
        run_weapon_selection();
    }
    int differing = 0, darker = 0, shaped = 0;
    for (int y = 4; y < 26; y++)
        for (int x = 4; x < 25; x++) {
            int lit = getpixel(cells[0], x, y), dim = getpixel(cells[1], x, y);
            // makecol(0, 0, 150) is taken as the cell's background; a pixel that differs from it
            // counts as part of the icon.
            bool inked = lit != makecol(0, 0, 150), dim_inked = dim != makecol(0, 0, 150);
            shaped += inked == dim_inked;
            if (lit == dim) continue;
            differing++;
            // A pixel counts as darker when its red plus green drops, or, when the lit pixel has
            // neither, when its blue does not rise.
            darker += getr(dim) + getg(dim) < getr(lit) + getg(lit) ||
                      (getr(lit) + getg(lit) == 0 && getb(dim) <= getb(lit));
        }
    EXPECT_GT(differing, 20) << "the icon looks the same owned or not";
    EXPECT_EQ(darker, differing) << "a dimmed pixel is not darker";
    // Every one of the 21 by 22 sampled pixels must be icon or background in both images alike.
    EXPECT_EQ(shaped, 21 * 22) << "the dimmed icon has another shape";
    weapon_at(2)->icon = own_icon;
    destroy_bitmap(icon);
    destroy_bitmap(cells[0]);
    destroy_bitmap(cells[1]);
}

// With nothing owned, every key and the click must leave M2 chosen; if the screen never returned,
// the script's wait limit would throw rather than hang the test.
TEST_F(Selection, WithEveryCountZeroNoKeyHangs) {
    for (Item i : {M1, M2, M3, B1, S1, S2})
        count_of(i) = 0;
    choose(M2);
    for (int k : {KEY_TAB, KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_UP})
        script.press(k, 10);
    int x, y;
    cell_centre(B1, &x, &y);
    script.move_pointer(x, y, 10);
    script.click(1);
    Item after_keys = NONE;
    script.then(5, [&] { after_keys = chosen(); });
    script.press(KEY_ESC, 5);
    run_weapon_selection();
    EXPECT_TRUE(script.steps.empty());
    EXPECT_EQ(describe(after_keys), describe(M2));
    EXPECT_EQ(describe(chosen()), describe(M2));
}
