/*
 * Rectangle layout and camera mapping are checked against numbers worked out by hand. Canvases
 * start at 1080 by 1920, so a centred box has its middle at (540, 960), and most expected corners
 * follow from that point, the anchors, the pivot and the size delta. Results are read straight
 * after a setter, without stepping the engine, so a change has to show at once.
 */
#include <gtest/gtest.h>

#include "engine/device/screen.h"
#include "tests/engine/ui/ui_fixture.h"

namespace {

using engine::Vec2;
using engine::Vec3;

TEST(UiGeometry, CentredRectangleOnAnOverlayHasTheExpectedCorners) {
  engine::Engine e;
  engine::Node& canvas = uitest::MakeCanvas(e);
  engine::Node& box = uitest::MakeBox(e, canvas, "Box", {200, 100});
  // Corners run bottom-left, top-left, top-right, bottom-right. Half of 200 by 100 around (540,
  // 960) gives x 440 to 640 and y 910 to 1010.
  auto c = engine::RectOf(box)->WorldCorners();
  EXPECT_EQ(c[0], (Vec3{440, 910, 0}));
  EXPECT_EQ(c[1], (Vec3{440, 1010, 0}));
  EXPECT_EQ(c[2], (Vec3{640, 1010, 0}));
  EXPECT_EQ(c[3], (Vec3{640, 910, 0}));
}

TEST(UiGeometry, AnchorsPivotStretchRotationAndScale) {
  engine::Engine e;
  engine::Node& canvas = uitest::MakeCanvas(e);
  struct Case {
    const char* name;
    Vec2 anchorMin, anchorMax, pivot, pos, sizeDelta;
    Vec3 bottomLeft, topRight;
  };
  // Size is the anchor span plus the size delta. With margins the width is 1080 - 40 = 1040,
  // leaving 20 on both sides; at the top the span has no height, so the box is 200 high and hangs
  // from its pivot at y 1920 down to 1720.
  const Case cases[] = {
      {"bottom-left anchor, bottom-left pivot", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 50}, {10, 20}, {110, 70}},
      {"top-right anchor, centre pivot", {1, 1}, {1, 1}, {0.5f, 0.5f}, {-50, -50}, {100, 100}, {980, 1820}, {1080, 1920}},
      {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -40}, {20, 20}, {1060, 1900}},
      {"stretched horizontally at the top", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 200}, {0, 1720}, {1080, 1920}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Node& n = e.GetWorld().CreateNode(c.name, &canvas);
    engine::UiRect& r = engine::EnsureRect(n);
    r.SetAnchors(c.anchorMin, c.anchorMax);
    r.SetPivot(c.pivot);
    r.SetAnchoredPosition(c.pos);
    r.SetSizeDelta(c.sizeDelta);
    auto corners = r.WorldCorners();
    EXPECT_EQ(corners[0], c.bottomLeft);
    EXPECT_EQ(corners[2], c.topRight);
  }

  engine::Node& rotated = uitest::MakeBox(e, canvas, "Rotated", {200, 100});
  engine::RectOf(rotated)->SetLocalEulerAngles({0, 0, 90});
  engine::RectOf(rotated)->SetLocalScale({2, 2, 1});
  // Scaled to 400 by 200 and turned a quarter, the box covers x 440 to 640 and y 760 to 1160.
  // Without the turn, the two points below would swap their answers.
  engine::Rect w = engine::RectOf(rotated)->WorldRect();
  EXPECT_NEAR(w.width, 200, 1e-3);
  EXPECT_NEAR(w.height, 400, 1e-3);
  EXPECT_TRUE(engine::RectOf(rotated)->ContainsWorldPoint({540, 1150}));
  EXPECT_FALSE(engine::RectOf(rotated)->ContainsWorldPoint({700, 960}));
}

TEST(UiGeometry, ReparentingKeepsWorldOrLocalPlacementAndSizesFollowTheParent) {
  engine::Engine e;
  engine::Node& canvas = uitest::MakeCanvas(e);
  engine::Node& a = uitest::MakeBox(e, canvas, "A", {400, 400}, {-200, 0});
  engine::Node& b = uitest::MakeBox(e, canvas, "B", {400, 400}, {200, 300});
  engine::Node& item = uitest::MakeBox(e, a, "Item", {50, 50}, {10, 10});
  Vec3 world = item.GetTransform().Position();
  item.SetParent(&b, true);
  EXPECT_EQ(item.GetTransform().Position(), world);
  // The item stands at (350, 970) and B's centre at (740, 1260); the difference is (-390, -290).
  // The second move keeps these numbers instead of the world position.
  EXPECT_EQ(engine::RectOf(item)->AnchoredPosition(), (Vec2{-390, -290}));
  item.SetParent(&a, false);
  EXPECT_EQ(engine::RectOf(item)->AnchoredPosition(), (Vec2{-390, -290}));

  engine::Node& fill = e.GetWorld().CreateNode("Fill", &a);
  engine::UiRect& f = engine::EnsureRect(fill);
  f.SetAnchors({0, 0}, {1, 1});
  f.SetSizeDelta({0, 0});
  EXPECT_EQ(f.Size(), (Vec2{400, 400}));
  engine::RectOf(a)->SetSizeDelta({600, 100});
  EXPECT_EQ(f.Size(), (Vec2{600, 100}));
  f.SetSize({500, 50});
  // Setting an absolute size on a stretched rectangle stores the difference to the parent: 500 -
  // 600 = -100 and 50 - 100 = -50.
  EXPECT_EQ(f.SizeDelta(), (Vec2{-100, -50}));
  EXPECT_TRUE(engine::RectsOverlap(*engine::RectOf(a), f));
}

TEST(UiGeometry, OverlayFollowsTheScreenAndWorldCanvasesUseTheCamera) {
  engine::Engine e;
  auto& screen = e.Module<engine::Screen>();
  engine::Node& canvas = uitest::MakeCanvas(e);
  screen.SetSize(1080, 2340);
  EXPECT_EQ(engine::RectOf(canvas)->Size(), (Vec2{1080, 2340}));

  engine::Node& camNode = e.GetWorld().CreateNode("Cam");
  auto& cam = camNode.Add<engine::Camera>();
  // The orthographic size is half the view height, so 1170 matches one world unit to one pixel on
  // a 2340 high screen, and half the width is 540.
  cam.orthographicSize = 1170;
  camNode.GetTransform().SetPosition({300, 500, -10});
  Vec3 v = cam.WorldToViewportPoint({300, 500 + 1170, 0});
  EXPECT_NEAR(v.y, 1, 1e-6);
  EXPECT_NEAR(v.x, 0.5, 1e-6);
  Vec3 back = cam.ViewportToWorldPoint({1, 1, 10});
  EXPECT_NEAR(back.x, 300 + 540, 1e-3);
  EXPECT_NEAR(back.y, 500 + 1170, 1e-3);
  Vec3 s = cam.ScreenToWorldPoint({540, 1170, 0});
  EXPECT_NEAR(s.x, 300, 1e-3);
  EXPECT_NEAR(s.y, 500, 1e-3);
}

}  // namespace
