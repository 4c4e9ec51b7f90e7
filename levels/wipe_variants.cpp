/*
 * Turns the wiping base into levels that judge a stroke in different ways: by several pictures,
 * toggles, a race, hand signs or check points. In most of them a stroke end runs Sweep, which
 * records erased shares in _checkedImageErasePrecent and switches finished canvases off. The win
 * test then reads those shares, or the canvases' enabled flags, and calls FinishLevel. The
 * find-the-cat level instead wins or loses while the finger is still moving. The OnStart and
 * ResetLevel overrides run the base first, because it builds the textures, restores the pictures
 * and shows every canvas, and the level's own state is laid on top of that.
 */
#include "levels/wipe_variants.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/physics/physics2d.h"
#include "engine/render/screen_capture.h"
#include "levels/brush.h"

ENGINE_REGISTER_TYPE(GameLevelWipeVariant, GameLevelWipe) {}

ENGINE_REGISTER_TYPE(GameLevelWipe_delivery, GameLevelWipeVariant) {
  type.Field("crossUpImage", &GameLevelWipe_delivery::crossUpImage);
}

ENGINE_REGISTER_TYPE(GameLevelWipe_difficulties, GameLevelWipeVariant) {
  type.Field("areaGrabToTexture", &GameLevelWipe_difficulties::areaGrabToTexture)
      .Field("imageForTextRender", &GameLevelWipe_difficulties::imageForTextRender)
      .Field("headerText", &GameLevelWipe_difficulties::headerText);
}

ENGINE_REGISTER_TYPE(GameLevelWipe_clock, GameLevelWipeVariant) {
  type.Field("leftToggle", &GameLevelWipe_clock::leftToggle)
      .Field("RightToggle", &GameLevelWipe_clock::RightToggle)
      .Field("am", &GameLevelWipe_clock::am)
      .Field("pm", &GameLevelWipe_clock::pm);
}

ENGINE_REGISTER_TYPE(GameLevelWipe_moon, GameLevelWipeVariant) {}
ENGINE_REGISTER_TYPE(GameLevelWipe_pizza, GameLevelWipeVariant) {}

ENGINE_REGISTER_TYPE(GameLevelWipe_race_finish, GameLevelWipeVariant) {
  type.Method("StartRace", &GameLevelWipe_race_finish::StartRace)
      .Method("OnTieAnimationFinished", &GameLevelWipe_race_finish::OnTieAnimationFinished);
}

ENGINE_REGISTER_TYPE(GameLevelWipe_rock_papper, GameLevelWipeVariant) {
  type.Field("_animator", &GameLevelWipe_rock_papper::_animator)
      .Field("rightHand", &GameLevelWipe_rock_papper::rightHand)
      .Field("palmHand", &GameLevelWipe_rock_papper::palmHand)
      .Field("fingers", &GameLevelWipe_rock_papper::fingers)
      .Field("restartButton", &GameLevelWipe_rock_papper::restartButton)
      .Field("startButton", &GameLevelWipe_rock_papper::startButton)
      .Method("StartRound", &GameLevelWipe_rock_papper::StartRound)
      .Method("RestartRound", &GameLevelWipe_rock_papper::RestartRound);
}

ENGINE_REGISTER_TYPE(GameLevelWipe_find_cat, GameLevelWipeVariant) {
  type.Field("maxDistance", &GameLevelWipe_find_cat::maxDistance)
      .Field("paintSlider", &GameLevelWipe_find_cat::paintSlider)
      .Field("drawCheckPoints", &GameLevelWipe_find_cat::drawCheckPoints);
}

namespace {

// Shared by AddLayer at the start and GetMask during the drag, so both must go on using the same
// name.
const char* kCheckPointLayer = "DrawCheckPoint";

void SetShown(const engine::Ref<engine::Node>& node, bool shown) {
  if (node) node->SetActive(shown);
}

}  // namespace

// ---- shared ------------------------------------------------------------------------------------

void GameLevelWipeVariant::RestoreCanvas(size_t k) {
  // An index past the end, an empty reference and a canvas without a texture all end in a quiet
  // return, so callers may pass any k.
  engine::RawImage* canvas = k < imagesCanvas.size() ? imagesCanvas[k].Get() : nullptr;
  engine::Texture* texture = canvas ? canvas->texture.Get() : nullptr;
  if (!texture) return;
  CopyImageToTexture(k < wipeImages.size() ? wipeImages[k].Get() : nullptr, *texture);
}

// Canvases that are already disabled are measured too, because Enabled is not looked at. Their
// texture is still erased, so a canvas finished in an earlier stroke passes again and its share is
// recorded anew. That is how a level with several pictures can be won over several strokes.
bool GameLevelWipeVariant::Sweep(WipeObstacleRule obstacles) {
  bool obstaclePassed = false;
  _checkedImageErasePrecent.clear();
  for (size_t k = 0; k < imagesCanvas.size(); ++k) {
    engine::RawImage* canvas = imagesCanvas[k].Get();
    if (!canvas) continue;
    const engine::Texture* texture = canvas->texture.Get();
    // Under Ignore this flag stays false, so a canvas carrying both markers is handled as a
    // checked one. Under the other two rules the obstacle marker wins and its share is never
    // recorded.
    const bool obstacle = obstacles != WipeObstacleRule::Ignore && canvas->GetNode().Get<DrawObstacle>();
    if (obstacle && obstacles == WipeObstacleRule::Restore) {
      RestoreCanvas(k);
      continue;
    }
    if (!obstacle && !canvas->GetNode().Get<CheckWipeImage>()) continue;
    const float share = texture ? CheckErasePrecent(*texture) : 0.0f;
    // The share is stored before the picture is restored below. With erasePercentNeeded at 80, a
    // canvas erased to 60 leaves 60 in the list although its texture is whole again afterwards.
    if (!obstacle) _checkedImageErasePrecent.push_back(share);
    // The comparison is strict: at a threshold of 80, a share of 85 hides the canvas and exactly
    // 80 restores it.
    if (share > erasePercentNeeded) {
      canvas->SetEnabled(false);
      if (obstacle) obstaclePassed = true;
    } else {
      RestoreCanvas(k);
    }
  }
  return obstaclePassed;
}

void GameLevelWipeVariant::HideParticle() {
  if (_drawParticleInstance) _drawParticleInstance->SetActive(false);
}

// ---- delivery ----------------------------------------------------------------------------------

void GameLevelWipe_delivery::ActionBeforeLevelFinished() {
  if (crossUpImage) crossUpImage->color = engine::Color(0, 1, 0, 1);
}

// ---- difficulties ------------------------------------------------------------------------------

void GameLevelWipe_difficulties::OnStart() {
  GameLevelWipeVariant::OnStart();
  // Added after the pictures were copied: the grab is its picture, and nothing restores it.
  if (imageForTextRender) imagesCanvas.emplace_back(imageForTextRender.Get());
  StartGrab();
}

void GameLevelWipe_difficulties::ResetLevel() {
  GameLevelWipeVariant::ResetLevel();
  if (headerText) headerText->GetNode().SetActive(true);
  // The base reset has just activated every entry of imagesCanvas, and OnStart added this canvas
  // to that list. It must be hidden after the base call, or the old grab would be on screen when
  // the next one is taken.
  if (imageForTextRender) imageForTextRender->GetNode().SetActive(false);
  StartGrab();
}

void GameLevelWipe_difficulties::StartGrab() {
  // A grab still waiting would only take the screen a moment earlier; the fresh one replaces it.
  StopRoutine(grab_);
  grab_ = StartRoutine(TextToTexture());
}

// Runs as a routine: it waits, captures the screen area, then swaps the header for a canvas
// showing the capture. With either reference missing it logs and stops before the swap, so the
// header stays visible.
engine::Routine GameLevelWipe_difficulties::TextToTexture() {
  co_await engine::WaitSeconds{0.1f};
  // The capture reads the screen, so the frame with the header in it has to be drawn first.
  co_await engine::EndOfFrame{};
  if (!areaGrabToTexture || !imageForTextRender) {
    engine::LogError("[GameLevelWipe_difficulties] areaGrabToTexture and imageForTextRender must be set");
    co_return;
  }
  const auto corners = areaGrabToTexture->WorldCorners();
  const engine::Vec3 scale = areaGrabToTexture->GetNode().GetTransform().LossyScale();
  const engine::UiRect* canvasRect = imageForTextRender->Rect();
  const engine::Rect local = canvasRect ? canvasRect->LocalRect() : engine::Rect{};
  // The canvas size is cut to whole units before scaling, and the product is cut again. A width of
  // 200.7 at scale 1.5 gives 200 * 1.5 = 300, while scaling first would give 301.
  const int width = static_cast<int>(std::trunc(local.width) * scale.x);
  const int height = static_cast<int>(std::trunc(local.height) * scale.y);
  // Negative sizes, which a mirrored scale can produce, become 0 here.
  auto texture = std::make_shared<engine::Texture>(imageForTextRender->GetNode().Name() + " grab", std::max(width, 0),
                                                   std::max(height, 0));
  // The block starts at the grab area's first corner but takes the size computed for the canvas,
  // so that the captured pixels fit the texture.
  const engine::PixelRect block{static_cast<int>(corners[0].x), static_cast<int>(corners[0].y), width, height};
  std::shared_ptr<engine::Texture> shot = GetEngine().Module<engine::ScreenCapture>().Capture(block);
  std::optional<std::vector<engine::Color32>> pixels;
  if (shot) pixels = shot->GetPixels({0, 0, shot->Width(), shot->Height()});
  if (!pixels || !texture->SetPixels(*pixels)) {
    // Nothing to grab (logged): an opaque block in the text's colour keeps the level playable and
    // cannot be won by a canvas that is transparent already.
    const engine::Color c = headerText ? headerText->color : engine::Color(0, 0, 0, 1);
    const engine::Color32 fill = ToColor32(engine::Color(c.r, c.g, c.b, 1));
    texture->SetPixels(std::vector<engine::Color32>(texture->Pixels().size(), fill));
  }
  texture->Apply();
  _textureForText = texture;
  // The swap comes only after the capture. Hiding the header any earlier would leave it out of the
  // grabbed picture.
  if (headerText) headerText->GetNode().SetActive(false);
  imageForTextRender->texture = _textureForText;
  imageForTextRender->GetNode().SetActive(true);
}

// ---- clock -------------------------------------------------------------------------------------

void GameLevelWipe_clock::OnStart() {
  GameLevelWipeVariant::OnStart();
  SetShown(am, true);
  SetShown(pm, false);
  if (leftToggle) {
    // The raw pointer remembers which toggle got the listener, so that OnDestroy can tell whether
    // leftToggle still refers to it.
    subscribed_ = leftToggle.Get();
    subscribed_->onValueChanged.listeners.Add(this, &GameLevelWipe_clock::OnLeftToggle);
  }
}

// The remembered pointer is dereferenced only while leftToggle still yields the same object. If
// the reference has become empty or points elsewhere, the listener is left alone and the pointer
// is just cleared.
void GameLevelWipe_clock::OnDestroy() {
  if (subscribed_ && leftToggle.Get() == subscribed_)
    subscribed_->onValueChanged.listeners.Remove(engine::Delegate<bool>::Bind(this, &GameLevelWipe_clock::OnLeftToggle));
  subscribed_ = nullptr;
  GameLevelWipeVariant::OnDestroy();
}

void GameLevelWipe_clock::OnLeftToggle(bool /*on*/) { LeftToggleValueChanged(leftToggle.Get()); }

// Exactly one face is shown: am while the toggle is off, pm while it is on. A null toggle counts
// as off.
void GameLevelWipe_clock::LeftToggleValueChanged(engine::Toggle* toggle) {
  const bool on = toggle && toggle->IsOn();
  SetShown(am, !on);
  SetShown(pm, on);
}

void GameLevelWipe_clock::ResetLevel() {
  GameLevelWipeVariant::ResetLevel();
  if (leftToggle) leftToggle->SetIsOn(false);
  if (RightToggle) RightToggle->SetIsOn(false);
}

void GameLevelWipe_clock::OnEndDrag(engine::PointerData& /*data*/) {
  HideParticle();
  // The zero vector means "no previous point" to the base's OnDrag, so the next stroke starts
  // where the finger lands instead of being joined to this one.
  _previousPosition = {};
  // Must run before the check, which reads only the enabled flags that the sweep sets.
  Sweep(WipeObstacleRule::Ignore);
  CheckLevelFinished();
}

// Wins when no canvas is left enabled and both toggles are on. Erasing everything with a toggle
// still off changes nothing, and the test is repeated at the next stroke end.
void GameLevelWipe_clock::CheckLevelFinished() {
  // The am and pm faces are twins: erasing the one shown takes the other with it.
  engine::RawImage* amImage = am ? am->GetInChildren<engine::RawImage>(true) : nullptr;
  engine::RawImage* pmImage = pm ? pm->GetInChildren<engine::RawImage>(true) : nullptr;
  for (const auto& canvas : imagesCanvas) {
    // Done inside the loop and ahead of the enabled test, so the twin is already off when its own
    // turn comes. Without this the face that is not shown would stay enabled and block the win.
    if (Hidden(amImage) && pmImage) pmImage->SetEnabled(false);
    if (Hidden(pmImage) && amImage) amImage->SetEnabled(false);
    if (canvas && canvas->Enabled()) return;
  }
  if (leftToggle && leftToggle->IsOn() && RightToggle && RightToggle->IsOn()) FinishLevel();
}

// ---- moon --------------------------------------------------------------------------------------

void GameLevelWipe_moon::OnEndDrag(engine::PointerData& /*data*/) {
  HideParticle();
  _previousPosition = {};
  CheckLevelFinished();
}

// Touching an obstacle does not fail this level: the flag set during the drag is dropped and the
// sweep repaints the obstacle canvases. A share below the threshold just waits for another stroke.
void GameLevelWipe_moon::CheckLevelFinished() {
  _levelFailed = false;
  Sweep(WipeObstacleRule::Restore);
  for (float share : _checkedImageErasePrecent)
    if (share < erasePercentNeeded) return;
  FinishLevel();
}

// ---- pizza -------------------------------------------------------------------------------------

void GameLevelWipe_pizza::ResetLevel() { GameLevelWipeVariant::ResetLevel(); }

void GameLevelWipe_pizza::OnEndDrag(engine::PointerData& /*data*/) {
  HideParticle();
  CheckLevelFinished();
}

void GameLevelWipe_pizza::CheckLevelFinished() {
  _levelFailed = false;
  // An obstacle erased past the threshold stays hidden, so it spoils every later stroke too.
  _levelFailed = Sweep(WipeObstacleRule::Measure);
  for (float share : _checkedImageErasePrecent)
    if (share < erasePercentNeeded) return;
  if (!_levelFailed) FinishLevel();
}

// ---- race finish -------------------------------------------------------------------------------

void GameLevelWipe_race_finish::OnEndDrag(engine::PointerData& /*data*/) {
  HideParticle();
  Sweep(WipeObstacleRule::Measure);
}

// Looks at every canvas in the list, obstacles included, so one that the sweep never hides
// prevents a tie. Empty references are skipped.
bool GameLevelWipe_race_finish::BothFinishErase() const {
  for (const auto& canvas : imagesCanvas)
    if (canvas && canvas->Enabled()) return false;
  return true;
}

// With all canvases hidden the race is a tie and ends in a reset rather than a win. Otherwise the
// base evaluation decides between win and failure from freshly measured shares.
void GameLevelWipe_race_finish::StartRace() {
  if (!BothFinishErase()) {
    GameLevelWipe::CheckLevelFinished();
    return;
  }
  if (engine::Animator* animator = LevelWinAnimator.Get()) {
    animator->SetTrigger("Tie");
    return;
  }
  // Without the animator nothing would ever end the tie: start over at once.
  engine::LogWarning("[GameLevelWipe_race_finish] No LevelWinAnimator for the tie; resetting at once");
  OnTieAnimationFinished();
}

void GameLevelWipe_race_finish::OnTieAnimationFinished() { ResetLevel(); }

// ---- rock, paper, scissors ---------------------------------------------------------------------

void GameLevelWipe_rock_papper::OnStart() {
  GameLevelWipeVariant::OnStart();
  // The strokes count only while the gate is open, so the first round needs it open.
  ResetLevel();
}

void GameLevelWipe_rock_papper::ResetLevel() {
  GameLevelWipeVariant::ResetLevel();
  // The animator goes off before the hands are set, so that it cannot drive them while the level
  // waits for StartRound.
  if (_animator) _animator->SetEnabled(false);
  SetShown(restartButton, false);
  SetShown(startButton, true);
  SetShown(palmHand, false);
  SetShown(fingers, false);
  SetShown(rightHand, true);
}

void GameLevelWipe_rock_papper::StartRound() {
  _levelFailed = false;
  if (_animator) {
    _animator->SetEnabled(true);
    _animator->Play("RockPaperScissorsPlay", -1, 0);
  }
  // Refills the textures only. Unlike ResetLevel it does not enable canvases again or touch the
  // hands and buttons.
  CopyPictures();
}

void GameLevelWipe_rock_papper::RestartRound() { ResetLevel(); }

void GameLevelWipe_rock_papper::OnEndDrag(engine::PointerData& /*data*/) {
  HideParticle();
  // Strokes made while the gate is closed are not evaluated, but the particle above is hidden
  // either way.
  if (!LevelActive) return;
  Sweep(WipeObstacleRule::Restore);
  engine::Log(std::string("<color=red>") + (_levelFailed ? "True" : "False") + "</color>");
  CheckLevelFinished();
}

void GameLevelWipe_rock_papper::CheckLevelFinished() {
  // An obstacle touched: the pictures come back, the hands and buttons stay as they are.
  if (_levelFailed) GameLevelWipe::ResetLevel();
  if (!fingers || !fingers->ActiveSelf()) return;
  const engine::RawImage* image = fingers->GetInChildren<engine::RawImage>(false);
  // The image is disabled when a sweep found it erased past the threshold, so this flag stands in
  // for the share.
  if (image && !image->Enabled()) FinishLevel();
}

// ---- find the cat ------------------------------------------------------------------------------

void GameLevelWipe_find_cat::OnStart() {
  GameLevelWipeVariant::OnStart();
  GetEngine().Module<engine::Physics2D>().AddLayer(kCheckPointLayer);
}

void GameLevelWipe_find_cat::ResetLevel() {
  GameLevelWipeVariant::ResetLevel();
  drawCheckPointsCompleted.clear();
  _distanceCovered = 0;
  if (paintSlider) paintSlider->SetValue(100);
}

void GameLevelWipe_find_cat::OnBeginDrag(engine::PointerData& data) {
  GameLevelWipeVariant::OnBeginDrag(data);
  // Without this the first move would be measured from the end of the previous stroke and drain
  // the slider for a distance never drawn.
  _screenPrevDragPosition = data.position;
}

void GameLevelWipe_find_cat::OnDrag(engine::PointerData& data) {
  GameLevelWipeVariant::OnDrag(data);
  const engine::Vec2 d = data.position - _screenPrevDragPosition;
  const float distance = std::sqrt(d.x * d.x + d.y * d.y);
  _distanceCovered = distance;
  _screenPrevDragPosition = data.position;
  // The division by 10 and the factor 1000 in the callee together make 100 * pixels / maxDistance.
  // With maxDistance at 100, a move of 5 pixels takes 5 off the slider, so a slider at 100 lasts
  // for maxDistance pixels of drawing.
  PaintSliderValueUpdate(distance / 10);
  CheckColliderOverlap(data.position);
}

// Leaves out the base's evaluation, so lifting the finger neither wins nor fails. Collected points
// and the remaining slider value carry over to the next stroke.
void GameLevelWipe_find_cat::OnEndDrag(engine::PointerData& /*data*/) {
  HideParticle();
  _previousPosition = {};
}

// Without a slider there is no limit on drawing. The failure is raised in the middle of the drag,
// as soon as the value reaches 0.
void GameLevelWipe_find_cat::PaintSliderValueUpdate(float distance) {
  if (!paintSlider) return;
  paintSlider->SetValue(paintSlider->value + distance * -1000.0f / maxDistance);
  if (paintSlider->value <= 0) LevelFailed();
}

void GameLevelWipe_find_cat::CheckColliderOverlap(engine::Vec2 position) {
  auto& physics = GetEngine().Module<engine::Physics2D>();
  // The mask limits the query to the check point layer, so the collider of a canvas at the same
  // spot cannot be returned in place of the point.
  engine::Collider2D* hit = physics.OverlapPoint(position, physics.GetMask({kCheckPointLayer}));
  const DrawCheckPoint* point = hit ? hit->GetNode().Get<DrawCheckPoint>() : nullptr;
  if (!point) return;
  // The set counts each point once however often the finger crosses it, in any order and over
  // several strokes, until ResetLevel clears it.
  drawCheckPointsCompleted.insert(point);
  if (drawCheckPointsCompleted.size() == drawCheckPoints.size()) FinishLevel();
}
