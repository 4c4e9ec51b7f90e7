// Texture hot paths of the wiping and drawing levels: PNG decoding at level load (stb_image, our
// decoder, against libpng's simplified API), disc stamping through clamped SetPixel against raw
// writes, and the full count of transparent pixels.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/content/texture.h"

namespace {

using engine::Color32;
using engine::Texture;

// Fills the four channels with different functions of x and y, each truncated to a byte: at x =
// 300 red is 44, so larger images repeat every 256 pixels. Both decoders get the same input for a
// given size.
std::vector<std::uint8_t> SamplePng(int size) {
  Texture t("sample", size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      t.SetPixel(x, y, Color32{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                               static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(x * 3 + y)});
  return t.EncodePng();
}

void BM_DecodePng_Stb(benchmark::State& state) {
  const auto png = SamplePng(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto t = Texture::DecodePng("x", png);
    benchmark::DoNotOptimize(t);
  }
  // Throughput counts decoded RGBA bytes, not compressed ones: 256 gives 262144 bytes per
  // iteration. The libpng run uses the same measure.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * state.range(0) * 4);
}
BENCHMARK(BM_DecodePng_Stb)->Arg(256)->Arg(1024);

void BM_DecodePng_Libpng(benchmark::State& state) {
  const auto png = SamplePng(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Needs the zeroed struct with its version set. It reads the header and fills in size and
    // format, so the RGBA request must come after it and before PNG_IMAGE_SIZE, which depends on
    // both.
    png_image_begin_read_from_memory(&image, png.data(), png.size());
    image.format = PNG_FORMAT_RGBA;
    out.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, matching the size computed above.
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * state.range(0) * 4);
}
BENCHMARK(BM_DecodePng_Libpng)->Arg(256)->Arg(1024);

// One brush stamp of the wiping level: a disc of diameter 16 written pixel by pixel.
template <class Write>
void StampDiscs(int size, Write write) {
  // With r = 8 the test is a squared distance below 56.25, so offsets run from -7 to 7. Centres
  // start at 0, so `write` receives coordinates from -7 up and past the far edge, and must clamp
  // them itself.
  const int brush = 16, r = brush / 2;
  for (int cy = 0; cy < size; cy += 5)
    for (int cx = 0; cx < size; cx += 5)
      for (int i = 0; i < brush; ++i)
        for (int j = 0; j < brush; ++j)
          if (float((j - r) * (j - r) + (i - r) * (i - r)) < (r - 0.5f) * (r - 0.5f)) write(cx + j - r, cy + i - r);
}

void BM_StampDiscs_TextureSetPixel(benchmark::State& state) {
  Texture t("canvas", 256, 256);
  for (auto _ : state) {
    StampDiscs(256, [&](int x, int y) { t.SetPixel(x, y, Color32{}); });
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StampDiscs_TextureSetPixel);

void BM_StampDiscs_RawClampedWrites(benchmark::State& state) {
  std::vector<Color32> px(256 * 256);
  for (auto _ : state) {
    StampDiscs(256, [&](int x, int y) {
      px[static_cast<size_t>(std::clamp(y, 0, 255)) * 256 + static_cast<size_t>(std::clamp(x, 0, 255))] = Color32{};
    });
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StampDiscs_RawClampedWrites);

void BM_CountTransparent(benchmark::State& state) {
  Texture t("canvas", 512, 512);
  for (auto _ : state) {
    const auto px = t.Pixels();
    // Only an alpha of exactly 0 counts; the result is consumed so that the scan is not optimised
    // away.
    benchmark::DoNotOptimize(std::count_if(px.begin(), px.end(), [](Color32 c) { return c.a == 0; }));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 512 * 512);
}
BENCHMARK(BM_CountTransparent);

}  // namespace
BENCHMARK_MAIN();
