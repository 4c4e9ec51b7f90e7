/*
 * Tests the levels solved by a word: typed on the device keyboard, written on a weight's label,
 * entered in a field or spelled by sliding over letters, and the tip that shows such a word. A
 * test makes its level, fills in the public fields and only then starts it, because answers given
 * as localization keys are turned into text at the start. Touches and typing go through the
 * simulated input module and take effect as frames are stepped. The wins and fails counters of the
 * Recording wrapper then tell what the level decided.
 */
#include "levels/word_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "game/text/localizable_text.h"
#include "game/text/localization.h"
#include "tests/levels/canvas_levels_fixture.h"

namespace {

using canvastest::Recording;

// An answer found among these terms is replaced by its text. Strings without an entry, such as
// "Ten" or the single letters, stand for themselves, so tests can mix keys and literal answers.
constexpr const char* kTable = R"({
  "languages": [{"name": "English", "code": "en", "enabled": true},
                {"name": "Russian", "code": "ru", "enabled": true}],
  "terms": {"ANSWER_EGG": {"English": "Egg", "Russian": "Яйцо"},
            "ANSWER_WEIGHT": {"English": "1 kg", "Russian": "1 кг"},
            "WORD_APPLE": {"English": "Apple", "Russian": "Яблоко"},
            "WORD_DEFAULT": {"English": "Type the fruit", "Russian": "Напиши фрукт"},
            "WORD_CAT": {"English": "CAT", "Russian": "КОТ"},
            "TIP_WORD": {"English": "The word is {0}", "Russian": "Слово: {0}"}}})";

class WordEntryTest : public canvastest::CanvasLevelTest {
 protected:
  void SetUp() override {
    CanvasLevelTest::SetUp();
    auto table = engine::LocalizationTable::Parse(kTable);
    ASSERT_TRUE(table);
    // The language is chosen once the table is in place, and English is set for every test because
    // Localization is one shared instance that some tests switch to Russian.
    Localization::Instance().SetTable(std::move(*table));
    ASSERT_TRUE(Localization::Instance().SetLanguage("English"));
  }
  engine::Input& In() { return Engine().Module<engine::Input>(); }
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) Engine().Step();
  }
  // Presses Enter, types `text` and closes the keyboard with Done.
  template <class Level>
  void Type(Level& level, const std::string& text) {
    // The press has to come first, since it creates the keyboard session that the next line
    // fetches.
    level.OnBtnEnterClick();
    const auto kb = In().CurrentKeyboard();
    // A failed ASSERT leaves only this helper; the calling test goes on and fails in its own
    // checks.
    ASSERT_TRUE(kb);
    kb->TypeText(text);
    kb->Submit();
    // The submitted text is judged by the time this frame has run, so callers can check wins and
    // fails at once.
    Frames();
  }
  // Sets the fields before Start, which rewrites CorrectValue: a key becomes its text, and without
  // caseSensitive the text is lowercased, so "ANSWER_EGG" ends up as "egg". The Default type is
  // set because the template asks for a number pad.
  Recording<GameLevelKeyboardEnter>& Keyboard(const std::string& answer, bool caseSensitive = false) {
    auto& level = MakeLevel<GameLevelKeyboardEnter>();
    level.CorrectValue = answer;
    level.CaseSensitive = caseSensitive;
    level.KeyboardType = engine::KeyboardType::Default;
    Start(level);
    return level;
  }
};

// Only the answer is trimmed: "  Ten " is matched by "ten", while a typed "ten " fails against
// "Ten". A key counts through its text alone, so "EGG" wins and typing the key itself loses.
TEST_F(WordEntryTest, TheKeyboardJudgesOnlyDoneWithTheFoldedUntrimmedText) {
  const struct {
    const char* answer;
    bool caseSensitive;
    const char* typed;
    bool wins;
  } cases[] = {
      {"Ten", false, "TEN", true},     {"Ten", false, "ten", true},  {"Ten", false, "ten ", false},
      {"Ten", true, "TEN", false},     {"Ten", true, "Ten", true},   {"  Ten ", false, "ten", true},
      {"ANSWER_EGG", false, "EGG", true}, {"ANSWER_EGG", false, "ANSWER_EGG", false},
  };
  for (const auto& c : cases) {
    // A new level for each row keeps the counters at one judgement, which must be either a win or
    // a fail.
    auto& level = Keyboard(c.answer, c.caseSensitive);
    Type(level, c.typed);
    EXPECT_EQ(level.wins, c.wins ? 1 : 0) << c.answer << " / " << c.typed;
    EXPECT_EQ(level.fails, c.wins ? 0 : 1) << c.answer << " / " << c.typed;
    EXPECT_FALSE(level.mKeyboard);
  }
}

TEST_F(WordEntryTest, ACancelledKeyboardDecidesNothingAndEnterOpensANewSessionWithTheTemplatesTypeAndLimit) {
  auto& level = MakeLevel<GameLevelKeyboardEnter>();
  level.CorrectValue = "42";
  level.KeyboardCharacterLimit = 5;
  Start(level);
  level.OnBtnEnterClick();
  const auto first = In().CurrentKeyboard();
  EXPECT_EQ(first->Type(), engine::KeyboardType::NumberPad);  // the template's default
  EXPECT_EQ(first->CharacterLimit(), 5);
  EXPECT_EQ(first->Text(), "");
  first->TypeText("42");
  level.OnBtnEnterClick();  // a second press cancels the open session: it is not judged
  const auto second = In().CurrentKeyboard();
  EXPECT_NE(first, second);
  EXPECT_EQ(first->GetStatus(), engine::Keyboard::Status::Canceled);
  // Several idle frames, so that a late judgement of the cancelled "42", which is the right
  // answer, would show up as a win.
  Frames(3);
  EXPECT_EQ(level.wins + level.fails, 0);
  // Here the keyboard is closed from its own side rather than by a second press; the result must
  // be the same, and the level must drop its session.
  second->Cancel();
  Frames(3);
  EXPECT_EQ(level.wins + level.fails, 0);
  EXPECT_FALSE(level.mKeyboard);
  // The two cancelled sessions leave the level playable: a third one is judged as usual.
  Type(level, "42");
  EXPECT_EQ(level.wins, 1);
}

// Checks that folding case works beyond ASCII: "Яйцо" from the table is stored as "яйцо" and the
// typed "ЯЙЦО" folds to the same text.
TEST_F(WordEntryTest, TheRussianAnswerTypedInCapitalsWins) {
  ASSERT_TRUE(Localization::Instance().SetLanguage("Russian"));
  auto& level = Keyboard("ANSWER_EGG");
  EXPECT_EQ(level.CorrectValue, "яйцо");
  Type(level, "ЯЙЦО");
  EXPECT_EQ(level.wins, 1);
}

class WeightTest : public WordEntryTest {
 protected:
  void SetUp() override {
    WordEntryTest::SetUp();
    level = &MakeLevel<GameLevel16TonsWeight>();
    engine::Node& weight = Box(level->GetNode(), "Weight", 400, 300, 300, 300);
    engine::Node& label = Box(weight, "Label", 0, 0, 300, 300);
    level->WeightText = &label.Add<engine::Text>();
    // Set before Start, because this is the text a later reset has to bring back.
    level->WeightText->SetText("16 t");
    // The lifted rectangle is the weight's own, with the label as its child.
    level->WeightButton = engine::RectOf(weight);
    level->CorrectValue = "ANSWER_WEIGHT";
    level->KeyboardType = engine::KeyboardType::Default;
    Start(*level);
  }
  float Y() const { return level->WeightButton->LocalPosition().y; }
  Recording<GameLevel16TonsWeight>* level = nullptr;
};

TEST_F(WeightTest, TheTypedAnswerThenAPressLiftsTheWeightAndWinsWhenTheLiftEnds) {
  const float rest = Y();
  Type(*level, "1 KG");
  EXPECT_EQ(level->WeightText->text, "1 kg");
  EXPECT_EQ(level->wins + level->fails, 0);  // typing only writes the label
  level->OnWeightPointerDown();
  level->OnWeightPointerDown();  // a second press during the lift adds nothing
  // The win must fall between 0.45 and 0.55 seconds after the press, so the two runs bracket the
  // end of the lift.
  Engine().RunFor(0.45);
  EXPECT_EQ(level->wins, 0);
  EXPECT_GT(Y(), rest);
  Engine().RunFor(0.1);
  EXPECT_EQ(level->wins, 1);
  // A second press that counted would show as a higher rest position or as a second win.
  EXPECT_FLOAT_EQ(Y(), rest + GameLevel16TonsWeight::kLiftHeight);
}

// A wrong label is no failure: "2 kg" stays written on the weight, the press is ignored and the
// level remains active.
TEST_F(WeightTest, AnotherLabelLeavesTheWeightAndAResetRestoresTheTemplatesLabel) {
  const float rest = Y();
  Type(*level, "2 kg");
  EXPECT_EQ(level->WeightText->text, "2 kg");
  level->OnWeightPointerDown();
  Engine().RunFor(1);
  // Compared exactly, as the weight must not have started to move at all.
  EXPECT_EQ(Y(), rest);
  EXPECT_EQ(level->wins + level->fails, 0);
  level->ResetLevel();
  EXPECT_EQ(level->WeightText->text, "16 t");
  EXPECT_TRUE(level->LevelActive);
}

TEST_F(WordEntryTest, TheWordWinsTrimmedInAnyCaseAndTheFieldShowsTheDefaultAfterAReset) {
  auto& level = MakeLevel<GameLevelEnterWord>();
  engine::Node& field = Box(level.GetNode(), "Field", 100, 100, 600, 100);
  level.ValueInputField = &field.Add<engine::InputField>();
  level.DefaultValueStringId = "WORD_DEFAULT";
  level.CorrectValueStringId = "WORD_APPLE";
  Start(level);
  EXPECT_EQ(level.ValueInputField->text, "Type the fruit");
  // Wrong entries neither fail nor win. "ap ple" shows that spaces inside a word are kept, and the
  // field's own default text is no answer either.
  for (const char* wrong : {"apples", "ap ple", "", "Type the fruit"}) level.OnEndEnterText(wrong);
  EXPECT_EQ(level.wins + level.fails, 0);
  level.ValueInputField->SetText("pear");
  level.ResetLevel();
  EXPECT_EQ(level.ValueInputField->text, "Type the fruit");
  for (const char* right : {"  Apple ", "APPLE", "\u00A0apple\t"}) level.OnEndEnterText(right);
  EXPECT_EQ(level.wins, 3);
}

// C, A, T in the lower row, the decoys O and G above; each letter 100 x 100 with a button.
class LettersTest : public WordEntryTest {
 protected:
  // Leaves the level unstarted, so a test can still add letters before it calls Start.
  void SetUp() override {
    WordEntryTest::SetUp();
    level = &MakeLevel<GameLevelWordByLetters>();
    engine::Node& label = Box(level->GetNode(), "Label", 0, 800, 600, 100);
    level->ValueLabel = &label.Add<engine::Text>();
    level->CorrectValueStringId = "WORD_CAT";
    Letter("C", 100, 100);
    Letter("A", 300, 100);
    Letter("T", 500, 100);
    Letter("O", 100, 300);
    Letter("G", 300, 300);
  }
  // The position is the box's lower left corner; with a side of 100 the centre lies 50 further on
  // both axes, so C at (100, 100) is touched at (150, 150).
  void Letter(const std::string& value, float x, float y) {
    engine::Node& n = Box(level->GetNode(), "Letter" + value, x, y, 100, 100);
    n.Add<engine::Button>();
    auto& letter = n.Add<LevelLetterButton>();
    letter.ValueStringId = value;
    letter.LevelController = level;
  }
  static engine::Vec2 At(float x, float y) { return {x, y}; }
  static engine::Vec2 C() { return {150, 150}; }
  static engine::Vec2 A() { return {350, 150}; }
  static engine::Vec2 T() { return {550, 150}; }
  static engine::Vec2 O() { return {150, 350}; }
  // Between C, which ends at x 200, and A, which begins at 300: a touch here takes no letter.
  static engine::Vec2 Gap() { return {250, 150}; }
  const std::string& Label() const { return level->ValueLabel->text; }
  // Counts the letters still free to take, since a used letter's button stops being interactable.
  // FindAll also picks up letters a test added itself.
  int Interactable() {
    int n = 0;
    for (auto* letter : Engine().GetWorld().FindAll<LevelLetterButton>()) n += letter->GetButton()->interactable;
    return n;
  }
  Recording<GameLevelWordByLetters>* level = nullptr;
};

// All the moves are sent before a frame is stepped, so the slide has to see the positions in
// between; with the last one alone only T would be reached.
TEST_F(LettersTest, OneSlideSpellsTheWordTakingEachLetterOnce) {
  Start(*level);
  EXPECT_EQ(Interactable(), 5);
  In().FingerDown(0, C());
  // Still inside C, whose box runs from 100 to 200, so this move must not take C a second time.
  In().FingerMove(0, C() + engine::Vec2{10, 10});
  In().FingerMove(0, A());
  In().FingerMove(0, C());  // back over a used letter: it is not taken again
  In().FingerMove(0, T());
  Frames(5);
  EXPECT_EQ(Label(), "CAT");
  EXPECT_EQ(level->wins, 1);
  EXPECT_EQ(level->fails, 0);
  // Five letters less the three of the word.
  EXPECT_EQ(Interactable(), 2);
  // After the win the slide does nothing: a decoy neither fails nor resets the won level.
  const int resets = level->ResetCount();
  In().FingerMove(0, O());
  In().FingerUp(0);
  Frames(60);
  EXPECT_EQ(level->fails, 0);
  EXPECT_EQ(level->ResetCount(), resets);
  EXPECT_EQ(Label(), "CAT");
}

TEST_F(LettersTest, LiftingHalfwayClearsTheWordOnceAndTwoFingersAreNoSlide) {
  Start(*level);
  In().FingerDown(0, C());
  In().FingerMove(0, A());
  Frames(2);
  EXPECT_EQ(Label(), "CA");
  EXPECT_EQ(Interactable(), 3);
  const int resets = level->ResetCount();
  In().FingerUp(0);
  Frames(60);  // an idle second after the lift: one reset
  EXPECT_EQ(level->ResetCount(), resets + 1);
  EXPECT_EQ(Label(), "");
  EXPECT_EQ(Interactable(), 5);

  In().FingerDown(0, Gap());
  // The second finger lands on no letter; its presence alone must keep the first one from taking
  // C.
  In().FingerDown(1, {900, 900});
  Frames(2);
  In().FingerMove(0, C());
  Frames(2);
  EXPECT_EQ(Label(), "");
  EXPECT_EQ(level->wins + level->fails, 0);
}

// The added letter is an A covering 120 to 220, so the point (150, 150) lies in it and in C. C has
// to be taken first, as A would be a wrong start, and A only in the next frame.
TEST_F(LettersTest, AtMostOneLetterAFrame) {
  // A second C over the first one: both contain the pointer.
  Letter("A", 120, 120);
  Start(*level);
  In().FingerDown(0, C());
  Frames();
  EXPECT_EQ(Label(), "C");
  Frames();
  EXPECT_EQ(Label(), "CA");
}

// The failure already resets the level, so the lift that follows must not count as a word left
// halfway and reset it again. Letters touched before that lift are ignored, and the next touch
// starts a new word.
TEST_F(LettersTest, AWrongLetterFailsOnceAndTheReleaseAfterItDoesNotResetAgain) {
  Start(*level);
  const int resets = level->ResetCount();
  In().FingerDown(0, C());
  In().FingerMove(0, O());
  Frames(2);
  EXPECT_EQ(level->fails, 1);
  EXPECT_EQ(level->ResetCount(), resets + 1);  // the reset in place after the failure
  EXPECT_EQ(Label(), "");
  In().FingerMove(0, A());  // still down: waiting for the finger to lift
  Frames(2);
  EXPECT_EQ(Label(), "");
  In().FingerUp(0);
  Frames(60);
  EXPECT_EQ(level->ResetCount(), resets + 1);
  In().FingerDown(0, C());
  In().FingerMove(0, A());
  In().FingerMove(0, T());
  Frames(3);
  EXPECT_EQ(level->wins, 1);
}

TEST_F(LettersTest, APopupFreezesTheSlide) {
  Start(*level);
  In().FingerDown(0, C());
  Frames();
  engine::Node& cover = Engine().GetWorld().CreateDetached("Cover");
  cover.Add<engine::Popup>();
  Engine().Module<engine::Ui>().RegisterPopup("Cover", cover);
  ASSERT_TRUE(Engine().Module<engine::Ui>().ShowPopup("Cover"));
  Frames();
  ASSERT_TRUE(Engine().Module<engine::Ui>().AnyPopupVisible());
  In().FingerMove(0, O());
  Frames(2);
  // The lift happens under the popup as well. It must not clear the word, so the label keeps its
  // "C", and the decoy O is not judged.
  In().FingerUp(0);
  Frames(2);
  EXPECT_EQ(Label(), "C");
  EXPECT_EQ(level->fails, 0);
}

TEST_F(WordEntryTest, TheTipShowsTheLocalisedWordWithoutTheProcessWideReplacements) {
  ASSERT_TRUE(Localization::Instance().SetLanguage("Russian"));
  // These replacements are static and shared by the tips. If this tip used them, the text would
  // show DOG, and "The word is" would turn into "The word was".
  GameLevelTip::AddReplaceValue("{0}", "DOG");
  GameLevelTip::AddReplaceValue("is", "was");
  engine::Node& panel = Box(*screen_, "Tip", 0, 0, 600, 200);
  // Kept inactive while the components are added and filled in, so the tip does not start before
  // its texts and its key are set.
  panel.SetActive(false);
  engine::Node& textNode = Box(panel, "Text", 0, 0, 600, 200);
  auto& target = textNode.Add<engine::Text>();
  auto& text = textNode.Add<LocalizableText>();
  text.textfield = &target;
  text.value = "TIP_WORD";
  auto& tip = panel.Add<GameLevelTip_WordByLetter>();
  tip.Texts.emplace_back(&text);
  tip.CorrectValueStringId = "WORD_CAT";
  panel.SetActive(true);
  Frames(2);
  EXPECT_EQ(tip.CorrectValue, "КОТ");
  EXPECT_EQ(target.text, "Слово: КОТ");
  ASSERT_TRUE(Localization::Instance().SetLanguage("English"));
  LocalizableText::UpdateAll();
  EXPECT_EQ(target.text, "The word is КОТ");  // the word is read once, at start
}

}  // namespace
