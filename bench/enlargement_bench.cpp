// The cost of showing the picture enlarged: one whole 800x600 frame of 32-bit
// pixels (the X server's usual format) copied into the enlarged picture, at
// 2x, at 3x, and at the 1.8 times a full 1920x1080 desktop gives; and one
// tank's box of a battle frame at 2x. The battle only ever hands over the
// rectangles that changed; a whole frame is a scroll of the view or a
// change of palette.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "shell/desktop.h"

namespace {

void enlarge(benchmark::State& state, int picture_w, int picture_h, PixelRect r) {
    std::vector<uint32_t> from(PICTURE_W * PICTURE_H);
    for (size_t i = 0; i < from.size(); i++)
        from[i] = static_cast<uint32_t>(i * 2654435761u);
    std::vector<uint32_t> to(static_cast<size_t>(picture_w) * picture_h);
    Enlargement e = make_enlargement(picture_w, picture_h, picture_w, picture_h);
    for (auto _ : state) {
        PixelRect out =
            enlarge_rect(e, reinterpret_cast<const uint8_t*>(from.data()), PICTURE_W * 4,
                         reinterpret_cast<uint8_t*>(to.data()), picture_w * 4, 4, r);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

const PixelRect WHOLE = {0, 0, PICTURE_W, PICTURE_H};
// update_screen's box around a tank: body 40x20 or so, with its margins.
const PixelRect TANK_BOX = {380, 400, 81, 62};

} // namespace

static void BM_EnlargeFrame2x(benchmark::State& state) {
    enlarge(state, 1600, 1200, WHOLE);
}
BENCHMARK(BM_EnlargeFrame2x)->Unit(benchmark::kMillisecond);

static void BM_EnlargeFrame3x(benchmark::State& state) {
    enlarge(state, 2400, 1800, WHOLE);
}
BENCHMARK(BM_EnlargeFrame3x)->Unit(benchmark::kMillisecond);

static void BM_EnlargeFrameFullHd(benchmark::State& state) {
    enlarge(state, 1440, 1080, WHOLE);
}
BENCHMARK(BM_EnlargeFrameFullHd)->Unit(benchmark::kMillisecond);

static void BM_EnlargeTankBox2x(benchmark::State& state) {
    enlarge(state, 1600, 1200, TANK_BOX);
}
BENCHMARK(BM_EnlargeTankBox2x)->Unit(benchmark::kMicrosecond);
