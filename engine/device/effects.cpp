/*
 * Keeps a record of requested sounds and particles in place of producing them. A source that plays
 * reports its name and clip to the Device module, and its OnUpdate ends a timed play by real time,
 * while an effect just keeps counters. The registrar publishes fields and methods under string
 * names, which is how platform messages and other calls by name reach them.
 */
#include "engine/device/effects.h"

#include "engine/core/engine.h"
#include "engine/core/type_registry.h"
#include "engine/device/device.h"

namespace engine {

void AudioSource::Play() {
  if (!ActiveAndEnabled()) return;
  playing_ = true;
  ++plays_;
  playedAt_ = GetClock().RealtimeSinceStartup();
  GetEngine().Module<Device>().RecordPlay({Name(), clip});
}

// Leaves playing_ and playedAt_ alone, so a one-shot adds to PlayCount but does not affect
// IsPlaying.
void AudioSource::PlayOneShot(const std::string& clipName) {
  if (!ActiveAndEnabled()) return;
  ++plays_;
  GetEngine().Module<Device>().RecordPlay({Name(), clipName});
}

void AudioSource::OnEnable() {
  if (playOnAwake) Play();
}

void AudioSource::OnUpdate() {
  // With seconds = 2, a play begun at 10.0 ends in the first update at or after 12.0.
  if (playing_ && !loop && seconds > 0 && GetClock().RealtimeSinceStartup() - playedAt_ >= seconds) playing_ = false;
}

void ParticleEffect::Play() {
  playing_ = true;
  ++plays_;
}

void ParticleEffect::Emit(int count) {
  if (count <= 0) return;
  emitted_ += count;
  // Clear resets alive_ only; emitted_ keeps the running total.
  alive_ += count;
}

void ParticleEffect::OnEnable() {
  if (playOnAwake) Play();
}

namespace {
const detail::Registrar kRegister([] {
  auto& r = TypeRegistry::Global();
  r.Register<AudioSource, Component>("AudioSource", [](TypeBuilder<AudioSource>& t) {
    t.Field("clip", &AudioSource::clip)
        .Field("volume", &AudioSource::volume)
        .Field("loop", &AudioSource::loop)
        .Field("mute", &AudioSource::mute)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Field("seconds", &AudioSource::seconds);
    t.Method("Play", &AudioSource::Play).Method("Stop", &AudioSource::Stop).Method("PlayOneShot", &AudioSource::PlayOneShot);
  });
  r.Register<ParticleEffect, Component>("ParticleEffect", [](TypeBuilder<ParticleEffect>& t) {
    t.Field("playOnAwake", &ParticleEffect::playOnAwake).Field("loop", &ParticleEffect::loop).Field("startColor", &ParticleEffect::startColor);
    t.Method("Play", &ParticleEffect::Play).Method("Stop", &ParticleEffect::Stop).Method("Clear", &ParticleEffect::Clear).Method("Emit", &ParticleEffect::Emit);
  });
});
}  // namespace

// Referenced by the engine so this unit's registrations are always linked.
namespace detail {
void LinkUnit_effects() {}
}  // namespace detail

}  // namespace engine
