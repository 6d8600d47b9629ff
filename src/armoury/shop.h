// The shop between two rounds: every player in turn buys weapons and shields
// with money, or sells them back at half price.
#pragma once

#include <cstdint>
#include <vector>

struct WeaponType;
struct ShieldType;

// One thing the shop deals in: a weapon or a shield (the other is null).
struct ShopItem {
    WeaponType* weapon;
    ShieldType* shield;
};

// The open item list's rows and the player whose turn it is, read by the
// row callbacks that draw the cost and quantity columns.
extern std::vector<ShopItem> shop_rows;
extern int32_t shop_player;

int32_t shop_item_cost(ShopItem item);
// The player's count of the item; negative means unlimited.
int32_t shop_item_owned(ShopItem item, int player);
// Sold to the player: it has a price and the player's supply is not unlimited.
bool shop_item_offered(ShopItem item, int player);

// The shop's own rules for one purchase or sale; they change only the
// player's money and count. Each returns true when it took place.
bool shop_buy(int player, ShopItem item);
bool shop_sell(int player, ShopItem item);

// The player's categories: the classes of the weapons offered to that player,
// in catalogue order, then "Shields" (always last, even with no shield offered).
std::vector<const char*> shop_categories(int player);
// The offered items of category index `category` of that list, in catalogue order.
std::vector<ShopItem> shop_category_items(int player, int category);

// A player who shops without the screen (the simulator between rounds):
// buys through shop_buy, a few items taken in turn from everything offered,
// and sells one of anything held in more than SHOP_STEP_HOARD.
// Returns the number of purchases.
enum { SHOP_STEP_PURCHASES = 3, SHOP_STEP_HOARD = 4 };
int shop_simple_step(int player);

// The whole shop screen for players 0 to player_count - 1; returns when the
// last has left with ESC.
void run_shop();
