// What each weapon and shield of the catalogue achieves over headless
// battles: ordnivan-sim --items. Watches the battle runner through its
// moments and the turns it reports; touches nothing of the battle.
#pragma once

#include <string>
#include <vector>

#include "sim/battle_runner.h"

struct WeaponTally {
    std::string name;
    int cost = 0;
    long shots = 0; // turns it was fired in (one item of stock each)
    long hits = 0;  // of those, shots that took health off an enemy
    // Shots fired at a nearest enemy in the open (no ground above the line
    // between the two tanks' bases), and those of them that hit: what a
    // weapon does when the aim alone decides.
    long open_shots = 0;
    long open_hits = 0;
    double enemy_damage = 0;   // health taken off enemies, down to 0 at most
    double shooter_damage = 0; // health the shooter lost (negative: healed)
};

struct ShieldTally {
    std::string name;
    int cost = 0;
    long raised = 0;
    long worn_out = 0;       // items of stock the shield used up
    double damage_taken = 0; // by its owner from raising it to the owner's next shot
};

struct ItemStatistics {
    long battles = 0;
    long turns = 0;
    std::vector<WeaponTally> weapons; // catalogue order
    std::vector<ShieldTally> shields;
    // The same span of play with no shield raised: the measure of what a
    // shield spares its owner.
    long bare_spans = 0;
    double bare_damage_taken = 0;
};

// Plays `battles` battles from seeds first_seed, first_seed + 1, ... with
// the other settings as given and counts; the catalogue must be prepared
// (prepare_headless_battle).
ItemStatistics measure_items(const BattleSettings& settings, int battles);

// The table ordnivan-sim prints: one line per weapon, one per shield.
std::string format_item_statistics(const ItemStatistics& statistics);

// Whether the player's nearest living enemy along the ground stands in the
// open: no column between the two rises above the straight line joining
// their bases.
bool nearest_enemy_in_open(int player);
