/*
 * Plays a search for a trail of footprints with a draggable light. OnStart gathers the footprints
 * and subscribes to the spot's drag, then ResetLevel hides them all and picks a random one to
 * start from. Each drag step turns the flashlight and, if the lit area overlaps the current
 * footprint, passes one of its successors to SetCurrentFootprint, which shows it, counts it and in
 * the end brings in the cat. The spot image's enabled flag is the light's only state.
 */
#include "levels/footprints.h"

#include <cmath>
#include <numbers>

#include "engine/anim/tween.h"
#include "engine/core/random.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"
#include "engine/ui/canvas.h"
#include "game/ui/rect_overlap_util.h"

ENGINE_REGISTER_TYPE(BlackCatFootprint, engine::Component) {
  type.Field("PossibleNextFootprints", &BlackCatFootprint::PossibleNextFootprints);
}

ENGINE_REGISTER_TYPE(GameLevelBlackCatFootprints, GameLevel) {
  type.Field("LightSpot", &GameLevelBlackCatFootprints::LightSpot)
      .Field("FlashLight", &GameLevelBlackCatFootprints::FlashLight)
      .Field("SwitchOn", &GameLevelBlackCatFootprints::SwitchOn)
      .Field("SwitchOff", &GameLevelBlackCatFootprints::SwitchOff)
      .Field("SpotCollider", &GameLevelBlackCatFootprints::SpotCollider)
      .Field("Cat", &GameLevelBlackCatFootprints::Cat)
      .Method("OnSpotDrag", &GameLevelBlackCatFootprints::OnSpotDrag)
      .Method("SetCurrentFootprint", &GameLevelBlackCatFootprints::SetCurrentFootprint)
      .Method("SetLightOn", &GameLevelBlackCatFootprints::SetLightOn)
      .Method("ToggleLight", &GameLevelBlackCatFootprints::ToggleLight);
}

void GameLevelBlackCatFootprints::OnStart() {
  GameLevel::OnStart();
  mAllFootprints.clear();
  for (BlackCatFootprint* f : GetWorld().FindAll<BlackCatFootprint>(true)) mAllFootprints.emplace_back(f);
  mActiveFootprints.clear();
  if (LightSpot && SpotCollider) {
    mSpotRect = engine::RectOf(LightSpot->GetNode());
    mSpotImage = LightSpot->Get<engine::Image>();
    LightSpot->DragCallback.listeners.AddUnique(this, &GameLevelBlackCatFootprints::OnSpotDrag);
    // Aims the flashlight before the first drag. On a first start no footprint is current yet, so
    // the search half returns early.
    OnSpotDrag(LightSpot.Get());
  }
  // Comes last because it picks from mAllFootprints and switches the light through mSpotImage,
  // both filled above.
  ResetLevel();
}

void GameLevelBlackCatFootprints::ResetLevel() {
  GameLevel::ResetLevel();
  if (Cat) {
    GetEngine().Module<engine::Tweens>().Kill(*Cat);
    Cat->SetActive(false);
  }
  // SetCurrentFootprint below raises this to 1, so the starting footprint counts too: the 15th
  // appears after 14 finds.
  mFootprintsFoundCount = 0;
  for (const auto& f : mAllFootprints)
    if (f) f->GetNode().SetActive(false);
  mActiveFootprints.clear();
  mCurrentFootprint.Reset();
  mCurrentFootprintTransform.Reset();
  SetLightOn(false);
  if (mAllFootprints.empty()) return;
  const int i = GetEngine().GetRandom().Range(0, static_cast<int>(mAllFootprints.size()));
  SetCurrentFootprint(mAllFootprints[static_cast<std::size_t>(i)].Get());
}

// Without a spot image the light reads as off, and OnSpotDrag then finds nothing.
bool GameLevelBlackCatFootprints::LightIsOn() const { return mSpotImage && mSpotImage->Enabled(); }

void GameLevelBlackCatFootprints::OnSpotDrag(DraggableItem* /*spot*/) {
  if (FlashLight && mSpotRect) {
    const engine::Vec3 d = mSpotRect->LocalPosition() - FlashLight->LocalPosition();
    // Subtracting 90 makes "straight up" the zero rotation: a spot above the flashlight gives 90 -
    // 90 = 0, one to its right 0 - 90 = -90. Both positions are local, so the two rectangles need
    // the same parent space.
    const double degrees = std::atan2(d.y, d.x) * 180.0 / std::numbers::pi - 90;
    FlashLight->SetLocalEulerAngles({0, 0, static_cast<float>(degrees)});
  }
  if (!LightIsOn() || mFootprintsFoundCount > FOOTPRINTS_NEEDED - 1 || !mCurrentFootprint ||
      !mCurrentFootprintTransform || !SpotCollider)
    return;
  if (!RectOverlapUtil::RectOverlaps(*SpotCollider, *mCurrentFootprintTransform)) return;
  const auto& next = mCurrentFootprint->PossibleNextFootprints;
  if (next.empty()) return;  // the end of a trail: it stays the one to find
  // Makes room before the new footprint is added: with 4 shown, the oldest is hidden and the count
  // goes 4, 3, 4.
  if (mActiveFootprints.size() > static_cast<std::size_t>(QUEUE_LENGTH - 1)) {
    if (BlackCatFootprint* oldest = mActiveFootprints.front().Get()) oldest->GetNode().SetActive(false);
    mActiveFootprints.pop_front();
  }
  const int i = GetEngine().GetRandom().Range(0, static_cast<int>(next.size()));
  SetCurrentFootprint(next[static_cast<std::size_t>(i)].Get());
}

void GameLevelBlackCatFootprints::SetCurrentFootprint(BlackCatFootprint* footprint) {
  if (!footprint) return;
  mCurrentFootprint = footprint;
  mCurrentFootprintTransform = engine::RectOf(footprint->GetNode());
  footprint->GetNode().SetActive(true);
  mActiveFootprints.emplace_back(footprint);
  ++mFootprintsFoundCount;
  // Counts 1 to 14 stop here; the 15th goes on to the cat.
  if (mFootprintsFoundCount <= FOOTPRINTS_NEEDED - 1 || !Cat) return;
  // Takes the first successor, not a random one. With no successor the cat keeps its position.
  if (!footprint->PossibleNextFootprints.empty() && footprint->PossibleNextFootprints.front())
    Cat->GetTransform().SetLocalPosition(footprint->PossibleNextFootprints.front()->GetTransform().LocalPosition());
  Cat->SetActive(true);
  if (auto* group = Cat->Get<engine::CanvasGroup>()) {
    group->alpha = 0;
    GetEngine().Module<engine::Tweens>().Fade(*group, 1, CAT_FADE_SECONDS);
  }
}

void GameLevelBlackCatFootprints::SetLightOn(bool value) {
  if (mSpotImage) mSpotImage->SetEnabled(value);
  if (SwitchOn) SwitchOn->SetActive(value);
  if (SwitchOff) SwitchOff->SetActive(!value);
}

// Switching the light on over a footprint does not find it yet; the overlap is tested only in the
// next drag step.
void GameLevelBlackCatFootprints::ToggleLight() { SetLightOn(!LightIsOn()); }
