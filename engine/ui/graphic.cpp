/*
 * Resizes an image to its sprite and registers the graphic components, their enums and their
 * fields with the global type registry. The drawing and hit testing of these components happen
 * elsewhere.
 */
#include "engine/ui/graphic.h"

#include "engine/core/type_registry.h"

namespace engine {

// Takes one unit of rectangle size per unit of the sprite's block, so a 200 by 80 block gives a
// 200 by 80 rectangle. Without a sprite or a UI rectangle nothing changes.
void Image::SetNativeSize() {
  Sprite* s = sprite.Get();
  UiRect* r = Rect();
  if (!s || !r) return;
  r->SetSize({static_cast<float>(s->Rect().width), static_cast<float>(s->Rect().height)});
}

namespace {
const detail::Registrar kRegister([] {
  auto& r = TypeRegistry::Global();
  r.RegisterEnum<ImageType>("ImageType", {{"Simple", ImageType::Simple}, {"Sliced", ImageType::Sliced},
                                          {"Tiled", ImageType::Tiled}, {"Filled", ImageType::Filled}});
  r.RegisterEnum<TextAlign>("TextAlign", {{"UpperLeft", TextAlign::UpperLeft}, {"UpperCenter", TextAlign::UpperCenter},
                                          {"UpperRight", TextAlign::UpperRight}, {"MiddleLeft", TextAlign::MiddleLeft},
                                          {"MiddleCenter", TextAlign::MiddleCenter}, {"MiddleRight", TextAlign::MiddleRight},
                                          {"LowerLeft", TextAlign::LowerLeft}, {"LowerCenter", TextAlign::LowerCenter},
                                          {"LowerRight", TextAlign::LowerRight}});
  // Colour and raycastTarget are registered once here; Image, RawImage and Text name Graphic as
  // their base and list only their own fields.
  r.Register<Graphic, Component>("Graphic", [](TypeBuilder<Graphic>& t) {
    t.Field("color", &Graphic::color).Field("raycastTarget", &Graphic::raycastTarget);
  });
  r.Register<Image, Graphic>("Image", [](TypeBuilder<Image>& t) {
    t.Field("sprite", &Image::sprite)
        .Field("type", &Image::type)
        .Field("fillAmount", &Image::fillAmount)
        .Field("preserveAspect", &Image::preserveAspect)
        .Method("SetNativeSize", &Image::SetNativeSize);
  });
  r.Register<RawImage, Graphic>("RawImage", [](TypeBuilder<RawImage>& t) { t.Field("texture", &RawImage::texture); });
  r.Register<Text, Graphic>("Text", [](TypeBuilder<Text>& t) {
    t.Field("text", &Text::text)
        .Field("fontSize", &Text::fontSize)
        .Field("alignment", &Text::alignment)
        .Field("richText", &Text::richText)
        .Method("SetText", &Text::SetText);
  });
  // Its base is Component, not Graphic, as it sits beside the graphic it repeats.
  r.Register<Shadow, Component>("Shadow", [](TypeBuilder<Shadow>& t) {
    t.Field("effectColor", &Shadow::effectColor).Field("effectDistance", &Shadow::effectDistance);
  });
  // It has no fields to register: hit testing asks only whether an enabled mask is on the node,
  // then skips the whole branch when the pointer is outside its rectangle.
  r.Register<RectMask, Component>("RectMask");
});
}  // namespace

// Referenced by the engine so this unit's registrations are always linked.
namespace detail {
void LinkUnit_graphic() {}
}  // namespace detail

}  // namespace engine
