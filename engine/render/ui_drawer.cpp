/*
 * Draws the UI tree back to front through a Renderer whose frame the caller has already begun.
 * DrawUi flattens the node tree into a list, sorts it, and for each graphic works out screen
 * corners, colour and mask clip before DrawGraphic picks the renderer call for its kind. Frame
 * carries a rectangle's screen corners together with its local rectangle, so partial images and
 * shadow offsets can be worked out in local units and still follow rotation and scale.
 * DrawFingerRings is a separate pass, drawn on top when called after DrawUi.
 */
#include "engine/render/ui_drawer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"

namespace engine {
namespace {

struct Item {
  Graphic* graphic;
  int order;
  std::size_t index;
};

// The same walk as the hit test's, so what is seen in front is what a pointer finds first.
void Collect(Node& n, std::vector<Item>& out, std::size_t& index, int sorting) {
  if (!n.ActiveInHierarchy()) return;
  if (Canvas* c = n.Get<Canvas>(); c && c->Enabled()) {
    // Only a canvas with no other canvas above it sets the order; a nested one keeps the order it
    // was handed. As sorting is passed by value, the change reaches this subtree and not the
    // siblings.
    if (!n.Parent() || !CanvasOf(*n.Parent())) sorting = c->sortingOrder;
  }
  // A node's own graphics are numbered before its children's, so with equal order children cover
  // their parent and later siblings cover earlier ones.
  for (Graphic* g : n.GetAll<Graphic>()) out.push_back({g, sorting, index++});
  for (std::size_t i = 0; i < n.ChildCount(); ++i) Collect(*n.Child(i), out, index, sorting);
}

// Every canvas from the node up is enabled.
bool CanvasesEnabled(const Node& node) {
  bool any = false;
  for (const Node* n = &node; n; n = n->Parent()) {
    if (Canvas* c = n->Get<Canvas>()) {
      if (!c->Enabled()) return false;
      any = true;
    }
  }
  // False when there is no canvas at all, so graphics outside a canvas are not drawn.
  return any;
}

TextAlignH AlignH(TextAlign a) {
  switch (a) {
    case TextAlign::UpperLeft:
    case TextAlign::MiddleLeft:
    case TextAlign::LowerLeft:
      return TextAlignH::Left;
    case TextAlign::UpperCenter:
    case TextAlign::MiddleCenter:
    case TextAlign::LowerCenter:
      return TextAlignH::Center;
    default:
      return TextAlignH::Right;
  }
}

TextAlignV AlignV(TextAlign a) {
  switch (a) {
    case TextAlign::UpperLeft:
    case TextAlign::UpperCenter:
    case TextAlign::UpperRight:
      return TextAlignV::Top;
    case TextAlign::MiddleLeft:
    case TextAlign::MiddleCenter:
    case TextAlign::MiddleRight:
      return TextAlignV::Middle;
    default:
      return TextAlignV::Bottom;
  }
}

// A point of the rectangle's local space (pivot at 0, 0) on the screen, from its screen corners.
struct Frame {
  Corners corners;  // on the screen
  Rect local;       // the rectangle in its own space
  // Interpolates from the bottom-left corner along the bottom and left edges. With local.x = -50
  // and width 100, lx = 0 gives u = 0.5. Points outside the rectangle extrapolate, which the
  // shadow offset relies on; a zero-sized side gives 0 instead of dividing by zero.
  Vec2 At(float lx, float ly) const {
    const float u = local.width != 0 ? (lx - local.x) / local.width : 0;
    const float v = local.height != 0 ? (ly - local.y) / local.height : 0;
    return corners[0] + (corners[3] - corners[0]) * u + (corners[1] - corners[0]) * v;
  }
  Corners Sub(Rect r) const {
    return {At(r.x, r.y), At(r.x, r.y + r.height), At(r.x + r.width, r.y + r.height), At(r.x + r.width, r.y)};
  }
};

void DrawImage(Renderer& renderer, const Image& image, const Frame& frame, Color color) {
  Rect area = frame.local;
  Sprite* sprite = image.sprite.Get();
  if (sprite && image.preserveAspect && sprite->Rect().width > 0 && sprite->Rect().height > 0) {
    const float aspect = static_cast<float>(sprite->Rect().width) / static_cast<float>(sprite->Rect().height);
    // Shrinks the side that is too long and centres the result. A square sprite in a 200 x 100
    // area becomes 100 x 100, moved right by 50. The tiny minimum guards against a zero height.
    if (area.width / std::max(area.height, 1e-6f) > aspect) {
      const float w = area.height * aspect;
      area.x += (area.width - w) / 2;
      area.width = w;
    } else {
      const float h = area.width / aspect;
      area.y += (area.height - h) / 2;
      area.height = h;
    }
  }
  PixelRect block = sprite ? sprite->Rect() : PixelRect{};
  if (image.type == ImageType::Filled) {
    const float f = Clamp01(image.fillAmount);
    if (f <= 0) return;
    // The fill grows from the left edge, after the aspect fit. Area and source block are cut by
    // the same fraction, so the picture is revealed rather than squeezed: at 0.25 a sprite 100
    // pixels wide shows its left 25. At least one source pixel is kept for very small fills.
    area.width *= f;
    block.width = std::max(1, static_cast<int>(static_cast<float>(block.width) * f + 0.5f));
  }
  const Corners corners = frame.Sub(area);
  if (!sprite) {
    renderer.FillQuad(corners, color);
    return;
  }
  renderer.DrawImage(corners, sprite->SharedTexture(), block, color);
}

void DrawGraphic(Renderer& renderer, const Graphic& g, const Frame& frame, Color color) {
  if (auto* image = dynamic_cast<const Image*>(&g)) {
    DrawImage(renderer, *image, frame, color);
  } else if (auto* raw = dynamic_cast<const RawImage*>(&g)) {
    const auto& tex = raw->texture.Shared();
    if (raw->texture) renderer.DrawImage(frame.corners, tex, {0, 0, tex->Width(), tex->Height()}, color);
  } else if (auto* text = dynamic_cast<const Text*>(&g)) {
    TextStyle style;
    style.fontSize = static_cast<float>(text->fontSize);
    style.color = color;
    style.alignH = AlignH(text->alignment);
    style.alignV = AlignV(text->alignment);
    style.richText = text->richText;
    renderer.DrawText(frame.corners, frame.local.Size(), text->text, style);
  }
}

// The screen box of every enabled mask above (and on) the node, intersected; none without masks.
std::optional<Rect> MaskClip(const Node& node, const Camera* camera) {
  std::optional<Rect> clip;
  for (const Node* n = &node; n; n = n->Parent()) {
    RectMask* m = n->Get<RectMask>();
    if (!m || !m->Enabled()) continue;
    UiRect* r = RectOf(*n);
    if (!r) continue;
    // Starting bounds beyond any screen position, so the first corner replaces them. A rotated
    // mask clips to its axis-aligned bounding box, not to its exact shape.
    Vec2 lo{1e30f, 1e30f}, hi{-1e30f, -1e30f};
    for (const Vec3& w : r->WorldCorners()) {
      const Vec2 s = camera ? camera->WorldToScreenPoint(w).xy() : w.xy();
      lo = {std::min(lo.x, s.x), std::min(lo.y, s.y)};
      hi = {std::max(hi.x, s.x), std::max(hi.y, s.y)};
    }
    Rect box = Rect::MinMax(lo, hi);
    if (clip) {
      const Vec2 a{std::max(clip->x, box.x), std::max(clip->y, box.y)};
      const Vec2 b{std::min(clip->Max().x, box.Max().x), std::min(clip->Max().y, box.Max().y)};
      // Masks that do not overlap give an empty box instead of a negative size: x ranges 0 to 100
      // and 150 to 200 give a = 150, b = 100, so width 0. That differs from an empty optional,
      // which means no clipping.
      box = Rect::MinMax(a, {std::max(a.x, b.x), std::max(a.y, b.y)});
    }
    clip = box;
  }
  return clip;
}

}  // namespace

void DrawUi(Engine& engine, Renderer& renderer) {
  std::vector<Item> all;
  std::size_t index = 0;
  for (Node* root : engine.GetWorld().Roots()) Collect(*root, all, index, 0);
  std::stable_sort(all.begin(), all.end(), [](const Item& a, const Item& b) {
    return a.order != b.order ? a.order < b.order : a.index < b.index;
  });
  bool clipped = false;
  for (const Item& item : all) {
    Graphic& g = *item.graphic;
    if (!g.ActiveAndEnabled() || g.Destroying()) continue;
    Node& n = g.GetNode();
    Canvas* canvas = CanvasOf(n);
    UiRect* rect = RectOf(n);
    if (!canvas || !rect || !CanvasesEnabled(n)) continue;
    const Camera* camera = nullptr;
    // In other modes the world corners are already screen points and camera stays null. A
    // world-space canvas without a camera cannot be placed on the screen, so its graphics are
    // skipped.
    if (canvas->mode == CanvasMode::WorldSpace) {
      camera = canvas->CameraForEvents();
      if (!camera) continue;
    }
    Frame frame;
    const auto world = rect->WorldCorners();
    for (std::size_t i = 0; i < 4; ++i)
      frame.corners[i] = camera ? camera->WorldToScreenPoint(world[i]).xy() : world[i].xy();
    frame.local = rect->LocalRect();

    Color color = g.EffectiveColor();
    color.a *= GroupAlpha(n);
    if (color.a <= 0) continue;

    const std::optional<Rect> clip = MaskClip(n, camera);
    // Set before the shadow is drawn, so the mask limits both. The clip persists in the renderer
    // between items; clipped remembers that it must be lifted for the next unmasked one.
    if (clip) {
      renderer.SetClip(&*clip);
      clipped = true;
    } else if (clipped) {
      renderer.SetClip(nullptr);
      clipped = false;
    }

    if (Shadow* shadow = n.Get<Shadow>(); shadow && shadow->ActiveAndEnabled()) {
      Frame moved = frame;
      // The difference of two mapped points turns the local distance into a screen offset. If a
      // rectangle 100 units wide covers 200 on the screen, a distance of 3 along x moves the
      // shadow by 6.
      const Vec2 offset = frame.At(frame.local.x + shadow->effectDistance.x, frame.local.y + shadow->effectDistance.y) -
                          frame.At(frame.local.x, frame.local.y);
      for (Vec2& c : moved.corners) c += offset;
      Color sc = shadow->effectColor;
      // The shadow fades with its graphic: 0.5 times a graphic alpha of 0.5 gives 0.25.
      sc.a *= color.a;
      DrawGraphic(renderer, g, moved, sc);
    }
    DrawGraphic(renderer, g, frame, color);
  }
  // Without this, the last item's mask would also limit whatever the caller draws next, such as
  // the finger rings.
  if (clipped) renderer.SetClip(nullptr);
}

namespace {

constexpr int kRingSegments = 32;

// Approximates the ring with 32 flat quads of 11.25 degrees each. Neighbours compute their shared
// edge from the same angle expression, so they meet without gaps.
void FillRing(Renderer& renderer, Vec2 centre, float inner, float outer, Color color) {
  constexpr float kStep = 6.28318530718f / kRingSegments;
  for (int i = 0; i < kRingSegments; ++i) {
    const Vec2 a{std::cos(kStep * static_cast<float>(i)), std::sin(kStep * static_cast<float>(i))};
    const Vec2 b{std::cos(kStep * static_cast<float>(i + 1)), std::sin(kStep * static_cast<float>(i + 1))};
    renderer.FillQuad({centre + a * inner, centre + a * outer, centre + b * outer, centre + b * inner}, color);
  }
}

}  // namespace

void DrawFingerRings(Engine& engine, Renderer& renderer) {
  const Input* input = engine.FindModule<Input>();
  if (!input) return;
  for (const Touch& touch : input->Touches()) {
    // Finger 0 gets no ring, nor do touches that have just ended or been cancelled.
    if (touch.fingerId == 0 || touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled) continue;
    FillRing(renderer, touch.position, 40, 46, Color{0, 0, 0, 0.55f});  // an edge for light backgrounds
    FillRing(renderer, touch.position, 33, 40, Color{1, 1, 1, 0.9f});
  }
}

}  // namespace engine
