/*
 * Copies pictures into run-time textures, erases them under the finger and measures how much is
 * gone. OnStart pairs canvas, texture and picture by index, and that pairing must hold for every
 * later restore. During a drag, OnDrag finds the canvas under the pointer and passes segments in
 * its local coordinates to DrawLine, while touching an obstacle is only noted in _levelFailed.
 * OnEndDrag acts on that flag or has CheckLevelFinished compare the shares, and ResetLevel brings
 * everything back.
 */
#include "levels/wiping.h"

#include <algorithm>

#include "engine/content/instantiate.h"
#include "engine/content/sprite.h"
#include "engine/core/log.h"
#include "engine/physics/physics2d.h"
#include "engine/ui/canvas.h"
#include "levels/brush.h"

ENGINE_REGISTER_TYPE(WipeImage, engine::Component) {}
ENGINE_REGISTER_TYPE(CheckWipeImage, engine::Component) {}

ENGINE_REGISTER_TYPE(GameLevelWipe, GameLevel) {
  type.Field("brushSize", &GameLevelWipe::brushSize)
      .Field("wipeImages", &GameLevelWipe::wipeImages)
      .Field("imagesCanvas", &GameLevelWipe::imagesCanvas)
      .Field("erasePercentNeeded", &GameLevelWipe::erasePercentNeeded)
      .Field("drawParticle", &GameLevelWipe::drawParticle)
      .Method("ActionBeforeLevelFinished", &GameLevelWipe::ActionBeforeLevelFinished);
}

void GameLevelWipe::OnStart() {
  if (drawParticle) {
    engine::Node* copy = engine::Instantiate(GetWorld(), drawParticle->GetNode(), &GetNode());
    if (copy) {
      // The copy stays hidden until a drag begins, and OnEndDrag hides it again.
      copy->SetActive(false);
      copy->GetTransform().SetPosition(GetNode().GetTransform().Position());
      _drawParticleInstance = copy;
    }
  }
  GameLevel::OnStart();
  // Erased means alpha 0: the brush writes this colour and CheckErasePrecent compares with its
  // alpha, so both must use the same value.
  _color = {0, 0, 0, 0};
  // Sized like imagesCanvas, with null where a canvas is missing, so that an index means the same
  // in both lists.
  _textures.assign(imagesCanvas.size(), nullptr);
  for (size_t i = 0; i < imagesCanvas.size(); ++i) {
    engine::RawImage* canvas = imagesCanvas[i].Get();
    if (!canvas) continue;
    _textures[i] = CreateTexture(*canvas);
    CopyImageToTexture(i < wipeImages.size() ? wipeImages[i].Get() : nullptr, *_textures[i]);
    canvas->texture = _textures[i];
    // The source picture is switched off, otherwise it would show through wherever its copy is
    // erased.
    if (i < wipeImages.size() && wipeImages[i]) wipeImages[i]->SetEnabled(false);
  }
}

std::shared_ptr<engine::Texture> GameLevelWipe::CreateTexture(const engine::RawImage& imageCanvas) const {
  const engine::UiRect* rect = imageCanvas.Rect();
  const engine::Rect local = rect ? rect->LocalRect() : engine::Rect{};
  // The run-time texture's addressing is clamped, as the brush relies on at the canvas edges.
  return std::make_shared<engine::Texture>(imageCanvas.GetNode().Name() + " wipe", std::max(static_cast<int>(local.width), 0),
                                           std::max(static_cast<int>(local.height), 0));
}

// Size and read failures return before the texture is written, so it keeps its former pixels.
bool GameLevelWipe::CopyImageToTexture(const engine::Image* image, engine::Texture& texture) const {
  const engine::Sprite* sprite = image ? image->sprite.Get() : nullptr;
  std::vector<engine::Color32> pixels;
  if (!sprite) {
    // Opaque, so a canvas without a picture starts at 0 percent erased.
    pixels.assign(texture.Pixels().size(), engine::Color32{0, 0, 0, 255});
  } else {
    const engine::PixelRect block = sprite->Rect();
    // The sizes must match exactly. CreateTexture cuts fractions, so a canvas 300.8 wide needs a
    // picture 300 wide.
    if (block.width != texture.Width() || block.height != texture.Height()) {
      engine::LogError("[GameLevelWipe] Picture " + image->GetNode().Name() + " is " + std::to_string(block.width) +
                       " x " + std::to_string(block.height) + ", its canvas " + std::to_string(texture.Width()) +
                       " x " + std::to_string(texture.Height()));
      return false;
    }
    auto read = engine::ReadSpritePixels(*sprite);
    if (!read) {
      engine::LogError("[GameLevelWipe] Cannot read the pixels of picture " + image->GetNode().Name());
      return false;
    }
    pixels = std::move(*read);
  }
  if (!texture.SetPixels(pixels)) return false;
  texture.Apply();
  return true;
}

float GameLevelWipe::CheckErasePrecent(const engine::Texture& texture) const {
  const auto all = texture.Pixels();
  // Avoids dividing by zero for a texture without pixels, which then counts as not erased at all.
  if (all.empty()) return 0;
  // Only the alpha is compared, so half-transparent pixels do not count. With 4000 of 5000 pixels
  // erased the result is 4000 * 100 / 5000 = 80.
  const auto erased = std::count_if(all.begin(), all.end(), [this](engine::Color32 c) { return c.a == _color.a; });
  return static_cast<float>(erased) * 100.0f / static_cast<float>(all.size());
}

void GameLevelWipe::DrawLine(engine::Vec2 previousPosition, engine::Vec2 currentPosition, engine::Texture& texture) {
  for (BrushPoint p : BrushStamps(previousPosition, currentPosition, brushSize)) DrawCircle(p.x, p.y, texture);
  // Applied once after all stamps of the segment. DrawCircle does not apply its change, so a
  // direct caller has to.
  texture.Apply();
}

void GameLevelWipe::DrawCircle(int pointX, int pointY, engine::Texture& texture) {
  StampDisc(texture, pointX, pointY, brushSize, _color);
}

void GameLevelWipe::OnBeginDrag(engine::PointerData& data) {
  if (!_drawParticleInstance) return;
  _drawParticleInstance->GetTransform().SetPosition({data.position.x, data.position.y, 0});
  _drawParticleInstance->SetActive(true);
}

void GameLevelWipe::OnDrag(engine::PointerData& data) {
  if (_drawParticleInstance) _drawParticleInstance->GetTransform().SetPosition({data.position.x, data.position.y, 0});
  // Only one collider is returned: an obstacle found first keeps the canvas beneath it from being
  // wiped at that spot.
  engine::Collider2D* hit = GetEngine().Module<engine::Physics2D>().OverlapPoint(data.position);
  if (!hit) return;
  engine::Node& node = hit->GetNode();
  if (node.Get<WipeImage>()) {
    engine::RawImage* canvas = node.Get<engine::RawImage>();
    engine::UiRect* rect = canvas ? canvas->Rect() : nullptr;
    engine::Texture* target = canvas ? canvas->texture.Get() : nullptr;
    engine::Vec2 local;
    if (target && rect && engine::ScreenToLocalPointInRect(*rect, data.position, local)) {
      // Local coordinates of one canvas mean nothing on another, so crossing over starts a new
      // line instead of joining the two points.
      if (target != _currentTexture) _previousPosition = {};
      if (!(_previousPosition == local)) {
        // The zero vector stands for "no previous point". A first event at (40, 30) draws from
        // that point to itself, and the next at (60, 30) draws from (40, 30) to (60, 30).
        const engine::Vec2 start = _previousPosition == engine::Vec2{} ? local : _previousPosition;
        DrawLine(start, local, *target);
        _currentTexture = target;
        _previousPosition = local;
      }
    }
  }
  // Tested apart from WipeImage, so a canvas with both markers is wiped and fails the stroke. The
  // drag goes on, and the flag is acted on when it ends.
  if (node.Get<DrawObstacle>()) _levelFailed = true;
}

void GameLevelWipe::OnEndDrag(engine::PointerData& /*data*/) {
  if (_drawParticleInstance) _drawParticleInstance->SetActive(false);
  if (_levelFailed) LevelFailed();
  else CheckLevelFinished();
}

void GameLevelWipe::CheckLevelFinished() {
  _checkedImageErasePrecent.clear();
  for (size_t i = 0; i < imagesCanvas.size(); ++i) {
    engine::RawImage* canvas = imagesCanvas[i].Get();
    if (!canvas || !canvas->GetNode().Get<CheckWipeImage>()) continue;
    const engine::Texture* texture = canvas->texture.Get();
    _checkedImageErasePrecent.push_back(texture ? CheckErasePrecent(*texture) : 0.0f);
  }
  for (float share : _checkedImageErasePrecent) {
    // A share equal to the threshold passes: with 80 needed, shares of 80 and 95 win, while 79 and
    // 95 fail.
    if (share < erasePercentNeeded) {
      LevelFailed();
      return;
    }
  }
  ActionBeforeLevelFinished();
  FinishLevel();
}

// Walks _textures rather than imagesCanvas, so a canvas appended after the start has no entry here
// and keeps its own texture.
void GameLevelWipe::CopyPictures() {
  for (size_t i = 0; i < _textures.size(); ++i)
    if (_textures[i]) CopyImageToTexture(i < wipeImages.size() ? wipeImages[i].Get() : nullptr, *_textures[i]);
}

void GameLevelWipe::ResetLevel() {
  GameLevel::ResetLevel();
  _levelFailed = false;
  _previousPosition = {};
  _checkedImageErasePrecent.clear();
  CopyPictures();
  // A shown canvas: its object active and its texture image enabled (variants hide the image).
  for (const auto& canvas : imagesCanvas) {
    if (!canvas) continue;
    canvas->GetNode().SetActive(true);
    canvas->SetEnabled(true);
  }
}
