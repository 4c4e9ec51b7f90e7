/*
 * Turns pointer drags into drawn pipes, passes water between joined ends and judges the level
 * after a join. A pipe end collects points while dragged, builds images between them and looks
 * under the pointer for another end; a join updates both sides, fills them if water is present,
 * then raises static events. The level listens to those events while enabled: it shows or hides
 * the connection circles and, on a join, tests crossings, filled ends and a graph of the joins
 * still possible. An outcome runs as a coroutine, and gameActive_ stays false until it has been
 * delivered.
 */
#include "levels/pipes.h"

#include <algorithm>

#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "engine/ui/event_system.h"
#include "game/shell/game_statics.h"
#include "levels/segment_image.h"

namespace {
constexpr float kClampMargin = 10;
using Pipe = GameLevelGiveTheHorseWaterPipe;
}  // namespace

ENGINE_REGISTER_TYPE(GameLevelGiveTheHorseWaterHorse, engine::Component) {
  type.Field("animator", &GameLevelGiveTheHorseWaterHorse::animator)
      .Method("PlayAnimation", &GameLevelGiveTheHorseWaterHorse::PlayAnimation)
      .Method("ResetAnimation", &GameLevelGiveTheHorseWaterHorse::ResetAnimation);
}
ENGINE_REGISTER_TYPE(GameLevelGiveTheHorseWaterPipeConnectionCircle, engine::Component) {
  type.Field("pipe", &GameLevelGiveTheHorseWaterPipeConnectionCircle::pipe);
}
// The run-time state (IsConncted, Filled, ConnectedPipe) is not registered here; ResetLevel
// returns it to its starting values.
ENGINE_REGISTER_TYPE(GameLevelGiveTheHorseWaterPipe, GameLevelItem) {
  type.Field("IsWaterSource", &Pipe::IsWaterSource)
      .Field("IsWaterEnd", &Pipe::IsWaterEnd)
      .Field("ChainedPipes", &Pipe::ChainedPipes)
      .Field("saveDistance", &Pipe::saveDistance)
      .Field("constraintRect", &Pipe::constraintRect)
      .Field("spriteTemplate", &Pipe::spriteTemplate)
      .Field("spriteBackTemplate", &Pipe::spriteBackTemplate)
      .Field("pathParent", &Pipe::pathParent)
      .Field("pathParentBack", &Pipe::pathParentBack)
      .Field("pathColor", &Pipe::pathColor)
      .Field("pathBackColor", &Pipe::pathBackColor)
      .Field("waterColor", &Pipe::waterColor)
      .Field("endSprite", &Pipe::endSprite)
      .Field("connectionCircle", &Pipe::connectionCircle)
      .Field("connector", &Pipe::connector)
      .Field("connectorBack", &Pipe::connectorBack)
      .Field("isFakePipe", &Pipe::isFakePipe)
      .Field("horse", &Pipe::horse)
      .Method("ClearPath", &Pipe::ClearPath)
      .Method("SetCircleVisible", &Pipe::SetCircleVisible)
      .Method("SetPipeFilled", &Pipe::SetPipeFilled);
}
ENGINE_REGISTER_TYPE(GameLevelGiveTheHorseWater, GameLevel) {
  type.Field("sourcePipe", &GameLevelGiveTheHorseWater::sourcePipe)
      .Field("pipes", &GameLevelGiveTheHorseWater::pipes)
      .Field("endPipes", &GameLevelGiveTheHorseWater::endPipes)
      .Field("levelBlocker", &GameLevelGiveTheHorseWater::levelBlocker)
      .Method("InstantLevelFailed", &GameLevelGiveTheHorseWater::InstantLevelFailed)
      .Method("InstantLevelFinish", &GameLevelGiveTheHorseWater::InstantLevelFinish);
}
GAME_REGISTER_STATICS_RESET(GameLevelGiveTheHorseWaterPipe::ResetStatics);

// ---- the horse ------------------------------------------------------------------------------

engine::Animator* GameLevelGiveTheHorseWaterHorse::Anim() const {
  if (engine::Animator* a = animator.Get()) return a;
  return Get<engine::Animator>();
}

void GameLevelGiveTheHorseWaterHorse::PlayAnimation() {
  if (engine::Animator* a = Anim()) a->SetTrigger("Drink");
}

void GameLevelGiveTheHorseWaterHorse::ResetAnimation() {
  if (engine::Animator* a = Anim()) {
    // A trigger that was set but not yet consumed is cleared before the rebind, so that it cannot
    // start the drink again from the entry state.
    a->ResetTrigger("Drink");
    a->Rebind();
  }
}

// ---- a pipe end -----------------------------------------------------------------------------

void Pipe::ResetStatics() {
  // The events are static and outlive any one level, so listeners still registered have to be
  // dropped here.
  OnPipeDragStarted.Clear();
  OnPipeDragEnded.Clear();
  OnPipeConnected.Clear();
}

void Pipe::Show(const engine::Ref<engine::Image>& image, bool shown) {
  if (engine::Image* i = image.Get()) i->GetNode().SetActive(shown);
}

void Pipe::OnStart() {
  points_.clear();
  images_.clear();
  backImages_.clear();
  if (engine::Image* circle = connectionCircle.Get()) {
    // The circle needs a component that leads back to this pipe, because OnDrag finds the circle's
    // node by raycast and has to get from it to the pipe end. One is added when the node does not
    // carry it already.
    auto* c = circle->Get<GameLevelGiveTheHorseWaterPipeConnectionCircle>();
    if (!c) c = &circle->GetNode().Add<GameLevelGiveTheHorseWaterPipeConnectionCircle>();
    c->pipe = this;
    circle->GetNode().SetActive(false);
    circle->raycastTarget = true;
  }
}

void Pipe::ResetLevel() {
  GameLevelItem::ResetLevel();
  if (GameLevelGiveTheHorseWaterHorse* h = horse.Get()) h->ResetAnimation();
  // This clears only this end's half of a join. The partner still points here until its own reset,
  // which is why the level resets its pipes together.
  IsConncted = false;
  Filled = false;
  ConnectedPipe = nullptr;
  ClearPath();
  Show(connector, false);
  Show(connectorBack, false);
  dragging_ = false;
}

void Pipe::ClearPath() {
  for (auto* list : {&images_, &backImages_}) {
    for (auto& image : *list)
      if (engine::Node* n = image.Get()) GetWorld().Destroy(*n);
    // The lists hold references to nodes that have just been destroyed, so they are emptied along
    // with them.
    list->clear();
  }
  points_.clear();
}

void Pipe::SetCircleVisible(bool visible) {
  // A joined end stays hidden even when asked to show, since it cannot take a second pipe.
  if (engine::Image* circle = connectionCircle.Get()) circle->GetNode().SetActive(visible && !IsConncted);
}

void Pipe::OnBeginDrag(engine::PointerData& data) {
  if (IsConncted) return;
  // OnDrag reads an empty points_ as the start of a stroke and lays the joint down first, so the
  // old path has to go now.
  ClearPath();
  if (ExactlyEqual(lastPoint_, engine::Vec2{})) lastPoint_ = data.position - GetTransform().Position().xy();
  if (engine::Image* c = connector.Get()) {
    c->color = pathColor;
    c->GetNode().SetActive(true);
  }
  if (engine::Image* c = connectorBack.Get()) {
    c->color = pathBackColor;
    c->GetNode().SetActive(true);
  }
  dragging_ = true;
  OnPipeDragStarted.Invoke(this);
}

void Pipe::OnDrag(engine::PointerData& data) {
  if (!dragging_ || IsConncted) return;
  const engine::Vec2 pointer = data.position;
  // Points are thinned by distance. With saveDistance 10, a pointer 6 away from the last point
  // adds nothing, while one 10 away does. The first accepted move stores the joint J twice and
  // then the pointer P, giving J, J, P, so the pipe starts at its connector rather than at the
  // pointer.
  if (engine::Vec2::Distance(lastPoint_, pointer) >= saveDistance) {
    if (points_.empty()) AddEndingPoint(*this, pointer);
    AddPoint(pointer);
  }
  // A fake pipe can be drawn, but it stops here and so cannot start a join; the loop below also
  // refuses it as a target.
  if (isFakePipe) return;
  // Hits that lead to no pipe, to this pipe or to a fake one are passed over. The first remaining
  // hit decides the result, and the loop ends there.
  for (const engine::RaycastHit& hit : GetEngine().Module<engine::EventSystem>().RaycastAll(pointer)) {
    if (!hit.node) continue;
    Pipe* other = nullptr;
    if (auto* circle = hit.node->Get<GameLevelGiveTheHorseWaterPipeConnectionCircle>()) other = circle->pipe.Get();
    if (!other) other = hit.node->Get<Pipe>();
    if (!other || other == this || other->isFakePipe) continue;
    if (other->IsConncted) {
      // Touching an end that is already taken drops the stroke. dragging_ is then false, so
      // further moves of this gesture are ignored until a new drag begins.
      EndDrawing();
    } else {
      AddPoint(pointer);
      AddEndingPoint(*other, pointer);
      // Both sides are set before the events go out, because the level reads IsConncted,
      // ConnectedPipe and Filled of both. If this end is the source, the first call fills the
      // other end, which fills this one in turn; if the other end is the source, the second call
      // does it.
      other->SetConnectedTo(*this);
      SetConnectedTo(*other);
      OnPipeConnected.Invoke(this);
      OnPipeDragEnded.Invoke(this);
    }
    break;
  }
}

void Pipe::OnEndDrag(engine::PointerData& /*data*/) { EndDrawing(); }

void Pipe::EndDrawing() {
  dragging_ = false;
  // After a join the drag still ends here, and the finished path must stay. This also covers a
  // drag begun on a joined end, which OnBeginDrag turned away.
  if (IsConncted) return;
  ClearPath();
  Show(connector, false);
  Show(connectorBack, false);
  if (endSprite) CreateEndSprite();
  OnPipeDragEnded.Invoke(this);
}

void Pipe::AddPoint(engine::Vec2 position) {
  // The image is made for the two newest stored points before the new one is added, so the drawing
  // trails the path by one segment. With J, J, P stored, adding Q draws J to P; the segment to Q
  // waits for a later call.
  if (points_.size() >= 2) CreateSprite(static_cast<int>(points_.size()) - 1);
  const engine::Vec2 point = ClampPosition(position);
  points_.push_back(point);
  lastPoint_ = point;
}

void Pipe::AddEndingPoint(Pipe& pipe, engine::Vec2 /*position*/) {
  const engine::Image* joint = pipe.connector.Get();
  if (!joint) return;
  const engine::Vec2 at = joint->GetTransform().Position().xy();
  // The joint goes in twice: once here as it is, and once through AddPoint, which draws the
  // segment ending at this first copy and stores a clamped one. Without a connector image the path
  // gets no ending point.
  points_.push_back(at);
  lastPoint_ = at;
  AddPoint(at);
}

void Pipe::SetConnectedTo(Pipe& pipe) {
  ConnectedPipe = &pipe;
  IsConncted = true;
  if (engine::Image* c = connector.Get()) {
    // The partner's state counts too, because this end may not have been filled yet when its
    // connector is coloured.
    c->color = Filled || pipe.Filled ? waterColor : pathColor;
    c->GetNode().SetActive(true);
  }
  if (engine::Image* c = connectorBack.Get()) {
    c->color = pathBackColor;
    c->GetNode().SetActive(true);
  }
  // The source counts as water even while its own Filled is false; filling this end then fills the
  // source through ConnectedPipe.
  if (pipe.IsWaterSource || pipe.Filled) SetPipeFilled();
}

void Pipe::SetPipeFilled() {
  // Filled is set before the water moves on. The calls below recurse through partners and chained
  // ends, and this flag is what stops two joined ends from filling each other endlessly.
  Filled = true;
  if (GameLevelGiveTheHorseWaterHorse* h = horse.Get()) h->PlayAnimation();
  SetPathColor(waterColor);
  if (engine::Image* c = connector.Get(); c && IsConncted) c->color = waterColor;
  if (Pipe* joined = ConnectedPipe.Get(); joined && !joined->Filled) joined->SetPipeFilled();
  for (const auto& ref : ChainedPipes) {
    Pipe* chained = ref.Get();
    if (!chained) continue;
    if (chained->Filled || chained == this) break;
    chained->SetPipeFilled();
  }
}

void Pipe::SetPathColor(engine::Color color) {
  // Only the front images change colour; the backing images keep pathBackColor.
  for (const auto& image : images_)
    if (engine::Node* n = image.Get())
      if (auto* g = n->Get<engine::Graphic>()) g->color = color;
}

void Pipe::CreateSprite(int index) {
  const engine::Node* templ = spriteTemplate.Get();
  // The index names the segment's end point, so 1 is the smallest that has a point before it.
  if (!templ || index < 1 || index >= static_cast<int>(points_.size())) return;
  const engine::Vec2 from = points_[index - 1], to = points_[index];
  engine::Node* image = CopySegmentImage(*templ, pathParent.Get(), pathColor);
  if (!image) return;
  const float distance = LocalDistance(image->Parent(), from, to);
  PlaceImageBetween(*image, from, to);
  if (engine::UiRect* rect = engine::RectOf(*image)) {
    ResizeSprite(*rect, distance, 0);
    RotateSprite(to, from, *rect);
  }
  images_.emplace_back(image);
  const engine::Node* backTempl = spriteBackTemplate.Get();
  // The backing is optional: without its template or parent the front image stands alone, so
  // images_ and backImages_ can differ in length.
  if (!backTempl || !pathParentBack) return;
  engine::Node* back = CopySegmentImage(*backTempl, pathParentBack.Get(), pathBackColor);
  if (!back) return;
  PlaceImageBetween(*back, from, to);
  if (engine::UiRect* rect = engine::RectOf(*back)) {
    // The backing reuses the front's length and is enlarged by kBackSizeAdd in both directions,
    // which leaves a border around the front image.
    ResizeSprite(*rect, distance, kBackSizeAdd);
    RotateSprite(to, from, *rect);
  }
  backImages_.emplace_back(back);
}

void Pipe::CreateEndSprite() {
  const engine::Node* templ = endSprite.Get();
  if (!templ || images_.empty() || points_.empty()) return;
  if (engine::Node* mark = CopyEndMark(*templ, pathParent.Get(), pathColor, points_.back())) images_.emplace_back(mark);
}

void Pipe::ResizeSprite(engine::UiRect& spriteRect, float distance, float sizeAdd) {
  // The length is added to the size copied from the template. For a template size delta of (0, 10)
  // and a distance of 50, the front becomes (50, 10) and the backing, with 8 added, (58, 18).
  spriteRect.SetSizeDelta(spriteRect.SizeDelta() + engine::Vec2{distance + sizeAdd, sizeAdd});
}

void Pipe::RotateSprite(engine::Vec2 target, engine::Vec2 point, engine::UiRect& spriteRect) {
  spriteRect.SetRotation(engine::Quat::Euler(0, 0, SegmentAngle(point, target)));
}

engine::Vec2 Pipe::ClampPosition(engine::Vec2 position) const {
  const engine::UiRect* rect = constraintRect.Get();
  if (!rect) return position;
  const auto corners = rect->WorldCorners();  // bottom-left, top-left, top-right, bottom-right
  // The margin pulls both sides inward: corners at x 0 and 300 allow 10 to 290.
  const float left = corners[0].x + kClampMargin, right = corners[2].x - kClampMargin;
  const float bottom = corners[0].y + kClampMargin, top = corners[1].y - kClampMargin;
  // std::clamp is undefined when the lower bound exceeds the upper, which happens in a rectangle
  // narrower than two margins. Corners at 0 and 15 give left 10 and right 5; the max raises the
  // upper bound to 10, so x becomes 10.
  return {std::clamp(position.x, left, std::max(left, right)), std::clamp(position.y, bottom, std::max(bottom, top))};
}

// ---- the level ------------------------------------------------------------------------------

void GameLevelGiveTheHorseWater::OnStart() {
  GameLevel::OnStart();
  gameActive_ = true;
  allPipes_.clear();
  const auto add = [this](const engine::Ref<Pipe>& pipe) {
    if (pipe && IndexOf(pipe.Get()) < 0) allPipes_.push_back(pipe);
  };
  // The source has to be added first, because CheckHasSolution starts its search at index 0. A
  // pipe that is in several lists keeps its first index.
  add(sourcePipe);
  for (const auto& p : pipes) add(p);
  for (const auto& p : endPipes) add(p);
  graph_.reserve(2 * allPipes_.size());
}

void GameLevelGiveTheHorseWater::OnEnable() {
  Pipe::OnPipeDragStarted.Add(this, &GameLevelGiveTheHorseWater::OnPipeDragStarted);
  Pipe::OnPipeDragEnded.Add(this, &GameLevelGiveTheHorseWater::OnPipeDragEnded);
  Pipe::OnPipeConnected.Add(this, &GameLevelGiveTheHorseWater::OnPipeConnected);
}

void GameLevelGiveTheHorseWater::OnDisable() {
  // The events are static, so a level that stayed registered would still be called for pipes while
  // disabled.
  Pipe::OnPipeDragStarted.Remove(this, &GameLevelGiveTheHorseWater::OnPipeDragStarted);
  Pipe::OnPipeDragEnded.Remove(this, &GameLevelGiveTheHorseWater::OnPipeDragEnded);
  Pipe::OnPipeConnected.Remove(this, &GameLevelGiveTheHorseWater::OnPipeConnected);
}

int GameLevelGiveTheHorseWater::IndexOf(const Pipe* pipe) const {
  if (!pipe) return -1;
  for (std::size_t i = 0; i < allPipes_.size(); ++i)
    if (allPipes_[i].Get() == pipe) return static_cast<int>(i);
  return -1;
}

void GameLevelGiveTheHorseWater::ResetItemsAndMechanics() {
  for (const auto& p : allPipes_)
    if (Pipe* pipe = p.Get()) pipe->ResetLevel();
  GameLevel::ResetItemsAndMechanics();
}

void GameLevelGiveTheHorseWater::OnPipeDragStarted(Pipe* pipe) {
  for (const auto& p : allPipes_)
    if (Pipe* other = p.Get()) other->SetCircleVisible(other != pipe);
}

void GameLevelGiveTheHorseWater::OnPipeDragEnded(Pipe* /*pipe*/) {
  for (const auto& p : allPipes_)
    if (Pipe* other = p.Get()) other->SetCircleVisible(false);
}

void GameLevelGiveTheHorseWater::OnPipeConnected(Pipe* /*pipe*/) {
  if (!gameActive_) return;
  // Crossings come first, so a join that fills the last end but crosses another pipe still fails.
  if (DetectIntersections()) {
    InstantLevelFailed();
    return;
  }
  bool allFilled = true;
  for (const auto& p : endPipes)
    if (const Pipe* end = p.Get(); end && !end->Filled) allFilled = false;
  if (allFilled) {
    InstantLevelFinish();
    return;
  }
  if (!CheckHasSolution()) InstantLevelFailed();
}

std::vector<Segment> GameLevelGiveTheHorseWater::GetSegmentsFromPath(const std::vector<engine::Vec2>& path) {
  return SegmentsFromPath(path);
}

bool GameLevelGiveTheHorseWater::FindIntersections(const std::vector<Segment>& segments1,
                                                   const std::vector<Segment>& segments2) {
  for (const Segment& a : segments1)
    for (const Segment& b : segments2)
      if (a.Intersects(b)) return true;
  return false;
}

bool GameLevelGiveTheHorseWater::DetectIntersections() const {
  std::vector<std::vector<Segment>> segments;
  // A dead reference still gets an empty entry, which keeps segments aligned with allPipes_ by
  // index.
  for (const auto& p : allPipes_) segments.push_back(p ? GetSegmentsFromPath(p->GetPath()) : std::vector<Segment>{});
  for (std::size_t i = 0; i < allPipes_.size(); ++i) {
    if (!allPipes_[i] || allPipes_[i]->GetPath().empty()) continue;
    // Starting at i + 1 tests each pair once and does not test a path against itself, so a pipe
    // may cross its own line.
    for (std::size_t j = i + 1; j < allPipes_.size(); ++j) {
      if (!allPipes_[j] || allPipes_[j]->GetPath().empty()) continue;
      if (FindIntersections(segments[i], segments[j])) return true;
    }
  }
  return false;
}

void GameLevelGiveTheHorseWater::AddGraphEdge(std::vector<Edge>& graph, int a, int b) {
  // IndexOf gives -1 for a pipe outside the level, and ConstructGraph offers a free pipe to
  // itself; both are dropped here.
  if (a == b || a < 0 || b < 0) return;
  // The smaller index goes first, so 5-2 and 2-5 both become {2, 5} and the duplicate search finds
  // them equal.
  const Edge edge{std::min(a, b), std::max(a, b)};
  if (std::find(graph.begin(), graph.end(), edge) == graph.end()) graph.push_back(edge);
}

void GameLevelGiveTheHorseWater::ConstructGraph(std::vector<Edge>& graph) const {
  // Free ends can still be joined to one another, so they are all linked together below, while a
  // joined end is linked to its partner and its chained ends alone.
  std::vector<int> free;
  for (std::size_t i = 0; i < allPipes_.size(); ++i)
    if (allPipes_[i] && !allPipes_[i]->IsConncted) free.push_back(static_cast<int>(i));
  for (std::size_t i = 0; i < allPipes_.size(); ++i) {
    const Pipe* pipe = allPipes_[i].Get();
    if (!pipe) continue;
    const int node = static_cast<int>(i);
    for (const auto& chained : pipe->ChainedPipes) AddGraphEdge(graph, node, IndexOf(chained.Get()));
    if (pipe->IsConncted) {
      AddGraphEdge(graph, node, IndexOf(pipe->ConnectedPipe.Get()));
    } else {
      for (int other : free) AddGraphEdge(graph, node, other);
    }
  }
}

bool GameLevelGiveTheHorseWater::CheckHasSolution() {
  graph_.clear();
  ConstructGraph(graph_);
  for (const auto& p : endPipes)
    if (!HasPath(graph_, 0, IndexOf(p.Get()))) return false;
  return true;
}

bool GameLevelGiveTheHorseWater::HasPath(const std::vector<Edge>& graph, int startIndex, int endIndex) {
  std::vector<Edge> marked;
  return HasPath(graph, startIndex, endIndex, marked);
}

bool GameLevelGiveTheHorseWater::HasPath(const std::vector<Edge>& graph, int startIndex, int endIndex,
                                         std::vector<Edge>& marked) {
  for (const Edge& edge : graph) {
    if ((edge.first == startIndex && edge.second == endIndex) || (edge.first == endIndex && edge.second == startIndex))
      return true;
    if (edge.first != startIndex && edge.second != startIndex) continue;
    const int next = edge.first == startIndex ? edge.second : edge.first;
    // A node counts as visited when an edge of the current path touches it, which also covers the
    // start after the first step and keeps the search from looping.
    const bool visited = std::any_of(marked.begin(), marked.end(),
                                     [next](const Edge& m) { return m.first == next || m.second == next; });
    if (visited) continue;
    marked.push_back(edge);
    if (HasPath(graph, next, endIndex, marked)) return true;
    // A dead end gives its edge back, so another route may still pass through that node.
    marked.pop_back();
  }
  return false;
}

void GameLevelGiveTheHorseWater::ShowBlocker(bool shown) {
  if (engine::Node* blocker = levelBlocker.Get()) blocker->SetActive(shown);
}

void GameLevelGiveTheHorseWater::InstantLevelFailed() {
  // Cleared at once rather than after the wait, so a join made in the meantime cannot start a
  // second outcome.
  gameActive_ = false;
  ShowBlocker(true);
  StartRoutine(DelayedLevelFailed());
}

void GameLevelGiveTheHorseWater::InstantLevelFinish() {
  gameActive_ = false;
  ShowBlocker(true);
  StartRoutine(DelayedLevelFinish());
}

engine::Routine GameLevelGiveTheHorseWater::DelayedLevelFailed() {
  co_await engine::WaitSeconds{kFailSeconds};
  // The result is delivered while the blocker is still up; input and checks come back afterwards.
  LevelFailed();
  ShowBlocker(false);
  gameActive_ = true;
}

engine::Routine GameLevelGiveTheHorseWater::DelayedLevelFinish() {
  co_await engine::WaitSeconds{kFinishSeconds};
  FinishLevel();
  ShowBlocker(false);
  gameActive_ = true;
}
