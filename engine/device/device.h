#pragma once
// Device: what the phone supplied besides input, as injectable stand-ins.
//
//   auto& dev = engine.Module<engine::Device>();
//   dev.Vibrate();                        // counted: dev.VibrationCount()
//   dev.OpenUrl("https://...");           // recorded: dev.OpenedUrls()
//   dev.SetMediaVolumeSteps(3, 15);       // test or player side; raises volumeChanged
//   dev.PostPlatformMessage("SystemVolumePlugin", "OnChangeSystemVolume", "0.2");   // any thread
//   auto t = dev.LocalNow();              // the engine's UTC clock plus the UTC offset
//
// A platform message is delivered on the main thread at the start of the next frame to the
// first active node of that name: every component there with the operation gets it, with the
// text argument (as Unity-style plug-ins expect). A missing node or operation is logged.
//
// The microphone (Microphone) records into a clip as real time passes; what it hears is set
// with SetLevel (the mean absolute sample value). Each device has a recording frequency range
// (the default microphone: 16000-48000 Hz; SetCaps changes it); without devices GetCaps gives
// 0 and 0 and Start fails.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/event.h"

namespace engine {

// Mono samples at a sample rate (recorded by the microphone, or played by an AudioSource).
class AudioClip {
 public:
  AudioClip(std::string name, int samples, int frequency) : name_(std::move(name)), frequency_(frequency), data_(static_cast<std::size_t>(samples)) {}
  const std::string& Name() const { return name_; }
  int Frequency() const { return frequency_; }
  int Channels() const { return 1; }
  int Samples() const { return static_cast<int>(data_.size()); }
  float Seconds() const { return frequency_ > 0 ? static_cast<float>(data_.size()) / static_cast<float>(frequency_) : 0; }
  // Copies samples from `offset` (wrapping around the end) into out; false for an empty clip.
  bool GetData(std::vector<float>& out, int offset) const;
  void SetData(const std::vector<float>& in, int offset);

 private:
  std::string name_;
  int frequency_;
  std::vector<float> data_;
};

class Microphone {
 public:
  explicit Microphone(Engine& engine) : engine_(engine) {}
  static constexpr int kDefaultMinFrequency = 16000;
  static constexpr int kDefaultMaxFrequency = 48000;

  std::vector<std::string> Devices() const;
  // Replaces the devices; each records at the default range until SetCaps says otherwise.
  void SetDevices(std::vector<std::string> devices);
  // The recording frequency range of a device (empty: the first); 0 and 0 for an unknown
  // device or when there is none.
  void GetCaps(std::string_view device, int& minFrequency, int& maxFrequency) const;
  // Sets a device's range (an unknown device is logged and left alone).
  void SetCaps(std::string_view device, int minFrequency, int maxFrequency);
  // Starts recording into a new clip of lengthSeconds (null, logged, for an unknown device).
  std::shared_ptr<AudioClip> Start(std::string_view device, bool loop, int lengthSeconds, int frequency);
  void End(std::string_view device);
  bool IsRecording(std::string_view device);
  // The sample the recording has reached (0 when not recording).
  int GetPosition(std::string_view device);
  // What the microphone hears from now on.
  void SetLevel(float meanAbs) { level_ = meanAbs; }

 private:
  struct Recording {
    std::shared_ptr<AudioClip> clip;
    bool loop;
    double startReal;
    long long written = 0;
  };
  void Catch(Recording& r);
  Recording* Find(std::string_view device);

  struct DeviceCaps {
    std::string name;
    int minFrequency = kDefaultMinFrequency, maxFrequency = kDefaultMaxFrequency;
  };
  const DeviceCaps* FindDevice(std::string_view device) const;

  Engine& engine_;
  std::vector<DeviceCaps> devices_{DeviceCaps{"Default microphone"}};
  std::map<std::string, Recording, std::less<>> recordings_;
  float level_ = 0;
};

enum class BatteryStatus { Unknown, Charging, Discharging, NotCharging, Full };

struct LocalTime {
  int year, month, day, hour, minute, second;
  int dayOfWeek;  // 0 = Sunday
};

struct SoundPlay {
  std::string node;
  std::string clip;
};

class Device final : public EngineModule {
 public:
  explicit Device(Engine& engine);

  std::string platform = "Android";

  void Vibrate() { ++vibrations_; }
  int VibrationCount() const { return vibrations_; }

  void OpenUrl(std::string_view url) { urls_.emplace_back(url); }
  const std::vector<std::string>& OpenedUrls() const { return urls_; }

  // Media volume of the music stream, in the platform's steps.
  int VolumeSteps() const { return volume_; }
  int MaxVolumeSteps() const { return maxVolume_; }
  float MediaVolume() const { return maxVolume_ > 0 ? static_cast<float>(volume_) / static_cast<float>(maxVolume_) : 0; }
  void SetMediaVolumeSteps(int current, int max);
  Event<float> volumeChanged;  // the new MediaVolume()

  float BatteryLevel() const { return batteryLevel_; }
  BatteryStatus Battery() const { return batteryStatus_; }
  void SetBattery(float level, BatteryStatus status) {
    batteryLevel_ = level;
    batteryStatus_ = status;
  }

  void SetUtcOffset(std::chrono::minutes offset) { utcOffset_ = offset; }
  std::chrono::minutes UtcOffset() const { return utcOffset_; }
  LocalTime LocalNow() const;

  // Thread-safe; delivered at the start of the next frame.
  void PostPlatformMessage(std::string nodeName, std::string method, std::string arg);
  // Main thread, at once: true when some component took it.
  bool DeliverPlatformMessage(std::string_view nodeName, std::string_view method, std::string_view arg);

  Microphone& Mic() { return mic_; }

  // What audio sources played, in order (for tests).
  const std::vector<SoundPlay>& PlayedSounds() const { return played_; }
  void RecordPlay(SoundPlay p) { played_.push_back(std::move(p)); }

 private:
  Engine& engine_;
  int vibrations_ = 0;
  std::vector<std::string> urls_;
  int volume_ = 10, maxVolume_ = 15;
  float batteryLevel_ = 1;
  BatteryStatus batteryStatus_ = BatteryStatus::Discharging;
  std::chrono::minutes utcOffset_{0};
  Microphone mic_;
  std::vector<SoundPlay> played_;
};

}  // namespace engine
