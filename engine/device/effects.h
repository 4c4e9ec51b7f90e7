#pragma once
// Audio sources and particle effects as honest stand-ins: nothing is heard or drawn, but what
// was played and emitted is recorded, so a level that plays a melody can be tested.
//
//   auto& src = node.Add<engine::AudioSource>();
//   src.clip = "note_c"; src.Play();                 // Device::PlayedSounds() gets {"Node", "note_c"}
//   auto& fx = node.Add<engine::ParticleEffect>();
//   fx.Play(); fx.Emit(5); fx.Stop();                // PlayCount(), Emitted(), IsPlaying()

#include <string>

#include "engine/core/node.h"

namespace engine {

class AudioSource : public Component {
 public:
  std::string clip;
  float volume = 1;
  bool loop = false;
  bool mute = false;
  bool playOnAwake = false;
  float seconds = 0;  // length of the clip when known; 0: plays until stopped (or at once for one-shots)

  void Play();
  void PlayOneShot(const std::string& clipName);
  void Stop() { playing_ = false; }
  bool IsPlaying() const { return playing_; }
  int PlayCount() const { return plays_; }

 protected:
  void OnEnable() override;
  void OnUpdate() override;
  void OnDisable() override { playing_ = false; }

 private:
  bool playing_ = false;
  int plays_ = 0;
  double playedAt_ = 0;
};

class ParticleEffect : public Component {
 public:
  bool playOnAwake = false;
  bool loop = false;
  Color startColor = Color::White();

  void Play();
  void Stop() { playing_ = false; }
  void Clear() { alive_ = 0; }
  void Emit(int count);
  bool IsPlaying() const { return playing_; }
  int PlayCount() const { return plays_; }
  int Emitted() const { return emitted_; }

 protected:
  void OnEnable() override;
  void OnDisable() override { playing_ = false; }

 private:
  bool playing_ = false;
  int plays_ = 0, emitted_ = 0, alive_ = 0;
};

}  // namespace engine
