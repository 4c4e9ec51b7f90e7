#pragma once
// Chase levels: the player walls opponents in on a graph of nodes.
//
// The player moves one piece one edge per turn, by tapping it and then a highlighted neighbour or
// by dragging it onto a neighbour. After each player move one opponent that still has a free
// neighbour steps: by the level's scripted pattern from "movesets.json" when one matches its
// free neighbours, else by the first step of a shortest path to an exit, else to a random free
// neighbour. The level is won when, after a player move, no opponent can move, and lost when an
// opponent reaches an exit.
//
// Template layout a chase level relies on:
// - the ChaseLevel on the root; every node, opponent and player piece one GameLevelItem of the
//   same template, nodes and pieces under one parent (drag distances compare local positions);
// - nodes listed before the pieces (a piece takes its start node at its own start, after the
//   node has freed itself);
// - edges listed on both nodes (ConnectedNodes is followed only as listed);
// - no opponent starting on an exit (its shortest path would be its own node).
//
// Turn cycle: a player move sets PlayerMove to false and raises ChaseLevelPlayer::OnPlayerMoveEnded
// when its 0.5 s move ends; the level then lets one opponent move (or checks the win), and the
// opponent's ChaseLevelOpponent::OnOpponentMoveEnded gives the turn back. Input is gated by
// PlayerMove (and each piece's lock), not by LevelActive: the level's start opens the turn, and a
// reset kills the pieces' running moves before it frees the nodes and resets the pieces.
//
// SelectedNode, PlayerMove, MoveSets and the static events are process-wide (one chase level is
// alive at a time); ResetStatics() clears them between runs.

#include <string>
#include <utility>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/core/task.h"
#include "engine/ui/pointer.h"
#include "foundation/message/value.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"

class ChaseLevelNode;
class ChaseLevelOpponent;
class ChaseLevelPlayer;

// A piece that stands on a node.
class IMoveble {
 public:
  virtual ~IMoveble() = default;
  virtual ChaseLevelNode* CurrentNode() const = 0;
  virtual void SetCurrentNode(ChaseLevelNode* node) = 0;
  virtual void MoveToNode(ChaseLevelNode* node) = 0;
};

class ChaseLevel : public GameLevel {
 public:
  // The key of this level's entry in "movesets.json".
  std::string levelID;
  std::vector<engine::Ref<ChaseLevelNode>> chaseLevelNodes;
  std::vector<engine::Ref<ChaseLevelOpponent>> chaseLevelOpponents;

  // Shared by every chase level of the process.
  static inline engine::Ref<ChaseLevelNode> SelectedNode;
  static inline bool PlayerMove = true;
  static inline Ostrel::ListPtr MoveSets;  // the pattern objects of the running level, or null

  void ResetLevel() override;
  void CheckLevelFinished() override;
  void LevelFailed() override;

  // Handlers of the static events.
  void NodeOnSelected(ChaseLevelNode* node);
  void OnPlayerMoveEnded();
  void OnOpponentMoveEnded();

  // Asks every opponent whether it can move; one of those that can, picked at random, or null.
  ChaseLevelOpponent* GetRandomOpponent();
  void HideHighlightForAllNodes();
  // Loads this level's patterns into MoveSets (null when there are none).
  engine::Task<> GetMoveSetsFromJson();

  static void ResetStatics();

 protected:
  void OnStart() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  engine::Task<> StartAsync();
  engine::Routine FailAfterDelay();
  void Subscribe();
  void Unsubscribe();
  void FreeAllNodes();

  engine::RoutineId failRoutine_;
};

class ChaseLevelNode : public GameLevelItem, public engine::IPointerDownHandler {
 public:
  int nodeId = 0;
  std::vector<engine::Ref<ChaseLevelNode>> ConnectedNodes;
  bool IsExit = false;
  engine::Ref<engine::Node> exitObject;
  engine::Ref<engine::Node> availableEffect;
  engine::Ref<engine::Node> selectedEffect;
  engine::Ref<engine::Animator> animator;

  // Run time.
  bool IsAvailable = true;  // no piece stands here
  bool availableForMove = false;  // a highlighted target of the selected player piece
  IMoveble* CharacterOnNode() const;

  // Raised when a node is selected (the level remembers it as SelectedNode).
  static inline engine::Event<ChaseLevelNode*> NodeOnSelected;

  // Hides every highlight; on a node holding a player piece during the player's turn, selects it
  // and highlights its free neighbours as targets.
  void ClickOnNode();
  void SelectNode();
  void DeselectNode();
  void ShowAvailableForMoveEffect();
  void HideAvailableForMoveEffect();
  // The node is free exactly when the character is null.
  void SetCharacterOnNode(IMoveble* character);
  void ResetNode();
  // The free neighbours, in ConnectedNodes order.
  std::vector<ChaseLevelNode*> GetAvailableForMoveNode() const;
  // The first step of a shortest path through free nodes to an exit (first found of equal
  // ones), or null.
  ChaseLevelNode* FindShortestPath();
  void ShowEscapeAnimation();

  // A highlighted target takes the selected player piece.
  void OnPointerDown(engine::PointerData& data) override;

 protected:
  void OnStart() override;

 private:
  engine::Ref<engine::Component> character_;
};

class ChaseLevelOpponent : public GameLevelItem, public IMoveble {
 public:
  engine::Ref<ChaseLevelNode> startNode;
  engine::Ref<engine::Animator> animator;  // "Walk", "Idle", "Escape"

  bool HasNoMove = false;  // found without a free neighbour when last asked

  static inline engine::Event<> OnOpponentMoveEnded;
  static inline engine::Event<> OnOpponentHasNoMove;
  static inline engine::Event<> OnOpponentInExit;

  void ResetLevel() override;
  ChaseLevelNode* CurrentNode() const override;
  void SetCurrentNode(ChaseLevelNode* node) override;
  void MoveToNode(ChaseLevelNode* node) override;

  // One step: by pattern, else shortest path, else a random free neighbour.
  void Move();
  // Whether a free neighbour exists (HasNoMove is set to the opposite).
  bool IsHasMove();
  // The pattern's target id for these free neighbour ids (any order), 0 for none.
  int GetPatternMove(std::vector<int> freeNodeIds) const;

 protected:
  void OnStart() override { ResetLevel(); }
  void OnUpdate() override;

 private:
  void OnMoveFinished(ChaseLevelNode* node);

  engine::Ref<ChaseLevelNode> currentNode_;
  float lastX_ = 0;
};

class ChaseLevelPlayer : public GameLevelItem,
                         public IMoveble,
                         public engine::IPointerDownHandler,
                         public engine::IBeginDragHandler,
                         public engine::IDragHandler,
                         public engine::IEndDragHandler {
 public:
  engine::Ref<ChaseLevelNode> startNode;
  engine::Ref<engine::Animator> animator;  // "Walk", "Idle"

  static inline engine::Event<> OnPlayerMoveEnded;
  static inline engine::Event<ChaseLevelPlayer*> OnPlayerPointerDown;

  void ResetLevel() override;
  ChaseLevelNode* CurrentNode() const override;
  void SetCurrentNode(ChaseLevelNode* node) override;
  void MoveToNode(ChaseLevelNode* node) override;
  void OnPointerDown(engine::PointerData& data) override;
  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;

  // A 0.5 s move back onto the current node.
  void ReturnToCurrentNode();
  // Refreshes the drag's distances from the piece to its candidate nodes.
  void UpdateDistance();
  // Locked (drags ignored) unless `player` is this piece.
  void SetLocked(ChaseLevelPlayer* player);
  // Another piece was pressed: away from its node, this one goes back.
  void TryReturnToCurrentNodePosition(ChaseLevelPlayer* player);
  void OnPointerDownHandler(ChaseLevelPlayer* player);

  bool Locked() const { return locked_; }

 protected:
  void OnStart() override { ResetLevel(); }
  void OnEnable() override;
  void OnDisable() override;
  void OnUpdate() override;

 private:
  ChaseLevelNode* NearestNode() const;
  // The 0.5 s move onto the node, ending the player's turn.
  void EndTurnOn(ChaseLevelNode* node);

  engine::Ref<ChaseLevelNode> currentNode_;
  bool locked_ = false;
  // The drag's candidates in order (the current node first), with their distances.
  std::vector<std::pair<engine::Ref<ChaseLevelNode>, float>> distances_;
  float lastX_ = 0;
};
