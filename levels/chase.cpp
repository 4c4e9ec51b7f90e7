/*
 * Turn-based chase on a graph of linked nodes: the player's pieces try to box in the opponents
 * before one of them reaches an exit. A tap or drag on a piece marks its free neighbours; choosing
 * one sets PlayerMove to false, tweens the piece there and raises OnPlayerMoveEnded. The level
 * then lets one random opponent move, and the end of that move gives the turn back, unless it
 * ended on an exit, which fails the level. Turn flag, selection, patterns and events are static
 * and so shared by all pieces. A node's character and a piece's current node describe one link
 * from both ends and must change together.
 */
#include "levels/chase.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "engine/anim/tween.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "engine/input/input.h"
#include "foundation/message/quarn_object.h"
#include "foundation/packaged/packaged_assets_reader.h"
#include "game/shell/game_statics.h"

namespace {

// A move takes this long whatever its distance, so longer links are crossed faster.
constexpr float kMoveSeconds = 0.5f;
constexpr double kFailDelaySeconds = 1.0;
constexpr const char* kMoveSetsFile = "movesets.json";

// Skips a missing animator. No turn waits for an animation to end, so a piece without an animator
// still takes its turns.
void Trigger(const engine::Ref<engine::Animator>& animator, const char* name) {
  if (engine::Animator* a = animator.Get()) a->SetTrigger(name);
}

// Scale x of -1 while moving right, 1 while moving left; no movement keeps it.
void Face(engine::Transform& t, float& lastX) {
  const float x = t.Position().x;
  // The squared step is compared, so a shift below 0.00001 units counts as standing still. From x
  // 2.0 to 2.1 the square is about 0.01 and the scale becomes -1. The x scale is replaced, not
  // multiplied: a piece set to 2 ends up at 1 or -1.
  if ((x - lastX) * (x - lastX) >= 1e-10f) {
    engine::Vec3 s = t.LocalScale();
    s.x = x > lastX ? -1.f : 1.f;
    t.SetLocalScale(s);
  }
  lastX = x;
}

// Uses the same limit as Face: a distance below 0.00001 units counts as being on the node, which
// spares a pointless tween back.
bool Away(const engine::Transform& piece, const engine::Transform& node) {
  const engine::Vec3 d = piece.Position() - node.Position();
  return d.SqrLength() >= 1e-10f;
}

// The text form of a "level" key: a text as it stands, a number as its decimal text.
std::optional<std::string> LevelKey(const Ostrel::Dictionary& entry) {
  // A missing or null key, or one that is neither text nor number, gives nullopt. That compares
  // unequal to the level's ID, so the caller skips the entry. A number 12 becomes "12" and matches
  // a levelID of "12".
  const Ostrel::Value* level = entry.Find("level");
  if (!level || level->IsNull()) return std::nullopt;
  if (level->IsString()) return *level->GetIf<std::string>();
  if (!level->IsNumber()) return std::nullopt;
  return Ostrel::QuarnObject::SafeGetString(&entry, "level", "");
}

}  // namespace

// ---- ChaseLevel ----------------------------------------------------------------------------------

ENGINE_REGISTER_TYPE(ChaseLevel, GameLevel) {
  type.Field("levelID", &ChaseLevel::levelID)
      .Field("chaseLevelNodes", &ChaseLevel::chaseLevelNodes)
      .Field("chaseLevelOpponents", &ChaseLevel::chaseLevelOpponents)
      .Method("ResetLevel", &ChaseLevel::ResetLevel)
      .Method("CheckLevelFinished", &ChaseLevel::CheckLevelFinished)
      .Method("LevelFailed", &ChaseLevel::LevelFailed)
      .Method("NodeOnSelected", &ChaseLevel::NodeOnSelected)
      .Method("OnPlayerMoveEnded", &ChaseLevel::OnPlayerMoveEnded)
      .Method("OnOpponentMoveEnded", &ChaseLevel::OnOpponentMoveEnded)
      .Method("GetRandomOpponent", &ChaseLevel::GetRandomOpponent)
      .Method("HideHighlightForAllNodes", &ChaseLevel::HideHighlightForAllNodes);
}
GAME_REGISTER_STATICS_RESET(ChaseLevel::ResetStatics);

// These statics outlive a single level object. Clearing the events also drops the handlers of
// objects still alive, so anything that goes on running afterwards has to subscribe again.
void ChaseLevel::ResetStatics() {
  SelectedNode = nullptr;
  PlayerMove = true;
  MoveSets = nullptr;
  ChaseLevelNode::NodeOnSelected.Clear();
  ChaseLevelOpponent::OnOpponentMoveEnded.Clear();
  ChaseLevelOpponent::OnOpponentHasNoMove.Clear();
  ChaseLevelOpponent::OnOpponentInExit.Clear();
  ChaseLevelPlayer::OnPlayerMoveEnded.Clear();
  ChaseLevelPlayer::OnPlayerPointerDown.Clear();
}

void ChaseLevel::OnStart() { StartTask(StartAsync()); }

engine::Task<> ChaseLevel::StartAsync() {
  GameLevel::OnStart();
  engine::Task<> load = GetMoveSetsFromJson();
  co_await std::move(load);
  PlayerMove = true;
  // Subscribing comes last, after the load has succeeded or given up. Until then the level does
  // not answer a player's move, so no opponent moves before its patterns are known.
  Subscribe();
}

// Selection is one shared pointer and a turn moves one piece, so a second finger must not start
// another drag.
void ChaseLevel::OnEnable() { GetEngine().Module<engine::Input>().SetMultiTouchEnabled(false); }

// Switches multi-touch on whatever it was before OnEnable; the earlier setting is not stored.
void ChaseLevel::OnDisable() { GetEngine().Module<engine::Input>().SetMultiTouchEnabled(true); }

void ChaseLevel::OnDestroy() {
  // The events are static and would keep calling into this level after its destruction.
  Unsubscribe();
  GameLevel::OnDestroy();
}

// Keep this list and Unsubscribe in step. The opponents' three events are the three possible ends
// of their turn: moved, boxed in, or escaped.
void ChaseLevel::Subscribe() {
  ChaseLevelNode::NodeOnSelected.Add(this, &ChaseLevel::NodeOnSelected);
  ChaseLevelPlayer::OnPlayerMoveEnded.Add(this, &ChaseLevel::OnPlayerMoveEnded);
  ChaseLevelOpponent::OnOpponentMoveEnded.Add(this, &ChaseLevel::OnOpponentMoveEnded);
  ChaseLevelOpponent::OnOpponentHasNoMove.Add(this, &ChaseLevel::CheckLevelFinished);
  ChaseLevelOpponent::OnOpponentInExit.Add(this, &ChaseLevel::LevelFailed);
}

void ChaseLevel::Unsubscribe() {
  ChaseLevelNode::NodeOnSelected.Remove(this, &ChaseLevel::NodeOnSelected);
  ChaseLevelPlayer::OnPlayerMoveEnded.Remove(this, &ChaseLevel::OnPlayerMoveEnded);
  ChaseLevelOpponent::OnOpponentMoveEnded.Remove(this, &ChaseLevel::OnOpponentMoveEnded);
  ChaseLevelOpponent::OnOpponentHasNoMove.Remove(this, &ChaseLevel::CheckLevelFinished);
  ChaseLevelOpponent::OnOpponentInExit.Remove(this, &ChaseLevel::LevelFailed);
}

// Read and parse failures are logged and end the load with MoveSets still null. GetPatternMove
// then answers 0 and the opponents find their way by path search, so the level stays playable.
engine::Task<> ChaseLevel::GetMoveSetsFromJson() {
  // A level without an entry plays without patterns, never with the previous level's.
  MoveSets = nullptr;
  engine::Task<std::optional<std::string>> read = Ostrel::Platform::PackagedAssetsReader::ReadTextAsync(kMoveSetsFile);
  std::optional<std::string> text = co_await std::move(read);
  if (!text) {
    engine::LogWarning("[ChaseLevel] movesets.json could not be read; the level plays without patterns");
    co_return;
  }
  Ostrel::QuarnObjectPtr root;
  try {
    root = Ostrel::QuarnObject::FromJSONString(*text, true);
  } catch (const std::exception& e) {
    engine::LogWarning(std::string("[ChaseLevel] movesets.json is not a JSON object (") + e.what() +
                       "); the level plays without patterns");
    co_return;
  }
  if (!root) {
    engine::LogWarning("[ChaseLevel] movesets.json is not a JSON object; the level plays without patterns");
    co_return;
  }
  const Ostrel::ListPtr* entries = root->Item("movesets").GetIf<Ostrel::ListPtr>();
  if (!entries) {
    engine::LogWarning("[ChaseLevel] movesets.json has no \"movesets\" list; the level plays without patterns");
    co_return;
  }
  // The first entry for this level ends the search, so later duplicates are ignored. If that entry
  // has no "sets" list, MoveSets stays null.
  for (const Ostrel::Value& item : **entries) {
    const Ostrel::DictionaryPtr& entry = item.AsDictionary();
    if (!entry) continue;
    if (LevelKey(*entry) != levelID) continue;
    const Ostrel::ListPtr* sets = (*entry)["sets"].GetIf<Ostrel::ListPtr>();
    MoveSets = sets ? *sets : nullptr;
    break;
  }
}

// Clears only the nodes' side of the link: the pieces keep their current node until their own
// ResetLevel gives them a new one.
void ChaseLevel::FreeAllNodes() {
  for (const auto& n : chaseLevelNodes)
    if (ChaseLevelNode* node = n.Get()) node->ResetNode();
}

void ChaseLevel::ResetLevel() {
  // A move still running would end after the reset and hand out a stale turn (or a stale escape);
  // a pending failure of the previous round would fail the fresh one.
  auto& tweens = GetEngine().Module<engine::Tweens>();
  for (ChaseLevelOpponent* o : GetNode().GetAllInChildren<ChaseLevelOpponent>(true)) tweens.Kill(o->GetNode(), false);
  for (ChaseLevelPlayer* p : GetNode().GetAllInChildren<ChaseLevelPlayer>(true)) tweens.Kill(p->GetNode(), false);
  if (failRoutine_) {
    StopRoutine(failRoutine_);
    failRoutine_ = {};
  }
  // Every node is freed before the pieces retake their start nodes, so a piece resetting later
  // cannot free a node that an earlier one has just taken.
  FreeAllNodes();
  GameLevel::ResetLevel();
  PlayerMove = true;
  // DeselectNode clears the move flags of a node's neighbours, not its own, so the sweep has to
  // cover the whole list to remove the flags left by an unfinished turn.
  for (const auto& n : chaseLevelNodes) {
    if (ChaseLevelNode* node = n.Get()) {
      node->DeselectNode();
      node->HideAvailableForMoveEffect();
    }
  }
}

// Reads the stored HasNoMove flags without refreshing them. GetRandomOpponent has just updated
// them when the player's move leads here, and an opponent sets its own before raising its event.
// Empty references are skipped, so a list without opponents finishes the level at once.
void ChaseLevel::CheckLevelFinished() {
  for (const auto& o : chaseLevelOpponents)
    if (const ChaseLevelOpponent* opponent = o.Get(); opponent && !opponent->HasNoMove) return;
  FinishLevel();
}

// The handle is kept so that ResetLevel can stop a failure that is still waiting.
void ChaseLevel::LevelFailed() { failRoutine_ = StartRoutine(FailAfterDelay()); }

engine::Routine ChaseLevel::FailAfterDelay() {
  // The wait leaves time for the escape to be seen. PlayerMove is still false here, because an
  // escape does not raise OnOpponentMoveEnded, so the player cannot move meanwhile.
  co_await engine::WaitSeconds{kFailDelaySeconds};
  // Cleared before the base call: a ResetLevel reached from there must not try to stop the routine
  // it is running in.
  failRoutine_ = {};
  FreeAllNodes();
  GameLevel::LevelFailed();
}

void ChaseLevel::NodeOnSelected(ChaseLevelNode* node) {
  // A node switches its effect on before it raises the event, and a drag selects the same node
  // again and again. Without the comparison the node would deselect itself straight away.
  if (ChaseLevelNode* previous = SelectedNode.Get(); previous && previous != node) previous->DeselectNode();
  SelectedNode = node;
}

// Runs when the player's tween has ended. One opponent moves per turn, however many there are; if
// none can, the round is decided here and the turn is not handed back.
void ChaseLevel::OnPlayerMoveEnded() {
  HideHighlightForAllNodes();
  if (ChaseLevelOpponent* opponent = GetRandomOpponent()) {
    opponent->Move();
  } else {
    CheckLevelFinished();
  }
}

// The turn comes back only after the opponent's tween, so player and opponent moves do not
// overlap.
void ChaseLevel::OnOpponentMoveEnded() { PlayerMove = true; }

ChaseLevelOpponent* ChaseLevel::GetRandomOpponent() {
  std::vector<ChaseLevelOpponent*> movable;
  for (const auto& o : chaseLevelOpponents) {
    ChaseLevelOpponent* opponent = o.Get();
    if (!opponent) continue;
    // Refreshes HasNoMove for each opponent every turn, since a piece moving away can free one
    // that was boxed in. CheckLevelFinished relies on these fresh values when the result is null.
    opponent->IsHasMove();
    if (!opponent->HasNoMove) movable.push_back(opponent);
  }
  if (movable.empty()) return nullptr;
  const int pick = GetEngine().GetRandom().Range(0, static_cast<int>(movable.size()));
  return movable[static_cast<std::size_t>(pick)];
}

void ChaseLevel::HideHighlightForAllNodes() {
  for (const auto& n : chaseLevelNodes)
    if (ChaseLevelNode* node = n.Get()) node->HideAvailableForMoveEffect();
}

// ---- ChaseLevelNode ------------------------------------------------------------------------------

ENGINE_REGISTER_TYPE(ChaseLevelNode, GameLevelItem) {
  type.Field("nodeId", &ChaseLevelNode::nodeId)
      .Field("ConnectedNodes", &ChaseLevelNode::ConnectedNodes)
      .Field("IsExit", &ChaseLevelNode::IsExit)
      .Field("exitObject", &ChaseLevelNode::exitObject)
      .Field("availableEffect", &ChaseLevelNode::availableEffect)
      .Field("selectedEffect", &ChaseLevelNode::selectedEffect)
      .Field("animator", &ChaseLevelNode::animator)
      .Method("ClickOnNode", &ChaseLevelNode::ClickOnNode)
      .Method("SelectNode", &ChaseLevelNode::SelectNode)
      .Method("DeselectNode", &ChaseLevelNode::DeselectNode)
      .Method("ShowAvailableForMoveEffect", &ChaseLevelNode::ShowAvailableForMoveEffect)
      .Method("HideAvailableForMoveEffect", &ChaseLevelNode::HideAvailableForMoveEffect)
      .Method("SetCharacterOnNode", &ChaseLevelNode::SetCharacterOnNode)
      .Method("ResetNode", &ChaseLevelNode::ResetNode)
      .Method("GetAvailableForMoveNode", &ChaseLevelNode::GetAvailableForMoveNode)
      .Method("FindShortestPath", &ChaseLevelNode::FindShortestPath)
      .Method("ShowEscapeAnimation", &ChaseLevelNode::ShowEscapeAnimation);
}

void ChaseLevelNode::OnStart() {
  // Frees the node, so this must run before a piece takes it as its start node; afterwards it
  // would wipe out that piece's claim.
  ResetNode();
  if (IsExit && exitObject) exitObject->SetActive(true);
}

// The character is stored as a component, so this casts across to the interface; an empty node
// gives null.
IMoveble* ChaseLevelNode::CharacterOnNode() const { return dynamic_cast<IMoveble*>(character_.Get()); }

void ChaseLevelNode::SetCharacterOnNode(IMoveble* character) {
  // Character and IsAvailable are set together, because the path search and the neighbour lists
  // look only at IsAvailable. Null frees the node. The piece's own current node is not touched;
  // callers set it with SetCurrentNode.
  character_ = dynamic_cast<engine::Component*>(character);
  IsAvailable = character == nullptr;
}

void ChaseLevelNode::ResetNode() { SetCharacterOnNode(nullptr); }

// Old highlights go first, even when the tap then leads to nothing. Without a level above it, the
// node clears the highlights of all nodes in the world.
void ChaseLevelNode::ClickOnNode() {
  if (ChaseLevel* level = GetInParent<ChaseLevel>(true)) {
    level->HideHighlightForAllNodes();
  } else {
    for (ChaseLevelNode* node : GetWorld().FindAll<ChaseLevelNode>()) node->HideAvailableForMoveEffect();
  }
  if (!dynamic_cast<ChaseLevelPlayer*>(CharacterOnNode()) || !ChaseLevel::PlayerMove) return;
  // Selection comes before the marking. It makes the level deselect the previous node, which
  // clears the flags of that node's neighbours. If pieces on A and B both border C, marking C for
  // B first would lose the flag when A is deselected.
  SelectNode();
  for (ChaseLevelNode* neighbour : GetAvailableForMoveNode()) {
    neighbour->ShowAvailableForMoveEffect();
    // This flag, not the highlight, is what lets OnPointerDown accept a tap and a drag accept a
    // drop.
    neighbour->availableForMove = true;
  }
}

void ChaseLevelNode::SelectNode() {
  if (selectedEffect) selectedEffect->SetActive(true);
  NodeOnSelected.Invoke(this);
}

void ChaseLevelNode::DeselectNode() {
  if (selectedEffect) selectedEffect->SetActive(false);
  // Withdraws the moves that ClickOnNode offered from here. A neighbour shared with another node
  // loses its flag too.
  for (const auto& n : ConnectedNodes)
    if (ChaseLevelNode* neighbour = n.Get()) neighbour->availableForMove = false;
}

void ChaseLevelNode::ShowAvailableForMoveEffect() {
  if (availableEffect) availableEffect->SetActive(true);
}

void ChaseLevelNode::HideAvailableForMoveEffect() {
  if (availableEffect) availableEffect->SetActive(false);
}

// Keeps the order of ConnectedNodes and skips empty references. An empty result means a piece
// standing here is boxed in.
std::vector<ChaseLevelNode*> ChaseLevelNode::GetAvailableForMoveNode() const {
  std::vector<ChaseLevelNode*> free;
  for (const auto& n : ConnectedNodes)
    if (ChaseLevelNode* neighbour = n.Get(); neighbour && neighbour->IsAvailable) free.push_back(neighbour);
  return free;
}

// Breadth-first search, so the first exit taken from the queue is one with the fewest steps.
// Returns the first step towards it, not the exit itself, or null when occupied nodes cut off
// every exit.
ChaseLevelNode* ChaseLevelNode::FindShortestPath() {
  std::deque<ChaseLevelNode*> queue{this};
  std::set<const ChaseLevelNode*> visited{this};
  std::map<const ChaseLevelNode*, ChaseLevelNode*> parent;
  while (!queue.empty()) {
    ChaseLevelNode* node = queue.front();
    queue.pop_front();
    // For a path A, B, C, exit D starting at A, the walk goes from D to C to B and stops there,
    // since B's parent is the start; B is returned.
    if (node->IsExit) {
      // Back along the parents to the step right after the start.
      for (auto it = parent.find(node); it != parent.end() && it->second != this; it = parent.find(node))
        node = it->second;
      return node;
    }
    for (const auto& n : node->ConnectedNodes) {
      ChaseLevelNode* neighbour = n.Get();
      // Occupied nodes block the way. The start is occupied by the searching piece itself, but it
      // is already in the queue and so is not tested. Marking nodes as visited when they are
      // queued keeps loops in the graph from running forever.
      if (!neighbour || !neighbour->IsAvailable || !visited.insert(neighbour).second) continue;
      parent[neighbour] = node;
      queue.push_back(neighbour);
    }
  }
  return nullptr;
}

void ChaseLevelNode::ShowEscapeAnimation() {
  if (engine::Animator* a = animator.Get()) {
    a->Rebind();
    a->SetTrigger("Escape");
  }
}

// The second half of a tap move: the piece comes from the selected node, so nothing happens if
// that node no longer holds a player's piece.
void ChaseLevelNode::OnPointerDown(engine::PointerData& /*data*/) {
  if (!availableForMove) return;
  ChaseLevelNode* from = ChaseLevel::SelectedNode.Get();
  auto* piece = from ? dynamic_cast<ChaseLevelPlayer*>(from->CharacterOnNode()) : nullptr;
  if (!piece) return;
  // Set before the tween starts, so no second move can begin while this piece is on its way.
  ChaseLevel::PlayerMove = false;
  SetCharacterOnNode(piece);
  piece->MoveToNode(this);
  piece->SetCurrentNode(this);
  from->SetCharacterOnNode(nullptr);
  // Clears the flags of the old node's neighbours, this node among them, so a further tap on one
  // of them is ignored.
  from->DeselectNode();
}

// ---- ChaseLevelOpponent --------------------------------------------------------------------------

ENGINE_REGISTER_TYPE(ChaseLevelOpponent, GameLevelItem) {
  type.Field("startNode", &ChaseLevelOpponent::startNode)
      .Field("animator", &ChaseLevelOpponent::animator)
      .Method("ResetLevel", &ChaseLevelOpponent::ResetLevel)
      .Method("CurrentNode", &ChaseLevelOpponent::CurrentNode)
      .Method("SetCurrentNode", &ChaseLevelOpponent::SetCurrentNode)
      .Method("MoveToNode", &ChaseLevelOpponent::MoveToNode)
      .Method("Move", &ChaseLevelOpponent::Move)
      .Method("IsHasMove", &ChaseLevelOpponent::IsHasMove)
      .Method("GetPatternMove", &ChaseLevelOpponent::GetPatternMove);
}

ChaseLevelNode* ChaseLevelOpponent::CurrentNode() const { return currentNode_.Get(); }
void ChaseLevelOpponent::SetCurrentNode(ChaseLevelNode* node) { currentNode_ = node; }

void ChaseLevelOpponent::ResetLevel() {
  GameLevelItem::ResetLevel();
  GetEngine().Module<engine::Tweens>().Kill(GetNode(), false);
  // Frees the old node only if this piece still holds it. Another piece may have started there and
  // taken it earlier in the same reset.
  if (ChaseLevelNode* old = CurrentNode(); old && old->CharacterOnNode() == this) old->SetCharacterOnNode(nullptr);
  lastX_ = GetTransform().Position().x;
  Trigger(animator, "Idle");
  HasNoMove = false;
  ChaseLevelNode* start = startNode.Get();
  SetCurrentNode(start);
  if (!start) {
    engine::LogError("[ChaseLevelOpponent] " + GetNode().Path() + " has no start node");
    return;
  }
  // Claims the node before the jump to its position; without the claim others could move onto it.
  start->SetCharacterOnNode(this);
  GetTransform().SetPosition(start->GetTransform().Position());
}

// Refreshes HasNoMove as well as returning the answer. A piece without a current node counts as
// boxed in, so it cannot keep the level from finishing.
bool ChaseLevelOpponent::IsHasMove() {
  ChaseLevelNode* node = CurrentNode();
  HasNoMove = !node || node->GetAvailableForMoveNode().empty();
  return !HasNoMove;
}

// Looks up the answer for exactly this group of free neighbours. Returns 0 for "no pattern", so a
// node with the ID 0 cannot be a pattern's target.
int ChaseLevelOpponent::GetPatternMove(std::vector<int> freeNodeIds) const {
  const Ostrel::ListPtr sets = ChaseLevel::MoveSets;
  if (!sets) return 0;
  for (const Ostrel::Value& item : *sets) {
    const Ostrel::DictionaryPtr& set = item.AsDictionary();
    if (!set) continue;
    const Ostrel::ListPtr* choice = (*set)["choice"].GetIf<Ostrel::ListPtr>();
    // Equal sizes plus every free ID found in the choice means the same group in any order, as
    // long as IDs do not repeat. Free nodes 3 and 5 match the choice [5, 3] but not [3, 5, 7].
    if (!choice || (*choice)->size() != freeNodeIds.size()) continue;
    const bool all = std::all_of(freeNodeIds.begin(), freeNodeIds.end(), [&](int id) {
      return std::any_of((*choice)->begin(), (*choice)->end(), [id](const Ostrel::Value& v) {
        const std::int32_t* n = v.GetIf<std::int32_t>();
        return n && *n == id;
      });
    });
    if (!all) continue;
    const std::int32_t* move = (*set)["move"].GetIf<std::int32_t>();
    // The first matching set decides, even when its move is missing or not an integer; later sets
    // are then not tried.
    return move ? *move : 0;
  }
  return 0;
}

// Tries three ways in turn: the pattern, the shortest way to an exit, then a random free
// neighbour. The last is used when all exits are cut off but the piece can still step aside.
void ChaseLevelOpponent::Move() {
  ChaseLevelNode* from = CurrentNode();
  const std::vector<ChaseLevelNode*> free = from ? from->GetAvailableForMoveNode() : std::vector<ChaseLevelNode*>{};
  std::vector<int> ids;
  for (const ChaseLevelNode* n : free) ids.push_back(n->nodeId);
  ChaseLevelNode* target = nullptr;
  if (const int pattern = GetPatternMove(ids); pattern != 0) {
    // The pattern's move is data and may name a node that is occupied or not linked, so it counts
    // only if it is among the free neighbours.
    auto it = std::find_if(free.begin(), free.end(), [pattern](const ChaseLevelNode* n) { return n->nodeId == pattern; });
    if (it != free.end()) {
      target = *it;
      engine::Log("[ChaseLevelOpponent] move from pattern to node : " + std::to_string(pattern));
    } else {
      engine::LogWarning("[ChaseLevelOpponent] pattern move to node " + std::to_string(pattern) +
                         " is not a free neighbour; moving by the standard method");
    }
  }
  if (!target && from) {
    target = from->FindShortestPath();
    if (target) engine::Log("[ChaseLevelOpponent] move standard method to node : " + std::to_string(target->nodeId));
  }
  if (!target) {
    if (free.empty()) {
      // The flag must be set before the event, because CheckLevelFinished reads it while the event
      // is being handled.
      HasNoMove = true;
      OnOpponentHasNoMove.Invoke();
      return;
    }
    target = free[static_cast<std::size_t>(GetEngine().GetRandom().Range(0, static_cast<int>(free.size())))];
  }
  // The old node is released and the new one claimed before the tween starts, so the nodes already
  // show the final position while the piece is still walking.
  if (from) from->SetCharacterOnNode(nullptr);
  SetCurrentNode(target);
  target->SetCharacterOnNode(this);
  MoveToNode(target);
}

// Only moves the picture and ends the turn; the caller has already updated the nodes.
void ChaseLevelOpponent::MoveToNode(ChaseLevelNode* node) {
  if (!node) return;
  Trigger(animator, "Walk");
  engine::Ref<ChaseLevelNode> target = node;
  GetEngine()
      .Module<engine::Tweens>()
      .Move(GetTransform(), node->GetTransform().Position(), kMoveSeconds)
      .OnComplete([this, target] {
        // The target is held by reference and tested again, as the callback runs later.
        if (target) OnMoveFinished(target.Get());
      });
}

void ChaseLevelOpponent::OnMoveFinished(ChaseLevelNode* node) {
  if (node->IsExit) {
    engine::Vec3 s = GetTransform().LocalScale();
    // The scale Face uses for moving right, so the escape plays in that direction from whichever
    // side the piece arrived.
    s.x = -1;
    GetTransform().SetLocalScale(s);
    Trigger(animator, "Escape");
    node->ShowEscapeAnimation();
    // Raised instead of OnOpponentMoveEnded, never in addition to it: otherwise the player would
    // get another turn during the failure delay.
    OnOpponentInExit.Invoke();
  } else {
    Trigger(animator, "Idle");
    OnOpponentMoveEnded.Invoke();
  }
}

void ChaseLevelOpponent::OnUpdate() { Face(GetTransform(), lastX_); }

// ---- ChaseLevelPlayer ----------------------------------------------------------------------------

ENGINE_REGISTER_TYPE(ChaseLevelPlayer, GameLevelItem) {
  type.Field("startNode", &ChaseLevelPlayer::startNode)
      .Field("animator", &ChaseLevelPlayer::animator)
      .Method("ResetLevel", &ChaseLevelPlayer::ResetLevel)
      .Method("CurrentNode", &ChaseLevelPlayer::CurrentNode)
      .Method("SetCurrentNode", &ChaseLevelPlayer::SetCurrentNode)
      .Method("MoveToNode", &ChaseLevelPlayer::MoveToNode)
      .Method("ReturnToCurrentNode", &ChaseLevelPlayer::ReturnToCurrentNode)
      .Method("UpdateDistance", &ChaseLevelPlayer::UpdateDistance)
      .Method("SetLocked", &ChaseLevelPlayer::SetLocked)
      .Method("TryReturnToCurrentNodePosition", &ChaseLevelPlayer::TryReturnToCurrentNodePosition)
      .Method("OnPointerDownHandler", &ChaseLevelPlayer::OnPointerDownHandler);
}

ChaseLevelNode* ChaseLevelPlayer::CurrentNode() const { return currentNode_.Get(); }
void ChaseLevelPlayer::SetCurrentNode(ChaseLevelNode* node) { currentNode_ = node; }

void ChaseLevelPlayer::OnEnable() { OnPlayerPointerDown.Add(this, &ChaseLevelPlayer::OnPointerDownHandler); }
void ChaseLevelPlayer::OnDisable() { OnPlayerPointerDown.Remove(this, &ChaseLevelPlayer::OnPointerDownHandler); }

void ChaseLevelPlayer::ResetLevel() {
  GameLevelItem::ResetLevel();
  GetEngine().Module<engine::Tweens>().Kill(GetNode(), false);
  if (ChaseLevelNode* old = CurrentNode(); old && old->CharacterOnNode() == this) old->SetCharacterOnNode(nullptr);
  lastX_ = GetTransform().Position().x;
  Trigger(animator, "Idle");
  // Drops a drag in progress: OnDrag and OnEndDrag do nothing while this list is empty.
  distances_.clear();
  ChaseLevelNode* start = startNode.Get();
  SetCurrentNode(start);
  if (!start) {
    engine::LogError("[ChaseLevelPlayer] " + GetNode().Path() + " has no start node");
    return;
  }
  start->SetCharacterOnNode(this);
  GetTransform().SetPosition(start->GetTransform().Position());
}

void ChaseLevelPlayer::MoveToNode(ChaseLevelNode* node) {
  if (!node) return;
  if (engine::Animator* a = animator.Get()) {
    // An Idle trigger still waiting could otherwise cut the walk short.
    a->ResetTrigger("Idle");
    a->SetTrigger("Walk");
  }
  EndTurnOn(node);
}

// Shared by tap and drag moves. The turn passes on only when the tween completes; callers must
// already have updated the nodes and PlayerMove.
void ChaseLevelPlayer::EndTurnOn(ChaseLevelNode* node) {
  GetEngine()
      .Module<engine::Tweens>()
      .Move(GetTransform(), node->GetTransform().Position(), kMoveSeconds)
      .OnComplete([this] {
        Trigger(animator, "Idle");
        OnPlayerMoveEnded.Invoke();
      });
}

// Has no completion handler, so going back does not use up the player's turn.
void ChaseLevelPlayer::ReturnToCurrentNode() {
  if (ChaseLevelNode* node = CurrentNode())
    GetEngine().Module<engine::Tweens>().Move(GetTransform(), node->GetTransform().Position(), kMoveSeconds);
}

void ChaseLevelPlayer::OnPointerDown(engine::PointerData& /*data*/) {
  locked_ = false;
  // Reaches every enabled player piece, this one included: the others lock themselves and return
  // to their nodes, while this one stays unlocked. It runs before the tap is handled so that just
  // one piece is active.
  OnPlayerPointerDown.Invoke(this);
  if (ChaseLevel::PlayerMove)
    if (ChaseLevelNode* node = CurrentNode()) node->ClickOnNode();
}

void ChaseLevelPlayer::OnPointerDownHandler(ChaseLevelPlayer* player) {
  SetLocked(player);
  TryReturnToCurrentNodePosition(player);
}

// The pressed piece is unlocked and all others are locked, which makes them ignore drag events
// until they are pressed themselves.
void ChaseLevelPlayer::SetLocked(ChaseLevelPlayer* player) { locked_ = player != this; }

void ChaseLevelPlayer::TryReturnToCurrentNodePosition(ChaseLevelPlayer* player) {
  if (player == this) return;
  if (ChaseLevelNode* node = CurrentNode(); node && Away(GetTransform(), node->GetTransform())) ReturnToCurrentNode();
}

void ChaseLevelPlayer::OnBeginDrag(engine::PointerData& /*data*/) {
  if (locked_) return;
  ChaseLevelNode* node = CurrentNode();
  if (!node) return;
  node->ClickOnNode();
  // The piece's own node is shown as well, because dropping it there is a valid way to cancel the
  // move.
  node->ShowAvailableForMoveEffect();
  distances_.clear();
  // The own node goes in first, so NearestNode prefers staying put when a neighbour is equally
  // near. The zeros are placeholders until UpdateDistance runs below.
  distances_.emplace_back(node, 0.f);
  // The candidates are collected once, at the start. During the drag, selecting another node
  // clears the move flags, so reading them later would lose valid targets.
  for (const auto& n : node->ConnectedNodes)
    if (ChaseLevelNode* neighbour = n.Get(); neighbour && neighbour->availableForMove) distances_.emplace_back(neighbour, 0.f);
  UpdateDistance();
}

// Compares local positions in x and y, so the piece and the nodes need parents with the same
// position, rotation and scale. An offset of 3 and 4 gives a distance of 5.
void ChaseLevelPlayer::UpdateDistance() {
  const engine::Vec3 me = GetTransform().LocalPosition();
  for (auto& [node, distance] : distances_) {
    if (!node) continue;
    const engine::Vec3 p = node->GetTransform().LocalPosition();
    distance = std::hypot(me.x - p.x, me.y - p.y);
  }
}

ChaseLevelNode* ChaseLevelPlayer::NearestNode() const {
  ChaseLevelNode* nearest = nullptr;
  float best = 0;
  for (const auto& [node, distance] : distances_) {
    if (!node) continue;
    if (!nearest || distance < best) {  // ties keep the earlier entry
      nearest = node.Get();
      best = distance;
    }
  }
  return nearest;
}

void ChaseLevelPlayer::OnDrag(engine::PointerData& data) {
  if (locked_ || !ChaseLevel::PlayerMove || distances_.empty()) return;
  UpdateDistance();
  // Moves the selection effect to the node where a drop would land; the level takes it off the
  // previous one.
  if (ChaseLevelNode* nearest = NearestNode()) nearest->SelectNode();
  GetTransform().SetPosition(engine::Vec3(data.position.x, data.position.y, 0));
}

void ChaseLevelPlayer::OnEndDrag(engine::PointerData& /*data*/) {
  if (locked_ || distances_.empty()) return;
  UpdateDistance();
  ChaseLevelNode* nearest = NearestNode();
  ChaseLevelNode* current = CurrentNode();
  distances_.clear();
  // Without a current node there is nowhere to go back to, so the piece stays where it was
  // dropped.
  if (!current) return;
  // Outside the player's turn nothing moves; the piece only goes back.
  if (!nearest || nearest == current || !ChaseLevel::PlayerMove) {
    Trigger(animator, "Idle");
    ReturnToCurrentNode();
    return;
  }
  // From here the drop is a move. The turn is closed and both nodes are updated before the tween,
  // as with a tap.
  ChaseLevel::PlayerMove = false;
  current->SetCharacterOnNode(nullptr);
  SetCurrentNode(nearest);
  nearest->SetCharacterOnNode(this);
  // The last selection may be the old node or another candidate. Deselecting it removes its effect
  // and any move flags still set on its neighbours.
  if (ChaseLevelNode* selected = ChaseLevel::SelectedNode.Get()) selected->DeselectNode();
  // Goes straight to the tween without the Walk trigger that MoveToNode sets: the piece has
  // already been carried by hand and only settles onto the node.
  EndTurnOn(nearest);
}

void ChaseLevelPlayer::OnUpdate() { Face(GetTransform(), lastX_); }
