// The fast ways of settling and of copying to the screen against the plain
// ones they replaced: settling must move every column exactly as the
// pixel-by-pixel scan and blit did, pass after pass, and a screen update
// must leave the screen showing the back buffer wherever it copies, whatever
// was drawn on the screen before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "battlefield_world.h"
#include "combat/tanks.h"

using namespace test_world;

namespace {

// The settling pass as it was first written: each column read with getpixel
// from the bottom up and moved with blit.
bool reference_settle_column(SettleSpan* span, int i) {
    const int H = world_height;
    int h = heights[i];
    span->top = std::max(span->top, h);
    bool moved = false;
    for (int j = 0; j < h; j++) {
        if (getpixel(terrain_bitmap, i, H - j) != SKY ||
            getpixel(terrain_bitmap, i, H - j - 1) == SKY)
            continue;
        blit(terrain_bitmap, terrain_bitmap, i, H - h - 15, i, H - h - 14, 1, h - j + 15);
        blit(terrain_bitmap, back_buffer, i, H - h - 15, i - camera_x, H - camera_y - h - 15, 1,
             h - j + 16);
        heights[i] = h - 1;
        moved = true;
        break;
    }
    if (!moved) {
        for (int j = 0; j < h; j++)
            if (getpixel(terrain_bitmap, i, H - j) == SKY) {
                heights[i] = j;
                break;
            }
    }
    if (i > 0 && i < world_width - 1)
        slopes[i] = static_cast<float>((heights[i + 1] - heights[i - 1]) / 2.0);
    return moved;
}

bool reference_settle_pass() {
    const int H = world_height;
    for (ListNode<SettleSpan>* node = settle_list.first(); node;) {
        ListNode<SettleSpan>* next = node->next;
        SettleSpan* span = node->data;
        int first = std::max(span->first, 0);
        int end = std::min(span->end, world_width - 1);
        span->top = -1;
        bool moved = false;
        for (int i = first; i < end; i++)
            moved = reference_settle_column(span, i) || moved;
        if (end > first)
            blit(back_buffer, screen, first - camera_x, H - camera_y - span->top - 1,
                 first - camera_x, H - camera_y - span->top - 1, end - first, span->top + 2);
        if (!moved) {
            settle_list.remove(span);
            delete span;
        }
        node = next;
    }
    return settle_list.first() != nullptr;
}

// Everything a settling pass reads or writes.
struct FieldState {
    BITMAP* terrain = nullptr;
    BITMAP* back = nullptr;
    BITMAP* shown = nullptr;
    std::vector<int32_t> heights_copy;
    std::vector<float> slopes_copy;
    std::vector<SettleSpan> spans;

    static BITMAP* copy_of(BITMAP* b) {
        BITMAP* c = create_bitmap(b->w, b->h);
        blit(b, c, 0, 0, 0, 0, b->w, b->h);
        return c;
    }
    void take() {
        release();
        terrain = copy_of(terrain_bitmap);
        back = copy_of(back_buffer);
        shown = copy_of(screen);
        heights_copy.assign(heights, heights + world_width + 1);
        slopes_copy.assign(slopes, slopes + world_width + 1);
        spans.clear();
        for (ListNode<SettleSpan>* n = settle_list.first(); n; n = n->next)
            spans.push_back(*n->data);
    }
    void put_back() const {
        blit(terrain, terrain_bitmap, 0, 0, 0, 0, terrain->w, terrain->h);
        // The back buffer's clipping stays as the case set it.
        for (int y = 0; y < back->h; y++)
            memcpy(back_buffer->line[y], back->line[y], back->w);
        for (int y = 0; y < shown->h; y++)
            memcpy(screen->line[y], shown->line[y], shown->w);
        std::copy(heights_copy.begin(), heights_copy.end(), heights);
        std::copy(slopes_copy.begin(), slopes_copy.end(), slopes);
        settle_list.clear_and_delete();
        for (const SettleSpan& s : spans)
            settle_list.add(new SettleSpan(s));
    }
    void release() {
        for (BITMAP** b : {&terrain, &back, &shown})
            if (*b) destroy_bitmap(*b);
        terrain = back = shown = nullptr;
    }
    ~FieldState() { release(); }
};

bool same_pixels(BITMAP* a, BITMAP* b) {
    if (a->w != b->w || a->h != b->h) return false;
    for (int y = 0; y < a->h; y++)
        if (memcmp(a->line[y], b->line[y], a->w) != 0) return false;
    return true;
}

class FastPaths : public testing::Test {
  protected:
    DATAFILE* saved_graphics = nullptr;
    void SetUp() override {
        saved_graphics = graphics_data;
        use_stand_in();
    }
    void TearDown() override {
        settle_list.clear_and_delete();
        set_clip_rect(back_buffer, 0, 0, SCREEN_W - 1, SCREEN_H - 1);
        camera_x = 0;
        graphics_data = saved_graphics;
    }
};

} // namespace

// Rough ground full of holes: caves, roofs, holes at the world's bottom and
// above its top, buried specks, spans that overlap and reach past the world.
TEST_F(FastPaths, SettlingMovesEveryColumnAsThePixelByPixelPassDid) {
    const struct {
        int players;
        int camera;
        int clip_top; // the back buffer's clipping, as during a round (50) or not (0)
        unsigned seed;
    } cases[] = {
        {2, 0, 50, 1},
        {3, 250, 50, 2},
        {5, 1199, 0, 3},
        {4, 37, 50, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "players " << c.players << " camera " << c.camera << " seed " << c.seed);
        flat_world(c.players, 100);
        camera_x = c.camera;
        set_clip_rect(back_buffer, 0, c.clip_top, SCREEN_W - 1, SCREEN_H - 1);
        unsigned r = c.seed;
        auto next = [&r](int n) {
            r = r * 1103515245u + 12345u;
            return static_cast<int>((r >> 8) % static_cast<unsigned>(n));
        };
        // Hills up to the top row and valleys down to one row.
        for (int x = 0; x < world_width; x++) {
            int h = 1 + (x * 7 + next(40)) % 599;
            if (x % 97 < 3) h = 599;
            heights[x] = h;
            vline(terrain_bitmap, x, world_height - h + 1, world_height - 1, GROUND);
        }
        for (int k = 0; k < 40; k++)
            circlefill(terrain_bitmap, next(world_width), 100 + next(520), 3 + next(40), SKY);
        for (int k = 0; k < 60; k++)
            putpixel(terrain_bitmap, next(world_width), next(600), CRUST);
        blit(terrain_bitmap, back_buffer, camera_x, 0, 0, 0, SCREEN_W, SCREEN_H);
        settle_list.add(new SettleSpan{-30, 300, -1});
        settle_list.add(new SettleSpan{250, 700, -1});
        settle_list.add(new SettleSpan{world_width - 200, world_width + 40, -1});
        settle_list.add(new SettleSpan{500, 500, -1});

        FieldState before, expected;
        int pass = 0;
        for (; pass < 700 && settle_list.first(); pass++) {
            before.take();
            bool more_expected = reference_settle_pass();
            expected.take();
            before.put_back();
            bool more = settle_pass();
            ASSERT_EQ(more, more_expected) << "pass " << pass;
            ASSERT_TRUE(same_pixels(terrain_bitmap, expected.terrain))
                << "landscape after pass " << pass;
            ASSERT_TRUE(same_pixels(back_buffer, expected.back))
                << "back buffer after pass " << pass;
            ASSERT_TRUE(same_pixels(screen, expected.shown)) << "screen after pass " << pass;
            ASSERT_EQ(std::vector<int32_t>(heights, heights + world_width + 1),
                      expected.heights_copy)
                << pass;
            ASSERT_EQ(std::vector<float>(slopes, slopes + world_width + 1), expected.slopes_copy)
                << pass;
        }
        EXPECT_GT(pass, 20) << "the holes take many passes to close";
        EXPECT_EQ(settle_list.first(), nullptr) << "settling ends";
    }
}

// Whatever the screen showed, the status bar, a tank's box and a cloud's box
// show the back buffer after a screen update; a pass that changed nothing
// leaves the screen as it was.
TEST_F(FastPaths, TheScreenUpdateLeavesTheBackBufferOnTheScreenWhereItCopies) {
    flat_world(2, 100);
    set_clip_rect(back_buffer, 0, 50, SCREEN_W - 1, SCREEN_H - 1);
    Tank& t = tanks[0];
    t.destroyed = 0;
    t.x = 300;
    t.y = world_height - 100;
    for (Cloud& c : clouds)
        c.sprite = nullptr;
    clouds[0] = Cloud{600, 200, gfx_bitmap(GFX_CLOUD_FIRST)};
    for (int y = 0; y < 50; y++)
        memset(status_bar->line[y], 163 + y % 3, SCREEN_W);
    redraw_tanks();
    draw_sprite(back_buffer, clouds[0].sprite, clouds[0].x, clouds[0].y - clouds[0].sprite->h);

    struct Box {
        const char* what;
        int x, y, w, h;
    };
    BITMAP* body = gfx_bitmap(GFX_TANK_BODY);
    const Box boxes[] = {
        {"status bar", 0, 0, SCREEN_W, 50},
        {"tank", t.x - body->w / 2 - 20, t.y - body->h - 20, body->w + 41, body->h + 42},
        {"cloud", clouds[0].x - 1, clouds[0].y - clouds[0].sprite->h, clouds[0].sprite->w + 2,
         clouds[0].sprite->h + 1},
    };
    auto shows_back_buffer = [](const Box& b) {
        for (int y = b.y; y < b.y + b.h; y++)
            if (memcmp(screen->line[y] + b.x, back_buffer->line[y] + b.x, b.w) != 0) return false;
        return true;
    };
    const int foreign[] = {0, 7, 255};
    for (int colour : foreign) {
        clear_to_color(screen, colour);
        update_screen();
        for (const Box& b : boxes)
            EXPECT_TRUE(shows_back_buffer(b)) << b.what << " over colour " << colour;
        // One pixel of something else in each box is found and replaced too.
        for (const Box& b : boxes)
            putpixel(screen, b.x + b.w - 1, b.y + b.h - 1, colour ^ 1);
        update_screen();
        for (const Box& b : boxes)
            EXPECT_TRUE(shows_back_buffer(b)) << b.what << " with a stray pixel";
    }
    // Outside the boxes nothing is copied.
    putpixel(screen, 100, 400, 9);
    update_screen();
    EXPECT_EQ(getpixel(screen, 100, 400), 9);
    tanks[0].destroyed = 1;
}
