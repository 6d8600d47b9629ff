#include "combat/projectiles.h"

#include <algorithm>
#include <cmath>

#include "battlefield/terrain.h"
#include "definitions/weapons.h"
#include "shell/startup.h"
#include "shell/view.h"

ObjectList<Projectile> projectile_list;

int projectile_save_size(int w, int h, float scale) {
    double l = std::max(w, h);
    double s = std::min(w, h);
    if (l <= 0) return 4;
    double r = std::atan(s / l);
    return static_cast<int>((l * std::cos(r) + s * std::sin(r)) * scale) + 4;
}

// Top-left corner of the save square on the screen, around the centre.
static int save_left(const Projectile* p) { return static_cast<int>(p->x) - camera_x - p->save->w / 2; }
static int save_top(const Projectile* p) { return static_cast<int>(p->y) - camera_y - p->save->w / 2; }

void save_projectile_background(Projectile* p) {
    if (!p->save) return;
    blit(back_buffer, p->save, save_left(p), save_top(p), 0, 0, p->save->w, p->save->h);
}

void restore_projectile_background(Projectile* p) {
    if (!p->save) return;
    blit(p->save, back_buffer, 0, 0, save_left(p), save_top(p), p->save->w, p->save->h);
}

void flush_projectile_rects(Projectile* p) {
    if (!p->save) return;
    int w = p->save->w;
    blit(back_buffer, screen, save_left(p), save_top(p), save_left(p), save_top(p), w, w);
    int old_left = p->old_screen_x - w / 2;
    int old_top = p->old_screen_y - w / 2;
    blit(back_buffer, screen, old_left, old_top, old_left, old_top, w, w);
}

// The frame's size in the sheet: a size below one pixel or beyond the sheet
// takes the sheet's, so the cut never leaves the bitmap.
static int frame_extent(int16_t size, int sheet) { return size >= 1 && size <= sheet ? size : sheet; }

void draw_projectile(Projectile* p) {
    const WeaponType* t = p->type;
    if (!t || !t->bitmap) return;
    BITMAP* sheet = t->bitmap;
    int width = frame_extent(t->width, sheet->w);
    int height = frame_extent(t->height, sheet->h);
    int fw = static_cast<int>(width * p->scale);
    int fh = static_cast<int>(height * p->scale);
    if (fw < 1 || fh < 1) return;  // smaller than a pixel: nothing to show
    int left = static_cast<int>(p->x) - camera_x - fw / 2;
    int top = static_cast<int>(p->y) - camera_y - fh / 2;

    bool rotating = t->rotating > 0;
    bool directional = t->directional > 0;
    fixed q = 0;
    if (rotating || directional)  // the sheet's frames face left
        q = itofix(128 - static_cast<int>(std::atan2(p->rise, std::cos(p->angle * DEG_TO_RAD) * p->speed) * 128 /
                                          3.142));
    if (p->spinrate != 0) q = itofix(p->spin);

    int border = t->border > 0 ? t->border : 0;
    int columns = std::max(1, sheet->w / (width + border));
    int rows = std::max(1, sheet->h / (height + border));
    int column = std::clamp(static_cast<int>(p->frame_column), 0, columns - 1);
    int row = std::clamp(static_cast<int>(p->frame_row), 0, rows - 1);
    int cut_x = std::min(column * (width + border), sheet->w - width);
    int cut_y = std::min(row * (height + border), sheet->h - height);

    BITMAP* frame = create_bitmap(fw, fh);
    if (!frame) return;
    clear_to_color(frame, 0);
    stretch_blit(sheet, frame, cut_x, cut_y, width, height, 0, 0, fw, fh);
    if (directional && q > itofix(64) && q < itofix(192)) {
        // Moving rightward: the left-facing frame is mirrored.
        rotate_sprite_v_flip(back_buffer, frame, left, top, rotating ? q : itofix(128));
    } else {
        if (directional && !rotating) q = 0;
        rotate_sprite(back_buffer, frame, left, top, q);
    }
    destroy_bitmap(frame);
}

void delete_projectile(Projectile* p) {
    if (p->save) destroy_bitmap(p->save);
    delete p;
}

void clear_projectiles() {
    for (ListNode<Projectile>* n = projectile_list.first(); n; n = n->next) {
        if (n->data->save) destroy_bitmap(n->data->save);
        n->data->save = nullptr;
    }
    projectile_list.clear_and_delete();
}
