/*
 * Implements small helpers that hand a link to the device module, subtract two times and log a
 * hint.
 */
#include "game/ui/ui_tools.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/device/device.h"

ENGINE_REGISTER_TYPE(OpenURL, engine::Component) { type.Method("Open", &OpenURL::Open); }
ENGINE_REGISTER_TYPE(CaptureScreenshotTool, engine::Component) {}

void OpenURL::Open(const std::string& url) { GetEngine().Module<engine::Device>().OpenUrl(url); }

float TimeConverter::TimeDifference(std::chrono::system_clock::time_point max, std::chrono::system_clock::time_point min) {
  // The result is signed: a max 90 seconds after min gives 90, and swapped arguments give -90.
  return std::chrono::duration<float>(max - min).count();
}

void CaptureScreenshotTool::OnStart() {
  engine::Log("[CaptureScreenshotTool] a development aid: screenshots come from the desktop player, not from this object");
}
