// A computer player's shopping between rounds: a plan suited to its level,
// bought through the shop's own rules, so it never goes into debt.
#include <algorithm>
#include <vector>

#include "ai/computer.h"
#include "armoury/shop.h"
#include "definitions/catalogue.h"
#include "definitions/shields.h"
#include "definitions/weapons.h"
#include "net/netshop.h"

namespace {

// How many of one weapon a computer carries into a round at most: enough
// for a round, without putting all its money on one item.
enum { MOST_OF_ONE = 4 };

} // namespace

int shop_for_computer(int player, int level) {
    if (player < 0 || player >= MAX_PLAYERS) return 0;
    int bought = 0;
    auto buy = [&](ShopItem item, int wanted) {
        while (shop_item_owned(item, player) >= 0 && shop_item_owned(item, player) < wanted &&
               shop_item_cost(item) > 0 && tanks[player].money >= shop_item_cost(item) &&
               shop_buy(player, item)) {
            // In a network game the host shops for its computers, and every
            // machine hears each purchase as it hears a person's.
            report_shop_trade(player, item, false);
            bought++;
        }
    };

    // Weapons the computer can aim, by what they bring: the novice looks at
    // the price alone (the cheapest first), the gunner at the damage, the
    // veteran and the expert at the damage for the money.
    std::vector<WeaponType*> shells;
    WeaponType* kit = nullptr;
    WeaponType* digger = nullptr;
    for (ListNode<WeaponType>* n = weapon_list.first(); n; n = n->next) {
        WeaponType* w = n->data;
        if (!w || !shop_item_offered({w, nullptr}, player) || w->cost <= 0) continue;
        if (w->damage.base < 0) {
            if (!kit || w->cost < kit->cost) kit = w;
        } else if (w->damage.base <= 5 && w->radius.base >= 20) {
            if (!digger || w->cost < digger->cost) digger = w;
        } else if (w->time != 0) {
            shells.push_back(w);
        }
    }
    ShieldType* shield = nullptr;
    for (ListNode<ShieldType>* n = shield_list.first(); n; n = n->next) {
        ShieldType* s = n->data;
        if (!s || !shop_item_offered({nullptr, s}, player) || s->cost <= 0) continue;
        // The dearest it can pay for with half its money.
        if (s->cost * 2 <= tanks[player].money && (!shield || s->cost > shield->cost)) shield = s;
    }
    std::stable_sort(shells.begin(), shells.end(), [level](WeaponType* a, WeaponType* b) {
        if (level == LEVEL_NOVICE) return a->cost < b->cost;
        if (level == LEVEL_GUNNER) return weapon_value(a) > weapon_value(b);
        return weapon_value(a) * b->cost > weapon_value(b) * a->cost;
    });

    if (level >= LEVEL_VETERAN) {
        if (shield) buy({nullptr, shield}, 1);
        if (kit) buy({kit, nullptr}, 1);
        if (digger && level == LEVEL_EXPERT) buy({digger, nullptr}, 1);
    } else if (level == LEVEL_GUNNER && kit) {
        buy({kit, nullptr}, 1);
    }
    // Then shells, a few of each of the best, round after round of the list
    // until the money runs short.
    int most = level == LEVEL_NOVICE ? 2 : MOST_OF_ONE;
    for (int layer = 1; layer <= most; layer++)
        for (WeaponType* w : shells) {
            if (level == LEVEL_NOVICE && layer == 1 && w != shells.front()) continue;
            buy({w, nullptr}, layer);
        }
    return bought;
}
