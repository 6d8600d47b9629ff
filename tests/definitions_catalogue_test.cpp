// The catalogue: load order, categories and grid cells, column_count, the
// shield records and their defaults, and the game without a single weapon.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <cstring>
#include <string>
#include <vector>

#include "definitions/catalogue.h"
#include "definitions_support.h"
#include "shell/platform.h"

namespace {

std::string sold(const char* name, const char* cls) {
    return std::string("[general]\nname = ") + name + "\ncost = 10\ninitial = 0\nclass = " + cls +
           "\n";
}

std::vector<std::string> categories() {
    std::vector<std::string> out;
    for (ListNode<const char>* c = category_list.first(); c; c = c->next)
        out.push_back(c->data);
    return out;
}

} // namespace

TEST(Catalogue, CategoriesAndCells) {
    DefinitionFolder folder;
    folder.write("weapons/1.wep", sold("M1", "Missiles"));
    folder.write("weapons/2.wep", sold("B1", "bombs"));
    folder.write("weapons/3.wep", sold("M2", "MISSILES"));
    folder.write("weapons/4.wep", sold("B2", "Bombs"));
    folder.write("weapons/5.wep",
                 "[general]\nname = Nobody\ncost = 0\ninitial = 0\nclass = Hidden\n");
    folder.write("weapons/6.wep",
                 "[general]\nname = Gift\ncost = 0\ninitial = 3\nclass = Missiles\n");
    folder.write("weapons/7.wep",
                 "[general]\nname = Refund\ncost = -50\ninitial = 0\nclass = Odd\n");
    folder.build();
    EXPECT_EQ(categories(), (std::vector<std::string>{"Missiles", "Bombs", "Shields"}));
    EXPECT_EQ(category_count, 3);
    struct Cell {
        int row, column;
    } cells[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}, {0, 2}, {0, 0}};
    ASSERT_EQ(weapon_list.count, 7);
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(weapon_at(i)->grid_row, cells[i].row) << weapon_at(i)->name;
        EXPECT_EQ(weapon_at(i)->grid_column, cells[i].column) << weapon_at(i)->name;
    }
    // A free weapon the players own has a cell of its own; one nobody can own
    // (and one with a negative price, which is not sold) has none.
    EXPECT_TRUE(weapon_in_grid(weapon_at(5)));
    EXPECT_FALSE(weapon_in_grid(weapon_at(4)));
    EXPECT_EQ(weapon_at(6)->cost, 0);
    EXPECT_FALSE(weapon_in_grid(weapon_at(6)));
    EXPECT_EQ(weapon_at(5)->owned[MAX_PLAYERS - 1], 3);
}

TEST(Catalogue, ColumnCount) {
    ASSERT_EQ(text_length(font, "W"), 8); // the built-in font measures names here
    struct Case {
        const char* what;
        std::vector<std::string> names; // weapons, all of one class
        int shields;
        int columns;
    } cases[] = {
        // 17 characters are 136 pixels: 136 / 26 + 1 = 6 cells.
        {"a long name", {"Seventeen letters"}, 0, 6},
        {"seven shields", {"A", "B", "C", "D"}, 7, 7},
        {"the longest category", {"A", "B", "C"}, 2, 3},
        {"a short name still needs one cell", {"A"}, 0, 1},
    };
    for (const Case& c : cases) {
        DefinitionFolder folder;
        for (size_t i = 0; i < c.names.size(); i++)
            folder.write("weapons/" + std::to_string(i) + ".wep", sold(c.names[i].c_str(), "Guns"));
        for (int s = 0; s < c.shields; s++)
            folder.write("shields/" + std::to_string(s) + ".shl",
                         "[general]\nname = S\ncost = 5\n");
        folder.build();
        EXPECT_EQ(column_count, c.columns) << c.what;
    }
}

TEST(Catalogue, FilesLoadInNameOrder) {
    DefinitionFolder folder;
    folder.write("weapons/b.wep", "[general]\nname = Second\n");
    folder.write("weapons/a.wep", "[general]\nname = First\n");
    folder.write("weapons/c.wep", "[general]\nname = Third\n");
    folder.write("weapons/not-a-weapon.txt", "[general]\nname = Never\n");
    std::filesystem::create_directories(folder.root / "weapons" / "folder.wep");
    folder.build();
    ASSERT_EQ(weapon_list.count, 3);
    EXPECT_STREQ(weapon_at(0)->name, "First");
    EXPECT_STREQ(weapon_at(1)->name, "Second");
    EXPECT_STREQ(weapon_at(2)->name, "Third");
}

TEST(CatalogueDeathTest, ReadOnlyFilesAreLoaded) {
    DefinitionFolder folder;
    folder.write("weapons/a.wep", "[general]\nname = Writable\n");
    folder.write("weapons/b.wep", "[general]\nname = Read-only\n");
    // Installed system-wide, the files are read-only for the player. Root
    // may write anything, so the child plays an ordinary user.
    chmod(folder.path("weapons/b.wep").c_str(), 0444);
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && setuid(65534) != 0) exit(99);
            folder.build();
            exit(weapon_list.count);
        },
        testing::ExitedWithCode(2), "");
}

TEST(Catalogue, NoFilesAtAll) {
    DefinitionFolder folder;
    folder.build();
    EXPECT_EQ(weapon_list.count, 0);
    EXPECT_EQ(shield_list.count, 0);
    EXPECT_EQ(categories(), std::vector<std::string>{"Shields"});
    EXPECT_EQ(category_count, 1);
    EXPECT_EQ(column_count, 0);
}

// A second build (another folder, or the same one again) replaces the first:
// nothing of the first is left in the lists, and the grid is the new one's.
TEST(Catalogue, BuildingAgainReplacesTheCatalogue) {
    DefinitionFolder first, second;
    first.write("weapons/1.wep", sold("M1", "Missiles"));
    first.write("weapons/2.wep", sold("M2", "Missiles"));
    first.write("shields/1.shl", "[general]\nname = Wall\ncost = 5\n");
    second.write("weapons/1.wep", sold("B1", "Bombs"));
    first.build();
    second.build();
    ASSERT_EQ(weapon_list.count, 1);
    EXPECT_STREQ(weapon_at(0)->name, "B1");
    EXPECT_EQ(shield_list.count, 0);
    EXPECT_EQ(categories(), (std::vector<std::string>{"Bombs", "Shields"}));
    EXPECT_EQ(category_count, 2);
    second.build();
    ASSERT_EQ(weapon_list.count, 1);
    EXPECT_EQ(categories(), (std::vector<std::string>{"Bombs", "Shields"}));
    EXPECT_EQ(weapon_at(0)->grid_column, 0);
}

TEST(CatalogueDeathTest, TheGameWithoutWeaponsStopsWithOneLine) {
    // The tests run in a folder without weapons/.
    EXPECT_EXIT(load_catalogue(), testing::ExitedWithCode(1), "ordnivan: no weapon found");
}

TEST(Shields, DefaultsAndKeys) {
    DefinitionFolder folder;
    folder.write("shields/a.shl", "[general]\nname = Bare\n[shield]\ncolour = 243\n");
    folder.write("shields/b.shl",
                 "[general]\nname = Full\ncost = 300\ninitial = -1\n"
                 "[shield]\neffect = -5+2\nratio = 0.5+0.2\nduration = 3\ncolor = 500\n"
                 "[sparks]\nnumber = 4+1\nmass = 20\nscale = 1.5\nanimtype = 1\n");
    folder.build();
    const ShieldType* bare = shield_at(0);
    EXPECT_EQ(bare->cost, 0); // not sold
    EXPECT_EQ(bare->owned[0], 0);
    EXPECT_EQ(bare->ratio.base, 1.0f);
    EXPECT_EQ(bare->spark_mass.base, 0.5f);
    ASSERT_NE(bare->icon, nullptr);
    EXPECT_EQ(bare->icon->w, 1);
    // No spark picture: a 3 by 3 plus sign in the shield's colour.
    ASSERT_NE(bare->spark_bitmap, nullptr);
    EXPECT_EQ(bare->spark_width, 3);
    EXPECT_EQ(bare->spark_height, 3);
    const char* plus_sign[3] = {".#.", "###", ".#."};
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(getpixel(bare->spark_bitmap, x, y), plus_sign[y][x] == '#' ? 243 : 0)
                << x << "," << y;

    const ShieldType* full = shield_at(1);
    EXPECT_EQ(full->owned[MAX_PLAYERS - 1], -1);
    EXPECT_EQ(full->effect.base, -5);
    EXPECT_EQ(full->effect.vary, 2);
    EXPECT_FLOAT_EQ(full->ratio.vary, 0.2f);
    EXPECT_EQ(full->duration, 3);
    EXPECT_EQ(full->colour, 500 & 255);
    EXPECT_EQ(full->spark_mass.base, 2.0f);
    EXPECT_EQ(full->spark_animtype, 1);
}
