/*
 * Turns dragged routes into walks, and the walks into a win or a failure. A drag fills points_ and
 * images_ in step; its end marks the character ready and raises a static event. PathLevel waits
 * until every character is ready, stores the crossing indices and only then starts the walks. Walk
 * is a routine that moves its character along points_ over the frames and ends by raising either
 * the completion event or the contact event, which the level treats as a failure. Swap items work
 * apart from this: they tween between stored places and report nothing to the level.
 */
#include "levels/paths.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/tween.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "engine/ui/canvas.h"
#include "game/shell/game_statics.h"
#include "game/ui/rect_overlap_util.h"
#include "levels/segment_image.h"

namespace {

// Gap kept between a recorded point and each edge of constraintRect.
constexpr float kClampMargin = 10;
constexpr double kStunSeconds = 1.5;

engine::Vec2 WorldPoint(const engine::Transform& t) { return t.Position().xy(); }

}  // namespace

ENGINE_REGISTER_TYPE(PathLevelCharacter, GameLevelItem) {
  type.Field("IntersectCheckEnabled", &PathLevelCharacter::IntersectCheckEnabled)
      .Field("saveDistance", &PathLevelCharacter::saveDistance)
      .Field("journeyDuration", &PathLevelCharacter::journeyDuration)
      .Field("spriteTemplate", &PathLevelCharacter::spriteTemplate)
      .Field("endSprite", &PathLevelCharacter::endSprite)
      .Field("pathParent", &PathLevelCharacter::pathParent)
      .Field("pathColor", &PathLevelCharacter::pathColor)
      .Field("targetTransform", &PathLevelCharacter::targetTransform)
      .Field("moveTransform", &PathLevelCharacter::moveTransform)
      .Field("intersectionRect", &PathLevelCharacter::intersectionRect)
      .Field("constraintRect", &PathLevelCharacter::constraintRect)
      .Field("animator", &PathLevelCharacter::animator)
      .Method("ClearPath", &PathLevelCharacter::ClearPath)
      .Method("MoveToPoints", &PathLevelCharacter::MoveToPoints);
}
ENGINE_REGISTER_TYPE(PathLevelObstacle, engine::Component) {}
ENGINE_REGISTER_TYPE(PathLevelStopItem, engine::Component) {}
ENGINE_REGISTER_TYPE(PathLevelSwapItem, GameLevelItem) {
  type.Field("swapPosition", &PathLevelSwapItem::swapPosition)
      .Method("MoveToPosition", &PathLevelSwapItem::MoveToPosition);
}
ENGINE_REGISTER_TYPE(PathLevel, GameLevel) {
  type.Field("characters", &PathLevel::characters)
      .Method("OnPathPainted", &PathLevel::OnPathPainted)
      .Method("OnCharacterContact", &PathLevel::OnCharacterContact)
      .Method("OnObstacleTriggered", &PathLevel::OnObstacleTriggered);
}
// The events are static and outlive any level, so their listener lists are emptied through this
// hook.
GAME_REGISTER_STATICS_RESET(PathLevelCharacter::ResetStatics);
GAME_REGISTER_STATICS_RESET(PathLevelObstacle::ResetStatics);

// ---- PathLevelCharacter ----------------------------------------------------------------------

void PathLevelCharacter::ResetStatics() {
  OnPathPainted.Clear();
  OnCharacterContact.Clear();
  OnMoveComplete.Clear();
}

// Stores the local position and scale that ResetLevel restores. started_ marks them as valid: a
// reset that comes before the start must not move the character to default values.
void PathLevelCharacter::OnStart() {
  stunned_ = moving_ = ReadyForMove = MoveComplete = finalPointCorrect_ = false;
  IntersectIndex = 0;
  startLocalPosition_ = GetTransform().LocalPosition();
  startScale_ = GetTransform().LocalScale();
  started_ = true;
  points_.clear();
  images_.clear();
  lastX_ = WorldPoint(GetTransform()).x;
}

// Stops the walk first, so that no later step can move the character off the restored place. The
// marker and lastX_ are set after the transform because both are read from it.
void PathLevelCharacter::ResetLevel() {
  GameLevelItem::ResetLevel();
  StopWalk();
  stunned_ = moving_ = ReadyForMove = MoveComplete = finalPointCorrect_ = false;
  IntersectIndex = 0;
  Animate("Idle");
  if (started_) {
    GetTransform().SetLocalPosition(startLocalPosition_);
    GetTransform().SetLocalScale(startScale_);
  }
  if (engine::UiRect* marker = moveTransform.Get()) marker->SetPosition(GetTransform().Position());
  current_ = 0;
  ClearPath();
  lastX_ = WorldPoint(GetTransform()).x;
  // A drag may still be in progress during the reset. Until the next OnBeginDrag this flag makes
  // OnDrag and OnEndDrag do nothing, so the rest of that drag cannot add points to the cleared
  // route or mark the character ready.
  justReset_ = true;
}

// A new drag replaces the old route. The first point is the character's own position, not the
// pointer's, so the walk starts from where the character stands.
void PathLevelCharacter::OnBeginDrag(engine::PointerData& /*data*/) {
  justReset_ = false;
  if (moving_) return;
  finalPointCorrect_ = false;
  ClearPath();
  const engine::Vec2 here = WorldPoint(GetTransform());
  points_.push_back(here);
  lastPoint_ = here;
}

void PathLevelCharacter::OnDrag(engine::PointerData& data) {
  if (justReset_ || moving_ || finalPointCorrect_) return;
  if (engine::UiRect* marker = moveTransform.Get()) marker->SetPosition(engine::Vec3(data.position, 0));
  // The raw pointer is measured against the last stored point, which may be clamped. With
  // saveDistance 5 and a last point at x = 100, a pointer at 103 adds nothing and one at 105 adds
  // a point. A pointer held far outside constraintRect can therefore add several equal points,
  // which Walk has to cope with.
  if (engine::Vec2::Distance(lastPoint_, data.position) < saveDistance) return;
  const engine::Vec2 point = ClampPosition(data.position);
  points_.push_back(point);
  lastPoint_ = point;
  // A segment needs two points. The image for points i - 1 and i is made as soon as point i is
  // stored, so image i - 1 belongs to the segment that starts at point i - 1.
  if (points_.size() >= 2) CreateSprite(static_cast<int>(points_.size()) - 1);
}

void PathLevelCharacter::OnEndDrag(engine::PointerData& /*data*/) {
  if (justReset_ || moving_) return;
  const engine::UiRect* marker = moveTransform.Get();
  const engine::UiRect* target = targetTransform.Get();
  // The test uses the marker, which follows the raw pointer, and not the last stored point, which
  // may be clamped or lag behind by less than saveDistance. Without a marker or a target the route
  // never counts as correct, and its walk ends in the contact event.
  finalPointCorrect_ = marker && target && RectOverlapUtil::RectOverlaps(*marker, *target);
  ReadyForMove = true;
  OnPathPainted.Invoke();
  // The end mark goes behind the segment images. When every segment has its image, Walk's hiding
  // loop does not reach the mark, and it stays until ClearPath.
  CreateEndSprite();
}

void PathLevelCharacter::OnTriggerEnter2D(engine::Collider2D& other) {
  engine::Node& node = other.GetNode();
  if (node.Get<PathLevelCharacter>()) {
    OnCharacterContact.Invoke();
  } else if (node.Get<PathLevelObstacle>()) {
    // The walk is stopped before the event goes out. StopWalk leaves moving_ set, so the character
    // takes no new drag until ResetLevel clears it.
    StopWalk();
    OnCharacterContact.Invoke();
  } else if (node.Get<PathLevelStopItem>()) {
    // Only sets a flag; Walk reads it before its next step and does the waiting there.
    stunned_ = true;
  }
}

// Destroys the image nodes that still exist and empties both lists together, since Walk uses the
// same index for a segment's start point and its image.
void PathLevelCharacter::ClearPath() {
  for (auto& image : images_)
    if (engine::Node* n = image.Get()) GetWorld().Destroy(*n);
  images_.clear();
  points_.clear();
  lastPoint_ = {};
}

engine::Vec2 PathLevelCharacter::ClampPosition(engine::Vec2 position) const {
  const engine::UiRect* rect = constraintRect.Get();
  if (!rect) return position;
  const auto corners = rect->WorldCorners();  // bottom-left, top-left, top-right, bottom-right
  const float left = corners[0].x + kClampMargin, right = corners[2].x - kClampMargin;
  const float bottom = corners[0].y + kClampMargin, top = corners[1].y - kClampMargin;
  // std::clamp requires its lower bound not to exceed the upper one. In a rect narrower than two
  // margins, such as x from 0 to 15, left is 10 and right is 5; the upper bound then becomes 10
  // and x is fixed at 10.
  return {std::clamp(position.x, left, std::max(left, right)), std::clamp(position.y, bottom, std::max(bottom, top))};
}

void PathLevelCharacter::CreateSprite(int index) {
  const engine::Node* templ = spriteTemplate.Get();
  if (!templ || index < 1 || index >= static_cast<int>(points_.size())) return;
  engine::Node* image = CopySegmentImage(*templ, pathParent.Get(), pathColor);
  if (!image) return;
  const engine::Vec2 from = points_[index - 1], to = points_[index];
  PlaceImageBetween(*image, from, to);
  if (engine::UiRect* rect = engine::RectOf(*image)) {
    // The points are in world units but the size is in the parent's, so the length is converted
    // first. The image must already be under its parent for that.
    ResizeSprite(*rect, LocalDistance(image->Parent(), from, to));
    RotateSprite(to, from, *rect);
  }
  images_.emplace_back(image);
}

void PathLevelCharacter::CreateEndSprite() {
  const engine::Node* templ = endSprite.Get();
  if (!templ || images_.empty() || points_.empty()) return;
  if (engine::Node* mark = CopyEndMark(*templ, pathParent.Get(), pathColor, points_.back())) images_.emplace_back(mark);
}

// Adds to the template's own size instead of replacing it: a size delta of 4 and a distance of 30
// give 34.
void PathLevelCharacter::ResizeSprite(engine::UiRect& spriteRect, float distance) {
  spriteRect.SetSizeDelta(spriteRect.SizeDelta() + engine::Vec2{distance, 0});
}

void PathLevelCharacter::RotateSprite(engine::Vec2 target, engine::Vec2 point, engine::UiRect& spriteRect) {
  spriteRect.SetRotation(engine::Quat::Euler(0, 0, SegmentAngle(point, target)));
}

// Any earlier walk is stopped first, so at most one routine moves the character. An inactive
// character starts none.
void PathLevelCharacter::MoveToPoints() {
  StopWalk();
  if (!ActiveAndEnabled()) return;
  walk_ = StartRoutine(Walk());
}

void PathLevelCharacter::StopWalk() {
  // The counter rises even when walk_ is empty. Walk clears walk_ before it raises its final
  // event, so this is how it notices a reset made by a listener.
  ++walkRun_;
  if (walk_) StopRoutine(walk_);
  walk_ = {};
}

bool PathLevelCharacter::IntersectPointInRect(engine::Vec2 point) const {
  const engine::UiRect* rect = intersectionRect.Get();
  return rect && engine::RectContainsScreenPoint(*rect, point);
}

// Length of the route up to point lastIndex. For the points (0,0), (3,4), (3,10) it is 5 + 6 = 11
// with lastIndex 2 and 5 with lastIndex 1; an index of 0 or -1 gives 0.
float PathLevelCharacter::GetTotalDistance(int lastIndex) const {
  float total = 0;
  for (int i = 1; i <= lastIndex && i < static_cast<int>(points_.size()); ++i)
    total += engine::Vec2::Distance(points_[i - 1], points_[i]);
  return total;
}

// Places the character on the segment by elapsed time and returns true when the segment is over.
// Time overrun is summed in error, counted in segments, and whole segments are skipped once it
// reaches 1. With a duration of 0.01 s and a step 0.025 s after the start, t is 2.5 and error
// grows from 0 to 1.5: diff is 1, current_ rises by one and 0.5 is carried on. The caller's own
// increment then moves to the segment after the skipped one.
bool PathLevelCharacter::MoveStep(double startTime, float segmentDuration, int lastIndex, engine::Vec2 startPoint,
                                  engine::Vec2 targetPoint, float& error, int& diff) {
  // Keeps the division below valid when journeyDuration is 0.
  if (segmentDuration <= 0) segmentDuration = 0.01f;
  const float t = static_cast<float>((GetClock().Time() - startTime) / segmentDuration);
  if (t > 1) {
    error += t - 1;
    if (error >= 1) {
      diff = static_cast<int>(std::floor(error));
      current_ = std::min(lastIndex, current_ + diff);
      error -= static_cast<float>(diff);
      return true;
    }
  }
  const engine::Vec2 p = startPoint + (targetPoint - startPoint) * engine::Clamp01(t);
  const engine::Vec3 old = GetTransform().Position();
  GetTransform().SetPosition({p.x, p.y, old.z});
  return t >= 1;
}

void PathLevelCharacter::Animate(const char* trigger) {
  if (engine::Animator* a = animator.Get()) a->SetTrigger(trigger);
}

engine::Routine PathLevelCharacter::Walk() {
  const unsigned run = walkRun_;
  moving_ = true;
  Animate("Walk");
  const int lastPointIndex = static_cast<int>(points_.size()) - 1;
  // IntersectIndex serves as the index of the point to stop at, with 0 meaning no crossing. With 8
  // points, an index of 3 ends the walk at points_[3], and 0 lets it run to points_[7]. When
  // intersectionRect is set and the stopping point lies outside it, the crossing is ignored and
  // the whole route is walked.
  int lastIndex = IntersectIndex > 0 ? std::min(IntersectIndex, lastPointIndex) : lastPointIndex;
  if (intersectionRect && lastIndex >= 0 && !IntersectPointInRect(points_[lastIndex])) lastIndex = lastPointIndex;
  const float total = GetTotalDistance(lastIndex);
  float error = 0;
  int skip = 0;
  current_ = 0;
  // With no points lastIndex is -1 and with a single one it is 0; the loop is then skipped and the
  // walk ends as not having reached its end.
  while (current_ < lastIndex) {
    const engine::Vec2 from = points_[current_], to = points_[current_ + 1];
    const float length = engine::Vec2::Distance(from, to);
    // A route whose points all coincide (a clamped drag) has no length to share out: each of its
    // segments takes the shortest time instead of forever.
    const float duration = total > 0 ? (length > 0 ? length : 0.01f) * journeyDuration / total : 0.01f;
    const double segmentStart = GetClock().Time();
    // Hides the image of the segment now starting and those of the segments MoveStep jumped over.
    // After a skip of 2 from segment 3, current_ is 6 and images 6, 5 and 4 are hidden. skip keeps
    // its last value, so later rounds may hide the same images again, which changes nothing.
    if (current_ < static_cast<int>(images_.size()))
      for (int i = current_; i >= current_ - skip && i >= 0; --i)
        if (i < static_cast<int>(images_.size()))
          if (engine::Node* image = images_[i].Get()) image->SetActive(false);
    while (true) {
      if (stunned_) {
        Animate("Idle");
        co_await engine::WaitSeconds{kStunSeconds};
        // Cleared after the wait, so another stop item entered during it does not add a second
        // one.
        stunned_ = false;
        Animate("Walk");
      }
      const bool ended = MoveStep(segmentStart, duration, lastIndex, from, to, error, skip);
      const float x = WorldPoint(GetTransform()).x;
      engine::Vec3 scale = GetTransform().LocalScale();
      // The facing follows the change in x since the last step; a purely vertical step leaves it
      // as it was.
      if (x > lastX_) scale.x = -1;
      if (x < lastX_) scale.x = 1;
      GetTransform().SetLocalScale(scale);
      lastX_ = x;
      if (ended) break;
      co_await engine::NextFrame{};
    }
    ++current_;
  }
  // Set before the events below, because CheckLevelFinished reads it as soon as OnMoveComplete is
  // raised.
  MoveComplete = true;
  Animate("Idle");
  moving_ = false;
  // Cleared before the events: a listener may reset the character, and StopWalk would otherwise
  // stop this routine while it is still running.
  walk_ = {};
  // Points are compared by value, so a walk that stops early on a point equal to the last one
  // still counts as having reached the end.
  const bool reachedEnd = lastIndex >= 1 && lastIndex <= lastPointIndex &&
                          points_[lastIndex] == points_[lastPointIndex] && finalPointCorrect_;
  if (reachedEnd) {
    OnMoveComplete.Invoke();
  } else {
    OnCharacterContact.Invoke();
  }
  // A failure reported above resets the character (and its path) at once.
  if (run == walkRun_) ClearPath();
}

// ---- PathLevelObstacle ----------------------------------------------------------------------

void PathLevelObstacle::ResetStatics() { OnObstacleTriggered.Clear(); }

// Reacts to characters only, and does not ask whether they are walking.
void PathLevelObstacle::OnTriggerEnter2D(engine::Collider2D& other) {
  if (other.GetNode().Get<PathLevelCharacter>()) OnObstacleTriggered.Invoke();
}

// ---- PathLevelSwapItem ----------------------------------------------------------------------

void PathLevelSwapItem::OnStart() {
  items_.clear();
  for (PathLevelSwapItem* item : GetWorld().FindAll<PathLevelSwapItem>()) items_.emplace_back(item);
  startPosition_ = GetTransform().LocalPosition().xy();
  swapPosition = startPosition_;
  started_ = true;
}

void PathLevelSwapItem::ResetLevel() {
  GameLevelItem::ResetLevel();
  // Before the start no place has been stored, so there is nothing to return to.
  if (!started_) return;
  // A swap still on its way would land on the old places after the reset.
  GetEngine().Module<engine::Tweens>().Kill(GetTransform().GetNode());
  moving_ = false;
  swapPosition = startPosition_;
  GetTransform().SetLocalPosition(engine::Vec3(startPosition_, 0));
}

void PathLevelSwapItem::OnBeginDrag(engine::PointerData& /*data*/) {}

void PathLevelSwapItem::OnDrag(engine::PointerData& data) {
  if (moving_) return;
  GetTransform().SetPosition(engine::Vec3(data.position, 0));
}

// Takes the first other item in list order within kSwapDistance, not the nearest; a distance of
// exactly 100 still counts. With places at x = 0 and x = 200 in matching units, dropping the first
// item at 150 leaves 50 between them: it goes on to 200 and the other moves to 0. With no item in
// reach it glides back to its own place.
void PathLevelSwapItem::OnEndDrag(engine::PointerData& /*data*/) {
  if (moving_) return;
  const engine::Vec2 here = GetTransform().Position().xy();
  for (const auto& ref : items_) {
    PathLevelSwapItem* other = ref.Get();
    if (!other || other == this) continue;
    if (engine::Vec2::Distance(here, other->GetTransform().Position().xy()) > kSwapDistance) continue;
    moving_ = true;
    const engine::Vec2 mine = swapPosition;
    MoveToPosition(other->swapPosition);
    other->MoveToPosition(mine);
    return;
  }
  MoveToPosition(swapPosition);
}

// swapPosition changes only when the tween completes, so until then it still names the old place.
// The callback holds a Ref and checks it, since the item may be gone by that time.
void PathLevelSwapItem::MoveToPosition(engine::Vec2 position) {
  engine::Ref<PathLevelSwapItem> self(this);
  GetEngine()
      .Module<engine::Tweens>()
      .LocalMove(GetTransform(), engine::Vec3(position, 0), kSwapSeconds)
      .OnComplete([self, position] {
        if (PathLevelSwapItem* item = self.Get()) {
          item->swapPosition = position;
          item->moving_ = false;
        }
      });
}

// ---- PathLevel ------------------------------------------------------------------------------

void PathLevel::OnStart() {
  GameLevel::OnStart();
  PathLevelCharacter::OnPathPainted.Add(this, &PathLevel::OnPathPainted);
  PathLevelCharacter::OnCharacterContact.Add(this, &PathLevel::OnCharacterContact);
  PathLevelCharacter::OnMoveComplete.Add(this, &PathLevel::CheckLevelFinished);
  PathLevelObstacle::OnObstacleTriggered.Add(this, &PathLevel::OnObstacleTriggered);
}

// Mirrors OnStart line by line. The events outlive the level, and a listener left behind would be
// called on a destroyed object.
void PathLevel::OnDestroy() {
  PathLevelCharacter::OnPathPainted.Remove(this, &PathLevel::OnPathPainted);
  PathLevelCharacter::OnCharacterContact.Remove(this, &PathLevel::OnCharacterContact);
  PathLevelCharacter::OnMoveComplete.Remove(this, &PathLevel::CheckLevelFinished);
  PathLevelObstacle::OnObstacleTriggered.Remove(this, &PathLevel::OnObstacleTriggered);
  GameLevel::OnDestroy();
}

std::vector<Segment> PathLevel::GetSegmentsFromPath(const std::vector<engine::Vec2>& path) {
  return SegmentsFromPath(path);
}

int PathLevel::FindIntersections(const std::vector<Segment>& segments1, const std::vector<Segment>& segments2) {
  for (std::size_t i = 0; i < segments1.size(); ++i)
    for (const Segment& other : segments2)
      if (segments1[i].Intersects(other)) return static_cast<int>(i);
  return 0;
}

// Runs after every finished drag but goes on only when all listed characters are ready. Null
// references are dropped first so that all and segments share their indices.
void PathLevel::OnPathPainted() {
  std::vector<PathLevelCharacter*> all;
  for (const auto& ref : characters)
    if (PathLevelCharacter* c = ref.Get()) all.push_back(c);
  for (const PathLevelCharacter* c : all)
    if (!c->ReadyForMove) return;
  std::vector<std::vector<Segment>> segments;
  for (const PathLevelCharacter* c : all) segments.push_back(GetSegmentsFromPath(c->GetPath()));
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!all[i]->IntersectCheckEnabled) continue;
    for (std::size_t j = 0; j < all.size(); ++j) {
      if (j == i || !all[j]->IntersectCheckEnabled) continue;
      // Each pair is tested in both directions, because the index belongs to the first route. If
      // two routes cross on segment 4 of one and segment 2 of the other, the first character gets
      // 4 and the second gets 2.
      const int index = FindIntersections(segments[i], segments[j]);
      if (index > 0) {
        all[i]->IntersectIndex = index;
        break;
      }
    }
  }
  // The walks start after all the crossings are stored, since Walk reads IntersectIndex when it
  // sets its last point.
  for (PathLevelCharacter* c : all) c->MoveToPoints();
}

void PathLevel::OnCharacterContact() { LevelFailed(); }

void PathLevel::OnObstacleTriggered() { LevelFailed(); }

// Called for each walk that ended on its target; the level finishes with the call that finds no
// listed character still incomplete. Null references do not hold it back.
void PathLevel::CheckLevelFinished() {
  for (const auto& ref : characters)
    if (const PathLevelCharacter* c = ref.Get(); c && !c->MoveComplete) return;
  FinishLevel();
}
