/*
 * Draws quads, images and text through SDL's 2D renderer, into a window or into a surface in
 * memory. A frame runs from BeginFrame, which fits the design screen into the output and paints
 * the background, through the draw calls to EndFrame, which presents and prunes the caches.
 * Callers use design coordinates with y going up; fit_ turns them into output pixels with y going
 * down. DrawImage and DrawText first find or build an SDL texture in their cache, then hand it to
 * DrawQuad, where the drawing itself happens. Capture belongs after the draw calls and before
 * EndFrame, because a window's picture is not dependable once presented.
 */
#include "engine/render/renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/rich_text.h"

namespace engine {
namespace {

// Clamping comes first, since a channel above 1 would wrap around in 8 bits. 0.5 becomes 127.5 and
// rounds to 128.
SDL_Color ToSdl(Color c) {
  auto ch = [](float v) { return static_cast<Uint8>(std::lround(Clamp01(v) * 255.f)); };
  return SDL_Color{ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// The fonts of fonts-dejavu-core; $OSTREL_FONT_DIR may name another folder holding the same files.
std::filesystem::path FindFontFile(const char* name) {
  // The folder from the environment comes first, but a file it lacks is still looked for in the
  // system folders. An empty path means the file was found nowhere.
  std::vector<std::filesystem::path> folders;
  if (const char* dir = std::getenv("OSTREL_FONT_DIR"); dir && *dir) folders.emplace_back(dir);
  folders.emplace_back("/usr/share/fonts/truetype/dejavu");
  folders.emplace_back("/usr/share/fonts/dejavu");
  for (const auto& folder : folders) {
    // With an error code, a missing or unreadable folder counts as "not there" instead of
    // throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder / name, ec)) return folder / name;
  }
  return {};
}

}  // namespace

// The order is bottom left, top left, top right, bottom right, and DrawQuad depends on it to find
// the edges. Rect{10, 20, 30, 40} gives (10,20), (10,60), (40,60), (40,20).
Corners RectCorners(Rect r) {
  return {Vec2{r.x, r.y}, Vec2{r.x, r.y + r.height}, Vec2{r.x + r.width, r.y + r.height}, Vec2{r.x + r.width, r.y}};
}

// The SDL copy of an engine texture. The weak pointer keeps the cache from holding the source
// alive, and dirty starts true so that the first use uploads the pixels.
struct Renderer::TextureEntry {
  std::weak_ptr<Texture> source;
  SDL_Texture* texture = nullptr;
  bool dirty = true;
  ~TextureEntry() {
    if (texture) SDL_DestroyTexture(texture);
  }
};

// One rasterised text, its size in output pixels. lastFrame is the frame that last drew it, by
// which EndFrame decides when to drop it.
struct Renderer::TextEntry {
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
  std::uint64_t lastFrame = 0;
  ~TextEntry() {
    if (texture) SDL_DestroyTexture(texture);
  }
};

// TTF fonts by style and pixel size; TTF_Init is counted by SDL_ttf, so renderers may come and go.
struct Renderer::Fonts {
  bool ttf = false;
  std::filesystem::path files[3];  // regular, bold, monospace
  std::map<std::pair<int, int>, TTF_Font*> open;
  bool reported = false;

  Fonts() {
    ttf = TTF_Init() == 0;
    if (!ttf) LogError(std::string("[Renderer] TTF_Init failed: ") + TTF_GetError());
    files[0] = FindFontFile("DejaVuSans.ttf");
    files[1] = FindFontFile("DejaVuSans-Bold.ttf");
    files[2] = FindFontFile("DejaVuSansMono.ttf");
    // A missing bold or monospace file is replaced by the regular one. Without the regular file
    // Available() is false, even if another was found.
    for (auto& f : files)
      if (f.empty()) f = files[0];
  }
  // Fonts must be closed while SDL_ttf is still running, so TTF_Quit comes last.
  ~Fonts() {
    for (auto& [key, font] : open) TTF_CloseFont(font);
    if (ttf) TTF_Quit();
  }
  bool Available() const { return ttf && !files[0].empty(); }
  // style: 0 regular, 1 bold, 2 monospace.
  TTF_Font* Get(int style, int pixels) {
    // The reported flag keeps a failure from being logged again for every text of every frame;
    // both messages of this method share it.
    if (!Available()) {
      if (!reported) LogError("[Renderer] no font found (the package fonts-dejavu-core); texts are not drawn");
      reported = true;
      return nullptr;
    }
    auto key = std::make_pair(style, pixels);
    if (auto it = open.find(key); it != open.end()) return it->second;
    // This closes all fonts at once, so a pointer from an earlier Get may no longer be used.
    // DrawText uses its font immediately and keeps only the finished texture.
    if (open.size() >= 48) {  // sizes change with the window; keep the set small
      for (auto& [k, f] : open) TTF_CloseFont(f);
      open.clear();
    }
    TTF_Font* font = TTF_OpenFont(files[style].c_str(), pixels);
    if (!font) {
      if (!reported) LogError(std::string("[Renderer] cannot open font: ") + TTF_GetError());
      reported = true;
      return nullptr;
    }
    open[key] = font;
    return font;
  }
};

// Falls back to SDL's software renderer when no accelerated one can be made. The window remains
// the caller's; the destructor does not destroy it.
std::unique_ptr<Renderer> Renderer::ForWindow(SDL_Window* window, std::string* error) {
  SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (!r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!r) {
    if (error) *error = std::string("cannot create a renderer: ") + SDL_GetError();
    return nullptr;
  }
  return std::unique_ptr<Renderer>(new Renderer(r, window, nullptr));
}

// Sizes below 1 are raised to 1. The Renderer takes over the surface, so it is freed here only
// when no renderer could be made for it.
std::unique_ptr<Renderer> Renderer::Offscreen(int width, int height, std::string* error) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), std::max(height, 1), 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) {
    if (error) *error = std::string("cannot create an offscreen surface: ") + SDL_GetError();
    return nullptr;
  }
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
  if (!r) {
    if (error) *error = std::string("cannot create a software renderer: ") + SDL_GetError();
    SDL_FreeSurface(s);
    return nullptr;
  }
  return std::unique_ptr<Renderer>(new Renderer(r, nullptr, s));
}

Renderer::Renderer(SDL_Renderer* renderer, SDL_Window* window, SDL_Surface* surface)
    : renderer_(renderer), window_(window), surface_(surface), fonts_(std::make_unique<Fonts>()) {
  // Blending is the resting state that untextured drawing relies on. Code that switches it off, in
  // BeginFrame and DrawQuad, switches it back on afterwards.
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  fit_ = ScreenFit::Make(designWidth_, designHeight_, OutputWidth(), OutputHeight());
  // The hook captures this, so the object must stay at its address until the destructor removes
  // the hook.
  uploadHook_ = Texture::AddUploadHook([this](const Texture& t) { OnApplied(t); });
}

// The order matters: the hook goes first so that no texture can call into a renderer being torn
// down, cached textures go before the SDL renderer they belong to, and the surface goes last
// because the software renderer draws into it.
Renderer::~Renderer() {
  Texture::RemoveUploadHook(uploadHook_);
  texts_.clear();
  textures_.clear();
  fonts_.reset();
  SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
}

void Renderer::SetDesignSize(int width, int height) {
  designWidth_ = std::max(width, 1);
  designHeight_ = std::max(height, 1);
  // Refitting at once lets coordinates converted before the next BeginFrame use the new size.
  fit_ = ScreenFit::Make(designWidth_, designHeight_, OutputWidth(), OutputHeight());
}

// Measured in pixels of the output, which on a high-density display can differ from the window's
// size. If SDL cannot tell, the result is 0.
int Renderer::OutputWidth() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  return w;
}

int Renderer::OutputHeight() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  return h;
}

bool Renderer::FontsAvailable() const { return fonts_->Available(); }

void Renderer::BeginFrame(Color background) {
  // The fit is made anew each frame because the window may have been resized since the last one.
  fit_ = ScreenFit::Make(designWidth_, designHeight_, OutputWidth(), OutputHeight());
  if (fit_.offsetX >= 0.5f || fit_.offsetY >= 0.5f) {  // bars beside the design screen
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 24, 24, 24, 255);
    SDL_RenderClear(renderer_);
  }
  SetClip(nullptr);
  // The background's own alpha is ignored: with blending off and alpha 255 the fill replaces
  // whatever the previous frame left.
  const SDL_Color bg = ToSdl(background);
  SDL_SetRenderDrawColor(renderer_, bg.r, bg.g, bg.b, 255);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_RenderFillRect(renderer_, nullptr);  // inside the clip: the design screen
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

// Sets the clip to the part of the given rectangle that lies on the design screen, or to the whole
// design screen for null, so drawing never reaches the bars. The min and max of both corners are
// needed because y changes direction on the way to the output.
void Renderer::SetClip(const Rect* screen) {
  const Rect area = fit_.OutputArea();
  float x0 = area.x, y0 = area.y, x1 = area.x + area.width, y1 = area.y + area.height;
  if (screen) {
    const Vec2 a = fit_.ToOutput(screen->Min()), b = fit_.ToOutput(screen->Max());
    x0 = std::max(x0, std::min(a.x, b.x));
    x1 = std::min(x1, std::max(a.x, b.x));
    y0 = std::max(y0, std::min(a.y, b.y));
    y1 = std::min(y1, std::max(a.y, b.y));
  }
  // The edges are rounded and the size is taken from the rounded edges, so areas that share an
  // edge meet without a gap or overlap. From 10.4 to 20.6 the edges become 10 and 21, a width of
  // 11, where rounding the width alone would give 10.
  const int ix0 = static_cast<int>(std::lround(x0)), iy0 = static_cast<int>(std::lround(y0));
  SDL_Rect clip{ix0, iy0, std::max(0, static_cast<int>(std::lround(x1)) - ix0),
                std::max(0, static_cast<int>(std::lround(y1)) - iy0)};
  if (clip.w == 0 || clip.h == 0) clip = SDL_Rect{-2, -2, 1, 1};  // nothing shows (an empty rect would clip nothing)
  SDL_RenderSetClipRect(renderer_, &clip);
}

// Corners come in the order of RectCorners, in design coordinates. rowsBottomUp says whether the
// texture's first row is the bottom of the picture, as for uploaded images, or the top, as for
// text. The quad count in stats_ rises only when SDL accepts the call.
void Renderer::DrawQuad(const Corners& corners, SDL_Texture* texture, PixelRect source, int textureWidth,
                        int textureHeight, bool rowsBottomUp, Color tint) {
  const SDL_Color c = ToSdl(tint);
  if (c.a == 0) return;
  Vec2 p[4];
  for (int i = 0; i < 4; ++i) p[i] = fit_.ToOutput(corners[static_cast<size_t>(i)]);
  const Vec2 ex = p[3] - p[0], ey = p[1] - p[0];  // along the bottom edge, up the left edge
  const float w = ex.Length(), h = ey.Length();
  if (w < 1e-3f || h < 1e-3f) return;
  const float cross = ex.x * ey.y - ex.y * ey.x;  // negative for an upright quad (output y goes down)
  // The tolerances grow with the quad. The first test bounds the cosine between the edges at
  // 0.001, about 0.06 degrees off square; the second lets the fourth corner miss its place by 1%
  // of the diagonal, about 1.4 pixels for a 100 by 100 quad.
  const bool rectangle = std::fabs(Vec2::Dot(ex, ey)) <= 1e-3f * w * h &&
                         (p[2] - (p[1] + ex)).SqrLength() <= 1e-4f * (w * w + h * h);
  if (rectangle) {
    // Rectangles (rotated or not, mirrored or not) go through the copy and fill calls, which
    // take the texture's pixel block exactly.
    const float angle = std::atan2(ex.y, ex.x) * kRad2Deg;
    const Vec2 centre = (p[0] + p[2]) * 0.5f;
    // SDL turns the target about its centre, so the rectangle is placed unrotated around the
    // quad's centre and the angle does the rest.
    const SDL_FRect dst{centre.x - w / 2, centre.y - h / 2, w, h};
    // The fill call cannot rotate, so a turned rectangle without a texture goes on to the
    // triangles below.
    if (!texture && std::fabs(angle) < 1e-3f) {
      SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
      if (c.a == 255) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);  // opaque: no blending needed
      if (SDL_RenderFillRectF(renderer_, &dst) == 0) ++stats_.quads;
      if (c.a == 255) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
      return;
    }
    if (texture) {
      // SDL puts the first row on top, so an upright image with rows going up needs the vertical
      // flip. Mirrored left to right, its bottom edge runs from right to left and the angle is 180
      // degrees; that half turn already brings the first row to the bottom, so the flip is left
      // out.
      const bool mirrored = cross > 0;
      const int flip = (rowsBottomUp != mirrored) ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
      const SDL_Rect src{source.x, source.y, source.width, source.height};
      SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
      SDL_SetTextureAlphaMod(texture, c.a);
      if (SDL_RenderCopyExF(renderer_, texture, &src, &dst, angle, nullptr, static_cast<SDL_RendererFlip>(flip)) == 0)
        ++stats_.quads;
      return;
    }
  }
  // Any other quad: two triangles. Texture coordinates stay half a pixel inside the block, as the
  // software renderer reads the pixel a coordinate of 1 names.
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  if (texture && textureWidth > 0 && textureHeight > 0) {
    const float tw = static_cast<float>(textureWidth), th = static_cast<float>(textureHeight);
    // For a block 64 pixels wide at x 0 of a texture 128 wide, u runs from 0.5/128 to 63.5/128,
    // the centres of its first and last pixel.
    u0 = (static_cast<float>(source.x) + 0.5f) / tw;
    u1 = (static_cast<float>(source.x + source.width) - 0.5f) / tw;
    const float top = (static_cast<float>(source.y) + 0.5f) / th;
    const float bottom = (static_cast<float>(source.y + source.height) - 0.5f) / th;
    v0 = rowsBottomUp ? top : bottom;  // the quad's bottom edge
    v1 = rowsBottomUp ? bottom : top;
  }
  SDL_Vertex v[4];
  const float uv[4][2] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
  for (int i = 0; i < 4; ++i) {
    v[i].position = SDL_FPoint{p[i].x, p[i].y};
    v[i].color = c;
    v[i].tex_coord = SDL_FPoint{uv[i][0], uv[i][1]};
  }
  // Here the vertices carry the tint. The modulation left on the texture by an earlier rectangle
  // draw would multiply with it, so it is reset to white.
  if (texture) {
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
  }
  static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
  if (SDL_RenderGeometry(renderer_, texture, v, 4, kIndices, 6) == 0) ++stats_.quads;
}

void Renderer::FillQuad(const Corners& corners, Color color) { DrawQuad(corners, nullptr, {}, 0, 0, false, color); }

// Returns the cached SDL texture, creating it and uploading pixels when needed, or null when there
// is nothing to draw. The cache keeps ownership, so callers must not destroy or store the pointer.
SDL_Texture* Renderer::TextureFor(const std::shared_ptr<Texture>& texture) {
  if (!texture || !texture->Loaded() || texture->Width() <= 0 || texture->Height() <= 0) return nullptr;
  auto& entry = textures_[texture.get()];
  if (entry && entry->source.lock() != texture) entry.reset();  // another texture at a reused address
  if (!entry) {
    entry = std::make_unique<TextureEntry>();
    entry->source = texture;
    entry->texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, texture->Width(),
                                       texture->Height());
    if (!entry->texture) {
      LogError("[Renderer] cannot create a texture for " + texture->Name() + ": " + SDL_GetError());
      // Removing the entry leaves no empty slot behind, and the next draw tries again. The entry
      // reference is dead after this line.
      textures_.erase(texture.get());
      return nullptr;
    }
    SDL_SetTextureBlendMode(entry->texture, SDL_BLENDMODE_BLEND);
  }
  // Set on every use, so a changed filter takes effect without a new upload.
  SDL_SetTextureScaleMode(entry->texture,
                          texture->Filter() == FilterMode::Point ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
  if (entry->dirty) {
    const auto pixels = texture->Pixels();
    // A row is width * 4 bytes, so only a block of exactly width times height pixels is handed to
    // SDL.
    if (pixels.size() == static_cast<size_t>(texture->Width()) * static_cast<size_t>(texture->Height())) {
      // Rows go up from the texture's bottom; texture coordinates follow (v = y / height).
      SDL_UpdateTexture(entry->texture, nullptr, pixels.data(), texture->Width() * 4);
      ++stats_.textureUploads;
    }
    entry->dirty = false;
  }
  return entry->texture;
}

// Runs from the upload hook and only marks the copy as stale; TextureFor uploads at the next draw.
// Several changes between two draws therefore cost one upload, and a texture not in the cache is
// ignored.
void Renderer::OnApplied(const Texture& texture) {
  if (auto it = textures_.find(&texture); it != textures_.end() && it->second) it->second->dirty = true;
}

// As the uploaded rows start at the bottom, source.y counts from the bottom of the texture.
void Renderer::DrawImage(const Corners& corners, const std::shared_ptr<Texture>& texture, PixelRect source,
                         Color tint) {
  SDL_Texture* t = TextureFor(texture);
  if (!t) return;
  DrawQuad(corners, t, source, texture->Width(), texture->Height(), /*rowsBottomUp=*/true, tint);
}

// Rasterises the text at its final pixel size, or reuses an earlier result, then places it in the
// box in local units and draws it as a quad. The box may be rotated or scaled; its corners carry
// that into the result.
void Renderer::DrawText(const Corners& corners, Vec2 localSize, std::string_view text, const TextStyle& style) {
  const std::string plain = style.richText ? StripRichText(text) : std::string(text);
  if (plain.empty() || style.fontSize <= 0 || style.color.a <= 0) return;
  const float w = localSize.x, h = localSize.y;
  const Vec2 bl = corners[0];
  // ex and ey are the steps for one local unit along the box's width and height. A box without
  // width gets a level unit step, and one without height gets ex turned a quarter, so neither
  // divides by zero.
  const Vec2 ex = w > 1e-4f ? (corners[3] - bl) / w : Vec2{1, 0};
  const Vec2 ey = h > 1e-4f ? (corners[1] - bl) / h : Vec2{-ex.y, ex.x};
  const float outScale = ex.Length() * fit_.scale;  // output pixels per local unit
  // The box's scale along its width and the screen fit both count: size 40 in a box scaled by 1.5
  // on a fit of 0.5 is drawn at 30 pixels.
  const int pixels = static_cast<int>(std::lround(style.fontSize * outScale));
  if (pixels < 1) return;
  // A wrap width of 0 makes SDL_ttf break lines only at newlines.
  const int wrapPixels = style.wrap && w > 0 ? std::max(1, static_cast<int>(std::lround(w * outScale))) : 0;
  const int align = style.alignH == TextAlignH::Left ? TTF_WRAPPED_ALIGN_LEFT
                    : style.alignH == TextAlignH::Center ? TTF_WRAPPED_ALIGN_CENTER
                                                         : TTF_WRAPPED_ALIGN_RIGHT;
  const int fontStyle = style.monospace ? 2 : style.bold ? 1 : 0;
  // The key holds what shapes the pixels. Colour is absent because the text is rasterised in white
  // and tinted when drawn, so a colour fade reuses one texture. The text stands last, so a '|'
  // inside it cannot be confused with a separator.
  std::string key = std::to_string(pixels) + '|' + std::to_string(wrapPixels) + '|' + std::to_string(align) + '|' +
                    std::to_string(fontStyle) + '|' + plain;
  auto& entry = texts_[key];
  if (!entry) {
    TTF_Font* font = fonts_->Get(fontStyle, std::min(pixels, 1024));
    if (!font) {
      texts_.erase(key);
      return;
    }
    // Alignment is a setting of the font, which other texts share, so it is set before each
    // rasterising.
    TTF_SetFontWrappedAlign(font, align);
    SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(font, plain.c_str(), SDL_Color{255, 255, 255, 255},
                                                    static_cast<Uint32>(wrapPixels));
    if (!s) {
      texts_.erase(key);
      return;
    }
    entry = std::make_unique<TextEntry>();
    entry->texture = SDL_CreateTextureFromSurface(renderer_, s);
    entry->width = s->w;
    entry->height = s->h;
    SDL_FreeSurface(s);
    if (!entry->texture) {
      texts_.erase(key);
      return;
    }
    SDL_SetTextureBlendMode(entry->texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(entry->texture, SDL_ScaleModeLinear);
    ++stats_.textRasterised;
  }
  entry->lastFrame = frame_;
  float lw = static_cast<float>(entry->width) / outScale, lh = static_cast<float>(entry->height) / outScale;
  if (style.shrinkToFit && lw > 0 && lh > 0) {
    // The factor never exceeds 1, so text is not enlarged. Text of 300 by 40 in a box of 200 by 50
    // gets min(1, 0.667, 1.25) and becomes 200 by about 26.7.
    const float k = std::min({1.f, w > 0 ? w / lw : 1.f, h > 0 ? h / lh : 1.f});
    lw *= k;
    lh *= k;
  }
  const float x0 = style.alignH == TextAlignH::Left ? 0 : style.alignH == TextAlignH::Center ? (w - lw) / 2 : w - lw;
  // y is measured up from the bottom of the box: text 30 high in a box of 100 starts at 70 for the
  // top, 35 for the middle and 0 for the bottom.
  const float y0 = style.alignV == TextAlignV::Top ? h - lh : style.alignV == TextAlignV::Middle ? (h - lh) / 2 : 0;
  auto at = [&](float x, float y) { return bl + ex * x + ey * y; };
  DrawQuad({at(x0, y0), at(x0, y0 + lh), at(x0 + lw, y0 + lh), at(x0 + lw, y0)}, entry->texture,
           {0, 0, entry->width, entry->height}, entry->width, entry->height, /*rowsBottomUp=*/false, style.color);
}

// Copies the whole output at its real size, including any bars beside the design screen. Returns
// null when SDL cannot read the pixels.
std::shared_ptr<Texture> Renderer::Capture() const {
  const int w = OutputWidth(), h = OutputHeight();
  std::vector<Color32> rows(static_cast<size_t>(w) * static_cast<size_t>(h));
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, rows.data(), w * 4) != 0) {
    LogError(std::string("[Renderer] cannot read the output: ") + SDL_GetError());
    return nullptr;
  }
  auto shot = std::make_shared<Texture>("screenshot", w, h);
  std::vector<Color32> flipped(rows.size());
  // SDL delivers the top row first while a Texture starts at the bottom, so the rows are reversed:
  // with h = 3, row 0 goes to row 2.
  for (int y = 0; y < h; ++y) {
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(y) * w, w,
                flipped.begin() + static_cast<std::ptrdiff_t>(h - 1 - y) * w);
  }
  shot->SetPixels(flipped);
  return shot;
}

void Renderer::EndFrame() {
  if (window_) SDL_RenderPresent(renderer_);
  for (auto it = textures_.begin(); it != textures_.end();) {
    // Drops the SDL copies of textures that no longer exist or have been unloaded.
    auto held = it->second ? it->second->source.lock() : nullptr;
    if (!held || !held->Loaded()) {
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
  constexpr std::uint64_t kKeepTextFrames = 30;
  for (auto it = texts_.begin(); it != texts_.end();) {
    // Text last drawn in frame 100 survives the end of frame 130 and goes at the end of frame 131,
    // so briefly hidden text is not rasterised again. Adding to lastFrame, rather than subtracting
    // from the unsigned frame_, avoids wrapping below zero in the first frames.
    if (!it->second || it->second->lastFrame + kKeepTextFrames < frame_) {
      it = texts_.erase(it);
    } else {
      ++it;
    }
  }
  ++frame_;
}

bool WritePng(const Texture& texture, const std::filesystem::path& file, std::string* error) {
  const std::vector<std::uint8_t> png = texture.EncodePng();
  if (png.empty()) {
    if (error) *error = "cannot encode the image";
    return false;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  out.close();
  // A failure to open, write or flush stays set in the stream, so this one test covers all three.
  // It has to follow close(), which writes out the last buffered bytes.
  if (!out) {
    if (error) *error = "cannot write " + file.string();
    return false;
  }
  return true;
}

}  // namespace engine
