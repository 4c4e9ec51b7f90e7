/*
 * Runs levels that are solved by painting strokes: one base rule and five variants of it. Each
 * OnDrag step moves the particle, paints on canvas_, then hands the same point to the virtual
 * CheckColliderOverlap, which records check points and obstacles. OnEndDrag closes the stroke, and
 * the base version then judges it at once. Bingo, bridge and lamp keep their own sets of crossed
 * points and use shown images or nodes as the lasting record of finished parts, so they can wipe
 * the paint between strokes. Malevich counts pixels instead, and tetris swaps the brush colour.
 * OnStart has to create the canvas before painting can work.
 */
#include "levels/drawing.h"

#include <algorithm>
#include <cmath>

#include "engine/content/instantiate.h"
#include "engine/core/log.h"
#include "engine/physics/physics2d.h"
#include "engine/ui/canvas.h"
#include "levels/brush.h"

ENGINE_REGISTER_TYPE(DrawCheckPoint, engine::Component) {}
ENGINE_REGISTER_TYPE(DrawObstacle, engine::Component) {}

ENGINE_REGISTER_TYPE(GameLevelDraw, GameLevel) {
  type.Field("color", &GameLevelDraw::color)
      .Field("brushSize", &GameLevelDraw::brushSize)
      .Field("image", &GameLevelDraw::image)
      .Field("drawCheckPoints", &GameLevelDraw::drawCheckPoints)
      .Field("hideDrawImageOnLevelFinished", &GameLevelDraw::hideDrawImageOnLevelFinished)
      .Field("drawParticle", &GameLevelDraw::drawParticle);
}

ENGINE_REGISTER_TYPE(GameLevelDraw_bingo, GameLevelDraw) {
  type.Field("oneNumberObject", &GameLevelDraw_bingo::oneNumberObject)
      .Field("oneNumderToken", &GameLevelDraw_bingo::oneNumderToken)
      .Field("thirtyOneNumderToken", &GameLevelDraw_bingo::thirtyOneNumderToken)
      .Field("fortySixNumderToken", &GameLevelDraw_bingo::fortySixNumderToken)
      .Field("oneNumberCheckPoints", &GameLevelDraw_bingo::oneNumberCheckPoints)
      .Field("numberOnBoardCheckPoints1", &GameLevelDraw_bingo::numberOnBoardCheckPoints1)
      .Field("numberOnBoardCheckPoints31", &GameLevelDraw_bingo::numberOnBoardCheckPoints31)
      .Field("numberOnBoardCheckPoints46", &GameLevelDraw_bingo::numberOnBoardCheckPoints46);
}

ENGINE_REGISTER_TYPE(GameLevelDraw_bridge, GameLevelDraw) {
  type.Field("jumpButton", &GameLevelDraw_bridge::jumpButton)
      .Field("mainBridgeLeft", &GameLevelDraw_bridge::mainBridgeLeft)
      .Field("mainBridgeRight", &GameLevelDraw_bridge::mainBridgeRight)
      .Field("bridgePillarLeft", &GameLevelDraw_bridge::bridgePillarLeft)
      .Field("bridgePillarRight", &GameLevelDraw_bridge::bridgePillarRight)
      .Field("mainBridgeCheckPoint", &GameLevelDraw_bridge::mainBridgeCheckPoint)
      .Field("bridgeLeftPillarCheckPoint", &GameLevelDraw_bridge::bridgeLeftPillarCheckPoint)
      .Field("bridgeRightPillarCheckPoint", &GameLevelDraw_bridge::bridgeRightPillarCheckPoint)
      .Method("TryJump", &GameLevelDraw_bridge::TryJump);
}

ENGINE_REGISTER_TYPE(GameLevelDraw_lamp, GameLevelDraw) {
  type.Field("litBackground", &GameLevelDraw_lamp::litBackground)
      .Field("lampCompleteImage", &GameLevelDraw_lamp::lampCompleteImage)
      .Field("switcherComleteButton", &GameLevelDraw_lamp::switcherComleteButton)
      .Field("lampCheckPoint", &GameLevelDraw_lamp::lampCheckPoint)
      .Field("switcherCheckPoint", &GameLevelDraw_lamp::switcherCheckPoint)
      .Method("CompleteLevel", &GameLevelDraw_lamp::CompleteLevel);
}

ENGINE_REGISTER_TYPE(GameLevelDraw_malevich, GameLevelDraw) {
  type.Field("fillPrecentNeeded", &GameLevelDraw_malevich::fillPrecentNeeded);
}

ENGINE_REGISTER_TYPE(GameLevelDraw_tetris, GameLevelDraw) {
  type.Field("backGroundColor", &GameLevelDraw_tetris::backGroundColor)
      .Field("secondParticle", &GameLevelDraw_tetris::secondParticle);
}

namespace {

using CheckPointList = std::vector<engine::Ref<DrawCheckPoint>>;

// Matches by address. A null point or an empty list gives false, and a null entry in the list
// never matches.
bool Listed(const CheckPointList& list, const DrawCheckPoint* point) {
  return point && std::any_of(list.begin(), list.end(), [point](const auto& p) { return p.Get() == point; });
}

// Adds a listed point to its set; true when that completed the list.
bool CrossListed(const CheckPointList& list, std::set<const DrawCheckPoint*>& crossed,
                 const DrawCheckPoint* point) {
  // With three distinct points listed, the first two new ones return false, the third returns
  // true, and a repeat returns false because insert adds nothing. The caller's reaction therefore
  // runs once until the set is cleared. Entries must be distinct: a list naming one point twice
  // has size 2 while its set stops at 1.
  if (!Listed(list, point) || !crossed.insert(point).second) return false;
  return crossed.size() == list.size();
}

// Reads the image's own enabled flag, not whether its node is active. An unassigned reference
// counts as off, so a test that needs it cannot pass.
bool ImageOn(const engine::Ref<engine::Image>& image) { return image && image->Enabled(); }
void SetImage(const engine::Ref<engine::Image>& image, bool on) {
  if (image) image->SetEnabled(on);
}
void SetShown(const engine::Ref<engine::Node>& node, bool shown) {
  if (node) node->SetActive(shown);
}

}  // namespace

// ---- GameLevelDraw -------------------------------------------------------------------------

void GameLevelDraw::OnStart() {
  particle_ = CopyParticle(drawParticle);
  GameLevel::OnStart();
  engine::RawImage* target = image.Get();
  engine::UiRect* rect = target ? target->Rect() : nullptr;
  // Without a rectangle canvas_ stays null; Drawing, DrawLine, DrawCircle and ClearCanvas check
  // for that and do nothing.
  if (!rect) {
    engine::LogError("[GameLevelDraw] No canvas image on " + GetNode().Name());
    return;
  }
  const engine::Rect local = rect->LocalRect();
  // The cast drops fractions, and max keeps a negative size from turning into a huge unsigned
  // pixel count below: 640.7 gives 640, -3 gives 0.
  const int width = std::max(static_cast<int>(local.width), 0);
  const int height = std::max(static_cast<int>(local.height), 0);
  canvas_ = std::make_shared<engine::Texture>(GetNode().Name() + " canvas", width, height);
  canvas_->SetFilter(engine::FilterMode::Bilinear);
  // Blank pixels reused by each clear instead of being built again. The length has to match the
  // canvas, so a change of canvas size needs a new buffer too.
  transparent_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), engine::Color32{});
  MakeTextureTransparent(*canvas_);
  target->texture = canvas_;
}

engine::Ref<engine::Node> GameLevelDraw::CopyParticle(const engine::Ref<engine::ParticleEffect>& particle) {
  // An unassigned template gives an empty reference, which ShowParticle and MoveParticle ignore,
  // so a level without particles takes the same path.
  if (!particle) return {};
  engine::Node* copy = engine::Instantiate(GetWorld(), particle->GetNode(), &GetNode());
  if (!copy) return {};
  copy->SetActive(false);
  copy->GetTransform().SetPosition(GetNode().GetTransform().Position());
  return engine::Ref<engine::Node>(copy);
}

void GameLevelDraw::ShowParticle(const engine::Ref<engine::Node>& particle, bool shown) {
  if (particle) particle->SetActive(shown);
}

void GameLevelDraw::MoveParticle(const engine::Ref<engine::Node>& particle, engine::Vec2 p) {
  if (particle) particle->GetTransform().SetPosition({p.x, p.y, 0});
}

void GameLevelDraw::MakeTextureTransparent(engine::Texture& texture) {
  texture.SetPixels(transparent_);
  texture.Apply();
}

void GameLevelDraw::ClearCanvas() {
  if (canvas_) MakeTextureTransparent(*canvas_);
}

// Paint, stroke point, crossed points and failure go together. Entries left in crossed_ would
// count towards the next attempt.
void GameLevelDraw::ResetLevel() {
  GameLevel::ResetLevel();
  ClearCanvas();
  previous_ = {};
  crossed_.clear();
  failed_ = false;
}

// Painting comes before the collider test, so whatever the test changes applies afterwards: a
// bridge part completed in this step also wipes this step's paint, and a tetris colour swap shows
// from the next step on.
void GameLevelDraw::OnDrag(engine::PointerData& data) {
  MoveParticle(particle_, data.position);
  ShowParticle(particle_, true);
  Drawing(data.position);
  CheckColliderOverlap(data.position);
}

void GameLevelDraw::Drawing(engine::Vec2 screenPoint) {
  engine::RawImage* target = image.Get();
  engine::UiRect* rect = target ? target->Rect() : nullptr;
  if (!rect || !canvas_) return;
  engine::Vec2 q;
  if (!engine::ScreenToLocalPointInRect(*rect, screenPoint, q)) return;
  if (q == previous_) return;
  // The zero vector stands for "no previous point", so a new stroke starts with a single stamp. If
  // the first point is (10, 10) and the next (50, 10), the first step stamps at (10, 10) and the
  // second paints the line between them.
  if (previous_ == engine::Vec2{}) DrawLine(q, q);
  else DrawLine(previous_, q);
  previous_ = q;
}

void GameLevelDraw::DrawLine(engine::Vec2 previous, engine::Vec2 current) {
  if (!canvas_) return;
  // Apply waits until all stamps are placed, so it runs once per drag step and not once per disc.
  for (BrushPoint p : BrushStamps(previous, current, brushSize)) DrawCircle(p.x, p.y);
  canvas_->Apply();
}

void GameLevelDraw::DrawCircle(int x, int y) {
  if (canvas_) StampDisc(*canvas_, x, y, brushSize, ToColor32(color));
}

engine::Collider2D* GameLevelDraw::ColliderAt(engine::Vec2 screenPoint) const {
  return GetEngine().Module<engine::Physics2D>().OverlapPoint(screenPoint);
}

void GameLevelDraw::CheckColliderOverlap(engine::Vec2 screenPoint) {
  engine::Collider2D* hit = ColliderAt(screenPoint);
  if (!hit) return;
  // failed_ stays set until ResetLevel, so moving off the obstacle does not rescue the stroke. A
  // node with both markers counts for both, and the set absorbs repeated crossings.
  if (hit->GetNode().Get<DrawObstacle>()) failed_ = true;
  if (const DrawCheckPoint* point = hit->GetNode().Get<DrawCheckPoint>()) crossed_.insert(point);
}

// Leaves crossed_ and failed_ alone because the base OnEndDrag judges them right after this call.
void GameLevelDraw::EndStroke() {
  ShowParticle(particle_, false);
  previous_ = {};
}

void GameLevelDraw::OnEndDrag(engine::PointerData& /*data*/) {
  EndStroke();
  CheckLevelFinished();
}

void GameLevelDraw::CheckLevelFinished() {
  // Compares counts only, and the base CheckColliderOverlap records points without looking them up
  // in the list, so the list has to agree with the check points in the scene. With 3 listed, 2
  // crossed fails; with none listed, a stroke that touches neither marker wins.
  if (failed_ || crossed_.size() != drawCheckPoints.size()) {
    LevelFailed();
    return;
  }
  if (hideDrawImageOnLevelFinished && image) image->GetNode().SetActive(false);
  FinishLevel();
}

// ---- bingo ---------------------------------------------------------------------------------

void GameLevelDraw_bingo::CheckColliderOverlap(engine::Vec2 screenPoint) {
  engine::Collider2D* hit = ColliderAt(screenPoint);
  const DrawCheckPoint* point = hit ? hit->GetNode().Get<DrawCheckPoint>() : nullptr;
  if (!point) return;
  if (CrossListed(oneNumberCheckPoints, oneNumber_, point)) SetShown(oneNumberObject, true);
  // The shown object is tested first, so board1_ gathers nothing until the lone number is
  // complete, and points crossed before that must be crossed again. The 31 and 46 have no such
  // condition.
  if (oneNumberObject && oneNumberObject->ActiveSelf() && CrossListed(numberOnBoardCheckPoints1, board1_, point))
    SetImage(oneNumderToken, true);
  if (CrossListed(numberOnBoardCheckPoints31, board31_, point)) SetImage(thirtyOneNumderToken, true);
  if (CrossListed(numberOnBoardCheckPoints46, board46_, point)) SetImage(fortySixNumderToken, true);
}

// The four sets are kept here, so a number can be completed over several strokes although the
// paint is wiped after each one.
void GameLevelDraw_bingo::OnEndDrag(engine::PointerData& /*data*/) {
  EndStroke();
  ClearCanvas();
  CheckLevelFinished();
}

// Judges by what is shown, not by the sets. An unfinished board just waits for more strokes, as
// nothing here calls LevelFailed.
void GameLevelDraw_bingo::CheckLevelFinished() {
  if (ImageOn(oneNumderToken) && ImageOn(thirtyOneNumderToken) && ImageOn(fortySixNumderToken) &&
      oneNumberObject && oneNumberObject->ActiveSelf())
    FinishLevel();
}

// Sets and tokens must be reset together: with a full set left behind, CrossListed would return
// false for its points and the token could not be shown again.
void GameLevelDraw_bingo::ResetLevel() {
  GameLevelDraw::ResetLevel();
  oneNumber_.clear();
  board1_.clear();
  board31_.clear();
  board46_.clear();
  SetImage(oneNumderToken, false);
  SetImage(thirtyOneNumderToken, false);
  SetImage(fortySixNumderToken, false);
  SetShown(oneNumberObject, false);
}

// ---- bridge --------------------------------------------------------------------------------

bool GameLevelDraw_bridge::CheckMainBridgeComplite(const DrawCheckPoint* point) {
  // Returns true for a finished deck and also on the step that finishes it, so that same point can
  // go on to the pillar checks. With only one half shown it returns false and records nothing.
  const bool left = ImageOn(mainBridgeLeft), right = ImageOn(mainBridgeRight);
  if (left && right) return true;
  if (left || right || !Listed(mainBridgeCheckPoint, point)) return false;
  main_.insert(point);
  if (main_.size() != mainBridgeCheckPoint.size()) return false;
  SetImage(mainBridgeLeft, true);
  SetImage(mainBridgeRight, true);
  // The deck images now replace the painted strokes. previous_ is kept, so a stroke still under
  // way goes on from its last point.
  ClearCanvas();
  return true;
}

bool GameLevelDraw_bridge::CheckBridgePillarComplite(engine::Image* pillarImage, const DrawCheckPoint* point,
                                                     std::set<const DrawCheckPoint*>& crossed,
                                                     const std::vector<engine::Ref<DrawCheckPoint>>& list) {
  // The enabled image is the pillar's done flag, so a finished pillar outlives the clearing of its
  // set at the stroke end. The caller passes the set and list that belong together, which lets
  // both sides share this method.
  if (pillarImage && pillarImage->Enabled()) return true;
  if (!Listed(list, point)) return false;
  crossed.insert(point);
  if (crossed.size() != list.size()) return false;
  if (pillarImage) pillarImage->SetEnabled(true);
  ClearCanvas();
  return true;
}

void GameLevelDraw_bridge::CheckColliderOverlap(engine::Vec2 screenPoint) {
  engine::Collider2D* hit = ColliderAt(screenPoint);
  const DrawCheckPoint* point = hit ? hit->GetNode().Get<DrawCheckPoint>() : nullptr;
  // Pillar points crossed before the deck is complete are not recorded at all.
  if (!point || !CheckMainBridgeComplite(point)) return;
  CheckBridgePillarComplite(bridgePillarLeft.Get(), point, leftPillar_, bridgeLeftPillarCheckPoint);
  CheckBridgePillarComplite(bridgePillarRight.Get(), point, rightPillar_, bridgeRightPillarCheckPoint);
}

// Forgetting the points is what ties each part to one stroke: after 4 of 5 deck points, lifting
// the pointer puts the next stroke back at 0. Images already enabled stay, and the verdict waits
// for TryJump.
void GameLevelDraw_bridge::OnEndDrag(engine::PointerData& /*data*/) {
  EndStroke();
  main_.clear();
  leftPillar_.clear();
  rightPillar_.clear();
  ClearCanvas();
}

void GameLevelDraw_bridge::TryJump() { CheckLevelFinished(); }

void GameLevelDraw_bridge::CheckLevelFinished() {
  // Loose paint is wiped whatever the outcome. Three of the four images shown still leads to
  // LevelFailed.
  ClearCanvas();
  if (ImageOn(mainBridgeLeft) && ImageOn(mainBridgeRight) && ImageOn(bridgePillarLeft) && ImageOn(bridgePillarRight))
    FinishLevel();
  else
    LevelFailed();
}

void GameLevelDraw_bridge::ResetLevel() {
  GameLevelDraw::ResetLevel();
  SetImage(mainBridgeLeft, false);
  SetImage(mainBridgeRight, false);
  SetImage(bridgePillarLeft, false);
  SetImage(bridgePillarRight, false);
  main_.clear();
  leftPillar_.clear();
  rightPillar_.clear();
}

// ---- lamp ----------------------------------------------------------------------------------

void GameLevelDraw_lamp::CheckColliderOverlap(engine::Vec2 screenPoint) {
  engine::Collider2D* hit = ColliderAt(screenPoint);
  const DrawCheckPoint* point = hit ? hit->GetNode().Get<DrawCheckPoint>() : nullptr;
  if (!point) return;
  if (CrossListed(lampCheckPoint, lamp_, point)) {
    SetImage(lampCompleteImage, true);
    // Only CompleteLevel sets lightOn_, so this branch serves the order in which the switch was
    // pressed before the lamp was drawn. In the other order CompleteLevel finishes the level.
    if (lightOn_) {
      SetShown(litBackground, true);
      FinishLevel();
    }
  }
  if (CrossListed(switcherCheckPoint, switcher_, point) && switcherComleteButton) {
    // ResetLevel deactivates the button's node, so making the button interactable would not be
    // enough to bring it back.
    switcherComleteButton->GetNode().SetActive(true);
    switcherComleteButton->SetInteractable(true);
  }
}

// Lamp and wire each need a single stroke, since their points are dropped here. The lamp image,
// the button and lightOn_ carry progress over, and an incomplete stroke costs only its paint
// because no verdict is asked for.
void GameLevelDraw_lamp::OnEndDrag(engine::PointerData& /*data*/) {
  EndStroke();
  ClearCanvas();
  lamp_.clear();
  switcher_.clear();
}

void GameLevelDraw_lamp::CompleteLevel() {
  // Stored even while the lamp is undrawn, so that completing the lamp later can finish the level
  // from CheckColliderOverlap.
  lightOn_ = true;
  if (!ImageOn(lampCompleteImage)) return;
  SetShown(litBackground, true);
  FinishLevel();
}

void GameLevelDraw_lamp::ResetLevel() {
  GameLevelDraw::ResetLevel();
  SetImage(lampCompleteImage, false);
  if (switcherComleteButton) switcherComleteButton->GetNode().SetActive(false);
  // Left true, it would let a lamp drawn in the next attempt finish the level without the switch
  // being pressed.
  lightOn_ = false;
}

// ---- malevich ------------------------------------------------------------------------------

void GameLevelDraw_malevich::CheckLevelFinished() {
  if (!canvas_) return;
  // The comparison covers all four channels, so (1, 0, 0, 255) or a half-transparent black is not
  // counted.
  constexpr engine::Color32 kBlack{0, 0, 0, 255};
  blackCount_ = static_cast<int>(std::count(canvas_->Pixels().begin(), canvas_->Pixels().end(), kBlack));
  // In single precision: 0.7 x 400 gives 280 here, and 279 if widened first.
  const float share = fillPrecentNeeded * static_cast<float>(canvas_->Width()) * static_cast<float>(canvas_->Height());
  // The cast cuts the share to a whole number: half of a 5 x 5 canvas is 12.5, so 12 black pixels
  // pass and 11 fail. Crossed points and obstacles play no part.
  if (blackCount_ >= static_cast<int>(share)) FinishLevel();
  else LevelFailed();
}

void GameLevelDraw_malevich::ResetLevel() {
  GameLevelDraw::ResetLevel();
  blackCount_ = 0;
}

// ---- tetris --------------------------------------------------------------------------------

void GameLevelDraw_tetris::OnStart() {
  GameLevelDraw::OnStart();
  secondParticle_ = CopyParticle(secondParticle);
  // color is also the live brush colour and gets overwritten over obstacles, so its starting value
  // is kept for NormalLook and ResetLevel to restore.
  savedColor_ = color;
}

void GameLevelDraw_tetris::NormalLook() {
  ShowParticle(particle_, true);
  ShowParticle(secondParticle_, false);
  color = savedColor_;
}

void GameLevelDraw_tetris::CheckColliderOverlap(engine::Vec2 screenPoint) {
  engine::Collider2D* hit = ColliderAt(screenPoint);
  if (!hit) {
    NormalLook();
    return;
  }
  // failed_ outlasts the changed look: returning to open space or a check point restores particle
  // and colour, but the stroke still fails at its end.
  if (hit->GetNode().Get<DrawObstacle>()) {
    failed_ = true;
    ShowParticle(particle_, false);
    ShowParticle(secondParticle_, true);
    color = backGroundColor;
  }
  // Tested after the obstacle, so on a node with both markers the normal look wins while failed_
  // stays set. A collider with neither marker leaves the colour as it was.
  if (const DrawCheckPoint* point = hit->GetNode().Get<DrawCheckPoint>()) {
    crossed_.insert(point);
    NormalLook();
  }
}

void GameLevelDraw_tetris::OnDrag(engine::PointerData& data) {
  // Moved even while hidden, so it is already at the pointer when an obstacle swaps it in.
  MoveParticle(secondParticle_, data.position);
  GameLevelDraw::OnDrag(data);
}

void GameLevelDraw_tetris::OnEndDrag(engine::PointerData& data) {
  // EndStroke hides only particle_, so the second particle has to be hidden here.
  ShowParticle(secondParticle_, false);
  GameLevelDraw::OnEndDrag(data);
}

void GameLevelDraw_tetris::ResetLevel() {
  GameLevelDraw::ResetLevel();
  // A stroke that ends over an obstacle leaves the background colour in color, and the next
  // attempt would start painting with it.
  color = savedColor_;
}
