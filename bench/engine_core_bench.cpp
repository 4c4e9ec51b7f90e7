// Engine core hot paths: event raise, the per-frame component walk (bare and with UI elements
// applying their state), the main-thread hand-over.
// Baselines: boost::signals2 for events, a plain vector of virtual objects for the frame walk,
// a mutex-guarded std::deque of std::function for the queue.
#include <benchmark/benchmark.h>
#include <boost/signals2.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/event.h"
#include "engine/core/main_thread.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"

namespace {

struct Counter {
  long n = 0;
  void Add(int v) { n += v; }
};

void BM_EventInvoke(benchmark::State& state) {
  std::vector<Counter> counters(static_cast<std::size_t>(state.range(0)));
  engine::Event<int> e;
  for (auto& c : counters) e.Add(&c, &Counter::Add);
  for (auto _ : state) e.Invoke(1);
  benchmark::DoNotOptimize(counters.front().n);
}
BENCHMARK(BM_EventInvoke)->Arg(1)->Arg(10);

void BM_Signals2Invoke(benchmark::State& state) {
  std::vector<Counter> counters(static_cast<std::size_t>(state.range(0)));
  boost::signals2::signal<void(int)> s;
  for (auto& c : counters) s.connect([&c](int v) { c.Add(v); });
  for (auto _ : state) s(1);
  benchmark::DoNotOptimize(counters.front().n);
}
BENCHMARK(BM_Signals2Invoke)->Arg(1)->Arg(10);

struct Mover : engine::Component {
  float x = 0;
  void OnUpdate() override { x += 1.f; }
};

void BM_EngineFrame(benchmark::State& state) {
  engine::Engine e(engine::EngineConfig{.workerThreads = 0});
  for (int i = 0; i < state.range(0); ++i) e.GetWorld().CreateNode("n").Add<Mover>();
  e.Step();
  for (auto _ : state) e.Step();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EngineFrame)->Arg(100)->Arg(1000)->Arg(10000);

// A screen of buttons: every Selectable applies its state in its late update, which asks the
// canvas groups above it whether it is interactable. 1000 buttons in rows of 10, under a
// canvas with a group, each button with its image and a label child.
void BM_UiStateFrame(benchmark::State& state) {
  engine::Engine e(engine::EngineConfig{.workerThreads = 0});
  engine::Node& canvas = e.GetWorld().CreateNode("Canvas");
  engine::EnsureRect(canvas);
  canvas.Add<engine::Canvas>();
  canvas.Add<engine::CanvasGroup>();
  engine::Node* row = nullptr;
  for (int i = 0; i < state.range(0); ++i) {
    if (i % 10 == 0) {
      row = &e.GetWorld().CreateNode("Row", &canvas);
      engine::EnsureRect(*row);
    }
    engine::Node& n = e.GetWorld().CreateNode("Button", row);
    engine::EnsureRect(n);
    n.Add<engine::Image>();
    n.Add<engine::Button>();
    engine::Node& label = e.GetWorld().CreateNode("Label", &n);
    engine::EnsureRect(label);
    label.Add<engine::Text>().text = "Play";
  }
  e.Step();
  for (auto _ : state) e.Step();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UiStateFrame)->Arg(1000);

struct PlainBase {
  virtual ~PlainBase() = default;
  virtual void Update() = 0;
};
struct PlainMover : PlainBase {
  float x = 0;
  void Update() override { x += 1.f; }
};

void BM_PlainVirtualLoop(benchmark::State& state) {
  std::vector<std::unique_ptr<PlainBase>> objects;
  for (int i = 0; i < state.range(0); ++i) objects.push_back(std::make_unique<PlainMover>());
  for (auto _ : state) {
    for (auto& o : objects) o->Update();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainVirtualLoop)->Arg(100)->Arg(1000)->Arg(10000);

void BM_MainThreadQueuePostDrain(benchmark::State& state) {
  engine::MainThreadQueue q;
  long n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) q.Post([&n] { ++n; });
    q.Drain();
  }
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_MainThreadQueuePostDrain);

void BM_MutexDequeBaseline(benchmark::State& state) {
  std::mutex m;
  std::deque<std::function<void()>> q;
  long n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      std::lock_guard lock(m);
      q.emplace_back([&n] { ++n; });
    }
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(m);
      batch.swap(q);
    }
    for (auto& f : batch) f();
  }
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_MutexDequeBaseline);

}  // namespace

BENCHMARK_MAIN();
