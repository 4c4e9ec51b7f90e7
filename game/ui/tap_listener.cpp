/*
 * Reports each new touch or mouse press to analytics and the log. OnUpdate finds the presses and
 * hands their positions to HandleTap, which collects the names of the objects hit, adds absolute
 * and relative coordinates and sends them to the tracker fetched in OnStart.
 */
#include "game/ui/tap_listener.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/device/screen.h"
#include "engine/input/input.h"
#include "engine/ui/event_system.h"
#include "foundation/message/invariant.h"
#include "game/services/analytics_tracker.h"

ENGINE_REGISTER_TYPE(TapListener, engine::Component) { type.Method("Dispose", &TapListener::Dispose); }

namespace {
// Two decimals, halves to the even neighbour.
double Round2(double v) {
  // 0.125 scales to 12.5 and gives 0.12, while 0.375 scales to 37.5 and gives 0.38.
  const double scaled = v * 100.0;
  double r = std::nearbyint(scaled);  // the default rounding mode: halves to even
  return r / 100.0;
}
std::string Text(double v) { return Ostrel::Invariant::FormatDouble(v); }
}  // namespace

void TapListener::OnStart() { _analyticsTracker = &AnalyticsTracker::Instance(); }

void TapListener::OnUpdate() {
  if (!_analyticsTracker) return;
  engine::Input& input = GetEngine().Module<engine::Input>();
  // The mouse is read only when there are no touches, so a touch that also shows up as a mouse
  // press is not reported twice. Several fingers landing in one frame are reported one by one.
  if (input.TouchCount() > 0) {
    for (const engine::Touch& t : input.Touches())
      if (t.phase == engine::TouchPhase::Began) HandleTap(t.position);
  } else if (input.GetMouseButtonDown(0)) {
    HandleTap(input.MousePosition());
  }
}

void TapListener::HandleTap(engine::Vec2 position) {
  // Every name is followed by the separator, the last one too: "Icon > Panel > ".
  for (const engine::RaycastHit& hit : GetEngine().Module<engine::EventSystem>().RaycastAll(position))
    if (hit.node) _objectNamesBuilder += hit.node->Name() + " > ";
  const engine::Screen* screen = engine::CurrentScreen();
  // The fallback size keeps the divisions below valid without a screen; at width 1080, x = 270
  // gives relX 0.25.
  const double width = screen ? screen->Width() : 1080, height = screen ? screen->Height() : 1920;
  const double x = position.x, y = position.y;
  const double relX = x / width, relY = y / height;
  Ostrel::Dictionary properties{{"-posX", Round2(x)},
                                {"-posY", Round2(y)},
                                {"-relX", Round2(relX)},
                                {"-relY", Round2(relY)},
                                {"-objects", _objectNamesBuilder}};
  engine::Log("posX = " + Text(x) + ", posY = " + Text(y) + ", relX = " + Text(relX) + ", relY = " + Text(relY) +
              ", objects = " + _objectNamesBuilder);
  if (_analyticsTracker) _analyticsTracker->TrackOnLevelTap(properties);
  // The builder is a member, so without this the next tap would also carry these names.
  _objectNamesBuilder.clear();
}

void TapListener::Dispose() { GetWorld().Destroy(GetNode()); }
