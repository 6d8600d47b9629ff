// The yardstick of the drift check (bench/figures.sh): a fixed piece of work
// that none of the game's code takes part in, so that a change to the game
// never moves it. It mixes what the game's figures are made of, drawing
// into and copying whole screens of memory bitmaps through the library and
// plain arithmetic, so that a machine busy with other work slows it about as
// much as it slows them: the figures are read as ratios to it.
#include <benchmark/benchmark.h>

#include <allegro.h>

#include <algorithm>
#include <cstdint>
#include <vector>

static void BM_Reference(benchmark::State& state) {
    BITMAP* a = create_bitmap_ex(8, 800, 600);
    BITMAP* b = create_bitmap_ex(8, 800, 600);
    std::vector<uint32_t> numbers(20000);
    for (auto _ : state) {
        clear_to_color(a, 135);
        uint32_t r = 12345;
        for (int i = 0; i < 150; i++) {
            r = r * 1103515245u + 12345u;
            circlefill(a, static_cast<int>(r % 800), static_cast<int>((r >> 12) % 600),
                       4 + static_cast<int>((r >> 22) % 40), static_cast<int>(r >> 24));
        }
        for (int i = 0; i < 4; i++) {
            blit(a, b, 0, 0, i, 0, 800 - i, 600);
            masked_blit(b, a, 0, 0, 0, i, 800, 600 - i);
        }
        for (uint32_t& n : numbers) {
            r = r * 1103515245u + 12345u;
            n = r;
        }
        std::sort(numbers.begin(), numbers.end());
        benchmark::DoNotOptimize(getpixel(a, 400, 300) + numbers[10000]);
    }
    destroy_bitmap(a);
    destroy_bitmap(b);
}
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond);
