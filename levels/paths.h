#pragma once
// Path levels: the player draws a route for each character, then all walk at once.
//
// A drag that begins on a character records its route (a point each `saveDistance` of pointer
// travel, kept inside `constraintRect` when set) and shows it as stretched segment images; the
// pointer marker `moveTransform` follows the finger. When every character has a route, the level
// looks for crossings (a character whose crossing test is on stops at the first segment of its
// route that crosses another tested route) and every character walks its route in
// `journeyDuration` seconds. The level fails when a walk stops short, a route did not end on its
// target, or a character touches another character or an obstacle; stop items stun a walker for
// 1.5 s. It is won when every walk has ended on its target.
//
// Swap items exchange their places when one is dropped within 100 units of another.
//
// The level's start does not reset the level, so `LevelActive` stays false until a failure or a
// restart; the characters and swap items keep their own gates (walking, just reset, moving) and
// do not consult it.

#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "engine/physics/physics2d.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"
#include "levels/segment.h"

class PathLevelCharacter : public GameLevelItem,
                           public engine::IBeginDragHandler,
                           public engine::IDragHandler,
                           public engine::IEndDragHandler,
                           public engine::ITriggerHandler2D {
 public:
  // Template fields.
  bool IntersectCheckEnabled = true;
  float saveDistance = 5;
  float journeyDuration = 1;
  engine::Ref<engine::Node> spriteTemplate;
  engine::Ref<engine::Node> endSprite;
  engine::Ref<engine::Node> pathParent;
  engine::Color pathColor = engine::Color::White();
  engine::Ref<engine::UiRect> targetTransform;
  engine::Ref<engine::UiRect> moveTransform;
  engine::Ref<engine::UiRect> intersectionRect;
  engine::Ref<engine::UiRect> constraintRect;
  engine::Ref<engine::Animator> animator;

  // Run time.
  bool ReadyForMove = false;
  bool MoveComplete = false;
  int IntersectIndex = 0;

  static inline engine::Event<> OnPathPainted;
  static inline engine::Event<> OnCharacterContact;
  static inline engine::Event<> OnMoveComplete;
  static void ResetStatics();

  void ResetLevel() override;
  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;
  void OnTriggerEnter2D(engine::Collider2D& other) override;

  void ClearPath();
  engine::Vec2 ClampPosition(engine::Vec2 position) const;
  void CreateSprite(int index);
  void CreateEndSprite();
  void ResizeSprite(engine::UiRect& spriteRect, float distance);
  void RotateSprite(engine::Vec2 target, engine::Vec2 point, engine::UiRect& spriteRect);
  void MoveToPoints();
  bool MoveStep(double startTime, float segmentDuration, int lastIndex, engine::Vec2 startPoint,
                engine::Vec2 targetPoint, float& error, int& diff);
  bool IntersectPointInRect(engine::Vec2 point) const;
  float GetTotalDistance(int lastIndex) const;
  const std::vector<engine::Vec2>& GetPath() const { return points_; }

  // State the level and tests read.
  bool Moving() const { return moving_; }
  bool Stunned() const { return stunned_; }
  bool FinalPointCorrect() const { return finalPointCorrect_; }
  int CurrentPoint() const { return current_; }
  const std::vector<engine::Ref<engine::Node>>& PathImages() const { return images_; }

 protected:
  void OnStart() override;

 private:
  engine::Routine Walk();
  void StopWalk();
  void Animate(const char* trigger);

  std::vector<engine::Vec2> points_;
  engine::Vec2 lastPoint_;
  std::vector<engine::Ref<engine::Node>> images_;
  bool finalPointCorrect_ = false;
  engine::Vec3 startLocalPosition_;
  engine::Vec3 startScale_{1, 1, 1};
  bool started_ = false;
  int current_ = 0;
  engine::RoutineId walk_;
  unsigned walkRun_ = 0;  // counts walks, so a walk knows when a reset replaced it
  bool stunned_ = false;
  bool moving_ = false;
  bool justReset_ = false;
  float lastX_ = 0;
};

// An object that fails the level when a walking character enters it.
class PathLevelObstacle : public engine::Component, public engine::ITriggerHandler2D {
 public:
  static inline engine::Event<> OnObstacleTriggered;
  static void ResetStatics();
  void OnTriggerEnter2D(engine::Collider2D& other) override;
};

// A puddle: a character that enters it is stunned for 1.5 s.
class PathLevelStopItem : public engine::Component {};

class PathLevelSwapItem : public GameLevelItem,
                          public engine::IBeginDragHandler,
                          public engine::IDragHandler,
                          public engine::IEndDragHandler {
 public:
  static constexpr float kSwapDistance = 100;
  static constexpr float kSwapSeconds = 0.5f;

  engine::Vec2 swapPosition;

  void ResetLevel() override;
  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;
  void MoveToPosition(engine::Vec2 position);

  bool Moving() const { return moving_; }
  engine::Vec2 StartPosition() const { return startPosition_; }

 protected:
  void OnStart() override;

 private:
  std::vector<engine::Ref<PathLevelSwapItem>> items_;
  engine::Vec2 startPosition_;
  bool started_ = false;
  bool moving_ = false;
};

class PathLevel : public GameLevel {
 public:
  std::vector<engine::Ref<PathLevelCharacter>> characters;

  void CheckLevelFinished() override;
  void OnPathPainted();
  void OnCharacterContact();
  void OnObstacleTriggered();

  static std::vector<Segment> GetSegmentsFromPath(const std::vector<engine::Vec2>& path);
  // The index of the first segment of the first list that crosses any of the second; 0 for none
  // (so a crossing on the first segment never counts).
  static int FindIntersections(const std::vector<Segment>& segments1, const std::vector<Segment>& segments2);

 protected:
  void OnStart() override;
  void OnDestroy() override;
};
