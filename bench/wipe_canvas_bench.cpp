// The per-stroke work of the wiping and drawing levels on a large canvas: one stroke of 100
// segments stamped through the level's own DrawLine (one upload per segment), and one evaluation
// of the erased share (a full count over the canvas).
#include <benchmark/benchmark.h>

#include "engine/content/texture.h"
#include "levels/drawing.h"
#include "levels/wiping.h"

namespace {

constexpr int kCanvas = 1024;

// 100 segments of about 60 px zigzagging across the canvas, as a rubbing finger moves.
std::vector<engine::Vec2> StrokePoints() {
  std::vector<engine::Vec2> points;
  for (int i = 0; i <= 100; ++i)
    points.push_back({60.0f + static_cast<float>(i % 15) * 60.0f, 80.0f + static_cast<float>(i / 15) * 120.0f});
  return points;
}

void BM_WipeStroke100Segments(benchmark::State& state) {
  engine::Texture canvas("canvas", kCanvas, kCanvas);
  GameLevelWipe level;
  level.brushSize = static_cast<int>(state.range(0));
  const auto points = StrokePoints();
  for (auto _ : state) {
    for (size_t i = 1; i < points.size(); ++i) level.DrawLine(points[i - 1], points[i], canvas);
    benchmark::ClobberMemory();
  }
  state.counters["uploads/stroke"] = static_cast<double>(canvas.UploadCount()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WipeStroke100Segments)->Arg(16)->Arg(96)->Unit(benchmark::kMicrosecond);

void BM_WipeEvaluation(benchmark::State& state) {
  engine::Texture canvas("canvas", kCanvas, kCanvas);
  GameLevelWipe level;
  for (int y = 0; y < kCanvas; ++y)
    for (int x = 0; x < kCanvas; ++x) canvas.SetPixel(x, y, {0, 0, 0, static_cast<std::uint8_t>((x ^ y) & 1 ? 255 : 0)});
  for (auto _ : state) benchmark::DoNotOptimize(level.CheckErasePrecent(canvas));
}
BENCHMARK(BM_WipeEvaluation)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
