/*
 * Turns a block of the screen into a texture, through the provider if one is set, else through
 * DrawOffscreen. The offscreen path draws the whole UI tree into a cached renderer, reads all of
 * it back and cuts the block out of that. A failed draw comes back as null, and Capture logs the
 * reason in one place.
 */
#include "engine/render/screen_capture.h"

#include <utility>

#include "engine/core/log.h"
#include "engine/device/screen.h"
#include "engine/render/renderer.h"
#include "engine/render/ui_drawer.h"

namespace engine {
namespace {

std::string Describe(PixelRect b) {
  return "(" + std::to_string(b.x) + ", " + std::to_string(b.y) + ", " + std::to_string(b.width) + " x " +
         std::to_string(b.height) + ")";
}

}  // namespace

ScreenCapture::ScreenCapture(Engine& engine) : engine_(engine) {}

// Defaulted here, where Renderer is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
ScreenCapture::~ScreenCapture() = default;

void ScreenCapture::SetProvider(Provider provider) { provider_ = std::move(provider); }

std::shared_ptr<Texture> ScreenCapture::Capture(PixelRect block) {
  const Screen& screen = engine_.Module<Screen>();
  const int w = screen.Width(), h = screen.Height();
  // Comparing x with w - width avoids overflow in x + width. On a screen 1080 wide, a block 880
  // wide may start at x = 200 at most.
  if (block.width <= 0 || block.height <= 0 || block.x < 0 || block.y < 0 || block.x > w - block.width ||
      block.y > h - block.height) {
    LogError("[ScreenCapture] Block " + Describe(block) + " is not inside the screen (" + std::to_string(w) + " x " +
             std::to_string(h) + ")");
    return nullptr;
  }
  std::string error;
  std::shared_ptr<Texture> shot;
  if (provider_) {
    shot = provider_(block);
    if (!shot) error = "the screen provider drew nothing";
  } else {
    shot = DrawOffscreen(block, error);
  }
  if (!shot) LogError("[ScreenCapture] Cannot capture " + Describe(block) + ": " + error);
  return shot;
}

std::shared_ptr<Texture> ScreenCapture::DrawOffscreen(PixelRect block, std::string& error) {
  const Screen& screen = engine_.Module<Screen>();
  if (!renderer_ || rendererWidth_ != screen.Width() || rendererHeight_ != screen.Height()) {
    renderer_.reset();
    renderer_ = Renderer::Offscreen(screen.Width(), screen.Height(), &error);
    if (!renderer_) return nullptr;
    // Recorded only after success: a failed creation leaves renderer_ null, so the next call tries
    // again whatever sizes are stored.
    rendererWidth_ = screen.Width();
    rendererHeight_ = screen.Height();
    // A design size equal to the output size gives a scale of 1, so the block's coordinates also
    // index the pixels read back.
    renderer_->SetDesignSize(rendererWidth_, rendererHeight_);
  }
  renderer_->BeginFrame(Color::Black());
  DrawUi(engine_, *renderer_);
  const std::shared_ptr<Texture> whole = renderer_->Capture();
  renderer_->EndFrame();
  if (!whole) {
    error = "the offscreen renderer could not be read";
    return nullptr;
  }
  auto pixels = whole->GetPixels(block);
  if (!pixels) {
    error = "the block is outside the drawn screen";
    return nullptr;
  }
  auto shot = std::make_shared<Texture>("screen capture", block.width, block.height);
  shot->SetPixels(*pixels);
  return shot;
}

}  // namespace engine
