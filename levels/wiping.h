#pragma once
// Wiping levels: pictures are copied at start into run-time textures shown on canvases, and the
// finger stamps transparent discs into them (the brush of levels/brush.h).
//
// GameLevelWipe is the base of the family and a playable level of its own: at a stroke end every
// canvas marked CheckWipeImage must be erased (alpha exactly 0) to at least erasePercentNeeded
// percent, and no DrawObstacle may have been touched; otherwise the level fails and every picture
// comes back. Variants override the stroke end (OnEndDrag), the evaluation (CheckLevelFinished)
// and the hook before a win (ActionBeforeLevelFinished).
//
// Layout: a canvas's pivot sits at its lower-left corner with one local unit per pixel, and a
// picture's sprite rectangle has its canvas's size. An erasable canvas carries a 2D collider and
// WipeImage; the 2D point query gives the first collider in creation order, so obstacles lying over
// a canvas are listed before it in the template (or carry their marker on the canvas itself).
//
// The drag callbacks act whatever LevelActive says (the start does not open the gate).
#include <memory>
#include <vector>

#include "engine/content/texture.h"
#include "engine/device/effects.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "game/levelkit/game_level.h"
#include "levels/drawing.h"

// Markers without state: an erasable canvas, and a canvas whose erased share is tested.
class WipeImage : public engine::Component {};
class CheckWipeImage : public engine::Component {};

class GameLevelWipe : public GameLevel,
                      public engine::IBeginDragHandler,
                      public engine::IDragHandler,
                      public engine::IEndDragHandler {
 public:
  GameLevelWipe() { ResetOnLevelFailed = true; }

  int brushSize = 16;
  std::vector<engine::Ref<engine::Image>> wipeImages;
  std::vector<engine::Ref<engine::RawImage>> imagesCanvas;
  float erasePercentNeeded = 80;
  engine::Ref<engine::ParticleEffect> drawParticle;

  void ResetLevel() override;
  void CheckLevelFinished() override;
  virtual void ActionBeforeLevelFinished() {}
  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;

  std::shared_ptr<engine::Texture> CreateTexture(const engine::RawImage& imageCanvas) const;
  // False (and a log line) when the picture's pixels cannot be copied into the texture.
  bool CopyImageToTexture(const engine::Image* image, engine::Texture& texture) const;
  float CheckErasePrecent(const engine::Texture& texture) const;
  void DrawLine(engine::Vec2 previousPosition, engine::Vec2 currentPosition, engine::Texture& texture);
  void DrawCircle(int pointX, int pointY, engine::Texture& texture);

  const std::vector<std::shared_ptr<engine::Texture>>& Textures() const { return _textures; }
  const std::vector<float>& ErasedShares() const { return _checkedImageErasePrecent; }
  bool StrokeFailed() const { return _levelFailed; }

 protected:
  void OnStart() override;
  void CopyPictures();

  engine::Color32 _color;
  std::vector<std::shared_ptr<engine::Texture>> _textures;
  engine::Texture* _currentTexture = nullptr;
  engine::Ref<engine::Node> _drawParticleInstance;
  engine::Vec2 _previousPosition;
  engine::Vec2 _screenPrevDragPosition;
  bool _levelFailed = false;
  std::vector<float> _checkedImageErasePrecent;
};
