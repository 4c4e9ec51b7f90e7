#pragma once
// ScreenCapture: the pixels of a block of the design screen as the UI tree draws it, as a new
// readable RGBA texture (pixel (0, 0) at the block's lower-left corner, one pixel per design unit).
//
//   co_await engine::WaitForEndOfFrame();                  // the frame's UI is settled
//   auto& capture = engine.Module<engine::ScreenCapture>();
//   std::shared_ptr<engine::Texture> shot = capture.Capture({100, 1500, 880, 200});
//   if (!shot) ...                                         // nothing could draw (logged)
//
// Without a provider the UI is drawn with engine::DrawUi into an offscreen software renderer of
// the screen's size, made on first use and kept (remade when the screen size changes). It draws
// at one pixel per design unit whatever the window's size, and every renderer hears texture
// uploads, so it can live beside the desktop window's renderer. A front end that wants the
// capture drawn its own way installs a provider.
//
// A block must lie inside the screen and have a size; any other block gives null and one error
// line. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "engine/content/texture.h"
#include "engine/core/engine.h"

namespace engine {

class Renderer;

class ScreenCapture final : public EngineModule {
 public:
  explicit ScreenCapture(Engine& engine);
  ~ScreenCapture() override;

  // The block of the design screen as the current UI tree draws it; null and one log line when
  // the block is not on the screen or nothing can draw (no renderer could be made).
  std::shared_ptr<Texture> Capture(PixelRect screenBlock);

  // Draws the block instead of the offscreen renderer (the block is already checked); a null
  // result is logged like a failed draw. An empty provider goes back to the offscreen renderer.
  using Provider = std::function<std::shared_ptr<Texture>(PixelRect)>;
  void SetProvider(Provider provider);

 private:
  std::shared_ptr<Texture> DrawOffscreen(PixelRect block, std::string& error);

  Engine& engine_;
  Provider provider_;
  std::unique_ptr<Renderer> renderer_;
  int rendererWidth_ = 0, rendererHeight_ = 0;
};

}  // namespace engine
