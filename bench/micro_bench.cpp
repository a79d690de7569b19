// Micro-benchmarks of the core: the scan and the tree lines of the largest
// volume the browser reads, and one key of browsing after the first screen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/program.hpp"
#include "fatimage/fat_image.hpp"
#include "pc/key_names.hpp"

namespace {

constexpr int directory_count = 3000;

// FAT16 of 65,000 sectors (4-sector clusters): 3,000 directories up to six
// deep, each with a few empty tables, made the same way on every run.
std::vector<uint8_t> build_largest_volume()
{
    fat_image image = make_fat16(65000);
    std::vector<std::string> paths;
    std::vector<int> depth;
    uint32_t seed = 12345;
    auto next_random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    char name[16];
    for (int i = 0; i < directory_count; ++i) {
        std::string parent;
        int level = 1;
        if (i >= 100 && next_random() % 32 != 0) {
            const size_t pick = next_random() % paths.size();
            parent = paths[pick];
            level = depth[pick] + 1;
            for (; level > 6; --level)
                parent.resize(parent.rfind('\\'));
        }
        std::snprintf(name, sizeof name, "\\D%05d", i);
        paths.push_back(parent + name);
        depth.push_back(level);
        add_directory(image, paths.back());
        for (uint32_t t = 0; t < next_random() % 4; ++t) {
            std::snprintf(name, sizeof name, "\\T%d.DB", t);
            add_file(image, paths.back() + name);
        }
    }
    built_image built = build_image(image);
    if (!built.ok())
        std::fprintf(stderr, "micro_bench: %s\n", built.words.c_str());
    return built.bytes;
}

std::unique_ptr<program> mapped_program()
{
    auto p = std::make_unique<program>();
    map_drive(p->dos, 2, std::make_shared<memory_source>(build_largest_volume()));
    p->screen.pc = &p->pc;
    video_init(p->screen);
    return p;
}

void ScanAndTreeLines(benchmark::State& state)
{
    const std::unique_ptr<program> p = mapped_program();
    for (auto _ : state) {
        // A fresh scan, as after a drive switch.
        p->dos.read_log.clear();
        p->volume = volume_state{};
        p->scan = tree_scan{};
        scan_progress quiet;
        if (read_volume(2, p->volume, p->scan, p->dos, quiet).outcome != open_outcome::opened) {
            state.SkipWithError("the volume did not open");
            break;
        }
        p->lines = fresh_tree_lines();
        add_root_line(p->lines);
        p->lines.line_files[0] = build_tree_lines(p->lines, p->scan, 0);
        benchmark::DoNotOptimize(p->lines.line_count);
    }
    state.counters["directories"] = static_cast<double>(p->scan.dirs_read);
    state.counters["lines"] = static_cast<double>(p->lines.line_count);
    state.counters["arena_bytes"] = static_cast<double>(p->scan.tree_free);
}
BENCHMARK(ScanAndTreeLines)->Unit(benchmark::kMicrosecond);

// One key typed on the first screen: the bar on the top line, the tree at its start.
void one_key(benchmark::State& state, uint16_t key)
{
    const std::unique_ptr<program> p = mapped_program();
    if (!scan_and_draw(*p)) {
        state.SkipWithError("the volume did not open");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        p->browse.bar_row = 0;
        p->lines.top_line = 0;
        p->pc.typed_keys = {key};
        state.ResumeTiming();
        benchmark::DoNotOptimize(key_loop(*p));
    }
}

void KeyDown(benchmark::State& state)
{
    one_key(state, key_down);
}
BENCHMARK(KeyDown);

void KeyPageDown(benchmark::State& state)
{
    one_key(state, key_page_down);
}
BENCHMARK(KeyPageDown);

}  // namespace

BENCHMARK_MAIN();
