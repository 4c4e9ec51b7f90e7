/*
 * Checks three colour levels, with rollers that paint tiles, pots dragged onto one another and
 * onto pictures, and items that combine in pairs, along with the 8-bit rounding behind the pots'
 * colours. Most scenes are built in code and then started; one test loads the authored colouring
 * level to check its data. Pointer handlers are called directly, and the clock is run where a roll
 * or a delayed notice needs time. The notices for resets, painting and colour changes are static,
 * so they outlive any one level and a listener must be removed before what it refers to is gone.
 */
#include "levels/painting.h"

#include <string>

#include "engine/core/world.h"
#include "tests/levels/canvas_levels_fixture.h"
#include "tests/levels/support/level_fixture.h"

namespace {

using canvastest::At;
using canvastest::Recording;

// ---- painter -------------------------------------------------------------------------------

// Two rows: the lower row's tile wants blue and is crossed by the red and the blue roller; the
// upper row's tile wants green, beside a blocked tile, and is crossed by the green roller.
class PainterLevelTest : public canvastest::CanvasLevelTest {
 protected:
  void SetUp() override {
    CanvasLevelTest::SetUp();
    level = &MakeLevel<PainterLevel>();
    // The colours must be set before Start, as the rollers take theirs from the level.
    level->redColor = {1, 0, 0, 1};
    level->greenColor = {0, 1, 0, 1};
    level->blueColor = {0, 0, 1, 1};
    level->blockedColor = {0.3f, 0.3f, 0.3f, 1};
    engine::Node& root = level->GetNode();
    lower = &Tile(root, "Lower", 300, 100, Colors::Blue);
    upper = &Tile(root, "Upper", 300, 500, Colors::Green);
    blocked = &Tile(root, "Blocked", 450, 500, Colors::Blocked);
    blocked->image->color = level->blockedColor;
    // The blocked tile is left out of this list, so it has no say in the win although the green
    // roller passes over it.
    level->painterLevelTiles = {lower, upper};
    red = &Roller(root, "Red", 100, Colors::Red);
    blue = &Roller(root, "Blue", 100, Colors::Blue);
    green = &Roller(root, "Green", 500, Colors::Green);
    level->painterLevelRollers = {red, blue, green};
    // Listening begins before Start, so a reset raised by the start would be counted as well; a
    // later test finds the count still at 0 after two rolls.
    resets = PainterLevel::LevelOnReset.Add([this] { ++resetNotices; });
    painted = PainterLevelRoller::OnPainted.Add([this] { ++paintedNotices; });
    Start(*level);
    Engine().StepFrames(3);  // the rollers' start places
  }

  // The collider is a trigger, so a roller passes through the tile. A tile is crossed when it
  // shares a roller's y, as it then lies between the roller's start at x 0 and its target at x
  // 700.
  PainterLevelTile& Tile(engine::Node& root, const std::string& name, float x, float y, Colors color) {
    engine::Node& n = Box(root, name, x, y, 100, 100);
    n.Add<engine::BoxCollider2D>().isTrigger = true;
    auto& tile = n.Add<PainterLevelTile>();
    tile.image = &n.Add<engine::Image>();
    tile.correctColor = color;
    return tile;
  }
  PainterLevelRoller& Roller(engine::Node& root, const std::string& name, float y, Colors color) {
    engine::Node& n = Box(root, name, 0, y, 60, 100);
    n.Add<engine::BoxCollider2D>();
    auto& roller = n.Add<PainterLevelRoller>();
    roller.image = &n.Add<engine::Image>();
    roller.rollerColor = color;
    roller.targetTransform = engine::RectOf(Box(root, name + "Target", 700, y, 10, 10));
    engine::Node& p = Engine().GetWorld().CreateNode(name + "Trail", &n);
    roller.particle = &p.Add<engine::ParticleEffect>();
    p.SetActive(false);
    return roller;
  }
  // A roll takes about 0.7 s, so the default lets it finish. Shorter times leave the roller on its
  // way.
  void Roll(PainterLevelRoller& roller, double seconds = 0.8) {
    engine::PointerData d;
    roller.OnPointerDown(d);
    Engine().RunFor(seconds);
  }

  Recording<PainterLevel>* level = nullptr;
  PainterLevelTile *lower = nullptr, *upper = nullptr, *blocked = nullptr;
  PainterLevelRoller *red = nullptr, *blue = nullptr, *green = nullptr;
  // Handles of the fixture's own listeners, kept so that a test can remove them.
  engine::Delegate<> resets, painted;
  int resetNotices = 0, paintedNotices = 0;
};

TEST_F(PainterLevelTest, TheLastRollerOverATileDecidesAndAllRightTilesWin) {
  EXPECT_EQ(red->image->color, level->redColor);  // the rollers take the level's colours
  EXPECT_FALSE(level->LevelActive);               // and stay playable without a reset
  // Red crosses the lower tile, which wants blue, so it is painted but not right. Blue then rolls
  // over the same tile and corrects it.
  Roll(*red);
  EXPECT_EQ(lower->image->color, level->redColor);
  EXPECT_FALSE(lower->ColorIsCorrect());
  EXPECT_FALSE(red->GetNode().ActiveSelf());
  EXPECT_EQ(red->GetTransform().Position(), (engine::Vec3{0, 100, 0}));  // back home, hidden
  Roll(*blue);
  EXPECT_EQ(lower->image->color, level->blueColor);
  EXPECT_TRUE(lower->ColorIsCorrect());
  EXPECT_EQ(level->wins, 0);
  Roll(*green);
  EXPECT_EQ(level->wins, 1);
  EXPECT_EQ(level->fails, 0);
  EXPECT_EQ(paintedNotices, 3);
  EXPECT_EQ(blocked->image->color, level->blockedColor);  // never painted
}

TEST_F(PainterLevelTest, ARightTileRepaintedWrongStopsTheWinAndTheLastRollFails) {
  // The reverse order of the winning run: the right blue is covered by red. The failure is judged
  // only once no roller is left, hence none after two rolls.
  Roll(*blue);
  Roll(*red);
  EXPECT_FALSE(lower->ColorIsCorrect());
  EXPECT_EQ(level->fails, 0);
  EXPECT_EQ(resetNotices, 0);
  // Just long enough for the roll to end, so the clock stands close to the failure. The steps of
  // 0.45 and 0.1 s can then enclose the notice that comes 0.5 s after it.
  Roll(*green, 0.72);
  ASSERT_EQ(level->fails, 1);
  EXPECT_EQ(level->wins, 0);
  EXPECT_EQ(resetNotices, 1);  // the base reset after the failure
  Engine().RunFor(0.45);
  EXPECT_EQ(resetNotices, 1);
  Engine().RunFor(0.1);
  EXPECT_EQ(resetNotices, 2);  // and the level's own notice 0.5 s after the failure
  EXPECT_EQ(level->fails, 1);
  for (PainterLevelRoller* r : {red, blue, green}) EXPECT_TRUE(r->GetNode().ActiveSelf());
  EXPECT_EQ(lower->image->color, engine::Color::White());
  EXPECT_EQ(upper->image->color, engine::Color::White());
  EXPECT_EQ(blocked->image->color, level->blockedColor);  // a blocked tile keeps its colour
  EXPECT_FALSE(upper->ColorIsCorrect());
}

TEST_F(PainterLevelTest, ARollingRollerIgnoresTapsAndARestartDuringTheLastRollIsNoFailure) {
  Roll(*blue, 0.3);
  Roll(*blue, 0.3);  // ignored: still rolling
  EXPECT_TRUE(blue->GetNode().ActiveSelf());
  // Brings the time to 0.8 s since the first tap. Had the second tap started the roll anew at 0.3
  // s, blue would still be on its way here.
  Engine().RunFor(0.2);
  EXPECT_FALSE(blue->GetNode().ActiveSelf());
  EXPECT_EQ(paintedNotices, 1);

  Roll(*green);
  // The last roller (the first to hear the reset, before the others are back) killed half-way
  // by a restart.
  Roll(*red, 0.3);
  level->ResetLevel();
  EXPECT_EQ(paintedNotices, 3);  // the killed roll still reports
  EXPECT_EQ(level->fails, 0);
  EXPECT_TRUE(red->GetNode().ActiveSelf());
  EXPECT_EQ(red->GetTransform().Position(), (engine::Vec3{0, 100, 0}));
  EXPECT_FALSE(red->Rolling());
  // Runs past the 0.5 s delay to show that the killed roll left no failure waiting.
  Engine().RunFor(1);
  EXPECT_EQ(level->fails, 0);
  Roll(*red);  // and it can roll again
  EXPECT_EQ(paintedNotices, 4);
}

TEST_F(PainterLevelTest, DestroyedLevelsRollersAndTilesLeaveNoListener) {
  // The fixture's own listeners go first, so that the counts below come from the scene alone.
  PainterLevel::LevelOnReset.Remove(resets);
  PainterLevelRoller::OnPainted.Remove(painted);
  EXPECT_EQ(PainterLevel::LevelOnReset.Count(), 6u);  // three rollers, three tiles
  Engine().GetWorld().Destroy(level->GetNode());
  Engine().Step();
  EXPECT_TRUE(PainterLevel::LevelOnReset.Empty());
  EXPECT_TRUE(PainterLevelRoller::OnPainted.Empty());
}

// ---- colouring -----------------------------------------------------------------------------

class ColoringLevelTest : public canvastest::CanvasLevelTest {
 protected:
  // The three switches are set before Start. Sun wants the mix of red and yellow, and Sky wants
  // black, which is a white picture inverted, so the level cannot be solved with the pots' plain
  // colours.
  void Build(bool mix, bool destroyOnUse, bool recolor) {
    level = &MakeLevel<GameLevelColoring>();
    level->MixColorEnable = mix;
    level->DestroyColorAfterUse = destroyOnUse;
    level->ReColoringImage = recolor;
    engine::Node& root = level->GetNode();
    engine::Node& particles = Engine().GetWorld().CreateNode("Sparks", &root);
    particles.Add<engine::ParticleEffect>();
    Engine().GetWorld().CreateNode("A", &particles).Add<engine::ParticleEffect>();
    Engine().GetWorld().CreateNode("B", &particles).Add<engine::ParticleEffect>();
    // The template stays hidden; what becomes visible is the instance of a pot that has been used.
    particles.SetActive(false);
    level->ParticlesTemplate = &particles;
    red = &Pot(root, "Red", 100, ColoringColor::Red);
    yellow = &Pot(root, "Yellow", 250, ColoringColor::Yellow);
    invert = &Pot(root, "Invert", 400, ColoringColor::Inverting);
    sun = &Picture(root, "Sun", 100, engine::Color::FromBytes(255, 114, 23));
    sky = &Picture(root, "Sky", 400, engine::Color::Black());
    Start(*level);
  }
  // Adds the pot to the level's list as well, so it must be called before Start. The box and
  // collider give it an area of 100 x 100 for drops.
  ColorForColoring& Pot(engine::Node& root, const std::string& name, float x, ColoringColor color) {
    engine::Node& n = Box(root, name, x, 100, 100, 100);
    n.Add<engine::Image>();
    n.Add<engine::BoxCollider2D>();
    auto& pot = n.Add<ColorForColoring>();
    pot.coloringColor = color;
    level->colorsForColoring.emplace_back(&pot);
    return pot;
  }
  ColoringImage& Picture(engine::Node& root, const std::string& name, float x, engine::Color wanted) {
    engine::Node& n = Box(root, name, x, 600, 200, 200);
    n.Add<engine::Image>();
    n.Add<engine::BoxCollider2D>();
    auto& picture = n.Add<ColoringImage>();
    picture.desiredColor = wanted;
    level->coloringImages.emplace_back(&picture);
    return picture;
  }
  // Adds half of a pot's 100 units. For a picture, which is 200 wide, the result would lie inside
  // but off its centre.
  static engine::Vec2 Centre(const engine::Component& c) {
    const engine::Vec3 p = c.GetTransform().Position();
    return {p.x + 50, p.y + 50};
  }
  // Runs a whole drag without moving the clock, so mixing, painting and the return home must all
  // be done when OnEndDrag returns. It starts at the pot's own centre.
  static void DragOnto(ColorForColoring& pot, engine::Vec2 to) {
    engine::PointerData d = At(Centre(pot));
    pot.OnBeginDrag(d);
    d.position = to;
    pot.OnDrag(d);
    pot.OnEndDrag(d);
  }

  Recording<GameLevelColoring>* level = nullptr;
  ColorForColoring *red = nullptr, *yellow = nullptr, *invert = nullptr;
  ColoringImage *sun = nullptr, *sky = nullptr;
};

TEST_F(ColoringLevelTest, MixedAndInvertedColoursSolveTheLevel) {
  Build(true, false, false);
  EXPECT_EQ(red->CurrentColor(), engine::Color::FromBytes(255, 46, 46));
  // The pot dropped on takes the mean of the two: green is (46 + 183) / 2 = 114.5 and blue (46 +
  // 0) / 2 = 23. The dragged pot keeps its colour.
  DragOnto(*red, Centre(*yellow));
  // (255, 114.5, 23): the half goes to the even 114.
  EXPECT_EQ(ToColor8(yellow->CurrentColor()), (Color8{255, 114, 23, 255}));
  // Compared as floats as well, since a win needs the exact value and equal bytes would not show a
  // tiny difference.
  EXPECT_EQ(yellow->CurrentColor(), engine::Color::FromBytes(255, 114, 23));
  EXPECT_EQ(red->CurrentColor(), engine::Color::FromBytes(255, 46, 46));
  EXPECT_EQ(red->GetTransform().Position(), (engine::Vec3{100, 100, 0}));  // back home
  EXPECT_EQ(level->wins, 0);

  DragOnto(*yellow, {200, 700});
  EXPECT_TRUE(sun->CheckColorRight());
  ASSERT_NE(yellow->ParticleInstance(), nullptr);
  EXPECT_TRUE(yellow->ParticleInstance()->ActiveSelf());
  EXPECT_EQ(yellow->ParticleInstance()->GetTransform().Position(), (engine::Vec3{200, 700, 0}));
  for (engine::Node* child : yellow->ParticleInstance()->Children()) {
    EXPECT_EQ(child->Get<engine::ParticleEffect>()->PlayCount(), 1);
    EXPECT_EQ(child->Get<engine::ParticleEffect>()->startColor, yellow->CurrentColor());
  }
  EXPECT_EQ(level->wins, 0);
  // Sky is the last picture to come right, so this drop wins.
  DragOnto(*invert, {500, 700});
  EXPECT_EQ(sky->ImageColor(), engine::Color::Black());  // white inverted, alpha kept
  EXPECT_EQ(level->wins, 1);
}

TEST_F(ColoringLevelTest, AnInvertingPotInvertsTheOtherPotWhicheverIsDragged) {
  Build(true, false, false);
  DragOnto(*invert, Centre(*red));
  // Each channel is taken from 255: (255, 46, 46) becomes (0, 209, 209).
  EXPECT_EQ(red->CurrentColor(), engine::Color::FromBytes(0, 209, 209));
  DragOnto(*yellow, Centre(*invert));  // the dragged pot takes its own colour inverted
  // From (255, 183, 0), with the roles swapped: here the inverting pot is the one dropped on, and
  // it stays white.
  EXPECT_EQ(yellow->CurrentColor(), engine::Color::FromBytes(0, 72, 255));
  EXPECT_EQ(invert->CurrentColor(), engine::Color::White());
}

TEST_F(ColoringLevelTest, TheDraggedPotsOwnMixingSwitchDecides) {
  Build(false, true, false);
  // Set on the pot after the start, so only yellow may mix although the level's own switch is off.
  yellow->MixColorEnable = true;
  DragOnto(*red, Centre(*yellow));  // mixing off: nothing mixes, but the drop counts as used
  EXPECT_EQ(yellow->CurrentColor(), engine::Color::FromBytes(255, 183, 0));
  EXPECT_FALSE(red->GetNode().ActiveSelf());
  DragOnto(*yellow, Centre(*invert));
  EXPECT_EQ(yellow->CurrentColor(), engine::Color::FromBytes(0, 72, 255));
  EXPECT_FALSE(yellow->GetNode().ActiveSelf());  // hidden after a mix too
  DragOnto(*invert, {900, 1500});                // on nothing: not used
  EXPECT_TRUE(invert->GetNode().ActiveSelf());
  level->ResetLevel();
  EXPECT_TRUE(red->GetNode().ActiveSelf());
  EXPECT_TRUE(yellow->GetNode().ActiveSelf());
  // The reset undoes the inversion as well as the hiding.
  EXPECT_EQ(yellow->CurrentColor(), engine::Color::FromBytes(255, 183, 0));
}

TEST_F(ColoringLevelTest, ColouredPicturesRefuseAnotherColourUnlessReColoringAndResetsRestoreThem) {
  for (bool recolor : {false, true}) {
    SCOPED_TRACE(recolor);
    Build(false, false, recolor);
    int changes = 0;
    // The listener refers to the local counter, so it has to be removed before this pass of the
    // loop ends. The check at the bottom then also shows that the destroyed level left none of its
    // own.
    auto counter = ColoringImage::onColorChanged.Add([&] { ++changes; });
    DragOnto(*red, {200, 700});
    EXPECT_EQ(sun->ImageColor(), red->CurrentColor());
    EXPECT_FALSE(sun->TrySetColor(red->CurrentColor()));  // the same colour is no change
    DragOnto(*yellow, {200, 700});
    EXPECT_EQ(sun->ImageColor(), recolor ? yellow->CurrentColor() : red->CurrentColor());
    // The refused second colour must raise no notice, so only the recolouring level counts two.
    EXPECT_EQ(changes, recolor ? 2 : 1);
    level->ResetLevel();
    EXPECT_EQ(sun->ImageColor(), engine::Color::White());
    EXPECT_EQ(changes, recolor ? 3 : 2);  // the sky was white already: no notice
    ColoringImage::onColorChanged.Remove(counter);
    Engine().GetWorld().Destroy(level->GetNode());
    Engine().Step();
    EXPECT_TRUE(ColoringImage::onColorChanged.Empty());
  }
}

// The win compares exactly, and pots only ever hold 8-bit channels / 255: every wanted colour of
// the authored level must be such a value, written so that it parses to that very float.
class AuthoredColoringLevelTest : public leveltest::LevelFixture {};
TEST_F(AuthoredColoringLevelTest, EveryWantedColourIsReachable) {
  auto* level = dynamic_cast<GameLevelColoring*>(PlaceListed("paint_coloring"));
  ASSERT_NE(level, nullptr);
  ASSERT_FALSE(level->coloringImages.empty());
  for (const auto& p : level->coloringImages) {
    ASSERT_NE(p.Get(), nullptr);
    const engine::Color wanted = p->desiredColor;
    SCOPED_TRACE(p->GetNode().Name());
    // Turns the wanted colour into bytes and back. A channel written as 0.45 would fail: it is
    // 114.75 of 255, rounds to 115 and comes back as about 0.45098, which no pot could match.
    const Color8 bytes = ToColor8(wanted);
    EXPECT_EQ(engine::Color::FromBytes(bytes.r, bytes.g, bytes.b, bytes.a), wanted);
  }
}

TEST(ColourRounding, EightBitChannelsRoundHalvesToEven) {
  // 114.5 goes down to 114 and 115.5 up to 116, where rounding halves upwards would give 115 and
  // 116. Values outside 0 to 1 are clamped to 0 and 255.
  EXPECT_EQ(ToColor8({114.5f / 255, 115.5f / 255, -0.2f, 1.5f}), (Color8{114, 116, 0, 255}));
  // Equality here has a small tolerance: a difference of 0.000001 passes and one of 0.0001 does
  // not.
  EXPECT_TRUE(ColorsEqual({0.5f, 0.5f, 0.5f, 1}, {0.500001f, 0.5f, 0.5f, 1}));
  EXPECT_FALSE(ColorsEqual({0.5f, 0.5f, 0.5f, 1}, {0.5001f, 0.5f, 0.5f, 1}));
}

// ---- colour merge --------------------------------------------------------------------------

class ColorMergeLevelTest : public canvastest::CanvasLevelTest {
 protected:
  void SetUp() override {
    CanvasLevelTest::SetUp();
    level = &MakeLevel<GameLevelColorMerge>();
    engine::Node& root = level->GetNode();
    red = &Item(root, "Red", 100);
    green = &Item(root, "Green", 400);
    blue = &Item(root, "Blue", 450);  // overlapping green
    level->ItemRed = red;
    level->ItemGreen = green;
    level->ItemBlue = blue;
    level->ItemYellow = &Box(root, "Yellow", 700, 600, 100, 100);
    level->ItemCyan = &Box(root, "Cyan", 500, 600, 100, 100);
    level->ItemMagenta = &Box(root, "Magenta", 300, 600, 100, 100);
    // Added before Start, so that the tests can see whether the level's own callbacks take the
    // place of earlier ones.
    red->EndDragCallback.listeners.Add([this](DraggableItem*) { ++earlierCallbacks; });
    Start(*level);
    Engine().StepFrames(2);
  }
  DraggableItem& Item(engine::Node& root, const std::string& name, float x) {
    auto& item = Box(root, name, x, 100, 100, 100).Add<DraggableItem>();
    item.StartPosition = {x, 100};
    return item;
  }
  // The pointer starts at the origin, so its later position is also the distance the item moves.
  void Drag(DraggableItem& item, engine::Vec2 by) {
    engine::PointerData d = At({0, 0});
    item.OnBeginDrag(d);
    d.position = by;
    item.OnDrag(d);
    level->OnWrongItemClick();  // while dragging: no failure
    item.OnEndDrag(d);
  }

  Recording<GameLevelColorMerge>* level = nullptr;
  DraggableItem *red = nullptr, *green = nullptr, *blue = nullptr;
  int earlierCallbacks = 0;
};

TEST_F(ColorMergeLevelTest, RedOnGreenAndBlueMakesYellowByTheRuleOrder) {
  EXPECT_TRUE(level->LevelActive);
  EXPECT_FALSE(level->ItemYellow->ActiveSelf());
  // Red moves to x 430 to 530. It overlaps green by 70 units and blue by 80, so the larger overlap
  // would give magenta; yellow shows that the order of the rules decides.
  Drag(*red, {330, 0});
  EXPECT_EQ(level->fails, 0);
  EXPECT_EQ(earlierCallbacks, 0);  // the level's callbacks replace earlier ones
  EXPECT_TRUE(level->ItemYellow->ActiveSelf());
  EXPECT_FALSE(level->ItemMagenta->ActiveSelf());
  EXPECT_FALSE(red->GetNode().ActiveSelf());
  EXPECT_FALSE(green->GetNode().ActiveSelf());
  EXPECT_TRUE(blue->GetNode().ActiveSelf());
}

TEST_F(ColorMergeLevelTest, ADropOnNothingGoesBackAndAWrongTapFailsAndResets) {
  // Blue overlaps green from the start, yet it merges with nothing here: what counts is where an
  // item is dropped, not where it was picked up.
  Drag(*blue, {0, 400});
  EXPECT_EQ(engine::RectOf(blue->GetNode())->AnchoredPosition(), (engine::Vec2{450, 100}));
  Drag(*blue, {-50, 0});  // onto green: cyan
  EXPECT_TRUE(level->ItemCyan->ActiveSelf());
  // No drag is running now, so the tap counts, and the reset is finished by the time the call
  // returns.
  level->OnWrongItemClick();
  EXPECT_EQ(level->fails, 1);
  EXPECT_FALSE(level->ItemCyan->ActiveSelf());
  EXPECT_TRUE(blue->GetNode().ActiveSelf());
  EXPECT_TRUE(green->GetNode().ActiveSelf());
  EXPECT_FALSE(level->mDragging);
}

}  // namespace
