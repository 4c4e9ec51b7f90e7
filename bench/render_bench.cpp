// The desktop player's frame drawing: a screen of the UI (coloured panels, sprites from one atlas
// and labels) drawn with DrawUi through our Renderer, against the same rectangles, atlas blocks
// and already rasterised labels handed straight to SDL's renderer. Both draw into the same kind
// of offscreen software surface, so the difference is our walk of the UI tree, our quad set-up
// and our caches.
#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "engine/render/ui_drawer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"

namespace {

constexpr int kPanels = 60, kSprites = 60, kLabels = 20;
// Half of the 1080 by 1920 screen that the direct version scales from, so one screen point is half
// a pixel.
constexpr int kOutW = 540, kOutH = 960;

struct Placed {
  engine::Rect rect;  // screen points
  int kind;           // 0 panel, 1 sprite, 2 label
  int index;
};

std::vector<Placed> Layout() {
  std::vector<Placed> out;
  for (int i = 0; i < kPanels + kSprites + kLabels; ++i) {
    // Kinds come in blocks: indices 0 to 59 are panels, 60 to 119 sprites and 120 to 139 labels.
    // The multipliers scatter the rectangles, with overlaps; index 10 lands at x 70, y 410. Some
    // labels run past the right edge: index 120 starts at 840 and is 360 wide.
    const int kind = i < kPanels ? 0 : i < kPanels + kSprites ? 1 : 2;
    const float x = static_cast<float>((i * 97) % 900), y = static_cast<float>((i * 211) % 1700);
    out.push_back({{x, y, kind == 2 ? 360.f : 160.f, kind == 2 ? 60.f : 160.f}, kind, i});
  }
  return out;
}

std::shared_ptr<engine::Texture> Atlas() {
  auto tex = std::make_shared<engine::Texture>("atlas", 256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      tex->SetPixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 128, 255});
  return tex;
}

void BM_DrawUi_OurRenderer(benchmark::State& state) {
  engine::Engine engine;
  auto renderer = engine::Renderer::Offscreen(kOutW, kOutH);
  auto tex = Atlas();
  auto atlas = std::make_shared<engine::SpriteAtlas>("a", "a", tex);
  auto sprite = atlas->AddSprite("s", {64, 64, 64, 64});
  engine::Node& canvas = engine.GetWorld().CreateNode("Canvas");
  engine::EnsureRect(canvas);
  canvas.Add<engine::Canvas>();
  for (const Placed& p : Layout()) {
    engine::Node& n = engine.GetWorld().CreateNode("n" + std::to_string(p.index), &canvas);
    engine::UiRect& r = engine::EnsureRect(n);
    // With anchors and pivot at zero, the anchored position is the rectangle's lower left corner,
    // so the values from Layout go in unchanged.
    r.SetAnchors({0, 0}, {0, 0});
    r.SetPivot({0, 0});
    r.SetAnchoredPosition({p.rect.x, p.rect.y});
    r.SetSizeDelta({p.rect.width, p.rect.height});
    if (p.kind == 0) {
      n.Add<engine::Image>().color = engine::Color{0.2f, 0.5f, 0.8f, 1};
    } else if (p.kind == 1) {
      n.Add<engine::Image>().sprite = engine::SpriteRef::Direct(sprite);
    } else {
      auto& t = n.Add<engine::Text>();
      t.text = "Label " + std::to_string(p.index);
      t.fontSize = 40;
    }
  }
  // One step runs before the timing. The loop only draws, so the cost of updating the tree is not
  // measured.
  engine.Step();
  for (auto _ : state) {
    renderer->BeginFrame();
    engine::DrawUi(engine, *renderer);
    renderer->EndFrame();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kPanels + kSprites + kLabels));
}
BENCHMARK(BM_DrawUi_OurRenderer)->Unit(benchmark::kMicrosecond);

void BM_DrawUi_SdlDirect(benchmark::State& state) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kOutW, kOutH, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  auto atlas = Atlas();
  SDL_Texture* tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 256, 256);
  SDL_UpdateTexture(tex, nullptr, atlas->Pixels().data(), 256 * 4);
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  TTF_Init();
  // Size 20 and the wrap width of 180 below are the label's 40 points and 360 points at half
  // scale.
  TTF_Font* font = TTF_OpenFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 20);
  const auto layout = Layout();
  std::vector<SDL_Texture*> labels;
  // Labels are rasterised once, in layout order. The draw loop takes them by a running counter and
  // relies on that same order.
  for (const Placed& p : layout) {
    if (p.kind != 2) continue;
    SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(font, ("Label " + std::to_string(p.index)).c_str(),
                                                    SDL_Color{255, 255, 255, 255}, 180);
    labels.push_back(SDL_CreateTextureFromSurface(r, s));
    SDL_FreeSurface(s);
  }
  const float scale = static_cast<float>(kOutW) / 1080.f;
  for (auto _ : state) {
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    std::size_t label = 0;
    for (const Placed& p : layout) {
      // Layout measures y upwards from the bottom, SDL downwards from the top. Index 10, at y 410
      // with height 160, gets its top at (1920 - 410 - 160) * 0.5 = 675.
      const SDL_FRect dst{p.rect.x * scale, (1920.f - p.rect.y - p.rect.height) * scale, p.rect.width * scale,
                          p.rect.height * scale};
      if (p.kind == 0) {  // opaque: filled without blending, as the renderer does
        // The panel colour of the other benchmark in bytes: 0.2, 0.5 and 0.8 times 255, rounded.
        SDL_SetRenderDrawColor(r, 51, 128, 204, 255);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_RenderFillRectF(r, &dst);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
      } else if (p.kind == 1) {
        const SDL_Rect src{64, 64, 64, 64};
        SDL_RenderCopyExF(r, tex, &src, &dst, 0, nullptr, SDL_FLIP_VERTICAL);
      } else {
        int w = 0, h = 0;
        SDL_QueryTexture(labels[label], nullptr, nullptr, &w, &h);
        // Drawn at the texture's own size, so the text is copied without scaling.
        const SDL_FRect text{dst.x, dst.y, static_cast<float>(w), static_cast<float>(h)};
        // The text was rasterised white, and the modulation multiplies it down to dark grey.
        SDL_SetTextureColorMod(labels[label], 50, 50, 50);
        SDL_RenderCopyF(r, labels[label++], nullptr, &text);
      }
    }
    // SDL may queue draw calls, so presenting inside the loop makes their execution count towards
    // the frame.
    SDL_RenderPresent(r);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kPanels + kSprites + kLabels));
  // Textures belong to the renderer and go before it. The surface is freed last because the
  // software renderer draws into it.
  for (SDL_Texture* t : labels) SDL_DestroyTexture(t);
  TTF_CloseFont(font);
  TTF_Quit();
  SDL_DestroyTexture(tex);
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(surface);
}
BENCHMARK(BM_DrawUi_SdlDirect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
