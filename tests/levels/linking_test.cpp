#include "levels/linking.h"

#include <string>
#include <vector>

#include "tests/levels/support/level_fixture.h"

namespace {

using Names = std::vector<std::string>;

// A level template: buttons (or cards) laid out by the test, each entry one object of the root.
class Template {
 public:
  explicit Template(std::string levelComponent) : level_(std::move(levelComponent)) {}
  // An object under the root (or under `parent`) at (x, y), 160 x 160, with these components.
  int Add(const std::string& name, float x, float y, const std::string& components, int parent = 1,
          bool active = true) {
    const int id = next_;
    next_ += 10;
    objects_ += ",\n{\"id\": " + std::to_string(id) + ", \"name\": \"" + name + "\", \"parent\": " +
                std::to_string(parent) + (active ? "" : ", \"active\": false") +
                ", \"rect\": {\"anchoredPosition\": [" + std::to_string(x) + ", " + std::to_string(y) +
                "], \"sizeDelta\": [160, 160]}, \"components\": [" + components + "]}";
    return id;
  }
  std::string Json(const std::string& levelFields) const {
    return R"({"format": "bundle/1", "assets": {"assets/levels/join_test.template": {"type": "Template", "root": 1, "objects": [)"
           "\n{\"id\": 1, \"name\": \"join_test\", \"rect\": {\"anchorMin\": [0, 0], \"anchorMax\": [1, 1], "
           "\"sizeDelta\": [0, 0]}, \"components\": [{\"id\": 2, \"type\": \"" +
           level_ + "\", \"fields\": {" + levelFields + "}}]}" + objects_ + "]}}}";
  }

 private:
  std::string level_;
  std::string objects_;
  int next_ = 100;
};

std::string Ref(int id) { return "{\"$ref\": " + std::to_string(id) + "}"; }

// The outcomes after the placing (the level's own reset at its start left out).
std::vector<std::string> SeenAfterStart(std::vector<std::string> names) {
  if (!names.empty() && names.front() == "reset") names.erase(names.begin());
  return names;
}

// ---- emoji link ----------------------------------------------------------------------------

class EmojiLinkTest : public leveltest::LevelFixture {
 protected:
  // Builds buttons row by row (each row one group) and places the level.
  GameLevelEmojiLink* Place(const std::vector<std::vector<std::string>>& groups, bool sliding) {
    Template t("GameLevelEmojiLink");
    std::string lists;
    const int lines = t.Add("Lines", 0, 0, "");
    const int prototype = t.Add("LinePrototype", 0, 0, R"({"type": "Image", "fields": {"raycastTarget": false}})");
    for (std::size_t g = 0; g < groups.size(); ++g) {
      std::string items;
      for (std::size_t i = 0; i < groups[g].size(); ++i) {
        const float x = -300.f + 200.f * static_cast<float>(i);
        const float y = 300.f - 400.f * static_cast<float>(g);
        // The frame is added first so that the button can refer to it.
        const int frame = t.Add(groups[g][i] + "Frame", x, y + 100, R"({"type": "Image", "fields": {"raycastTarget": false}})", 1, false);
        const int button = t.Add(groups[g][i], x, y,
                                 R"({"type": "Image"}, {"type": "Button"}, {"type": "GameLevelEmojiLinkButton", "fields": {"AllowSliding": )" +
                                     std::string(sliding ? "true" : "false") + ", \"FrameImage\": " + Ref(frame) + "}}");
        items += (i ? ", " : "") + Ref(button);
      }
      lists += (g ? ", " : "") + std::string("{\"Items\": [") + items + "]}";
    }
    auto* level = dynamic_cast<GameLevelEmojiLink*>(PlaceInline(t.Json(
        "\"EmojiButtons\": [" + lists + "], \"LinesContainer\": " + Ref(lines) + ", \"LinePrototype\": " + Ref(prototype))));
    Seconds(0.1);
    return level;
  }
  Names Seen() const { return SeenAfterStart(OutcomeNames()); }
  bool Framed(const std::string& name) const { return Root().Find(name + "Frame")->ActiveSelf(); }
  std::size_t Lines() const { return Find("Lines")->ChildCount(); }
  void TapAll(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      ASSERT_TRUE(Tap(n)) << n;
      Seconds(0.05);
    }
  }
};

TEST_F(EmojiLinkTest, TapsLinkEachGroupInOrderAndOnlyTheLastGroupWins) {
  auto* level = Place({{"Sun", "Cloud", "Rain"}, {"Egg", "Chick"}}, false);
  ASSERT_NE(level, nullptr);

  // The first button tapped twice is unselected again.
  TapAll({"Sun", "Sun"});
  EXPECT_FALSE(Framed("Sun"));
  EXPECT_EQ(level->GetFramedButtonsCount(), 0);

  // A framed button is ignored, also when it is the last one of a longer sequence.
  TapAll({"Sun", "Cloud", "Cloud", "Sun"});
  EXPECT_EQ(level->mSelectedSequenceLength, 2);
  EXPECT_EQ(Lines(), 1u);

  // The three-chain done: its frames and lines stay, but the pair is still open, so no win.
  TapAll({"Rain"});
  EXPECT_EQ(Lines(), 2u);
  EXPECT_TRUE(Framed("Sun") && Framed("Cloud") && Framed("Rain"));
  EXPECT_TRUE(Seen().empty());

  // The pair linked from its far end wins.
  TapAll({"Chick", "Egg"});
  EXPECT_EQ(Seen(), (Names{"win"}));
  EXPECT_EQ(Lines(), 3u);
}

TEST_F(EmojiLinkTest, ALineSpansTheTwoButtons) {
  auto* level = Place({{"Sun", "Cloud"}, {"Egg", "Chick"}}, false);
  ASSERT_NE(level, nullptr);
  TapAll({"Sun", "Cloud"});
  ASSERT_EQ(Lines(), 1u);
  engine::Node& line = *Find("Lines")->Child(0);
  const engine::Vec2 a = Find("Sun")->GetTransform().Position().xy();
  const engine::Vec2 b = Find("Cloud")->GetTransform().Position().xy();
  EXPECT_TRUE(line.ActiveSelf());
  EXPECT_NEAR(engine::Vec2::Distance(line.GetTransform().Position().xy(), (a + b) * 0.5f), 0, 0.5);
  EXPECT_NEAR(engine::RectOf(line)->Size().x, 200, 0.5);  // the buttons' distance in design units
}

TEST_F(EmojiLinkTest, TurningBackOrLeavingTheGroupFailsAndTheNextTapStartsAfresh) {
  for (auto taps : {std::vector<const char*>{"Cloud", "Sun", "Rain"},  // turning back: two places away
                    std::vector<const char*>{"Sun", "Egg"}}) {          // into another group
    auto* level = Place({{"Sun", "Cloud", "Rain"}, {"Egg", "Chick"}}, false);
    ASSERT_NE(level, nullptr);
    for (const char* n : taps) {
      ASSERT_TRUE(Tap(n));
      Seconds(0.05);
    }
    EXPECT_EQ(Seen(), (Names{"fail", "wrongSign", "reset"})) << taps.back();
    Seconds(0.05);
    EXPECT_EQ(level->GetFramedButtonsCount(), 0);
    EXPECT_EQ(Lines(), 0u);
    // The failing tap ran on after the reset; tapping that very button again starts a group.
    const std::string last = taps.back();
    ASSERT_TRUE(Tap(last));
    Seconds(0.05);
    EXPECT_TRUE(Framed(last));
    EXPECT_EQ(level->mSelectedSequenceLength, 1);
    EXPECT_EQ(Seen().size(), 3u);
  }
}

TEST_F(EmojiLinkTest, OneSlideOverTheWholeGroupWinsDuringTheDrag) {
  auto* level = Place({{"S0", "S1", "S2", "S3"}}, true);
  ASSERT_NE(level, nullptr);
  ASSERT_TRUE(Drag("S0", {640, 0}, 0.5));
  EXPECT_EQ(Seen(), (Names{"win"}));
  EXPECT_EQ(Lines(), 3u);
}

TEST_F(EmojiLinkTest, ReleasingAPartSlideFailsButASlideOnTheFirstButtonDoesNot) {
  auto* level = Place({{"S0", "S1", "S2", "S3"}}, true);
  ASSERT_NE(level, nullptr);
  ASSERT_TRUE(Drag("S0", {40, 0}, 0.2));  // stays on S0
  Seconds(0.1);
  EXPECT_TRUE(Framed("S0"));
  EXPECT_TRUE(Seen().empty());

  // A click on the framed button is ignored; on an unframed one once sliding started, it fails.
  ASSERT_TRUE(Tap("S0"));
  Seconds(0.05);
  EXPECT_TRUE(Seen().empty());
  ASSERT_TRUE(Tap("S2"));
  Seconds(0.05);
  EXPECT_EQ(Seen(), (Names{"fail", "wrongSign", "reset"}));

  ASSERT_TRUE(Drag("S0", {240, 0}, 0.3));  // over S0 and S1, then released
  Seconds(0.1);
  EXPECT_EQ(Seen(), (Names{"fail", "wrongSign", "reset", "fail", "wrongSign", "reset"}));
}

// ---- find pairs ----------------------------------------------------------------------------

class FindPairsTest : public leveltest::LevelFixture {
 protected:
  // Cards C0..C3 in pairs (C0, C1) and (C2, C3), each with a face child "F<n>" as its selected state.
  GameLevelFindPairs* Place(bool flipable, bool failOnIncorrect) {
    Template t("GameLevelFindPairs");
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i);
      const int face = t.Add("F" + n, -300.f + 200.f * static_cast<float>(i), 300, R"({"type": "Image", "fields": {"raycastTarget": false}})", 1, false);
      t.Add("C" + n, -300.f + 200.f * static_cast<float>(i), 0,
            R"({"type": "Image"}, {"type": "FindPairItem", "fields": {"LevelController": {"$ref": 2}, "PairId": )" +
                std::to_string(i / 2) + ", \"Flipable\": " + (flipable ? "true" : "false") +
                ", \"SelectedState\": " + Ref(face) + "}}");
    }
    auto* level = dynamic_cast<GameLevelFindPairs*>(
        PlaceInline(t.Json(std::string("\"FailOnIncorrect\": ") + (failOnIncorrect ? "true" : "false"))));
    Seconds(0.6);
    return level;
  }
  Names Seen() const { return SeenAfterStart(OutcomeNames()); }
  bool Shown(int i) const { return Root().Find("F" + std::to_string(i))->ActiveSelf(); }
  void Pick(int i) {
    ASSERT_TRUE(Tap("C" + std::to_string(i)));
    Seconds(0.05);
  }
};

TEST_F(FindPairsTest, AWrongPairOfCardsStaysASecondWithInputClosedThenTurnsBackAndFails) {
  ASSERT_NE(Place(true, true), nullptr);
  Pick(0);
  Pick(2);
  Seconds(0.5);  // both turned over
  EXPECT_TRUE(Shown(0) && Shown(2));
  Pick(1);  // ignored while the pair is shown
  EXPECT_FALSE(Shown(1));
  EXPECT_TRUE(Seen().empty());
  Seconds(0.5);  // the second is over: judged, both turn back
  EXPECT_EQ(Seen(), (Names{"fail", "wrongSign", "reset"}));
  Seconds(0.6);
  EXPECT_FALSE(Shown(0) || Shown(1) || Shown(2));
}

TEST_F(FindPairsTest, WithoutFailOnIncorrectAWrongPairOnlyShowsTheWrongSignAndThePairsWin) {
  auto* level = Place(false, false);
  ASSERT_NE(level, nullptr);
  Pick(0);
  EXPECT_TRUE(Shown(0));  // a plain picture shows its selection at once
  Pick(3);
  EXPECT_EQ(Seen(), (Names{"wrongSign"}));
  EXPECT_FALSE(Shown(0) || Shown(3));
  Pick(0);
  Pick(1);
  EXPECT_FALSE(level->mItems[0]->Active || level->mItems[1]->Active);
  Pick(0);  // a vanished picture takes no pick
  EXPECT_FALSE(Shown(0));
  EXPECT_EQ(Seen(), (Names{"wrongSign"}));
  Pick(2);
  Pick(3);
  EXPECT_EQ(Seen(), (Names{"wrongSign", "win"}));
}

TEST_F(FindPairsTest, APickIsThePointerUpNotThePointerDown) {
  ASSERT_NE(Place(false, false), nullptr);
  const auto finger = Press("C0");
  ASSERT_TRUE(finger);
  Seconds(0.05);
  EXPECT_FALSE(Shown(0));
  Release(*finger);
  Seconds(0.05);
  EXPECT_TRUE(Shown(0));
}

}  // namespace
