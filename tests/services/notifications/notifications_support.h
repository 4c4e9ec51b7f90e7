/*
 * Lets a test drive the notification code through a running engine and judge it by what it leaves
 * behind: the JSON file, the log lines and the calls to the sink. A test moves the clock, steps
 * frames, then reads the results through Items, log_ and its own RecordingSink. Plans are made in
 * local seconds while the file holds UTC seconds, so LocalNow belongs on the input side and
 * kUtcNow on the expected side.
 */
#pragma once
// An engine over the packaged content with a scratch data folder, a fixed wall clock and local
// offset, and a sink that records the notification reports.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"
#include "services/notifications/local_notification_manager.h"
#include "services/notifications/notification_analytics.h"
#include "tests/engine/test_support.h"

namespace NotificationsTest {

// Flattens a report to one string in arrival order, so a test can compare the whole sequence at
// once. A local notification with payload text_a becomes "local text_a".
struct RecordingSink : Ostrel::Framework::Analytics::INotificationsAnalyticsTracker {
  std::vector<std::string> calls;
  void SetPushToken(const std::string& token) override { calls.push_back("token " + token); }
  void TrackNotificationReceived(const Ostrel::Framework::Analytics::INotificationReceivedAnalyticsProperties& p) override {
    calls.push_back(p.NotificationType() + " " + p.Payload());
  }
};

// 2026-03-10 08:30:00 UTC; the device is two hours ahead (10:30 local).
inline constexpr std::int64_t kUtcNow = 1773131400;
inline constexpr int kOffsetMinutes = 120;

class NotificationsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::ApplicationOptions options;
    options.packagedRoot = OSTREL_CONTENT_DIR;
    options.persistentDataPath = data_.path();
    engine_.Module<engine::Platform>().Start(std::move(options), std::make_unique<engine::MemoryPreferenceStore>());
    engine_.Module<engine::Ui>().RefreshPopupDatabase();
    engine_.GetClock().SetUtcNow(std::chrono::system_clock::time_point(std::chrono::seconds(kUtcNow)));
    engine_.Module<engine::Device>().SetUtcOffset(std::chrono::minutes(kOffsetMinutes));
  }

  void WriteSettings(const std::string& text) { std::ofstream(data_ / Ostrel::Framework::NotificationSettings::kFileName) << text; }
  // Shifts the wall clock without running a frame; the caller steps the engine afterwards so that
  // due items are noticed.
  void MoveClock(std::int64_t seconds) {
    engine_.GetClock().SetUtcNow(engine_.GetClock().UtcNow() + std::chrono::seconds(seconds));
  }
  // Null when the world holds no such manager, so check before use.
  Ostrel::Framework::LocalNotificationManager* Manager() {
    return engine_.GetWorld().FindOne<Ostrel::Framework::LocalNotificationManager>(true);
  }
  // notifications.json's items, or null when the file is missing.
  nlohmann::json Items() {
    std::ifstream in(data_ / Ostrel::Framework::LocalNotificationManager::kFileName);
    if (!in) return nullptr;
    return nlohmann::json::parse(in)["notifications"];
  }
  // 1773131400 + 120 * 60 = 1773138600. Built from the constants, so it does not follow MoveClock.
  std::int64_t LocalNow() const { return kUtcNow + kOffsetMinutes * 60; }

  // Declared before the engine so that the folder outlives it: members are destroyed in reverse
  // order.
  enginetest::ScratchDir data_;
  engine::Engine engine_{engine::EngineConfig{.workerThreads = 0}};
  engine::LogCapture log_;
};

}  // namespace NotificationsTest
