// Checks pixels of a screenshot of the game's screen at points of the design screen.
//
//   player_screenshot_check shot.png [--design W H] CHECK...
//     at X Y RRGGBB TOL          the pixel at design point (X, Y) is that colour (each channel
//                                within TOL)
//     ink X Y W H RRGGBB MIN     in the design rectangle, at least MIN pixels differ clearly
//                                from the colour RRGGBB (text drawn on a known background)
//     clear X Y W H RRGGBB       no pixel of the design rectangle differs clearly from RRGGBB
//
// Design points have their origin at the lower left, as the engine's screen positions; the
// screenshot may be any size: the design screen is fitted into it as the player draws it.
// Prints one line per failed check and exits 1 when any failed.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/texture.h"
#include "engine/render/screen_fit.h"

namespace {

bool Number(const char* text, float& out) {
  std::string_view s = text;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool Colour(const char* text, engine::Color32& out) {
  std::string_view s = text;
  if (s.size() != 6) return false;
  unsigned v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + 6, v, 16);
  if (ec != std::errc() || p != s.data() + 6) return false;
  out = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 255};
  return true;
}

int Distance(engine::Color32 a, engine::Color32 b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

int Usage(const char* why) {
  std::fprintf(stderr, "player_screenshot_check: %s\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("usage: player_screenshot_check shot.png [--design W H] CHECK...");
  std::string error;
  auto shot = engine::Texture::LoadPng(argv[1], &error);
  if (!shot) return Usage(("cannot read " + std::string(argv[1]) + ": " + error).c_str());
  int i = 2;
  float dw = 1080, dh = 1920;
  if (i < argc && std::string_view(argv[i]) == "--design") {
    if (i + 2 >= argc || !Number(argv[i + 1], dw) || !Number(argv[i + 2], dh)) return Usage("--design W H");
    i += 3;
  }
  const auto fit = engine::ScreenFit::Make(static_cast<int>(dw), static_cast<int>(dh), shot->Width(), shot->Height());
  // A design point's pixel in the texture (lower-left origin, as the PNG was decoded).
  auto pixel = [&](float x, float y) {
    const engine::Vec2 out = fit.ToOutput({x, y});
    return shot->GetPixel(static_cast<int>(out.x), shot->Height() - 1 - static_cast<int>(out.y));
  };
  int failed = 0, checks = 0;
  while (i < argc) {
    const std::string_view kind = argv[i];
    if (kind == "at") {
      float x, y, tol;
      engine::Color32 want;
      if (i + 4 >= argc || !Number(argv[i + 1], x) || !Number(argv[i + 2], y) || !Colour(argv[i + 3], want) ||
          !Number(argv[i + 4], tol))
        return Usage("at X Y RRGGBB TOL");
      const engine::Color32 got = pixel(x, y);
      const bool ok = std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol;
      if (!ok) {
        std::printf("FAIL at %g %g: want %02x%02x%02x, got %02x%02x%02x\n", x, y, want.r, want.g, want.b, got.r, got.g, got.b);
        ++failed;
      }
      i += 5;
    } else if (kind == "ink" || kind == "clear") {
      const bool ink = kind == "ink";
      const int n = ink ? 6 : 5;
      float x, y, w, h, min = 0;
      engine::Color32 bg;
      if (i + n >= argc || !Number(argv[i + 1], x) || !Number(argv[i + 2], y) ||
          !Number(argv[i + 3], w) || !Number(argv[i + 4], h) || !Colour(argv[i + 5], bg) ||
          (ink && !Number(argv[i + 6], min)))
        return Usage(ink ? "ink X Y W H RRGGBB MIN" : "clear X Y W H RRGGBB");
      // Samples every output pixel of the rectangle.
      const engine::Vec2 a = fit.ToOutput({x, y}), b = fit.ToOutput({x + w, y + h});
      int count = 0;
      for (int py = static_cast<int>(b.y); py < static_cast<int>(a.y); ++py)
        for (int px = static_cast<int>(a.x); px < static_cast<int>(b.x); ++px)
          if (Distance(shot->GetPixel(px, shot->Height() - 1 - py), bg) > 90) ++count;
      if (ink ? count < min : count > 0) {
        std::printf("FAIL %s %g %g %g %g: %d pixels differ from %02x%02x%02x\n", ink ? "ink" : "clear", x, y, w, h,
                    count, bg.r, bg.g, bg.b);
        ++failed;
      }
      i += n + 1;
    } else {
      return Usage(("unknown check '" + std::string(kind) + "'").c_str());
    }
    ++checks;
  }
  std::printf("%s: %d of %d checks passed (%dx%d)\n", argv[1], checks - failed, checks, shot->Width(), shot->Height());
  return failed ? 1 : 0;
}
