/*
 * Tests the Device module: platform messages sent to named nodes, volume, battery and local time,
 * the record it keeps of vibrations, links and sounds, and a microphone whose clip fills as frames
 * pass. Each test gets the module from its own Engine, changes its state by calls and reads back
 * what was recorded. Messages posted from another thread wait for the next Step, while direct
 * delivery answers at once with true or false.
 */
#include "engine/device/device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/device/effects.h"

namespace {

struct VolumePlugin : engine::Component {
  std::vector<std::string> got;
  // Messages find this method by its registered name, so it must be registered before one is
  // delivered.
  void OnChangeVolume(const std::string& v) { got.push_back(v); }
};

TEST(Device, PlatformMessageFromAWorkerReachesTheNamedObjectNextFrame) {
  engine::TypeRegistry::Global().Register<VolumePlugin, engine::Component>(
      "DeviceTestVolumePlugin", [](engine::TypeBuilder<VolumePlugin>& t) { t.Method("OnChangeVolume", &VolumePlugin::OnChangeVolume); });
  engine::Engine e;
  auto& dev = e.Module<engine::Device>();
  auto& plugin = e.GetWorld().CreateNode("SystemVolumePlugin").Add<VolumePlugin>();
  std::thread([&] { dev.PostPlatformMessage("SystemVolumePlugin", "OnChangeVolume", "7"); }).join();
  // The join proves the message was posted, so an empty list here means it is waiting for the main
  // thread.
  EXPECT_TRUE(plugin.got.empty());
  e.Step();
  EXPECT_EQ(plugin.got, (std::vector<std::string>{"7"}));

  engine::LogCapture log;
  EXPECT_FALSE(dev.DeliverPlatformMessage("Nobody", "OnChangeVolume", "1"));
  EXPECT_FALSE(dev.DeliverPlatformMessage("SystemVolumePlugin", "Nope", "1"));
  // One entry for the missing node and one for the missing method.
  EXPECT_EQ(log.Count("[Device] platform message"), 2u);
}

TEST(Device, VibrationLinksVolumeBatteryAndLocalTime) {
  engine::Engine e;
  auto& dev = e.Module<engine::Device>();
  dev.Vibrate();
  dev.Vibrate();
  dev.OpenUrl("market://details?id=x");
  EXPECT_EQ(dev.VibrationCount(), 2);
  EXPECT_EQ(dev.OpenedUrls(), (std::vector<std::string>{"market://details?id=x"}));

  std::vector<float> volumes;
  dev.volumeChanged.Add([&](float v) { volumes.push_back(v); });
  dev.SetMediaVolumeSteps(3, 15);
  dev.SetMediaVolumeSteps(3, 15);  // no change, no report
  // The steps are limited to the maximum: 20 of 15 becomes 15 of 15, reported as 1, while 3 of 15
  // was reported as 0.2.
  dev.SetMediaVolumeSteps(20, 15);  // clamped
  EXPECT_EQ(volumes, (std::vector<float>{0.2f, 1.f}));

  dev.SetBattery(0.5f, engine::BatteryStatus::Charging);
  EXPECT_EQ(dev.Battery(), engine::BatteryStatus::Charging);

  e.GetClock().SetUtcNow(std::chrono::system_clock::time_point(std::chrono::seconds(1704067200 + 23 * 3600 + 30 * 60)));
  // 180 minutes after 23:30 UTC is 02:30 on the next day, so the day has to change along with the
  // hour.
  dev.SetUtcOffset(std::chrono::minutes(180));
  engine::LocalTime t = dev.LocalNow();
  EXPECT_EQ(t.day, 2);
  EXPECT_EQ(t.hour, 2);
  EXPECT_EQ(t.minute, 30);
}

TEST(Device, MicrophoneRecordsAsRealTimePasses) {
  engine::Engine e;
  auto& mic = e.Module<engine::Device>().Mic();
  ASSERT_EQ(mic.Devices().size(), 1u);
  // A looping clip of 1 second at 1000 samples per second, so a position counts milliseconds.
  auto clip = mic.Start(mic.Devices()[0], true, 1, 1000);
  ASSERT_TRUE(clip);
  mic.SetLevel(0.25f);
  e.GetClock().SetTimeScale(0);  // real time still goes on
  e.StepFrames(30);
  int pos = mic.GetPosition(mic.Devices()[0]);
  // 30 frames are 0.5 s, which is 500 samples.
  EXPECT_EQ(pos, 500);
  std::vector<float> samples(100);
  // Reads samples 400 to 499, the last ones written before the current position.
  ASSERT_TRUE(clip->GetData(samples, pos - 100));
  double mean = 0;
  // Absolute values are averaged, so the check holds whatever the sign of the samples.
  for (float s : samples) mean += std::fabs(s);
  EXPECT_NEAR(mean / 100, 0.25, 1e-6);
  // 60 more frames bring the total to 1500 samples, and 1500 - 1000 is 500 again.
  e.StepFrames(60);
  EXPECT_EQ(mic.GetPosition(mic.Devices()[0]), 500);  // looped around the 1 s clip
  mic.End(mic.Devices()[0]);
  EXPECT_FALSE(mic.IsRecording(mic.Devices()[0]));
  engine::LogCapture log;
  EXPECT_EQ(mic.Start("Nope", false, 1, 1000), nullptr);
}

TEST(Device, AudioAndParticlesRecordWhatWasPlayed) {
  engine::Engine e;
  auto& n = e.GetWorld().CreateNode("Piano");
  auto& src = n.Add<engine::AudioSource>();
  src.clip = "c";
  src.Play();
  src.PlayOneShot("e");
  auto& fx = n.Add<engine::ParticleEffect>();
  fx.Play();
  fx.Emit(3);
  fx.Stop();
  const auto& played = e.Module<engine::Device>().PlayedSounds();
  // Play records the clip set on the source, PlayOneShot the one passed in, so there are two
  // entries in call order.
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[1].clip, "e");
  EXPECT_EQ(played[0].node, "Piano");
  EXPECT_TRUE(src.IsPlaying());
  EXPECT_FALSE(fx.IsPlaying());
  // Stop ends playback but does not reset the count of emitted particles.
  EXPECT_EQ(fx.Emitted(), 3);
}

}  // namespace

TEST(Device, MicrophoneCapsAndTheRoadWithoutDevices) {
  engine::Engine e;
  auto& mic = e.Module<engine::Device>().Mic();
  // Starting at -1 would reveal a GetCaps call that leaves its outputs untouched.
  int lo = -1, hi = -1;
  mic.GetCaps("", lo, hi);  // the first device
  EXPECT_EQ(lo, 16000);
  EXPECT_EQ(hi, 48000);
  mic.SetDevices({"Headset", "Built-in"});
  mic.SetCaps("Built-in", 8000, 22050);
  mic.GetCaps("Built-in", lo, hi);
  EXPECT_EQ(std::pair(lo, hi), std::pair(8000, 22050));
  // Setting the limits of one device leaves the other with the defaults.
  mic.GetCaps("Headset", lo, hi);
  EXPECT_EQ(std::pair(lo, hi), std::pair(16000, 48000));
  // An unknown device has to overwrite both outputs with 0; leaving them alone would keep the
  // 16000 and 48000 from the call before.
  mic.GetCaps("Unknown", lo, hi);
  EXPECT_EQ(std::pair(lo, hi), std::pair(0, 0));

  engine::LogCapture log;
  mic.SetDevices({});
  mic.GetCaps("", lo, hi);
  EXPECT_EQ(std::pair(lo, hi), std::pair(0, 0));
  EXPECT_EQ(mic.Start("", true, 3, 16000), nullptr);
  EXPECT_FALSE(mic.IsRecording(""));
  // Only Start reports the missing device; GetCaps and IsRecording answer without adding this
  // message.
  EXPECT_EQ(log.Count("[Microphone] cannot record"), 1u);
}
