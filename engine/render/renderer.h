#pragma once
// Renderer: draws the game's screen with SDL2, into a window or into an offscreen software
// surface (headless screenshots and tests read its pixels back).
//
//   auto r = engine::Renderer::Offscreen(1080, 1920, &error);   // or ForWindow(window, &error)
//   r->BeginFrame();                                  // clears; fits the design screen
//   r->FillQuad(corners, engine::Color{1, 0, 0, 1});
//   r->DrawImage(corners, sprite.SharedTexture(), sprite.Rect(), tint);
//   r->DrawText(corners, {400, 100}, "Level 1", style);
//   auto shot = r->Capture();                         // what the output shows, as a texture
//   r->EndFrame();                                    // presents, frees what this frame did not use
//
// Everything is given in the engine's screen points of the design screen (lower-left origin,
// y up); the renderer scales the design screen to fit its output with bars left and right (or
// above and below) and clips drawing to it. Corners are bottom-left, top-left, top-right,
// bottom-right, as UI rectangles report their world corners, so rotation and scale are already in
// them.
//
// Textures go to the GPU (or the software surface) the first time they are drawn and again only
// after their Apply() (a run-time texture that changed); a texture that is gone or unloaded is
// dropped at the end of the frame. Texts are rasterised with SDL_ttf at the size they appear in the
// output and kept while they are drawn frame after frame. Main thread only; every renderer alive
// hears every upload, so a second renderer (an offscreen capture) leaves the window's cache right.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/content/texture.h"
#include "engine/core/math.h"
#include "engine/render/screen_fit.h"

struct SDL_Renderer;
struct SDL_Window;
struct SDL_Surface;
struct SDL_Texture;

namespace engine {

using Corners = std::array<Vec2, 4>;  // bottom-left, top-left, top-right, bottom-right

// Corners of an axis-aligned rectangle given by its lower-left corner and size.
Corners RectCorners(Rect r);

enum class TextAlignH { Left, Center, Right };
enum class TextAlignV { Top, Middle, Bottom };

struct TextStyle {
  float fontSize = 14;  // in the rectangle's local units
  Color color = Color::Black();
  TextAlignH alignH = TextAlignH::Left;
  TextAlignV alignV = TextAlignV::Top;
  bool wrap = true;  // break lines at the rectangle's width (explicit line breaks always break)
  bool bold = false;
  bool monospace = false;  // DejaVu Sans Mono (tables of keys), else DejaVu Sans
  bool richText = true;  // markup tags are removed (else drawn as written)
  // Drawn smaller, keeping its proportions, where the text at this size would pass the rectangle
  // (small fonts do not shrink in proportion: a small window's text is relatively wider).
  bool shrinkToFit = false;
};

struct RenderStats {
  std::uint64_t textureUploads = 0;  // pixel uploads of engine textures
  std::uint64_t textRasterised = 0;  // texts turned into pixels (cache misses)
  std::uint64_t quads = 0;           // quads drawn (images, rectangles and texts)
};

class Renderer {
 public:
  // A renderer for the window (hardware accelerated when available, else software).
  static std::unique_ptr<Renderer> ForWindow(SDL_Window* window, std::string* error = nullptr);
  // A software renderer drawing into an offscreen RGBA surface of this size.
  static std::unique_ptr<Renderer> Offscreen(int width, int height, std::string* error = nullptr);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void SetDesignSize(int width, int height);
  // The fit of the design screen in the output, as of the last BeginFrame.
  const ScreenFit& Fit() const { return fit_; }
  // Output size in pixels now (the window's drawable size, or the surface's).
  int OutputWidth() const;
  int OutputHeight() const;

  void BeginFrame(Color background = Color::Black());
  // Limits drawing to a rectangle of the design screen (null: the whole design screen).
  void SetClip(const Rect* screen);
  void FillQuad(const Corners& corners, Color color);
  // The `source` block of the texture (pixels from its lower-left corner) stretched over the quad,
  // tinted by `tint` (multiplied). Nothing is drawn for a null or unloaded texture.
  void DrawImage(const Corners& corners, const std::shared_ptr<Texture>& texture, PixelRect source, Color tint);
  // A text laid out in a rectangle of `localSize` units whose world corners are `corners`.
  // Rich-text tags are removed. Nothing is drawn when no font could be opened (logged once).
  void DrawText(const Corners& corners, Vec2 localSize, std::string_view text, const TextStyle& style);
  // What the output shows now (before EndFrame presents it), pixel (0, 0) at the lower left.
  std::shared_ptr<Texture> Capture() const;
  // Presents (a window) and frees cached texts and textures this frame did not use.
  void EndFrame();

  const RenderStats& Stats() const { return stats_; }
  std::size_t CachedTextures() const { return textures_.size(); }
  std::size_t CachedTexts() const { return texts_.size(); }
  bool FontsAvailable() const;

 private:
  struct TextureEntry;
  struct TextEntry;
  struct Fonts;
  Renderer(SDL_Renderer* renderer, SDL_Window* window, SDL_Surface* surface);

  SDL_Texture* TextureFor(const std::shared_ptr<Texture>& texture);
  // A quad showing the `source` block of a texture (null: filled with the colour). Engine
  // textures keep their rows from the bottom up, SDL_ttf's from the top down.
  void DrawQuad(const Corners& corners, SDL_Texture* texture, PixelRect source, int textureWidth, int textureHeight,
                bool rowsBottomUp, Color tint);
  void OnApplied(const Texture& texture);

  SDL_Renderer* renderer_ = nullptr;
  SDL_Window* window_ = nullptr;    // not owned
  SDL_Surface* surface_ = nullptr;  // owned (offscreen)
  int designWidth_ = 1080, designHeight_ = 1920;
  ScreenFit fit_;
  std::unordered_map<const Texture*, std::unique_ptr<TextureEntry>> textures_;
  std::unordered_map<std::string, std::unique_ptr<TextEntry>> texts_;
  std::unique_ptr<Fonts> fonts_;
  std::uint64_t frame_ = 0;
  std::uint64_t uploadHook_ = 0;
  RenderStats stats_;
};

// Writes a texture (lower-left origin) as a PNG file; false with the reason in *error.
bool WritePng(const Texture& texture, const std::filesystem::path& file, std::string* error = nullptr);

}  // namespace engine
