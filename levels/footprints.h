#pragma once
// The dark room: a flashlight's light spot is dragged over the floor to find the cat's trail.
//
// GameLevelBlackCatFootprints: one footprint of the trail shows at a time as the one to find;
// while the light is on, a drag of the spot whose lit area (SpotCollider) overlaps it finds it,
// and one of its possible next footprints becomes the one to find. At most QUEUE_LENGTH
// footprints show (the oldest goes). The FOOTPRINTS_NEEDED-th footprint brings the cat in at the
// place of the footprint that would follow, fading in; nothing more is found after that. The
// level has no win test and no failure: the template wins it from a control on the cat.
// The spot's drag is gated by the light, not by LevelActive.
//
// BlackCatFootprint: a footprint and the footprints that may follow it.
#include <deque>
#include <vector>

#include "engine/core/node.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level.h"

class BlackCatFootprint : public engine::Component {
 public:
  std::vector<engine::Ref<BlackCatFootprint>> PossibleNextFootprints;
};

class GameLevelBlackCatFootprints : public GameLevel {
 public:
  static constexpr int QUEUE_LENGTH = 4;
  static constexpr int FOOTPRINTS_NEEDED = 15;
  static constexpr float CAT_FADE_SECONDS = 1.5f;

  engine::Ref<DraggableItem> LightSpot;
  engine::Ref<engine::UiRect> FlashLight;
  engine::Ref<engine::Node> SwitchOn;
  engine::Ref<engine::Node> SwitchOff;
  engine::Ref<engine::UiRect> SpotCollider;
  engine::Ref<engine::Node> Cat;

  engine::Ref<engine::UiRect> mSpotRect;
  engine::Ref<engine::Image> mSpotImage;
  engine::Ref<BlackCatFootprint> mCurrentFootprint;
  engine::Ref<engine::UiRect> mCurrentFootprintTransform;
  std::vector<engine::Ref<BlackCatFootprint>> mAllFootprints;
  std::deque<engine::Ref<BlackCatFootprint>> mActiveFootprints;  // shown ones, oldest first
  int mFootprintsFoundCount = 0;

  void ResetLevel() override;
  // Every drag step of the spot: aims the flashlight, then looks for the current footprint.
  void OnSpotDrag(DraggableItem* spot);
  void SetCurrentFootprint(BlackCatFootprint* footprint);
  void SetLightOn(bool value);
  void ToggleLight();
  bool LightIsOn() const;

 protected:
  void OnStart() override;
};
