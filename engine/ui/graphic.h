#pragma once
// Graphics: what a UI element shows and what pointer hit tests find.
//
//   auto& img = node.Add<engine::Image>();
//   img.color = engine::Color(1, 0, 0);
//   img.raycastTarget = false;        // let pointers pass through
//
// A graphic is hit when it is enabled and active, a raycast target, inside every mask above it,
// and no canvas group above it stops raycasts. `tint` is the run-time colour of a button's state
// on top of `color` (EffectiveColor).

#include <string>
#include <utility>

#include "engine/content/content.h"
#include "engine/content/texture.h"
#include "engine/core/node.h"
#include "engine/ui/rect.h"

namespace engine {

class Graphic : public Component {
 public:
  Color color = Color::White();
  bool raycastTarget = true;
  Color tint = Color::White();  // not serialized: set by selectables

  Color EffectiveColor() const { return color * tint; }
  UiRect* Rect() const { return RectOf(GetNode()); }
};

enum class ImageType { Simple, Sliced, Tiled, Filled };

class Image : public Graphic {
 public:
  SpriteRef sprite;
  ImageType type = ImageType::Simple;
  float fillAmount = 1;  // Filled images: the shown fraction
  bool preserveAspect = false;

  // Sizes the rectangle to the sprite's pixel size.
  void SetNativeSize();
};

// A texture shown as is (run-time textures of the drawing levels).
class RawImage : public Graphic {
 public:
  AssetRef<Texture> texture;
};

enum class TextAlign { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

class Text : public Graphic {
 public:
  Text() { color = Color(0.196f, 0.196f, 0.196f, 1); }
  std::string text;
  int fontSize = 14;
  TextAlign alignment = TextAlign::UpperLeft;
  bool richText = true;

  // "SetText" by name, so a bound call can change a label.
  void SetText(std::string t) { text = std::move(t); }
};

// A drop shadow behind the element's graphic; shown while enabled.
class Shadow : public Component {
 public:
  Color effectColor{0, 0, 0, 0.5f};
  Vec2 effectDistance{1, -1};
};

// Clips what is under it to its rectangle (for hit tests too).
class RectMask : public Component {};

}  // namespace engine
