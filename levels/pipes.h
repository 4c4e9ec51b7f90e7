#pragma once
// The horse level: pipes laid freehand from a water source to the horses.
//
// A drag that begins on a free pipe end draws a pipe (points each `saveDistance` of travel,
// shown as stretched segment images over backing images); reaching another free pipe end, or
// its connection circle, joins the two. Water runs from the source through every joined pair
// and through the ends of one piece (`ChainedPipes`); a horse at a filled end drinks. After each
// join the level checks, in order: drawn pipes that cross fail it; every end pipe filled wins
// it; otherwise the free ends must still be able to bring water to every end pipe, or it fails.
// While an outcome is pending (1 s for a failure, 3 s for a win) the blocker covers the level
// and joins start no check.
//
// The level's start does not reset the level, so `LevelActive` stays false until a failure or a
// restart; the pipes keep their own gates (joined, dragging) and the level its game-active flag.

#include <utility>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"
#include "levels/segment.h"

class GameLevelGiveTheHorseWaterHorse : public engine::Component {
 public:
  engine::Ref<engine::Animator> animator;  // null: the animator on the horse's node

  void PlayAnimation();   // trigger "Drink"
  void ResetAnimation();  // clear "Drink", back to the entry state

 private:
  engine::Animator* Anim() const;
};

class GameLevelGiveTheHorseWaterPipe;

class GameLevelGiveTheHorseWaterPipeConnectionCircle : public engine::Component {
 public:
  engine::Ref<GameLevelGiveTheHorseWaterPipe> pipe;
};

class GameLevelGiveTheHorseWaterPipe : public GameLevelItem,
                                       public engine::IBeginDragHandler,
                                       public engine::IDragHandler,
                                       public engine::IEndDragHandler {
 public:
  static constexpr float kBackSizeAdd = 8;

  // Template fields.
  bool IsWaterSource = false;
  bool IsWaterEnd = false;
  std::vector<engine::Ref<GameLevelGiveTheHorseWaterPipe>> ChainedPipes;
  float saveDistance = 10;
  engine::Ref<engine::UiRect> constraintRect;
  engine::Ref<engine::Node> spriteTemplate;
  engine::Ref<engine::Node> spriteBackTemplate;
  engine::Ref<engine::Node> pathParent;
  engine::Ref<engine::Node> pathParentBack;
  engine::Color pathColor = engine::Color::White();
  engine::Color pathBackColor = engine::Color::Black();
  engine::Color waterColor{0.2f, 0.5f, 1, 1};
  engine::Ref<engine::Node> endSprite;
  engine::Ref<engine::Image> connectionCircle;
  engine::Ref<engine::Image> connector;
  engine::Ref<engine::Image> connectorBack;
  bool isFakePipe = false;
  engine::Ref<GameLevelGiveTheHorseWaterHorse> horse;

  // Run time.
  bool IsConncted = false;
  bool Filled = false;
  engine::Ref<GameLevelGiveTheHorseWaterPipe> ConnectedPipe;

  static inline engine::Event<GameLevelGiveTheHorseWaterPipe*> OnPipeDragStarted;
  static inline engine::Event<GameLevelGiveTheHorseWaterPipe*> OnPipeDragEnded;
  static inline engine::Event<GameLevelGiveTheHorseWaterPipe*> OnPipeConnected;
  static void ResetStatics();

  void ResetLevel() override;
  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;

  void ClearPath();
  void SetCircleVisible(bool visible);
  void AddPoint(engine::Vec2 position);
  void AddEndingPoint(GameLevelGiveTheHorseWaterPipe& pipe, engine::Vec2 position);
  void SetConnectedTo(GameLevelGiveTheHorseWaterPipe& pipe);
  void SetPipeFilled();
  void SetPathColor(engine::Color color);
  void CreateSprite(int index);
  void CreateEndSprite();
  void ResizeSprite(engine::UiRect& spriteRect, float distance, float sizeAdd);
  void RotateSprite(engine::Vec2 target, engine::Vec2 point, engine::UiRect& spriteRect);
  engine::Vec2 ClampPosition(engine::Vec2 position) const;
  const std::vector<engine::Vec2>& GetPath() const { return points_; }

  bool Dragging() const { return dragging_; }
  engine::Vec2 LastPoint() const { return lastPoint_; }
  const std::vector<engine::Ref<engine::Node>>& Images() const { return images_; }
  const std::vector<engine::Ref<engine::Node>>& BackImages() const { return backImages_; }

 protected:
  void OnStart() override;

 private:
  void EndDrawing();
  static void Show(const engine::Ref<engine::Image>& image, bool shown);

  std::vector<engine::Vec2> points_;
  engine::Vec2 lastPoint_;
  std::vector<engine::Ref<engine::Node>> images_;
  std::vector<engine::Ref<engine::Node>> backImages_;
  bool dragging_ = false;
};

class GameLevelGiveTheHorseWater : public GameLevel {
 public:
  using Pipe = GameLevelGiveTheHorseWaterPipe;
  using Edge = std::pair<int, int>;
  static constexpr double kFailSeconds = 1;
  static constexpr double kFinishSeconds = 3;

  engine::Ref<Pipe> sourcePipe;
  std::vector<engine::Ref<Pipe>> pipes;
  std::vector<engine::Ref<Pipe>> endPipes;
  engine::Ref<engine::Node> levelBlocker;

  void ResetItemsAndMechanics() override;

  void OnPipeDragStarted(Pipe* pipe);
  void OnPipeDragEnded(Pipe* pipe);
  void OnPipeConnected(Pipe* pipe);
  bool DetectIntersections() const;
  static std::vector<Segment> GetSegmentsFromPath(const std::vector<engine::Vec2>& path);
  static bool FindIntersections(const std::vector<Segment>& segments1, const std::vector<Segment>& segments2);
  bool CheckHasSolution();
  void ConstructGraph(std::vector<Edge>& graph) const;
  static void AddGraphEdge(std::vector<Edge>& graph, int a, int b);
  // Is there a simple path from start to end over the undirected edges? `marked` holds the edges
  // of the path walked so far (empty at the first call).
  static bool HasPath(const std::vector<Edge>& graph, int startIndex, int endIndex, std::vector<Edge>& marked);
  static bool HasPath(const std::vector<Edge>& graph, int startIndex, int endIndex);
  void InstantLevelFailed();
  void InstantLevelFinish();

  bool GameActive() const { return gameActive_; }
  // The source first, then `pipes`, then `endPipes`, each pipe once: a pipe's index is its node.
  const std::vector<engine::Ref<Pipe>>& AllPipes() const { return allPipes_; }
  int IndexOf(const Pipe* pipe) const;

 protected:
  void OnStart() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Routine DelayedLevelFailed();
  engine::Routine DelayedLevelFinish();
  void ShowBlocker(bool shown);

  std::vector<engine::Ref<Pipe>> allPipes_;
  std::vector<Edge> graph_;
  std::vector<int> freePipes_;
  bool gameActive_ = true;
};
