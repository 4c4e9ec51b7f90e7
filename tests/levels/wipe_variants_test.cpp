#include "levels/wipe_variants.h"

#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/render/screen_capture.h"
#include "tests/levels/canvas_levels_fixture.h"

namespace {

using canvastest::Recording;
using engine::Color32;
using engine::Vec2;

// Canvases of 10 x 10 pixels without pictures (opaque black), brush 4.
class WipeVariantTest : public canvastest::CanvasLevelTest {
 protected:
  template <class Level>
  Recording<Level>& Build() {
    auto& level = MakeLevel<Level>();
    level.brushSize = 4;
    return level;
  }
  enum Marks { Checked = 1, Obstacle = 2 };
  engine::RawImage& AddCanvas(GameLevelWipe& level, const std::string& name, float x, int marks = Checked,
                              engine::Node* parent = nullptr) {
    engine::Node& under = parent ? *parent : level.GetNode();
    engine::Image& image = Box(under, name + "Picture", x, 0, 10, 10).Add<engine::Image>();
    engine::Node& canvasNode = Box(under, name, x, 0, 10, 10);
    canvasNode.Add<engine::BoxCollider2D>();
    canvasNode.Add<WipeImage>();
    if (marks & Checked) canvasNode.Add<CheckWipeImage>();
    if (marks & Obstacle) canvasNode.Add<DrawObstacle>();
    engine::RawImage& canvas = canvasNode.Add<engine::RawImage>();
    level.wipeImages.emplace_back(&image);
    level.imagesCanvas.emplace_back(&canvas);
    return canvas;
  }
  static int Erased(const engine::RawImage& canvas) {
    int n = 0;
    for (Color32 p : canvas.texture.Get()->Pixels()) n += p.a == 0;
    return n;
  }
  // Erases `count` of the canvas's 100 pixels, as a stroke would.
  static void Erase(engine::RawImage& canvas, int count) {
    engine::Texture& t = *canvas.texture.Get();
    for (int i = 0; i < count; ++i) t.SetPixel(i % 10, i / 10, Color32{});
  }
  engine::Toggle& AddToggle(engine::Node& parent, const std::string& name) {
    engine::Toggle& t = Box(parent, name, 0, 50, 10, 10).Add<engine::Toggle>();
    t.isOn = false;
    return t;
  }
  void Destroy(engine::Component& level) {
    Engine().GetWorld().Destroy(level.GetNode());
    Engine().Step();
  }
};

TEST_F(WipeVariantTest, SweepHidesOnlyCanvasesStrictlyAboveTheThreshold) {
  struct Case {
    int erased;
    bool hidden;
  } cases[] = {{80, false}, {81, true}, {100, true}, {10, false}};
  for (const Case& c : cases) {
    auto& level = Build<GameLevelWipe_moon>();
    engine::RawImage& canvas = AddCanvas(level, "Cloud", 0);
    engine::RawImage& free = AddCanvas(level, "Free", 20, 0);
    Start(level);
    Erase(canvas, c.erased);
    Erase(free, 100);
    level.Sweep(WipeObstacleRule::Ignore);
    EXPECT_EQ(!canvas.Enabled(), c.hidden) << c.erased;
    EXPECT_EQ(Erased(canvas), c.hidden ? c.erased : 0) << c.erased;  // a canvas that stays comes back whole
    EXPECT_TRUE(free.Enabled());                                      // unchecked canvases are not looked at
    EXPECT_EQ(Erased(free), 100);
    ASSERT_EQ(level.ErasedShares().size(), 1u);
    EXPECT_FLOAT_EQ(level.ErasedShares()[0], static_cast<float>(c.erased));
    Destroy(level);
  }
}

TEST_F(WipeVariantTest, ClockWinsAtTheStrokeEndAfterEveryCanvasIsGoneAndBothTogglesAreOn) {
  auto& level = Build<GameLevelWipe_clock>();
  engine::Node& amNode = Box(level.GetNode(), "am", 0, 0, 100, 20);
  engine::Node& pmNode = Box(level.GetNode(), "pm", 0, 0, 100, 20);
  engine::RawImage& digit = AddCanvas(level, "Digit", 0);
  engine::RawImage& amFace = AddCanvas(level, "AmFace", 20, Checked, &amNode);
  engine::RawImage& pmFace = AddCanvas(level, "PmFace", 40, Checked, &pmNode);
  level.am = &amNode;
  level.pm = &pmNode;
  engine::Toggle& left = AddToggle(level.GetNode(), "Left");
  engine::Toggle& right = AddToggle(level.GetNode(), "Right");
  level.leftToggle = &left;
  level.RightToggle = &right;
  Start(level);
  EXPECT_TRUE(amNode.ActiveSelf());
  EXPECT_FALSE(pmNode.ActiveSelf());
  left.SetIsOn(true);  // the left toggle switches am to pm
  EXPECT_FALSE(amNode.ActiveSelf());
  EXPECT_TRUE(pmNode.ActiveSelf());

  Stroke(level, {{5, 5}, {5, 6}});  // one stroke, one canvas: the digit is too little erased
  EXPECT_TRUE(digit.Enabled());
  Erase(digit, 100);
  End(level);
  EXPECT_FALSE(digit.Enabled());
  Erase(pmFace, 100);
  End(level);  // the pm face goes and takes its hidden am twin with it
  EXPECT_FALSE(pmFace.Enabled());
  EXPECT_FALSE(amFace.Enabled());
  EXPECT_EQ(level.wins, 0);  // every canvas gone, one toggle on
  right.SetIsOn(true);
  EXPECT_EQ(level.wins, 0);  // the test waits for a stroke end
  End(level);
  EXPECT_EQ(level.wins, 1);
  EXPECT_EQ(level.fails, 0);

  level.ResetLevel();  // a restart: both toggles off, every canvas back
  EXPECT_FALSE(left.IsOn());
  EXPECT_FALSE(right.IsOn());
  EXPECT_TRUE(amNode.ActiveSelf());
  EXPECT_TRUE(digit.Enabled() && amFace.Enabled() && pmFace.Enabled());
}

TEST_F(WipeVariantTest, MoonStarsComeBackWithoutFailingOrBlocking) {
  auto& level = Build<GameLevelWipe_moon>();
  engine::RawImage& star = AddCanvas(level, "Star", 20, Obstacle);
  engine::RawImage& cloud = AddCanvas(level, "Cloud", 0);
  Start(level);
  Stroke(level, {{25, 5}});  // over the star only
  EXPECT_EQ(Erased(star), 0);
  EXPECT_EQ(level.fails, 0);
  EXPECT_EQ(level.wins, 0);  // the cloud is still there
  Erase(cloud, 90);
  Erase(star, 90);
  End(level);
  EXPECT_EQ(level.fails, 0);
  EXPECT_EQ(level.wins, 1);
  EXPECT_EQ(Erased(star), 0);
  EXPECT_TRUE(star.Enabled());
}

TEST_F(WipeVariantTest, PizzaWithTheAnchovyEatenNeverWinsUntilTheReset) {
  auto& level = Build<GameLevelWipe_pizza>();
  engine::RawImage& anchovy = AddCanvas(level, "Anchovy", 20, Obstacle);
  engine::RawImage& slice = AddCanvas(level, "Slice", 0);
  Start(level);
  Erase(anchovy, 90);
  End(level);
  EXPECT_FALSE(anchovy.Enabled());
  EXPECT_TRUE(level.ErasedShares().size() == 1u);  // the obstacle's value is not recorded
  Erase(slice, 90);
  End(level);
  EXPECT_FALSE(slice.Enabled());
  EXPECT_EQ(level.wins, 0);
  EXPECT_EQ(level.fails, 0);
  End(level);
  EXPECT_EQ(level.wins, 0);

  level.ResetLevel();
  EXPECT_TRUE(anchovy.Enabled() && slice.Enabled());
  EXPECT_EQ(Erased(anchovy), 0);
  Erase(anchovy, 50);  // nibbled, not eaten: it comes back
  End(level);
  EXPECT_EQ(Erased(anchovy), 0);
  Erase(slice, 90);
  End(level);
  EXPECT_EQ(level.wins, 1);
}

TEST_F(WipeVariantTest, RaceStartsWinsFailsOrTies) {
  struct Case {
    const char* name;
    int ownErased, rivalErased;
    int wins, fails, resets;
  } cases[] = {
      {"own line erased", 90, 0, 1, 0, 0},
      {"nothing erased", 0, 0, 0, 1, 1},
      {"both erased: a tie", 90, 90, 0, 0, 1},
  };
  for (const Case& c : cases) {
    engine::LogCapture log;
    auto& level = Build<GameLevelWipe_race_finish>();
    engine::RawImage& own = AddCanvas(level, "Own", 0);
    engine::RawImage& rival = AddCanvas(level, "Rival", 20, Obstacle);
    Start(level);
    Erase(own, c.ownErased);
    Erase(rival, c.rivalErased);
    End(level);
    EXPECT_EQ(level.wins + level.fails, 0) << c.name;  // a stroke end only sweeps
    level.StartRace();
    EXPECT_EQ(level.wins, c.wins) << c.name;
    EXPECT_EQ(level.fails, c.fails) << c.name;
    EXPECT_EQ(level.ResetCount(), c.resets) << c.name;
    if (c.resets) {  // the reset shows every line again
      EXPECT_TRUE(own.Enabled() && rival.Enabled()) << c.name;
    }
    Destroy(level);
  }
}

TEST_F(WipeVariantTest, RockPaperCountsStrokesOnlyWhileActive) {
  auto& level = Build<GameLevelWipe_rock_papper>();
  engine::Node& right = Box(level.GetNode(), "RightHand", 0, 100, 10, 10);
  engine::Node& palm = Box(level.GetNode(), "Palm", 0, 100, 10, 10);
  engine::Node& fingers = Box(level.GetNode(), "Fingers", 0, 0, 100, 20);
  engine::Node& start = Box(level.GetNode(), "Start", 0, 200, 10, 10);
  engine::Node& restart = Box(level.GetNode(), "Restart", 0, 200, 10, 10);
  Marked<DrawObstacle>(level.GetNode(), "Thumb", 50, 0, 10, 10);
  engine::RawImage& finger = AddCanvas(level, "Finger", 0, Checked, &fingers);
  engine::RawImage& other = AddCanvas(level, "Other", 20, 0);
  level.rightHand = &right;
  level.palmHand = &palm;
  level.fingers = &fingers;
  level.startButton = &start;
  level.restartButton = &restart;
  Start(level);
  EXPECT_TRUE(level.LevelActive);  // the start opens the gate for the first round
  EXPECT_TRUE(start.ActiveSelf() && right.ActiveSelf());
  EXPECT_FALSE(restart.ActiveSelf() || palm.ActiveSelf() || fingers.ActiveSelf());

  fingers.SetActive(true);  // the round's animation shows the palm and its fingers
  palm.SetActive(true);
  Erase(finger, 90);
  Erase(other, 50);
  Stroke(level, {{55, 5}});  // the thumb is touched: every picture comes back, the hands stay
  EXPECT_EQ(Erased(finger), 0);
  EXPECT_EQ(Erased(other), 0);
  EXPECT_TRUE(finger.Enabled());
  EXPECT_TRUE(fingers.ActiveSelf() && palm.ActiveSelf());
  EXPECT_FALSE(level.StrokeFailed());
  EXPECT_EQ(level.wins, 0);

  level.LevelActive = false;  // a closed gate: the stroke is not evaluated
  Erase(finger, 90);
  End(level);
  EXPECT_TRUE(finger.Enabled());
  EXPECT_EQ(level.wins, 0);
  level.LevelActive = true;
  End(level);
  EXPECT_FALSE(finger.Enabled());
  EXPECT_EQ(level.wins, 1);
}

TEST_F(WipeVariantTest, RockPaperFingersHiddenDoNotWin) {
  auto& level = Build<GameLevelWipe_rock_papper>();
  engine::Node& fingers = Box(level.GetNode(), "Fingers", 0, 0, 100, 20);
  engine::RawImage& finger = AddCanvas(level, "Finger", 0, Checked, &fingers);
  level.fingers = &fingers;
  Start(level);
  Erase(finger, 90);  // before the round starts the fingers are not shown
  End(level);
  EXPECT_EQ(level.wins, 0);
  level.StartRound();  // every picture back
  EXPECT_EQ(Erased(finger), 0);
  level.RestartRound();
  EXPECT_EQ(level.ResetCount(), 2);
}

// The header is a 40 x 20 block at screen (100, 1500); its canvas and the grab area lie over it.
class DifficultiesTest : public WipeVariantTest {
 protected:
  Recording<GameLevelWipe_difficulties>& BuildHeader() {
    auto& level = Build<GameLevelWipe_difficulties>();
    level.brushSize = 24;
    header = &Box(level.GetNode(), "Header", 100, 1500, 40, 20).Add<engine::Text>();
    header->text = "HI";
    header->fontSize = 16;
    header->color = engine::Color(1, 0, 0, 1);
    level.headerText = header;
    level.areaGrabToTexture = &engine::EnsureRect(Box(level.GetNode(), "GrabArea", 100, 1500, 40, 20));
    engine::Node& canvasNode = Box(level.GetNode(), "HeaderCanvas", 100, 1500, 40, 20);
    canvasNode.Add<engine::BoxCollider2D>();
    canvasNode.Add<WipeImage>();
    canvasNode.Add<CheckWipeImage>();
    canvas = &canvasNode.Add<engine::RawImage>();
    canvasNode.SetActive(false);
    level.imageForTextRender = canvas;
    return level;
  }
  // Every grab hands out a new texture of one grey and notes what the screen showed then.
  void RecordGrabs(bool giveNothing = false) {
    Engine().Module<engine::ScreenCapture>().SetProvider([this, giveNothing](engine::PixelRect block) {
      grabs.push_back({block, Engine().GetClock().Time(), lateUpdateFrame == Engine().GetClock().FrameCount(),
                       header->GetNode().ActiveSelf(), canvas->GetNode().ActiveSelf()});
      if (giveNothing) return std::shared_ptr<engine::Texture>();
      auto t = std::make_shared<engine::Texture>("grab", block.width, block.height);
      const auto grey = static_cast<std::uint8_t>(10 * grabs.size());
      t->SetPixels(std::vector<Color32>(t->Pixels().size(), Color32{grey, grey, grey, 255}));
      return t;
    });
    lateHook = Engine().Phase(engine::FramePhase::LateUpdate).Add([this] {
      lateUpdateFrame = Engine().GetClock().FrameCount();
    });
  }
  void TearDown() override {
    if (lateHook) Engine().Phase(engine::FramePhase::LateUpdate).Remove(lateHook);
    WipeVariantTest::TearDown();
  }
  // Steps frames of 0.03 s until the next grab; checks it came in the first frame a tenth after `from`.
  void StepToGrabAfter(double from) {
    const size_t before = grabs.size();
    double previous = Engine().GetClock().Time();
    for (int i = 0; i < 20 && grabs.size() == before; ++i) {
      previous = Engine().GetClock().Time();
      Engine().Step(0.03f);
    }
    ASSERT_EQ(grabs.size(), before + 1);
    EXPECT_GE(grabs.back().time - from, 0.1 - 1e-4);
    EXPECT_LT(previous - from, 0.1 - 1e-4);
    EXPECT_TRUE(grabs.back().afterLateUpdate);  // at the end of that frame
  }

  struct Grab {
    engine::PixelRect block;
    double time;
    bool afterLateUpdate, headerShown, canvasShown;
  };
  std::vector<Grab> grabs;
  std::int64_t lateUpdateFrame = -1;
  engine::Delegate<> lateHook;
  engine::Text* header = nullptr;
  engine::RawImage* canvas = nullptr;
};

TEST_F(DifficultiesTest, EveryResetGrabsTheHeaderAnewAtTheEndOfTheFrameATenthLater) {
  auto& level = BuildHeader();
  RecordGrabs();
  Start(level);
  double from = Engine().GetClock().Time();
  ASSERT_TRUE(grabs.empty());
  std::shared_ptr<engine::Texture> previousGrab;
  for (int round = 1; round <= 2; ++round) {
    StepToGrabAfter(from);
    const Grab& g = grabs.back();
    EXPECT_TRUE(g.headerShown && !g.canvasShown) << round;  // the text itself is on the screen
    EXPECT_EQ(g.block, (engine::PixelRect{100, 1500, 40, 20})) << round;
    EXPECT_FALSE(header->GetNode().ActiveSelf()) << round;
    EXPECT_TRUE(canvas->GetNode().ActiveSelf() && canvas->Enabled()) << round;
    ASSERT_TRUE(level.TextureForText()) << round;
    EXPECT_EQ(canvas->texture.Get(), level.TextureForText().get()) << round;
    EXPECT_NE(level.TextureForText(), previousGrab) << round;  // a fresh texture replaces the last
    EXPECT_EQ(level.TextureForText()->GetPixel(5, 5).r, 10 * round) << round;
    previousGrab = level.TextureForText();
    if (round == 1) {
      Engine().Step(0.03f);
      level.ResetLevel();
      Engine().Step(0.03f);
      level.ResetLevel();  // a grab still waiting gives way to the later one
      from = Engine().GetClock().Time();
      EXPECT_TRUE(header->GetNode().ActiveSelf());
      EXPECT_FALSE(canvas->GetNode().ActiveSelf());
    }
  }
  Engine().RunFor(0.5);
  EXPECT_EQ(grabs.size(), 2u);
}

TEST_F(DifficultiesTest, TheGrabbedHeaderIsWipedByTheBaseRule) {
  auto& level = BuildHeader();
  Start(level);  // the real capture: the UI drawn offscreen
  Engine().RunFor(0.2);
  const engine::Texture* grab = level.TextureForText().get();
  ASSERT_TRUE(grab);
  ASSERT_EQ(grab->Width(), 40);
  int red = 0;
  for (Color32 p : grab->Pixels()) red += p.r > 120 && p.g < 80 && p.a == 255;
  EXPECT_GT(red, 10);  // the header's red ink came along
  Stroke(level, {{120, 1510}});  // half of it
  EXPECT_EQ(level.fails, 1);
  Engine().RunFor(0.2);  // the reset grabs it again
  Stroke(level, {{100, 1510}, {140, 1510}});  // all of it
  EXPECT_EQ(level.wins, 1);
}

TEST_F(DifficultiesTest, AGrabThatGivesNothingLeavesAnOpaqueBlockInTheTextColour) {
  auto& level = BuildHeader();
  RecordGrabs(/*giveNothing=*/true);
  engine::LogCapture log;
  Start(level);
  Engine().RunFor(0.2);
  ASSERT_EQ(grabs.size(), 1u);
  EXPECT_EQ(log.Count("[ScreenCapture]"), 1u);
  ASSERT_TRUE(level.TextureForText());
  for (Color32 p : level.TextureForText()->Pixels()) ASSERT_EQ(p, (Color32{255, 0, 0, 255}));
  End(level);  // a stroke that erased nothing does not win
  EXPECT_EQ(level.wins, 0);
  EXPECT_EQ(level.fails, 1);
}

class FindCatTest : public WipeVariantTest {
 protected:
  Recording<GameLevelWipe_find_cat>& BuildCat(int points) {
    auto& level = Build<GameLevelWipe_find_cat>();
    engine::Slider& slider = Box(level.GetNode(), "Paint", 0, 300, 100, 10).Add<engine::Slider>();
    slider.maxValue = 100;
    slider.interactable = false;
    level.paintSlider = &slider;
    const int layer = Engine().Module<engine::Physics2D>().AddLayer("DrawCheckPoint");
    for (int i = 0; i < points; ++i) {
      DrawCheckPoint& p = Marked<DrawCheckPoint>(level.GetNode(), "Point" + std::to_string(i), 100.0f * i, 100, 10, 10);
      p.GetNode().layer = layer;
      level.drawCheckPoints.emplace_back(&p);
    }
    Start(level);
    level.ResetLevel();
    return level;
  }
  static void Begin(GameLevelWipe& level, Vec2 p) {
    engine::PointerData d;
    d.position = p;
    level.OnBeginDrag(d);
  }
  float Paint(GameLevelWipe_find_cat& level) { return level.paintSlider->value; }
};

TEST_F(FindCatTest, PaintDrainsWithPointerTravel) {
  auto& level = BuildCat(1);
  EXPECT_FLOAT_EQ(Paint(level), 100);
  Begin(level, {0, 0});
  Step(level, {6, 8});  // the first step drains by the travel since the begin
  EXPECT_FLOAT_EQ(Paint(level), 90);
  Step(level, {16, 8});
  EXPECT_FLOAT_EQ(Paint(level), 80);
  EXPECT_FLOAT_EQ(level.DistanceCovered(), 10);
  End(level);
  Begin(level, {200, 0});  // a new stroke starts where the pointer is
  Step(level, {200, 30});
  EXPECT_FLOAT_EQ(Paint(level), 50);
  EXPECT_EQ(level.fails, 0);
  Step(level, {200, 80});  // the paint runs out: a failure, and the reset refills it
  EXPECT_EQ(level.fails, 1);
  EXPECT_FLOAT_EQ(Paint(level), 100);
  EXPECT_EQ(level.wins, 0);
}

TEST_F(FindCatTest, EveryCheckPointOnItsLayerOnce) {
  auto& level = BuildCat(2);
  level.maxDistance = 100000;
  // A check point off the layer is not found.
  DrawCheckPoint& stray = Marked<DrawCheckPoint>(level.GetNode(), "Stray", 500, 100, 10, 10);
  level.CheckColliderOverlap({505, 105});
  EXPECT_TRUE(level.drawCheckPointsCompleted.empty());
  Begin(level, {5, 105});
  Step(level, {5, 106});
  Step(level, {6, 106});  // the same point twice counts once
  EXPECT_EQ(level.drawCheckPointsCompleted.size(), 1u);
  EXPECT_EQ(level.wins, 0);
  End(level);
  Begin(level, {105, 105});
  Step(level, {105, 106});
  EXPECT_EQ(level.wins, 1);
  EXPECT_FALSE(level.drawCheckPointsCompleted.count(&stray));
}

TEST_F(WipeVariantTest, DeliveryCrossIsGreenWhenTheWinIsReported) {
  struct Probe : Recording<GameLevelWipe_delivery> {
    void FinishLevel() override {
      colourAtWin = crossUpImage ? crossUpImage->color : engine::Color();
      Recording<GameLevelWipe_delivery>::FinishLevel();
    }
    engine::Color colourAtWin;
  };
  engine::Node& n = Engine().GetWorld().CreateNode("Level", screen_);
  engine::EnsureRect(n).SetAnchors({0, 0}, {1, 1});
  n.SetActive(false);
  Probe& level = n.Add<Probe>();
  level.brushSize = 4;
  level.crossUpImage = &Box(n, "Cross", 200, 0, 10, 10).Add<engine::Image>();
  engine::RawImage& label = AddCanvas(level, "Label", 0);
  Start(level);
  Erase(label, 80);  // the base rule: at the threshold passes
  End(level);
  EXPECT_EQ(level.wins, 1);
  EXPECT_EQ(level.colourAtWin, engine::Color(0, 1, 0, 1));
}

}  // namespace
