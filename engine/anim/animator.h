#pragma once
// Animator: a state machine driven by an animator controller from content.
//
//   auto* anim = node.Get<engine::Animator>();
//   anim->SetEnabled(true);
//   anim->SetTrigger("Win");       // taken by the next transition that needs it
//   anim->SetFloat("Progress", 0.5f);
//   anim->Play("Idle", -1, 0);     // restart a state at a normalised time
//
// Each frame (animation phase) an enabled, active animator takes the first transition whose
// conditions hold (from its state or from any state; a transition with exitTime also waits
// until its state has played once), then advances the state's time (scaled, times speed) and
// calls the state's timed events that it passed: each event calls its operation by name, with
// its argument, on every component of the animator's node that has it (an event nobody takes
// is logged). Enabling an animator starts it over at the entry state with cleared parameters.
// Looping states wrap (their events fire again each turn).
//
// A state's keyframed tracks are applied at the state's new time each step, before that step's
// events, so an event sees the tracks at its own time. Track paths are resolved when the
// animator is enabled; a path that finds no node (or a node without the property) is logged
// once then and its track is skipped.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/assets.h"
#include "engine/core/engine.h"
#include "engine/core/node.h"

namespace engine {

class Animator : public Component {
 public:
  AssetRef<AnimatorControllerAsset> controller;
  float speed = 1;
  bool unscaledTime = false;

  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  bool GetTrigger(std::string_view name) const;
  void SetBool(std::string_view name, bool v);
  bool GetBool(std::string_view name) const;
  void SetFloat(std::string_view name, float v);
  float GetFloat(std::string_view name) const;
  void SetInteger(std::string_view name, int v) { SetFloat(name, static_cast<float>(v)); }
  int GetInteger(std::string_view name) const { return static_cast<int>(GetFloat(name)); }

  // Jumps to a state (layer: only 0 and -1 exist) at a normalised time; unknown states log.
  void Play(std::string_view state, int layer = -1, float normalizedTime = 0);
  // Back to the entry state with cleared parameters.
  void Rebind();
  const std::string& CurrentState() const { return state_; }
  bool IsInState(std::string_view state) const { return state_ == state; }
  float NormalizedTime() const;
  float StateTime() const { return time_; }

  // One step of `dt` seconds (the frame loop calls it; tests may too).
  void Tick(float dt);

 protected:
  void OnEnable() override { Rebind(); }

 private:
  void Enter(const std::string& state, float time);
  bool TryTransition();
  void FireEvents(const AnimStateDesc& s, float from, float to);
  void ResolveTracks(const AnimatorControllerAsset& c);
  void ApplyTracks(const AnimatorControllerAsset& c, const AnimStateDesc& s, float time);

  std::string state_;
  float time_ = 0;
  bool fireAtStart_ = false;  // events at time 0 of a state just entered
  std::map<std::string, bool, std::less<>> triggers_, bools_;
  std::map<std::string, float, std::less<>> floats_;
  // Per state and track of `resolvedFor_`: the node a track moves (null: skipped).
  const AnimatorControllerAsset* resolvedFor_ = nullptr;
  std::vector<std::vector<Ref<Node>>> trackNodes_;
};

// Drives every enabled, active animator in the animation phase.
class Animators final : public EngineModule {
 public:
  explicit Animators(Engine& engine);
  ~Animators() override;

 private:
  void Advance();
  Engine& engine_;
};

}  // namespace engine
