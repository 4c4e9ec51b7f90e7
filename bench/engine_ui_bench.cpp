// UI hot paths: the hit test under a pointer and the per-frame tween advance.
// Baselines: a flat array of rectangles tested in a loop; a plain loop of lerps.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/anim/tween.h"
#include "engine/core/engine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"

namespace {

// The items hang off a single canvas, and the probe point {540, 960} stays fixed, so each
// iteration asks the same question of the same tree. Building the nodes and fetching the module
// happen before the loop and stay out of the timing.
void BM_RaycastAll(benchmark::State& state) {
  engine::Engine e(engine::EngineConfig{.workerThreads = 0});
  engine::Node& canvas = e.GetWorld().CreateNode("Canvas");
  engine::EnsureRect(canvas);
  canvas.Add<engine::Canvas>();
  for (int i = 0; i < state.range(0); ++i) {
    engine::Node& n = e.GetWorld().CreateNode("Item", &canvas);
    engine::UiRect& r = engine::EnsureRect(n);
    r.SetSizeDelta({50, 50});
    r.SetAnchoredPosition({static_cast<float>((i * 37) % 1000 - 500), static_cast<float>((i * 53) % 1800 - 900)});
    n.Add<engine::Image>();
  }
  auto& events = e.Module<engine::EventSystem>();
  for (auto _ : state) benchmark::DoNotOptimize(events.RaycastAll({540, 960}));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RaycastAll)->Arg(500);

void BM_FlatRectLoop(benchmark::State& state) {
  std::vector<engine::Rect> rects;
  // Repeats the layout of BM_RaycastAll as lower corners: an item centred at offset -500 from 540
  // with half-width 25 starts at 15, and -900 from 960 starts at 35. Change both formulas together
  // or the two results stop being comparable.
  for (int i = 0; i < state.range(0); ++i)
    rects.push_back({static_cast<float>((i * 37) % 1000 + 15), static_cast<float>((i * 53) % 1800 + 35), 50, 50});
  for (auto _ : state) {
    int n = 0;
    for (const auto& r : rects) n += r.Contains({540, 960});
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FlatRectLoop)->Arg(500);

void BM_TweensFrame(benchmark::State& state) {
  engine::Engine e(engine::EngineConfig{.workerThreads = 0});
  auto& tweens = e.Module<engine::Tweens>();
  std::vector<float> values(static_cast<std::size_t>(state.range(0)));
  // The lambdas hold references into values, so the vector gets its full size first and must not
  // grow while the tweens run.
  for (auto& v : values) {
    tweens.Float([&v] { return v; }, [&v](float x) { v = x; }, 1, 1e9f).SetEase(engine::Ease::InOutQuad);
  }
  for (auto _ : state) e.Step();
  benchmark::DoNotOptimize(values.front());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TweensFrame)->Arg(1000);

void BM_PlainLerpLoop(benchmark::State& state) {
  std::vector<float> values(static_cast<std::size_t>(state.range(0)));
  float t = 0;
  for (auto _ : state) {
    t += 1e-6f;
    // The ease is evaluated once per frame and shared by all values, which leaves a bare store per
    // element. ClobberMemory keeps those stores from being optimised away.
    float e = engine::Evaluate(engine::Ease::InOutQuad, t);
    for (auto& v : values) v = 0 + (1 - 0) * e;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainLerpLoop)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
