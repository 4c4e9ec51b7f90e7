#pragma once
// 32-bit RGBA textures: decoded from PNG files or made at run time. No mipmaps; addressing is
// clamped, so single-pixel reads and writes outside the texture land on its border. Pixel (0, 0)
// is the lower-left corner, as in UI local coordinates; PNG rows are flipped on decode and encode.
// Apply() is the upload step: it counts and calls the upload hooks of the renderers alive (none when
// headless).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/content/asset.h"

namespace engine {

struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color32&) const = default;
};

// A block of pixels: x, y of its lower-left pixel, width and height.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

enum class FilterMode { Point, Bilinear };

class Texture final : public Asset {
 public:
  // A run-time texture: every pixel transparent black (all channels 0), readable.
  Texture(std::string name, int width, int height);

  // Decodes PNG bytes into RGBA; nothing (with the reason in *error) when they are not a PNG image.
  static std::shared_ptr<Texture> DecodePng(std::string name, std::span<const std::uint8_t> bytes,
                                            std::string* error = nullptr);
  static std::shared_ptr<Texture> LoadPng(const std::filesystem::path& file, std::string* error = nullptr);
  // PNG bytes of the texture (rows flipped back so the file looks as drawn).
  std::vector<std::uint8_t> EncodePng() const;

  static constexpr AssetKind kKind = AssetKind::Texture;
  AssetKind Kind() const override { return kKind; }

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool HasMipmaps() const { return false; }
  FilterMode Filter() const { return filter_; }
  void SetFilter(FilterMode f) { filter_ = f; }
  // Packaged textures allow pixel reads only when their atlas says so; run-time textures always do.
  bool Readable() const { return readable_; }
  void SetReadable(bool r) { readable_ = r; }

  // Clamped addressing: coordinates outside the texture are moved onto its border.
  Color32 GetPixel(int x, int y) const {
    return pixels_.empty() ? Color32{} : pixels_[Index(x, y)];
  }
  void SetPixel(int x, int y, Color32 c) {
    if (!pixels_.empty()) pixels_[Index(x, y)] = c;
  }

  // A block that must lie inside the texture, rows from the bottom up; nothing (and a log line)
  // when it does not, or when the texture does not allow pixel reads.
  std::optional<std::vector<Color32>> GetPixels(PixelRect block) const;
  std::span<const Color32> Pixels() const { return pixels_; }
  // Writes a block inside the texture; false (and a log line) when it is outside or the pixel
  // count does not match.
  bool SetPixels(PixelRect block, std::span<const Color32> pixels);
  bool SetPixels(std::span<const Color32> all);

  // Upload of the pixels to the renderer.
  void Apply();
  std::uint64_t UploadCount() const { return uploads_; }
  using UploadHook = std::function<void(const Texture&)>;
  // Every renderer that caches textures adds its hook and removes it when it goes; Apply() calls
  // all of them, in the order they were added. The id is for RemoveUploadHook (never 0).
  static std::uint64_t AddUploadHook(UploadHook hook);
  static void RemoveUploadHook(std::uint64_t id);

 protected:
  void ReleaseData() override;

 private:
  size_t Index(int x, int y) const {
    const int cx = x < 0 ? 0 : (x >= width_ ? width_ - 1 : x);
    const int cy = y < 0 ? 0 : (y >= height_ ? height_ - 1 : y);
    return static_cast<size_t>(cy) * static_cast<size_t>(width_) + static_cast<size_t>(cx);
  }
  bool Inside(PixelRect block) const;

  int width_ = 0, height_ = 0;
  FilterMode filter_ = FilterMode::Bilinear;
  bool readable_ = true;
  std::vector<Color32> pixels_;
  std::uint64_t uploads_ = 0;
};

}  // namespace engine
