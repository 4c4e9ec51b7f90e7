#pragma once
// The media-volume plug-in: the current media volume as a fraction of its maximum, and
// volume-change reports to listeners.
//
//   auto* plugin = SystemVolume::Internal::SystemVolumePlugin::Instance();
//   float v = plugin->GetSystemVolume();                       // read anew on every call
//   plugin->OnChangeVolume.Add(this, &Level::OnVolumeChanged);  // void OnVolumeChanged(float)
//
// The plug-in lives on a persistent object named "SystemVolumePlugin". Volume-change reports
// arrive as platform messages to that object: ("SystemVolumePlugin", "OnChangeSystemVolume",
// the volume as text). The device bridge plays the platform side: each change of the device's
// media volume posts that message, so volume keys reach OnChangeVolume as on a phone.
// After the plug-in has been destroyed, Instance() gives null for the rest of the run
// (ResetStatics clears that).

#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"

namespace SystemVolume {

// Listeners of the new volume (a fraction: 0 silent, 1 at maximum).
using ChangeSystemVolume = engine::Event<float>;

namespace Internal {

// The platform's side of the plug-in.
class IPlatform {
 public:
  virtual ~IPlatform() = default;
  virtual float GetSystemVolume() = 0;
};

// The bridge to the engine's device: reads Device::MediaVolume() on every call, and posts the
// platform message on each device volume change.
class DeviceVolumeBridge : public engine::Component, public IPlatform {
 public:
  float GetSystemVolume() override;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void OnDeviceVolumeChanged(float volume);
};

class SystemVolumePlugin : public engine::Component {
 public:
  static constexpr const char* kObjectName = "SystemVolumePlugin";

  // The registered plug-in; made (on a new persistent object) on the first request. Null after
  // the registered plug-in was destroyed.
  static SystemVolumePlugin* Instance();
  static void ResetStatics();

  ChangeSystemVolume OnChangeVolume;

  // Once only: names the object and adds the bridge.
  void Initialize();
  float GetSystemVolume();
  // Platform entry: the text as a decimal number (any locale); anything else is ignored.
  void OnChangeSystemVolume(const std::string& volumeString);

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  static engine::Ref<SystemVolumePlugin> _instance;
  static bool _isDestroyed;
  engine::Ref<IPlatform> _platform;
  bool _isInitialized = false;
};

}  // namespace Internal
}  // namespace SystemVolume
