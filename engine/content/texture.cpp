/*
 * Keeps texture pixels in main memory, converts them from and to PNG, and copies rectangular
 * blocks in and out. Rows are stored bottom first while PNG rows run top first, so decoding and
 * encoding both flip them. SetPixels changes only this memory; Apply then counts an upload and
 * calls the registered hooks, which are shared by all textures and kept in a list behind one
 * mutex.
 */
#include "engine/content/texture.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

#include "engine/core/log.h"

namespace engine {
namespace {

// The mutex and the hook list are function-local statics, created on first use, so even static
// initializers elsewhere can register hooks.
std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
// Ids start at 1 and only grow, so a removed hook's id is not handed out again.
struct UploadHooks {
  std::uint64_t nextId = 1;
  std::vector<std::pair<std::uint64_t, Texture::UploadHook>> hooks;
};
UploadHooks& Hooks() {
  static UploadHooks hooks;
  return hooks;
}

// Gives x, y, width and height in that order, such as (0, 0, 4, 2), for the error lines.
std::string Describe(PixelRect b) {
  std::string s;
  for (int v : {b.x, b.y, b.width, b.height}) {
    s += s.empty() ? "(" : ", ";
    s += std::to_string(v);
  }
  s += ")";
  return s;
}

}  // namespace

std::string_view AssetKindName(AssetKind kind) {
  switch (kind) {
    case AssetKind::Texture: return "Texture";
    case AssetKind::Sprite: return "Sprite";
    case AssetKind::SpriteAtlas: return "SpriteAtlas";
    case AssetKind::Template: return "Template";
    case AssetKind::AnimatorController: return "AnimatorController";
    case AssetKind::Data: return "Data";
    case AssetKind::Text: return "Text";
  }
  // Reached only by a value that is none of the enumerators above, such as one cast from an
  // integer.
  return "?";
}

// Negative sizes become 0. The pixel count is computed from the members width_ and height_, so the
// class must declare both before pixels_.
Texture::Texture(std::string name, int width, int height)
    : Asset(std::move(name)),
      width_(std::max(0, width)),
      height_(std::max(0, height)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_)) {}

std::shared_ptr<Texture> Texture::DecodePng(std::string name, std::span<const std::uint8_t> bytes,
                                            std::string* error) {
  // stb takes the length as an int, so a larger size could not be passed on correctly.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    if (error) *error = "file too large";
    return nullptr;
  }
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // stb also decodes other formats, such as JPEG, and this test keeps them out. The length is
  // compared first so that a short input is not read past its end.
  if (bytes.size() < sizeof kSignature || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) {
    if (error) *error = "not a PNG file";
    return nullptr;
  }
  int w = 0, h = 0, channels = 0;
  // The final 4 asks for four channels whatever the file has; channels receives the file's own
  // count and is not used for the row size.
  stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!data) {
    if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "not an image";
    return nullptr;
  }
  auto tex = std::make_shared<Texture>(std::move(name), w, h);
  const size_t row = static_cast<size_t>(w) * 4;
  // For a height of 3, source row 0 lands in row 2 and source row 2 in row 0. The copy relies on a
  // pixel being four bytes in stb's channel order.
  for (int y = 0; y < h; ++y) {
    // Image rows run top-down; texture rows run bottom-up.
    std::memcpy(&tex->pixels_[static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w)],
                data + static_cast<size_t>(y) * row, row);
  }
  // stb allocated this buffer, so its own function frees it; the texture has its own copy by now.
  stbi_image_free(data);
  return tex;
}

std::shared_ptr<Texture> Texture::LoadPng(const std::filesystem::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + file.string();
    return nullptr;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodePng(file.filename().string(), bytes, error);
}

std::vector<std::uint8_t> Texture::EncodePng() const {
  std::vector<std::uint8_t> out;
  // An empty texture gives an empty result without calling stb.
  if (width_ == 0 || height_ == 0) return out;
  std::vector<Color32> flipped(pixels_.size());
  for (int y = 0; y < height_; ++y) {
    std::copy_n(&pixels_[static_cast<size_t>(height_ - 1 - y) * static_cast<size_t>(width_)], width_,
                &flipped[static_cast<size_t>(y) * static_cast<size_t>(width_)]);
  }
  // The lambda has to convert to a plain C function pointer and so cannot capture; the output
  // vector travels through ctx. It appends, so the data may arrive in several pieces. The last
  // argument is the row length in bytes.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
        const auto* p = static_cast<const std::uint8_t*>(data);
        v->insert(v->end(), p, p + size);
      },
      &out, width_, height_, 4, flipped.data(), width_ * 4);
  return out;
}

bool Texture::Inside(PixelRect b) const {
  // Subtracting from the size avoids the overflow that b.x + b.width could cause: at x 4 in a
  // texture 8 wide, a width of INT_MAX is compared with 4 and refused. The sign tests must come
  // first for this to hold.
  return b.x >= 0 && b.y >= 0 && b.width >= 0 && b.height >= 0 && b.width <= width_ - b.x &&
         b.height <= height_ - b.y;
}

std::optional<std::vector<Color32>> Texture::GetPixels(PixelRect b) const {
  if (!readable_) {
    LogError("[Texture] " + Name() + " does not allow pixel reads");
    return std::nullopt;
  }
  if (!Inside(b)) {
    LogError("[Texture] GetPixels: block " + Describe(b) + " is outside " + Name() + " (" +
                     std::to_string(width_) + " x " + std::to_string(height_) + ")");
    return std::nullopt;
  }
  // The result is packed without gaps, bottom row first. In a texture 8 wide, the block (2, 1, 3,
  // 2) copies 3 pixels from index 10 and 3 from index 18.
  std::vector<Color32> out(static_cast<size_t>(b.width) * static_cast<size_t>(b.height));
  for (int row = 0; row < b.height; ++row) {
    std::copy_n(&pixels_[static_cast<size_t>(b.y + row) * static_cast<size_t>(width_) + static_cast<size_t>(b.x)],
                b.width, &out[static_cast<size_t>(row) * static_cast<size_t>(b.width)]);
  }
  return out;
}

bool Texture::SetPixels(PixelRect b, std::span<const Color32> pixels) {
  // The pixel count must match exactly, and nothing is written otherwise. Unlike GetPixels, this
  // does not look at readable_.
  if (!Inside(b) || pixels.size() != static_cast<size_t>(b.width) * static_cast<size_t>(b.height)) {
    LogError("[Texture] SetPixels: block " + Describe(b) + " with " + std::to_string(pixels.size()) +
                     " pixels does not fit " + Name() + " (" + std::to_string(width_) + " x " +
                     std::to_string(height_) + ")");
    return false;
  }
  for (int row = 0; row < b.height; ++row) {
    std::copy_n(&pixels[static_cast<size_t>(row) * static_cast<size_t>(b.width)], b.width,
                &pixels_[static_cast<size_t>(b.y + row) * static_cast<size_t>(width_) + static_cast<size_t>(b.x)]);
  }
  return true;
}

bool Texture::SetPixels(std::span<const Color32> all) { return SetPixels({0, 0, width_, height_}, all); }

void Texture::Apply() {
  ++uploads_;
  std::vector<std::pair<std::uint64_t, UploadHook>> hooks;
  {
    // The list is copied under the lock and the hooks run after it is released, so a hook may add
    // or remove hooks without locking the same mutex twice. Such changes count from the next
    // Apply.
    std::lock_guard lock(HookMutex());
    hooks = Hooks().hooks;
  }
  for (const auto& [id, hook] : hooks)
    if (hook) hook(*this);
}

std::uint64_t Texture::AddUploadHook(UploadHook hook) {
  std::lock_guard lock(HookMutex());
  const std::uint64_t id = Hooks().nextId++;
  Hooks().hooks.emplace_back(id, std::move(hook));
  return id;
}

void Texture::RemoveUploadHook(std::uint64_t id) {
  std::lock_guard lock(HookMutex());
  auto& hooks = Hooks().hooks;
  // An unknown id matches no entry and changes nothing.
  std::erase_if(hooks, [id](const auto& entry) { return entry.first == id; });
}

void Texture::ReleaseData() {
  // clear() alone would keep the memory reserved. With the size set to 0 as well, Inside refuses
  // any non-empty block and EncodePng returns nothing.
  pixels_.clear();
  pixels_.shrink_to_fit();
  width_ = height_ = 0;
}

}  // namespace engine
