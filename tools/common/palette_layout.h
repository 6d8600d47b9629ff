// The one 256-colour palette of the game, built from code at build time.
//
// Index plan (the game draws with these indices directly):
//   0          mask colour (black, transparent in sprites)
//   1..6       tank outline and shadow shades, never recoloured per player
//   7..18      exact matches for the RGB colours the game asks makecol for
//   19..27     neutral greys (light to dark)
//   28..30     surface crust: 28 is the crust itself, 29 and 30 its shades
//   31,59,76,83,90,94,95,99,101,105,111,114,119,121
//              metal and track greys of the tank body; these keep their colour
//              for every player
//   32..58     earth, rock and fossil tones (browns, ochres, bone)
//   60..75     fire: white-yellow through orange and red to ember
//   77..134    smoke greys, then sky and water blues, then cloud whites
//              (minus the metal indices above)
//   135        SKY, the colour of the open sky
//   136..145   cloud shades (white to blue-grey)
//   146        ground fill;  147..160 ground and stone shades
//   161        highlight (text and details), 162 status bar fill,
//   163..167   status bar metal, 168 menu background, 169..177 title golds (cream to rust),
//   178        exit screen background, 179 spare dark
//   180..239   five 12-colour player ramps, dark to light: player i uses
//              180 + 12 i .. 191 + 12 i (red, blue, green, yellow, violet).
//              Tank templates draw only with ramp 0, so recolouring by
//              c + 12 i never reaches a fixed index or wraps past 255.
//   240..254   shield shades, three per colour: c is the ring's body, c + 1
//              its brightest point, c + 2 its glow. 240 cyan, 243 green,
//              246 magenta, 249 gold, 252 spare, 253 ice (the default).
//   255        the glow of the default shield ice-blue
#pragma once

#include <cstdint>

namespace respal {

struct Rgb {
    uint8_t r, g, b; // 8 bits a channel; stored as 6-bit in datafiles
};

enum : int {
    MASK = 0,
    ORANGE = 7,      // 255,99,0   status bar windows
    SHOP_ORANGE = 8, // 255,148,0  shop background
    DIRT = 9,        // 150,125,0  debris
    GREY100 = 10,
    GREY125 = 11,
    GREY150 = 12,
    GREY200 = 13,
    BLUE150 = 14, // 0,0,150
    BLUE175 = 15, // 0,0,175
    CREAM = 16,   // 250,244,216
    YELLOW = 17,  // 255,255,0
    WHITE = 18,
    GREYS = 19, // 19..27 light to dark
    CRUST = 28,
    EARTH = 32, // 32..58
    FIRE = 60,  // 60..75 bright to dark
    SKY = 135,
    CLOUD = 136, // 136..145
    GROUND = 146,
    GROUND_SHADES = 147, // 147..160
    HIGHLIGHT = 161,
    STATUS_FILL = 162,
    STATUS_METAL = 163, // 163..167
    MENU_BG = 168,
    TITLE = 169, // 169..177
    EXIT_BG = 178,
    PLAYER_RAMP = 180, // + 12 i, 12 entries each
    SHIELD_CYAN = 240,
    SHIELD_GREEN = 243,
    SHIELD_MAGENTA = 246,
    SHIELD_GOLD = 249,
    SHIELD_ICE = 253,
};

// Body colours that every player's tank keeps (index order).
extern const int kept_body_colours[14];

// The game palette, 8 bits a channel.
void build_game_palette(Rgb out[256]);

} // namespace respal
