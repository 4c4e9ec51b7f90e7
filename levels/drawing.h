#pragma once
// Drawing levels: a finger paints strokes onto a transparent canvas laid over the level picture.
//
// GameLevelDraw owns the canvas: a run-time RGBA texture of the size of its `image` rectangle
// (pivot at the lower-left corner, one pixel per local unit), shown by that raw image. Each drag
// step paints from the previous stroke point to the pointer (the brush of levels/brush.h) and asks
// the 2D physics which collider lies under the pointer: a DrawObstacle fails the stroke, a
// DrawCheckPoint is crossed. At the stroke end the base level wins when every listed check point
// was crossed and no obstacle touched, and fails otherwise. The variants below change the rule.
//
// The drag callbacks (and the variants' buttons, TryJump and CompleteLevel) act whatever
// LevelActive says: the start does not open the gate, so gating them would make the levels
// unplayable until their first failure.
#include <set>
#include <vector>

#include "engine/content/texture.h"
#include "engine/device/effects.h"
#include "engine/physics/physics2d.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/game_level.h"

// Markers without state, on objects that carry 2D colliders.
class DrawCheckPoint : public engine::Component {};
class DrawObstacle : public engine::Component {};

class GameLevelDraw : public GameLevel, public engine::IDragHandler, public engine::IEndDragHandler {
 public:
  GameLevelDraw() { ResetOnLevelFailed = true; }

  engine::Color color = engine::Color::Black();
  int brushSize = 32;
  engine::Ref<engine::RawImage> image;
  std::vector<engine::Ref<DrawCheckPoint>> drawCheckPoints;
  bool hideDrawImageOnLevelFinished = false;
  engine::Ref<engine::ParticleEffect> drawParticle;

  void ResetLevel() override;
  void CheckLevelFinished() override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;
  virtual void CheckColliderOverlap(engine::Vec2 screenPoint);
  virtual void DrawCircle(int x, int y);

  void Drawing(engine::Vec2 screenPoint);
  void DrawLine(engine::Vec2 previous, engine::Vec2 current);
  void MakeTextureTransparent(engine::Texture& texture);

  engine::Texture* Canvas() const { return canvas_.get(); }
  const std::set<const DrawCheckPoint*>& CrossedCheckPoints() const { return crossed_; }
  bool StrokeFailed() const { return failed_; }

 protected:
  void OnStart() override;
  // The collider under a screen point (the first in creation order), or null.
  engine::Collider2D* ColliderAt(engine::Vec2 screenPoint) const;
  // A copy of a particle template, hidden, child of the level, at the level's position.
  engine::Ref<engine::Node> CopyParticle(const engine::Ref<engine::ParticleEffect>& particle);
  static void ShowParticle(const engine::Ref<engine::Node>& particle, bool shown);
  static void MoveParticle(const engine::Ref<engine::Node>& particle, engine::Vec2 screenPoint);
  void ClearCanvas();
  // The base stroke end without the decision: particle hidden, no previous point.
  void EndStroke();

  std::shared_ptr<engine::Texture> canvas_;
  std::vector<engine::Color32> transparent_;
  std::set<const DrawCheckPoint*> crossed_;
  bool failed_ = false;
  engine::Ref<engine::Node> particle_;
  engine::Vec2 previous_;
};

// Tokens of several strokes: the lone number first, then the board's 1, 31 and 46.
class GameLevelDraw_bingo : public GameLevelDraw {
 public:
  engine::Ref<engine::Node> oneNumberObject;
  engine::Ref<engine::Image> oneNumderToken;
  engine::Ref<engine::Image> thirtyOneNumderToken;
  engine::Ref<engine::Image> fortySixNumderToken;
  std::vector<engine::Ref<DrawCheckPoint>> oneNumberCheckPoints;
  std::vector<engine::Ref<DrawCheckPoint>> numberOnBoardCheckPoints1;
  std::vector<engine::Ref<DrawCheckPoint>> numberOnBoardCheckPoints31;
  std::vector<engine::Ref<DrawCheckPoint>> numberOnBoardCheckPoints46;

  void OnEndDrag(engine::PointerData& data) override;
  void CheckColliderOverlap(engine::Vec2 screenPoint) override;
  void ResetLevel() override;
  void CheckLevelFinished() override;

 private:
  std::set<const DrawCheckPoint*> oneNumber_, board1_, board31_, board46_;
};

// A bridge drawn part by part (the deck first, then each pillar, each within one stroke) and
// judged by the jump button (TryJump).
class GameLevelDraw_bridge : public GameLevelDraw {
 public:
  engine::Ref<engine::Button> jumpButton;
  engine::Ref<engine::Image> mainBridgeLeft;
  engine::Ref<engine::Image> mainBridgeRight;
  engine::Ref<engine::Image> bridgePillarLeft;
  engine::Ref<engine::Image> bridgePillarRight;
  std::vector<engine::Ref<DrawCheckPoint>> mainBridgeCheckPoint;
  std::vector<engine::Ref<DrawCheckPoint>> bridgeLeftPillarCheckPoint;
  std::vector<engine::Ref<DrawCheckPoint>> bridgeRightPillarCheckPoint;

  void ResetLevel() override;
  void OnEndDrag(engine::PointerData& data) override;
  void CheckColliderOverlap(engine::Vec2 screenPoint) override;
  void CheckLevelFinished() override;
  bool CheckMainBridgeComplite(const DrawCheckPoint* point);
  bool CheckBridgePillarComplite(engine::Image* pillarImage, const DrawCheckPoint* point,
                                 std::set<const DrawCheckPoint*>& crossed,
                                 const std::vector<engine::Ref<DrawCheckPoint>>& list);
  void TryJump();

 private:
  std::set<const DrawCheckPoint*> main_, leftPillar_, rightPillar_;
};

// A lamp and the wire to its switch, in either order; the switch button (CompleteLevel) lights it.
class GameLevelDraw_lamp : public GameLevelDraw {
 public:
  engine::Ref<engine::Node> litBackground;
  engine::Ref<engine::Image> lampCompleteImage;
  engine::Ref<engine::Button> switcherComleteButton;
  std::vector<engine::Ref<DrawCheckPoint>> lampCheckPoint;
  std::vector<engine::Ref<DrawCheckPoint>> switcherCheckPoint;

  void ResetLevel() override;
  void OnEndDrag(engine::PointerData& data) override;
  void CheckColliderOverlap(engine::Vec2 screenPoint) override;
  void CompleteLevel();
  bool LightOn() const { return lightOn_; }

 private:
  std::set<const DrawCheckPoint*> lamp_, switcher_;
  bool lightOn_ = false;
};

// A canvas to blacken: at a stroke end, at least fillPrecentNeeded of its pixels opaque black.
class GameLevelDraw_malevich : public GameLevelDraw {
 public:
  float fillPrecentNeeded = 0.7f;

  void ResetLevel() override;
  void CheckLevelFinished() override;
  int BlackPixels() const { return blackCount_; }

 private:
  int blackCount_ = 0;
};

// Over an obstacle the brush paints the background colour and a second particle shows.
class GameLevelDraw_tetris : public GameLevelDraw {
 public:
  engine::Color backGroundColor = engine::Color::White();
  engine::Ref<engine::ParticleEffect> secondParticle;

  void ResetLevel() override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;
  void CheckColliderOverlap(engine::Vec2 screenPoint) override;

 protected:
  void OnStart() override;

 private:
  void NormalLook();
  engine::Color savedColor_;
  engine::Ref<engine::Node> secondParticle_;
};
