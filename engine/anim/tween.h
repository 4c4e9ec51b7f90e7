#pragma once
// Tweens: values, positions, sizes, rotations, scales, colours and alpha changed over time.
//
//   auto& tweens = engine.Module<engine::Tweens>();
//   tweens.AnchorPos(*rect, {0, 300}, 0.5f).SetEase(engine::Ease::InOutQuad).OnComplete([&] { ... });
//   tweens.Int([&] { return coins; }, [&](int v) { SetCoins(v); }, 100, 1.f);
//   engine::Sequence s = tweens.NewSequence();
//   s.Append(tweens.Scale(t, {1.2f, 1.2f, 1}, 0.1f)).Append(tweens.Scale(t, {1, 1, 1}, 0.1f));
//   tweens.Kill(node);             // every tween of the node and its components, no completion
//
// A tween starts (takes its start value) once its delay has passed, at the tweens phase of a
// frame; it advances by the scaled frame time (SetUnscaled for real time) and lands exactly on
// its target at the end, then calls OnComplete. The default ease is Tweens::defaultEase
// (OutQuad). Kill(false) stops without completing; Kill(true) (or Complete) jumps to the end
// and completes. A tween whose target object is destroyed stops quietly.
//
// Advancing time (SetTime) and applying progress (the tween kind's apply function, fed with the
// eased progress 0..1) are kept apart; sequences drive their children's time.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/anim/ease.h"
#include "engine/core/engine.h"
#include "engine/core/node.h"

namespace engine {

class Graphic;
class CanvasGroup;
class UiRect;

enum class LoopType { Restart, Yoyo };

namespace detail {
struct TweenState;
}

class Tween {
 public:
  Tween() = default;

  Tween& SetEase(Ease ease);
  Tween& SetEase(AnimationCurve curve);
  Tween& SetDelay(float seconds);
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);  // -1: endless
  Tween& SetUnscaled(bool unscaled = true);
  Tween& OnStart(std::function<void()> f);
  Tween& OnUpdate(std::function<void()> f);  // after each step
  Tween& OnComplete(std::function<void()> f);
  Tween& OnKill(std::function<void()> f);    // when it ends in any way

  void Kill(bool complete = false);
  void Complete() { Kill(true); }
  void Pause();
  void Play();
  bool Active() const;     // not finished and not killed
  bool IsPlaying() const;  // active and not paused
  float Duration() const;
  float Elapsed() const;   // seconds since creation, delay included
  explicit operator bool() const { return static_cast<bool>(s_); }

 private:
  friend class Tweens;
  friend class Sequence;
  explicit Tween(std::shared_ptr<detail::TweenState> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::TweenState> s_;
};

class Sequence : public Tween {
 public:
  Sequence() = default;
  Sequence& Append(const Tween& t);               // after everything so far
  Sequence& Join(const Tween& t);                 // with the last appended one
  Sequence& Insert(float at, const Tween& t);     // at a time
  Sequence& AppendInterval(float seconds);
  Sequence& AppendCallback(std::function<void()> f);
  Sequence& InsertCallback(float at, std::function<void()> f);

 private:
  friend class Tweens;
  explicit Sequence(std::shared_ptr<detail::TweenState> s) : Tween(std::move(s)) {}
};

class Tweens final : public EngineModule {
 public:
  explicit Tweens(Engine& engine);
  ~Tweens() override;

  Ease defaultEase = Ease::OutQuad;

  Tween Float(std::function<float()> get, std::function<void(float)> set, float to, float seconds);
  // Writes only whole numbers (rounded) and ends on `to`.
  Tween Int(std::function<int()> get, std::function<void(int)> set, int to, float seconds);
  Tween Vector(std::function<Vec3()> get, std::function<void(Vec3)> set, Vec3 to, float seconds);

  Tween Move(Transform& t, Vec3 to, float seconds);            // world position
  Tween MoveX(Transform& t, float to, float seconds);
  Tween MoveY(Transform& t, float to, float seconds);
  Tween LocalMove(Transform& t, Vec3 to, float seconds);
  Tween LocalMoveX(Transform& t, float to, float seconds);
  Tween LocalMoveY(Transform& t, float to, float seconds);
  Tween AnchorPos(UiRect& r, Vec2 to, float seconds, bool snap = false);
  Tween AnchorPosX(UiRect& r, float to, float seconds);
  Tween AnchorPosY(UiRect& r, float to, float seconds);
  Tween Size(UiRect& r, Vec2 to, float seconds);               // sizeDelta
  // Rotations take the shortest way to the target angles.
  Tween Rotate(Transform& t, Vec3 eulerTo, float seconds);
  Tween LocalRotate(Transform& t, Vec3 eulerTo, float seconds);
  Tween Scale(Transform& t, Vec3 to, float seconds);
  Tween Scale(Transform& t, float to, float seconds) { return Scale(t, Vec3{to, to, to}, seconds); }
  Tween ColorTo(Graphic& g, Color to, float seconds);
  Tween Fade(Graphic& g, float alpha, float seconds);
  Tween Fade(CanvasGroup& g, float alpha, float seconds);
  // Shakes and punches end where they started. Randomness in degrees (0..180).
  Tween ShakePosition(Transform& t, float seconds, Vec3 strength, int vibrato = 10, float randomness = 90,
                      bool fadeOut = true);
  Tween ShakeRotation(Transform& t, float seconds, Vec3 strength, int vibrato = 10, float randomness = 90,
                      bool fadeOut = true);
  Tween ShakeScale(Transform& t, float seconds, Vec3 strength, int vibrato = 10, float randomness = 90,
                   bool fadeOut = true);
  Tween PunchPosition(Transform& t, Vec3 punch, float seconds, int vibrato = 10, float elasticity = 1);
  Tween PunchRotation(Transform& t, Vec3 punch, float seconds, int vibrato = 10, float elasticity = 1);
  Tween PunchScale(Transform& t, Vec3 punch, float seconds, int vibrato = 10, float elasticity = 1);

  Sequence NewSequence();

  // Kills every tween of the object (for a node: of the node and its components).
  int Kill(const Object& target, bool complete = false);
  int KillAll(bool complete = false);
  std::size_t ActiveCount() const;

 private:
  Tween Make(Object* target, float seconds, std::function<void()> capture, std::function<void(float)> apply);
  Tween Shake(Transform& t, float seconds, Vec3 strength, int vibrato, float randomness, bool fadeOut, int what);
  Tween Punch(Transform& t, Vec3 punch, float seconds, int vibrato, float elasticity, int what);
  void Advance();

  Engine& engine_;
  std::vector<std::shared_ptr<detail::TweenState>> active_;
};

}  // namespace engine
