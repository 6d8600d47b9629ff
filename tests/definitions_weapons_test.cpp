// Weapon files: defaults, the keys with conversions, and the take-over of
// another weapon's definition by a warhead type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "definitions/catalogue.h"
#include "definitions_support.h"
#include "shell/startup.h"

// The default picture is one shared bitmap, so bitmap, icon and default_bitmap are compared as
// pointers, not contents.
TEST(WeaponFiles, NameAndCostAloneGiveTheDefaultWeapon) {
    DefinitionFolder folder;
    folder.write("weapons/plain.wep", "[general]\nname = Plain\ncost = 100\n");
    folder.build();
    ASSERT_EQ(weapon_list.count, 1);
    const WeaponType* w = weapon_at(0);
    EXPECT_STREQ(w->name, "Plain");
    // Mass is kept as a tenth of the file's figure, so this default of 5.0 equals what a written
    // mass of 50 would give.
    EXPECT_EQ(w->mass.base, 5.0f);
    EXPECT_EQ(w->damage.base, 5);
    EXPECT_EQ(w->radius.base, 10);
    EXPECT_EQ(w->rounds, 1);
    EXPECT_EQ(w->time, 2);
    EXPECT_STREQ(w->class_name, "Miscellaneous");
    ASSERT_EQ(w->bitmap, default_bitmap);
    EXPECT_EQ(w->icon, w->bitmap);
    EXPECT_EQ(w->bitmap->w, 2);
    EXPECT_EQ(getpixel(w->bitmap, 1, 1), HIGHLIGHT);
    EXPECT_EQ(w->width, 2);
    EXPECT_EQ(w->height, 2);
    // No `initial`: every player has an unlimited supply.
    for (int p = 0; p < MAX_PLAYERS; p++)
        EXPECT_LT(w->owned[p], 0);
    // angle, times and init have no default.
    EXPECT_EQ(w->angle, -1);
    EXPECT_EQ(w->times, -1);
    EXPECT_EQ(w->init, -1);
}

// A spread key is halved with integer division (91 gives 45, 40 gives 20), while the vary of angle
// goes into spread unhalved; 45 is also the unset default, as the negative-spread and mass-only
// cases show.
TEST(WeaponFiles, ConvertedKeys) {
    struct Case {
        const char* what;
        const char* body;
        int angle, spread;
        float mass;
        int spin_base, spin_vary;
        int head_spin_base;
    } cases[] = {
        {"spread halved", "[projectile]\nspread = 91\n", -1, 45, 5.0f, 0, 0, 0},
        {"negative spread counts as unset", "[projectile]\nspread = -3\n", -1, 45, 5.0f, 0, 0, 0},
        {"angle a+b sets both", "[projectile]\nangle = 30+8\n", 30, 8, 5.0f, 0, 0, 0},
        {"a later spread overwrites", "[projectile]\nangle = 30+8\nspread = 40\n", 30, 20, 5.0f, 0,
         0, 0},
        {"angle without + leaves spread", "[projectile]\nspread = 40\nangle = 30\n", 30, 20, 5.0f,
         0, 0, 0},
        {"mass divided by 10", "[projectile]\nmass = 15\n", -1, 45, 1.5f, 0, 0, 0},
        {"mass -10 is the unset value", "[projectile]\nmass = -10\n", -1, 45, 5.0f, 0, 0, 0},
        {"mass nan is left unset", "[projectile]\nmass = nan\n", -1, 45, 5.0f, 0, 0, 0},
        {"projectile spin from degrees", "[projectile]\nspinrate = 90+4\n", -1, 45, 5.0f, 64, 4, 0},
        {"warhead spin as written", "[warheads]\nspinrate = 90+4\n", -1, 45, 5.0f, 0, 0, 90},
    };
    // A new folder for each case; the old folder's destructor has freed the catalogue, so
    // weapon_at(0) is this case's W.
    for (const Case& c : cases) {
        DefinitionFolder folder;
        folder.write("weapons/w.wep", std::string("[general]\nname = W\n") + c.body);
        folder.build();
        ASSERT_EQ(weapon_list.count, 1) << c.what;
        const WeaponType* w = weapon_at(0);
        EXPECT_EQ(w->angle, c.angle) << c.what;
        EXPECT_EQ(w->spread, c.spread) << c.what;
        // A mass of -10 and an unparsed nan both leave the default 5.0 in place.
        EXPECT_EQ(w->mass.base, c.mass) << c.what;
        // Projectile spin turns degrees into 256ths of a turn, so 90 becomes 64, but its vary of 4
        // is stored as written, and warhead spin is not converted at all.
        EXPECT_EQ(w->spinrate.base, c.spin_base) << c.what;
        EXPECT_EQ(w->spinrate.vary, c.spin_vary) << c.what;
        EXPECT_EQ(w->warhead->spinrate.base, c.head_spin_base) << c.what;
    }
}

TEST(WeaponFiles, RelativeTakesTheNumberTwo) {
    DefinitionFolder folder;
    folder.write("weapons/a.wep", "[general]\nname = A\n[warheads]\nrelative = 2\n");
    folder.write("weapons/b.wep", "[general]\nname = B\n[warheads]\nrelative = yes\n");
    folder.build();
    // relative reads as a number when it is one and as a flag otherwise, so 2 stays 2 and yes
    // becomes 1.
    EXPECT_EQ(weapon_at(0)->relative, 2);
    EXPECT_EQ(weapon_at(1)->relative, 1);
}

TEST(WeaponFiles, KeysBeforeTheFirstHeaderJoinThePreviousFilesLastSection) {
    DefinitionFolder folder;
    // Files load in name order, so a.wep is read first; its stray damage line has no section yet,
    // but b.wep's opening line still finds a.wep's [projectile] and lands in B's record.
    folder.write("weapons/a.wep", "damage = 99\n[general]\nname = A\n[projectile]\nradius = 3\n");
    folder.write("weapons/b.wep", "damage = 44\n[general]\nname = B\n");
    folder.build();
    EXPECT_EQ(weapon_at(0)->damage.base, 5);  // before any header: ignored
    EXPECT_EQ(weapon_at(1)->damage.base, 44); // read into [projectile] of a.wep
}

// The donor names Leaf, which loads after it, yet Leaf's damage shows through the donor's
// warheads, so type names are resolved only once every file is in.
TEST(WarheadTypes, TakeOverRules) {
    DefinitionFolder folder;
    folder.write(
        "weapons/1-donor.wep",
        "[general]\nname = Donor\ncost = 5\n"
        "[projectile]\ndamage = 50\nradius = 20\nwidth = 7\nheight = 3\ntime = 1\naction = 1\n"
        "homing = yes\nangle = 70+6\n"
        "[warheads]\nnumber = 4\ntype = Leaf\n"
        "[fuse]\nstart = 9\n");
    folder.write("weapons/2-taker.wep",
                 "[general]\nname = Taker\ncost = 5\n"
                 "[warheads]\ntype = Donor\ndamage = 12\nwidth = 3\nheight = 9\nhoming = no\n");
    folder.write("weapons/3-leaf.wep", "[general]\nname = Leaf\n[projectile]\ndamage = 2\n");
    folder.write("weapons/4-lost.wep",
                 "[general]\nname = Lost\n[warheads]\ntype = donor\ndamage = 8\n");
    folder.build();
    const WeaponType* donor = weapon_at(0);
    const WeaponType* h = weapon_at(1)->warhead;
    EXPECT_EQ(h->damage.base, 12); // its own, since it set one
    EXPECT_EQ(h->radius.base, 20); // unset, so taken
    EXPECT_EQ(h->width, 7);        // always taken, whatever it held
    EXPECT_EQ(h->height, 3);
    // homing is taken from the donor even though the taker set it to no.
    EXPECT_EQ(h->homing, 1);
    EXPECT_EQ(h->time, 1);
    EXPECT_EQ(h->action, 1);
    EXPECT_EQ(h->angle, 70);
    EXPECT_EQ(h->spread, 6);
    EXPECT_EQ(h->number.base, 4);
    EXPECT_EQ(h->start.base, 9);
    EXPECT_EQ(h->warhead, donor->warhead); // shared: the donor's warheads follow
    EXPECT_EQ(h->warhead->damage.base, 2); // ... which are Leaf's
    // Names compare case-sensitively: "donor" finds nothing.
    const WeaponType* lost = weapon_at(3)->warhead;
    // type keeps its case in the reader, so "donor" reaches the lookup as written and finds no
    // match; the record keeps its own damage, gets no warheads and has the default width of 2.
    EXPECT_EQ(lost->damage.base, 8);
    EXPECT_EQ(lost->warhead, nullptr);
    EXPECT_EQ(lost->width, 2);
}

TEST(WarheadTypes, OwnNameAndDuplicateNames) {
    DefinitionFolder folder;
    folder.write("weapons/a.wep",
                 "[general]\nname = Split\ncost = 1\n[projectile]\ntime = 1\naction = 1\n"
                 "[warheads]\ntype = Split\ngenerations = 3\n");
    folder.write("weapons/b.wep", "[general]\nname = Twin\n[projectile]\nradius = 11\n");
    // Two files carry the name Twin; b.wep loads first by name order, so radius 11 marks the
    // record that the lookup returns.
    folder.write("weapons/c.wep", "[general]\nname = Twin\n[projectile]\nradius = 22\n");
    folder.write("weapons/d.wep", "[general]\nname = User\n[warheads]\ntype = Twin\n");
    folder.build();
    const WeaponType* split = weapon_at(0);
    // Its warheads release warheads of their own kind, for as many stages as
    // generations allows.
    EXPECT_EQ(split->warhead->warhead, split->warhead);
    EXPECT_EQ(split->warhead->generations, 3);
    EXPECT_EQ(split->warhead->time, 1);
    // The first loaded of two equal names is the one found.
    EXPECT_EQ(weapon_at(3)->warhead->radius.base, 11);
}
