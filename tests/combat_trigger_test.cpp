// The fire key as a trigger (`time` 0) in a network game: only the
// shooter's press counts, and the burst comes at the same tick of the
// volley on every machine.
#include "combat/triggers.h"
#include "combat_world.h"
#include "net/network.h"

using combat_world::Combat;

namespace {

class Trigger : public Combat {
  protected:
    void SetUp() override {
        Combat::SetUp();
        forget_network_turns();
        forget_space_triggers();
        place_tank(0, 150);
        place_tank(1, 650);
    }
    void TearDown() override {
        network_game = 0;
        own_player = 0;
        forget_space_triggers();
        Combat::TearDown();
    }
};

TEST_F(Trigger, OnlyTheShootersPressSetsItOffAtTheSameTickEverywhere) {
    enum Role { LOCAL_GAME, SHOOTER, WATCHER };
    struct Case {
        const char* what;
        Role role;
        int press_at;   // tick of the volley the machine's own key goes down, -1 never
        int press_for;  // ticks it stays down
        int arrives_at; // tick at which the shooter's word arrives, -1 never
        int word_for;   // the tick the word names
        int burst_at;   // -1: no burst
    };
    const int LEAD = TRIGGER_LEAD_TICKS;
    const Case cases[] = {
        {"a local game acts on the key at once", LOCAL_GAME, 5, 1, -1, 0, 5},
        {"the shooter's press acts a few ticks on", SHOOTER, 5, 1, -1, 0, 5 + LEAD},
        {"the watcher, on the shooter's word", WATCHER, -1, 0, 3, 5 + LEAD, 5 + LEAD},
        {"the watcher's own key does nothing", WATCHER, 0, 40, -1, 0, -1},
        {"the watcher's key held beside the word", WATCHER, 0, 40, 2, 12, 12},
        {"a word that comes late acts at once", WATCHER, -1, 0, 8, 6, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        network_game = c.role == LOCAL_GAME ? 0 : 1;
        own_player = c.role == WATCHER ? 1 : 0;
        current_player = 0;
        volley_ticks = 0;
        forget_space_triggers();
        WeaponType* w = weapon([](WeaponType* w) {
            w->time = 0;
            w->action = 1;
            w->continue_flight = 0;
            w->number = {2, 0};
        });
        Projectile* p = fly(w, 300, 200, 60, 1.0f);
        int burst_at = -1;
        for (int t = 0; t < 40; t++) {
            key[KEY_SPACE] = c.press_at >= 0 && t >= c.press_at && t < c.press_at + c.press_for;
            if (t == c.arrives_at) schedule_space_trigger(c.word_for);
            ASSERT_EQ(volley_ticks, t);
            tick();
            if (!listed(p)) {
                burst_at = t;
                break;
            }
        }
        key[KEY_SPACE] = 0;
        EXPECT_EQ(burst_at, c.burst_at);
        clear_projectiles();
    }
}

TEST(TriggerMessage, CarriesItsTickAndRefusesOneBeyondAVolley) {
    struct Case {
        int tick;
        bool sent;
    } cases[] = {{0, true}, {9, true}, {MAX_TRIGGER_TICK, true}, {MAX_TRIGGER_TICK + 1, false}};
    for (const Case& c : cases) {
        InGameMessage m;
        m.kind = MESSAGE_TRIGGER;
        m.tick = c.tick;
        char bytes[MESSAGE_ROOM];
        int n = build_message(m, CLIENT_SIDE, bytes, sizeof bytes);
        ASSERT_EQ(n, 13) << c.tick;
        InGameMessage back;
        EXPECT_EQ(parse_message(bytes, n, CLIENT_SIDE, &back), c.sent) << c.tick;
        if (c.sent) {
            EXPECT_EQ(back.tick, c.tick);
        }
    }
}

} // namespace
