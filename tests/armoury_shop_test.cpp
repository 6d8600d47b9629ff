#include <gtest/gtest.h>

#include <allegro.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "armoury/shop.h"
#include "armoury/selection.h"
#include "armoury_script.h"
#include "rounds/match.h"
#include "battlefield/terrain.h"
#include "definitions/catalogue.h"
#include "definitions_support.h"
#include "shell/view.h"

namespace {

std::string weapon_file(const char* name, const char* cls, int cost, int initial) {
    return std::string("[general]\nname = ") + name + "\nclass = " + cls + "\ndescription = The " +
           name + ", for testing.\ncost = " + std::to_string(cost) +
           "\ninitial = " + std::to_string(initial) + "\n";
}
std::string shield_file(const char* name, int cost, int initial) {
    return std::string("[general]\nname = ") + name + "\ncost = " + std::to_string(cost) +
           "\ninitial = " + std::to_string(initial) + "\n";
}

ShopItem weapon_item(int index) {
    return {weapon_at(index), nullptr};
}
ShopItem shield_item(int index) {
    return {nullptr, shield_at(index)};
}

std::vector<std::string> texts(const std::vector<const char*>& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

} // namespace

TEST(ShopRules, OfferedCategoriesAndItemsPerPlayer) {
    DefinitionFolder folder;
    folder.write("weapons/1.wep", weapon_file("Rocket", "Missiles", 100, 2));
    folder.write("weapons/2.wep", weapon_file("Nuke", "Bombs", 500, 0));
    folder.write("weapons/3.wep", weapon_file("Dart", "Missiles", 50, 0));
    folder.write("weapons/4.wep", weapon_file("Pea", "Shells", 0, -1)); // free: never sold
    folder.build();
    // Player 1 has an unlimited supply of both missiles, so their class goes
    // from that player's list; player 0 still sees it.
    weapon_at(0)->owned[1] = -1;
    weapon_at(2)->owned[1] = -1;

    EXPECT_EQ(texts(shop_categories(0)),
              (std::vector<std::string>{"Missiles", "Bombs", "Shields"}));
    EXPECT_EQ(texts(shop_categories(1)), (std::vector<std::string>{"Bombs", "Shields"}));
    // No shield at all: "Shields" is still listed, and opens an empty list.
    EXPECT_TRUE(shop_category_items(0, 2).empty());
    std::vector<ShopItem> missiles = shop_category_items(0, 0);
    ASSERT_EQ(missiles.size(), 2u);
    EXPECT_EQ(missiles[0].weapon, weapon_at(0));
    EXPECT_EQ(missiles[1].weapon, weapon_at(2));
    EXPECT_EQ(shop_category_items(1, 0)[0].weapon, weapon_at(1));
    EXPECT_FALSE(shop_buy(1, weapon_item(0))) << "an unlimited item is not for sale";
}

TEST(ShopRules, BuyingNeedsTheMoneyAndSellingGivesHalfTheCost) {
    DefinitionFolder folder;
    folder.write("weapons/1.wep", weapon_file("Ten", "Guns", 10, 0));
    folder.write("weapons/2.wep", weapon_file("Odd", "Guns", 25, 1));
    folder.write("weapons/3.wep", weapon_file("Refund", "Guns", -40, 0));
    folder.write("shields/1.shl", shield_file("Wall", 1, 1));
    folder.build();
    tanks[0].money = 30;
    struct Case {
        const char* what;
        ShopItem item;
        bool buy;
        bool done;
        int money_after;
        int owned_after;
    } cases[] = {
        {"sell the odd price", weapon_item(1), false, true, 42, 0},
        {"nothing left to sell", weapon_item(1), false, false, 42, 0},
        {"buy it back", weapon_item(1), true, true, 17, 1},
        {"too dear now", weapon_item(1), true, false, 17, 1},
        {"a price of 1 sells for nothing", shield_item(0), false, true, 17, 0},
        {"a negative price is not for sale", weapon_item(2), true, false, 17, 0},
    };
    for (const Case& c : cases) {
        bool done = c.buy ? shop_buy(0, c.item) : shop_sell(0, c.item);
        EXPECT_EQ(done, c.done) << c.what;
        EXPECT_EQ(tanks[0].money, c.money_after) << c.what;
        EXPECT_EQ(shop_item_owned(c.item, 0), c.owned_after) << c.what;
    }
}

TEST(ShopRules, SimpleStepSpendsThroughTheBuyRules) {
    DefinitionFolder folder;
    folder.write("weapons/1.wep", weapon_file("A", "Guns", 300, 0));
    folder.write("weapons/2.wep", weapon_file("B", "Guns", 700, 0));
    folder.write("weapons/3.wep", weapon_file("C", "Guns", 0, -1));
    folder.write("shields/1.shl", shield_file("S", 200, 6));
    folder.build();
    round_counter = 0;
    tanks[0].money = 1000;
    int bought = shop_simple_step(0);
    EXPECT_GT(bought, 0);
    EXPECT_LE(bought, SHOP_STEP_PURCHASES);
    EXPECT_GE(tanks[0].money, 0);
    // Whatever it bought, the six shields held from the start were too
    // many: one went back at half price.
    EXPECT_EQ(shield_at(0)->owned[0], 5);
    EXPECT_EQ(tanks[0].money,
              1000 - 300 * weapon_at(0)->owned[0] - 700 * weapon_at(1)->owned[0] + 100);
    EXPECT_EQ(weapon_at(2)->owned[0], -1);
}

class ShopScreen : public ArmouryScreen {
  protected:
    DefinitionFolder folder;

    // The player box as the shop draws it, on a blank picture.
    void expect_player_box(int number, int money) {
        BITMAP* reference = create_bitmap(800, 600);
        clear_bitmap(reference);
        rectfill(reference, 8, 33, 172, 127, makecol(0, 0, 150));
        FONT* f = gfx_font(GFX_FONT);
        // The player's name in the tank's colour.
        textprintf_centre_ex(reference, f, 90, 40, player_colour(number - 1), -1, "%s",
                             player_name_of(number - 1));
        textprintf_centre_ex(reference, f, 90, 60, makecol(255, 255, 255), -1, "\xA3%d", money);
        EXPECT_TRUE(screen_matches(reference, 8, 33, 172, 127))
            << "Player " << number << " with " << money;
        destroy_bitmap(reference);
    }
    static int item_row_y(int row) { return 50 + 60 + row * (text_height(gfx_font(GFX_FONT)) + 5); }
};

TEST_F(ShopScreen, KeyboardAndMouseBuyAndSell) {
    folder.write("weapons/1.wep", weapon_file("Ten", "Guns", 10, 0));
    folder.write("weapons/2.wep", weapon_file("Odd", "Guns", 25, 0));
    folder.write("shields/1.shl", shield_file("Wall", 40, 0));
    folder.build();
    player_count = 1;
    tanks[0].money = 100;
    shop_fade_in = 0;

    script.press(KEY_ENTER); // opens "Guns"
    for (int i = 0; i < 3; i++)
        script.press(KEY_ENTER, 10);
    script.press(KEY_S, 10);
    // The pointer onto the second row's name, then a left and a right click.
    script.move_pointer(215, item_row_y(1) + 2, 10);
    script.click(1);
    script.click(2);
    script.then(10, [this] { expect_player_box(1, 100 - 30 + 5 - 25 + 12); });
    script.press(KEY_ESC, 10, 1); // closes the item list
    script.press(KEY_ESC);        // ends the turn and the shop
    run_shop();

    EXPECT_TRUE(script.steps.empty());
    EXPECT_EQ(tanks[0].money, 62);
    EXPECT_EQ(weapon_at(0)->owned[0], 2);
    EXPECT_EQ(weapon_at(1)->owned[0], 0);
    EXPECT_EQ(shop_fade_in, 1);
    // The shop leaves the palette white for the next round to fade in from;
    // the reference needs the game's colours.
    set_palette(game_palette);
    expect_player_box(1, 62);
}

// A pointer that reaches a row and clicks in the same pass: the information
// panel must show the row that was bought or sold, not the one before.
TEST_F(ShopScreen, PointerMovedAndClickedInOnePassShowsThatRow) {
    struct Case {
        const char* what;
        int buttons;
        int owned_before, owned_after;
    };
    const Case cases[] = {
        {"left click buys", 1, 0, 1},
        {"right click sells", 2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DefinitionFolder own_folder;
        own_folder.write("weapons/1.wep", weapon_file("Ten", "Guns", 10, 0));
        own_folder.write("weapons/2.wep", weapon_file("Odd", "Guns", 25, c.owned_before));
        own_folder.build();
        player_count = 1;
        tanks[0].money = 100;
        script = InputScript();

        BITMAP* panel = create_bitmap(800, 600);
        script.press(KEY_ENTER); // opens "Guns" on its first row, "Ten"
        const int buttons = c.buttons;
        script.then(40, [buttons] {
            mouse_x = 215;
            mouse_y = item_row_y(1) + 2;
            mouse_b = buttons;
        });
        script.then(2, [] { mouse_b = 0; });
        script.then(10, [panel] { blit(screen, panel, 0, 0, 0, 0, 800, 600); });
        script.press(KEY_ESC, 10, 1);
        script.press(KEY_ESC);
        run_shop();
        EXPECT_TRUE(script.steps.empty());
        EXPECT_EQ(weapon_at(1)->owned[0], c.owned_after);

        set_palette(game_palette);
        BITMAP* reference = create_bitmap(800, 600);
        clear_bitmap(reference);
        rectfill(reference, 183, 558, 747, 592, makecol(0, 0, 150));
        textprintf_ex(reference, gfx_font(GFX_FONT), 220, 570, makecol(255, 255, 255), -1, "%s",
                      weapon_at(1)->description);
        if (BITMAP* icon = weapon_at(1)->icon)
            draw_sprite(reference, icon, 200 - icon->w / 2, 575 - icon->h / 2);
        // The rows that the panel's update copies to the screen, inside its frame.
        bool same = true;
        for (int y = 558; y <= 589; y++)
            for (int x = 183; x <= 747; x++)
                same = same && getpixel(panel, x, y) == getpixel(reference, x, y);
        EXPECT_TRUE(same) << "the information panel does not show \"" << weapon_at(1)->description
                          << "\"";
        destroy_bitmap(reference);
        destroy_bitmap(panel);
    }
}

TEST_F(ShopScreen, MoneyReachingZeroClosesTheItemList) {
    folder.write("weapons/1.wep", weapon_file("Ten", "Guns", 10, 0));
    folder.build();
    player_count = 1;
    tanks[0].money = 10;

    bool list_open_after_purchase = true;
    script.press(KEY_ENTER);
    script.press(KEY_ENTER, 10);
    // No ESC: the list must have gone by itself, leaving the background.
    script.then(60, [&] {
        list_open_after_purchase = getpixel(screen, 400, 300) != 168 || !shop_rows.empty();
    });
    script.press(KEY_ESC, 10);
    run_shop();

    EXPECT_TRUE(script.steps.empty());
    EXPECT_FALSE(list_open_after_purchase);
    EXPECT_EQ(tanks[0].money, 0);
    EXPECT_EQ(weapon_at(0)->owned[0], 1);
}

TEST_F(ShopScreen, ThreePlayersTakeThreeTurnsNumberedOneToThree) {
    folder.write("weapons/1.wep", weapon_file("Ten", "Guns", 10, 0));
    folder.build();
    player_count = 3;
    for (int p = 0; p < 3; p++)
        tanks[p].money = 100 * (p + 1);

    std::vector<int> turns;
    auto note_turn = [&](int number) {
        script.then(40, [&, number] {
            turns.push_back(shop_player + 1);
            expect_player_box(number, 100 * number);
        });
    };
    note_turn(1);
    script.press(KEY_ESC, 10, 60); // held through the next turn's start: it waits for the release
    note_turn(2);
    // The second player opens "Shields", where nothing is offered: buying
    // and selling there do nothing.
    script.press(KEY_DOWN, 10);
    script.press(KEY_ENTER, 10);
    script.press(KEY_ENTER, 40);
    script.press(KEY_S, 10);
    script.press(KEY_ESC, 10, 1);
    script.press(KEY_ESC);
    note_turn(3);
    script.press(KEY_ESC, 10);
    run_shop();

    EXPECT_TRUE(script.steps.empty());
    EXPECT_EQ(turns, (std::vector<int>{1, 2, 3}));
    for (int p = 0; p < 3; p++)
        EXPECT_EQ(tanks[p].money, 100 * (p + 1));
}

// At one keyboard the next player is named before the visit, and an
// Escape that the last player still holds neither skips nor ends it.
TEST_F(ShopScreen, AHeldEscapeNeverSkipsTheNextPersonsVisit) {
    hand_over_banners = true;
    folder.write("weapons/1.wep", weapon_file("Ten", "Guns", 10, 0));
    folder.build();
    player_count = 2;
    tanks[0].money = tanks[1].money = 100;
    const int colour = player_colour(1);
    bool named = false;
    std::vector<int> visits;
    auto banner_shows_player_2 = [&] {
        for (int y = 110; y < 150 && !named; y++)
            for (int x = 200; x < 600 && !named; x++)
                named = getpixel(screen, x, y) == colour;
    };
    script.then(90, [&] {
        visits.push_back(shop_player + 1);
        key[KEY_ESC] = 1; // player 1 leaves, and leans on the key
    });
    for (int i = 0; i < 300; i++)
        script.then(0, banner_shows_player_2);
    script.then(0, [] { key[KEY_ESC] = 0; });
    for (int i = 0; i < 60; i++)
        script.then(0, banner_shows_player_2);
    script.then(60, [&] { visits.push_back(shop_player + 1); });
    script.press(KEY_ESC, 10);
    run_shop();
    hand_over_banners = false;

    EXPECT_TRUE(script.steps.empty());
    EXPECT_EQ(visits, (std::vector<int>{1, 2}));
    EXPECT_TRUE(named) << "no banner in player 2's colour";
}

// A press of F12 saves one picture however long it is held (it saved one
// a game tick, two or three for a tap); the next press saves the next.
TEST_F(ShopScreen, EachPressOfF12SavesOneScreenshot) {
    folder.write("weapons/1.wep", weapon_file("Ten", "Guns", 10, 0));
    folder.build();
    player_count = 1;
    tanks[0].money = 100;
    std::filesystem::path folder_path = std::filesystem::path(folder.path("shots"));
    std::filesystem::create_directories(folder_path);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder_path);

    script.waits_per_tick = 4;
    script.press(KEY_ENTER);
    script.press(KEY_F12, 120, 24); // 24 passes of the item list, 6 ticks
    script.press(KEY_F12, 8, 4);    // let go for two ticks, then a tap
    script.press(KEY_ESC, 10, 1);
    script.press(KEY_ESC);
    run_shop();
    std::filesystem::current_path(previous);

    int shots = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder_path))
        shots += entry.path().extension() == ".pcx";
    EXPECT_EQ(shots, 2);
}
