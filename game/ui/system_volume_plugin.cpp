/*
 * Carries device volume changes to game listeners by way of a text message. The bridge hears the
 * device event, writes the number as text and posts it to the plug-in's object by name;
 * OnChangeSystemVolume parses it and raises OnChangeVolume. Reading the volume skips the message
 * and asks the bridge directly. The statics _instance and _isDestroyed decide which plug-in is
 * registered and whether Instance may create one.
 */
#include "game/ui/system_volume_plugin.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "game/shell/game_statics.h"

namespace SystemVolume::Internal {

ENGINE_REGISTER_TYPE_AS(SystemVolumePlugin, engine::Component, "SystemVolumePlugin") {
  type.Method("OnChangeSystemVolume", &SystemVolumePlugin::OnChangeSystemVolume);
}
ENGINE_REGISTER_TYPE_AS(DeviceVolumeBridge, engine::Component, "DeviceVolumeBridge") {}
GAME_REGISTER_STATICS_RESET(SystemVolumePlugin::ResetStatics);

engine::Ref<SystemVolumePlugin> SystemVolumePlugin::_instance;
bool SystemVolumePlugin::_isDestroyed = false;

// ---- bridge -----------------------------------------------------------------------------------

float DeviceVolumeBridge::GetSystemVolume() {
  return GetEngine().Module<engine::Device>().MediaVolume();
}

void DeviceVolumeBridge::OnEnable() {
  GetEngine().Module<engine::Device>().volumeChanged.AddUnique(this, &DeviceVolumeBridge::OnDeviceVolumeChanged);
}

// Mirrors OnEnable, so a disabled bridge posts no messages.
void DeviceVolumeBridge::OnDisable() {
  GetEngine().Module<engine::Device>().volumeChanged.Remove(this, &DeviceVolumeBridge::OnDeviceVolumeChanged);
}

void DeviceVolumeBridge::OnDeviceVolumeChanged(float volume) {
  // Room enough for the shortest exact text of any float; to_chars writes no terminator, so r.ptr
  // marks the end.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, volume);
  GetEngine().Module<engine::Device>().PostPlatformMessage(SystemVolumePlugin::kObjectName, "OnChangeSystemVolume",
                                                           std::string(buf, r.ptr));
}

// ---- plug-in ----------------------------------------------------------------------------------

SystemVolumePlugin* SystemVolumePlugin::Instance() {
  // After destruction nothing is searched for or created; the result is null unless another
  // plug-in has registered itself since.
  if (_isDestroyed) return _instance.Get();
  if (!_instance) {
    engine::World& world = engine::Engine::Current().GetWorld();
    if (SystemVolumePlugin* found = world.FindOne<SystemVolumePlugin>()) {
      _instance = found;
    } else {
      world.CreateNode(kObjectName).Add<SystemVolumePlugin>();  // registers itself
      // Repeats the call made in OnCreate, which is harmless because Initialize works only once.
      if (SystemVolumePlugin* plugin = _instance.Get()) plugin->Initialize();
    }
  }
  return _instance.Get();
}

void SystemVolumePlugin::ResetStatics() {
  _instance.Reset();
  _isDestroyed = false;
}

void SystemVolumePlugin::OnCreate() {
  // The newest plug-in wins: an earlier one is destroyed and its place in _instance taken over.
  if (SystemVolumePlugin* other = _instance.Get(); other && other != this) GetWorld().Destroy(*other);
  _instance = this;
  GetWorld().KeepAcrossScenes(GetNode());
  Initialize();
}

void SystemVolumePlugin::OnDestroy() {
  // A plug-in already replaced in _instance leaves both statics alone, so its end does not shut
  // out its successor.
  if (_instance.Get() == this) {
    _instance.Reset();
    _isDestroyed = true;
  }
}

void SystemVolumePlugin::Initialize() {
  if (_isInitialized) return;
  _isInitialized = true;
  // Messages are addressed by object name, so a plug-in placed on a node with another name would
  // miss them without this.
  GetNode().SetName(kObjectName);
  _platform = &GetNode().Add<DeviceVolumeBridge>();
}

float SystemVolumePlugin::GetSystemVolume() {
  IPlatform* platform = _platform.Get();
  if (!platform) throw std::runtime_error("[SystemVolumePlugin] no platform bridge");
  return platform->GetSystemVolume();
}

void SystemVolumePlugin::OnChangeSystemVolume(const std::string& volumeString) {
  float value = 0;
  const char* begin = volumeString.data();
  const char* end = begin + volumeString.size();
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  // The whole text must be a number: "0.5" passes, while "", "0,5" and "0.5x" are dropped. The
  // finite check is needed because from_chars also accepts "inf" and "nan".
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return;
  if (!OnChangeVolume.Empty()) OnChangeVolume.Invoke(value);
}

}  // namespace SystemVolume::Internal
