/*
 * Runs a code lock, two safes, a row of zeros and a sliding tile grid, all built from digits.
 * Input handlers change a small run-time state, refresh what is shown and, where the move can
 * decide the level, end in FinishLevel or LevelFailed of the base. OnStart scales or records
 * template values before it calls ResetLevel, because the reset reads them and also serves later
 * replays. In the tile grid, level and cell call each other: the cell forwards taps, the level
 * moves values with SetValue, and a typed value goes back to the level for the win check.
 * On-screen keyboards are polled in OnUpdate through mKeyboard, which is emptied before the result
 * is handled.
 */
#include "levels/codes.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <set>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/device/screen.h"

ENGINE_REGISTER_TYPE(GameLevelGuessCode, GameLevel) {
  type.Field("Digits", &GameLevelGuessCode::Digits)
      .Field("CorrectDigits", &GameLevelGuessCode::CorrectDigits)
      .Field("CorrectDigitsLamps", &GameLevelGuessCode::CorrectDigitsLamps)
      .Field("CorrectPlacesLamps", &GameLevelGuessCode::CorrectPlacesLamps)
      .Method("ResetLevel", &GameLevelGuessCode::ResetLevel)
      .Method("IncDigit", &GameLevelGuessCode::IncDigit)
      .Method("DecDigit", &GameLevelGuessCode::DecDigit)
      .Method("CheckLevelFinished", &GameLevelGuessCode::CheckLevelFinished);
}

ENGINE_REGISTER_TYPE(GameLevelSafeTwoButtons, GameLevel) {
  type.Field("ValueLabel", &GameLevelSafeTwoButtons::ValueLabel)
      .Field("DigitsCount", &GameLevelSafeTwoButtons::DigitsCount)
      .Method("ResetLevel", &GameLevelSafeTwoButtons::ResetLevel)
      .Method("EnterDigit", &GameLevelSafeTwoButtons::EnterDigit)
      .Method("CorrectButtonPressed", &GameLevelSafeTwoButtons::CorrectButtonPressed)
      .Method("CorrectButtonReleased", &GameLevelSafeTwoButtons::CorrectButtonReleased);
}

// Registered with the two-button safe as its base, so members such as EnterDigit and ValueLabel
// are not listed again here.
ENGINE_REGISTER_TYPE(GameLevelSafeSwipe, GameLevelSafeTwoButtons) {
  type.Field("SwipeDistance", &GameLevelSafeSwipe::SwipeDistance)
      .Field("DontFinishOnSwipe", &GameLevelSafeSwipe::DontFinishOnSwipe)
      .Method("ResetLevel", &GameLevelSafeSwipe::ResetLevel)
      .Method("OnSwipe", &GameLevelSafeSwipe::OnSwipe)
      .Method("CheckLevelFinished", &GameLevelSafeSwipe::CheckLevelFinished)
      .Method("IncorrectButtonPressed", &GameLevelSafeSwipe::IncorrectButtonPressed)
      .Method("ShowFakeKeyboard", &GameLevelSafeSwipe::ShowFakeKeyboard);
}

ENGINE_REGISTER_TYPE(GameLevelInfinityZeroes, GameLevel) {
  type.Field("Digits", &GameLevelInfinityZeroes::Digits)
      .Field("Container", &GameLevelInfinityZeroes::Container)
      .Field("CorrectSpacing", &GameLevelInfinityZeroes::CorrectSpacing)
      .Method("ResetLevel", &GameLevelInfinityZeroes::ResetLevel)
      .Method("OnDigitClick", &GameLevelInfinityZeroes::OnDigitClick)
      .Method("OnButtonReadyPressed", &GameLevelInfinityZeroes::OnButtonReadyPressed);
}

ENGINE_REGISTER_TYPE(GameLevel15Like, GameLevel) {
  type.Field("RowsCount", &GameLevel15Like::RowsCount)
      .Field("Cells", &GameLevel15Like::Cells)
      .Field("StartValues", &GameLevel15Like::StartValues)
      .Method("ResetLevel", &GameLevel15Like::ResetLevel)
      .Method("OnCellClick", &GameLevel15Like::OnCellClick)
      .Method("CheckLevelFinished", &GameLevel15Like::CheckLevelFinished);
}

// CorrectValue is left out on purpose of the field list's role: GameLevel15Like::ResetLevel
// computes it from the cell's index, so a template value would be overwritten.
ENGINE_REGISTER_TYPE(Level15LikeCell, engine::Component) {
  type.Field("LevelController", &Level15LikeCell::LevelController)
      .Field("BackgroundRed", &Level15LikeCell::BackgroundRed)
      .Field("BackgroundGreen", &Level15LikeCell::BackgroundGreen)
      .Field("ValueText", &Level15LikeCell::ValueText)
      .Field("KeyboardType", &Level15LikeCell::KeyboardType)
      .Field("KeyboardCharacterLimit", &Level15LikeCell::KeyboardCharacterLimit)
      .Method("OnClick", &Level15LikeCell::OnClick)
      .Method("OnDoubleClick", &Level15LikeCell::OnDoubleClick)
      .Method("SetValue", &Level15LikeCell::SetValue);
}

namespace {

void Show(const std::vector<engine::Ref<engine::Node>>& nodes, bool on) {
  for (const auto& n : nodes)
    if (n) n->SetActive(on);
}

// A null text is skipped, so levels can run with a label or digit left unset.
void SetText(engine::Text* text, std::string value) {
  if (text) text->text = std::move(value);
}

// Looks at the first character only; a null or empty text counts as not zero.
bool StartsWithZero(const engine::Text* text) { return text && !text->text.empty() && text->text.front() == '0'; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Accepts the text only if one number fills it once the outer spaces are gone: " +7 " gives 7 and
// "-4" gives -4, while "3a" and "1 2" give nothing.
std::optional<int> ParseTypedInt(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  // std::from_chars does not accept a leading plus, so it is removed by hand. The minus test is
  // then needed because "+-1" would otherwise be read as -1.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;  // "+-1"
  }
  if (text.empty()) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Two separate refusals: the error covers text without a number and values outside int, such as
  // "3000000000"; the end pointer covers leftovers, as in "3a", where parsing stops after the 3.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// ---- GameLevelGuessCode -------------------------------------------------------------------------

void GameLevelGuessCode::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelGuessCode::ResetLevel() {
  GameLevel::ResetLevel();
  // Sizing the entered digits from Digits is what lets Step check an index against one list and
  // use it in both. It must come before the lamp refresh below, which reads the entered digits.
  mEnteredDigits.assign(Digits.size(), 0);
  for (const auto& d : Digits) SetText(d.Get(), "0");
  CheckLevelFinished();
  LevelActive = true;
}

void GameLevelGuessCode::Step(int index, int by) {
  if (!LevelActive || index < 0 || static_cast<std::size_t>(index) >= mEnteredDigits.size()) return;
  int& digit = mEnteredDigits[static_cast<std::size_t>(index)];
  // Adding 10 keeps the left side from going negative, since % in C++ keeps the sign: 0 - 1 + 10 =
  // 9 stays 9, where -1 % 10 would be -1. Going up from 9 gives 20 % 10 = 0.
  digit = (digit + by + 10) % 10;
  SetText(Digits[static_cast<std::size_t>(index)].Get(), std::to_string(digit));
  CheckLevelFinished();
}

void GameLevelGuessCode::IncDigit(int index) { Step(index, 1); }
void GameLevelGuessCode::DecDigit(int index) { Step(index, -1); }

// Counts places and distinct digits separately. With the code 1 2 3 and 1 1 2 entered, only
// position 0 matches, so one place lamp lights; the set holds 1 and 2, so two digit lamps light. A
// repeated digit therefore adds nothing to the second count.
void GameLevelGuessCode::CheckLevelFinished() {
  std::size_t places = 0;
  for (std::size_t j = 0; j < CorrectDigits.size() && j < mEnteredDigits.size(); ++j)
    if (mEnteredDigits[j] == CorrectDigits[j]) ++places;
  std::set<int> found;
  for (int d : mEnteredDigits)
    if (std::find(CorrectDigits.begin(), CorrectDigits.end(), d) != CorrectDigits.end()) found.insert(d);
  const std::size_t digits = found.size();
  for (std::size_t l = 0; l < CorrectDigitsLamps.size(); ++l)
    if (engine::Node* lamp = CorrectDigitsLamps[l].Get()) lamp->SetActive(l < digits);
  for (std::size_t l = 0; l < CorrectPlacesLamps.size(); ++l)
    if (engine::Node* lamp = CorrectPlacesLamps[l].Get()) lamp->SetActive(l < places);
  // The comparison is with the number of entered digits, so a CorrectDigits list shorter than
  // Digits can never be matched, while code digits beyond the last position are ignored.
  if (LevelActive && places == mEnteredDigits.size()) FinishLevel();
}

// ---- GameLevelSafeTwoButtons --------------------------------------------------------------------

void GameLevelSafeTwoButtons::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelSafeTwoButtons::ResetLevel() {
  GameLevel::ResetLevel();
  mCorrectButtonsPressed = 0;
  mEnteredDigits.clear();
  UpdateValueLabel();
}

void GameLevelSafeTwoButtons::EnterDigit(int digit) {
  if (static_cast<int>(mEnteredDigits.size()) < DigitsCount) mEnteredDigits.push_back(digit);
  UpdateValueLabel();
}

// With DigitsCount 4 and the digits 7 and 2 entered, the label is the tag followed by "72__". The
// tag gives digits and underscores the same width, so the text does not shift while it fills.
void GameLevelSafeTwoButtons::UpdateValueLabel() {
  std::string label = "<mspace=0.5em>";
  for (int d : mEnteredDigits) label += std::to_string(d);
  for (int i = static_cast<int>(mEnteredDigits.size()); i < DigitsCount; ++i) label += '_';
  SetText(ValueLabel.Get(), std::move(label));
}

void GameLevelSafeTwoButtons::CorrectButtonPressed() {
  // The old count is compared: the first press sees 0, the second sees 1 and wins, and a further
  // press without a release sees 2 and does nothing.
  if (mCorrectButtonsPressed++ == 1) FinishLevel();
}

void GameLevelSafeTwoButtons::CorrectButtonReleased() {
  // A reset sets the count to 0 even if a button is still held, so its later release arrives
  // without a counted press. The clamp keeps the count from reaching -1, which would make the next
  // pair of presses fall one short.
  mCorrectButtonsPressed = std::max(0, mCorrectButtonsPressed - 1);
  if (LevelActive) LevelFailed();
}

// ---- GameLevelSafeSwipe -------------------------------------------------------------------------

void GameLevelSafeSwipe::OnStart() {
  // Scaled here and not in ResetLevel, because the field is overwritten and each replay would
  // scale it again. A distance of 100 becomes about 133 on a screen 1440 wide.
  SwipeDistance *= static_cast<float>(GetEngine().Module<engine::Screen>().Width()) / DESIGN_SCREEN_WIDHT;
  // Calls the GameLevel start directly, passing over the two-button one, which would run the
  // virtual ResetLevel a second time.
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelSafeSwipe::ResetLevel() {
  GameLevelSafeTwoButtons::ResetLevel();
  mSwipeDone = false;
  // In this mode the swipe itself toggles these nodes, without FinishLevel, so the reset has to
  // undo it here.
  if (DontFinishOnSwipe) {
    Show(ActivateOnWin, false);
    Show(DeactivateOnWin, true);
  }
}

void GameLevelSafeSwipe::OnSwipe(engine::SwipeInfo info) {
  // A swipe of exactly SwipeDistance is too short. Once one is accepted, later swipes are ignored
  // until ResetLevel clears the flag.
  if (mSwipeDone || !(info.length > SwipeDistance)) return;
  mSwipeDone = true;
  CheckLevelFinished();
}

void GameLevelSafeSwipe::CheckLevelFinished() {
  // Lets the check be called at any time: before an accepted swipe it changes nothing.
  if (!mSwipeDone) return;
  if (!DontFinishOnSwipe) {
    FinishLevel();
    return;
  }
  Show(ActivateOnWin, true);
  Show(DeactivateOnWin, false);
}

void GameLevelSafeSwipe::IncorrectButtonPressed() {
  if (LevelActive) LevelFailed();
}

void GameLevelSafeSwipe::ShowFakeKeyboard() {
  mKeyboard = GetEngine().Module<engine::Input>().OpenKeyboard("", engine::KeyboardType::Default, 100);
}

void GameLevelSafeSwipe::OnUpdate() {
  if (!mKeyboard || mKeyboard->GetStatus() == engine::Keyboard::Status::Visible) return;
  // The handle leaves the member before the result is acted on, so one closed keyboard is handled
  // in one frame only and a new one can be stored meanwhile.
  const std::shared_ptr<engine::Keyboard> closed = std::move(mKeyboard);
  mKeyboard.reset();
  // A Done after the level was won (or while a failure runs) reports nothing.
  if (closed->GetStatus() == engine::Keyboard::Status::Done && LevelActive) LevelFailed();
}

// ---- GameLevelInfinityZeroes --------------------------------------------------------------------

void GameLevelInfinityZeroes::OnStart() {
  GameLevel::OnStart();
  // The first digit's parent stands for all of them: ResetLevel moves every digit back under this
  // one node, so the digits need to share it in the template.
  if (!Digits.empty() && Digits.front()) mDigitsDefaultParent = Digits.front()->GetNode().Parent();
  mDigitsStartPositions.clear();
  // A null digit still gets an entry, which keeps positions and Digits matched by index.
  for (const auto& d : Digits) mDigitsStartPositions.push_back(d ? d->GetNode().GetTransform().LocalPosition() : engine::Vec3{});
  if (engine::LayoutGroup* row = Container.Get()) mDefaultSpacing = row->spacing;
  ResetLevel();
}

void GameLevelInfinityZeroes::ResetLevel() {
  GameLevel::ResetLevel();
  mCorrect = false;
  engine::Node* parent = mDigitsDefaultParent.Get();
  for (std::size_t i = 0; i < Digits.size() && i < mDigitsStartPositions.size(); ++i) {
    engine::Text* digit = Digits[i].Get();
    if (!digit) continue;
    engine::Node& node = digit->GetNode();
    if (parent && node.Parent() != parent) node.SetParent(parent, false);
    // The saved position is local, so it is written after the parent is restored; under the row it
    // would mean a different place.
    node.GetTransform().SetLocalPosition(mDigitsStartPositions[i]);
  }
  if (engine::LayoutGroup* row = Container.Get()) row->spacing = mDefaultSpacing;
}

void GameLevelInfinityZeroes::OnDigitClick(engine::Text* digit) {
  engine::LayoutGroup* row = Container.Get();
  if (!digit || !row) return;
  engine::Node& rowNode = row->GetNode();
  // A digit already in the row is ignored, and only ResetLevel takes digits out again.
  if (digit->GetNode().Parent() == &rowNode) return;
  const engine::Text* only = nullptr;
  int inRow = 0;
  for (const auto& d : Digits) {
    if (d && d->GetNode().Parent() == &rowNode) {
      ++inRow;
      only = d.Get();
    }
  }
  // Decided before the tapped digit joins the row, so inRow counts the others. The first zero sees
  // 0 and is not correct, the second sees 1 and is, and a third digit sees 2, which turns the
  // result off and restores the default spacing on the next line.
  mCorrect = StartsWithZero(digit) && inRow == 1 && StartsWithZero(only);
  row->spacing = mCorrect ? CorrectSpacing : mDefaultSpacing;
  digit->GetNode().SetParent(&rowNode, false);
  digit->GetNode().SetAsLastSibling();
}

void GameLevelInfinityZeroes::OnButtonReadyPressed() {
  if (mCorrect)
    FinishLevel();
  else
    LevelFailed();
}

// ---- GameLevel15Like ----------------------------------------------------------------------------

void GameLevel15Like::OnStart() {
  GameLevel::OnStart();
  // The win needs cell i to read i + 1, and SetValue turns anything above 9 into 0. Ten cells need
  // 1 to 9, which fits; with eleven, cell 9 would have to show 10.
  if (Cells.size() > 10)
    engine::LogWarning("[GameLevel15Like] " + GetNode().Path() + " has " + std::to_string(Cells.size()) +
                       " cells but cell values stop at 9: it can never be won");
  ResetLevel();
}

void GameLevel15Like::ResetLevel() {
  GameLevel::ResetLevel();
  for (std::size_t i = 0; i < Cells.size(); ++i) {
    Level15LikeCell* cell = Cells[i].Get();
    if (!cell) continue;
    // Must be set before SetValue, which compares with it to choose the red or green background.
    cell->CorrectValue = i + 1 < Cells.size() ? static_cast<int>(i) + 1 : 0;
    cell->SetValue(i < StartValues.size() ? StartValues[i] : 0);
  }
}

void GameLevel15Like::OnCellClick(Level15LikeCell* cell) {
  // RowsCount is a divisor below, so zero has to be refused first.
  if (RowsCount <= 0 || !cell) return;
  int clicked = -1, empty = -1;
  for (std::size_t i = 0; i < Cells.size(); ++i) {
    const Level15LikeCell* c = Cells[i].Get();
    if (!c) continue;
    if (c == cell) clicked = static_cast<int>(i);
    // The empty cell is searched for on each tap instead of being remembered, because a typed
    // digit can fill it or create another one.
    if (c->Value() == 0) empty = static_cast<int>(i);
  }
  if (clicked < 0) return;
  bool neighbours = false;
  if (empty >= 0) {
    const int cc = clicked % RowsCount, cr = clicked / RowsCount;
    const int ec = empty % RowsCount, er = empty / RowsCount;
    // Rows and columns are compared, not plain indexes: with three per row, cells 5 and 6 are next
    // to each other in the list but lie at row 1, column 2 and row 2, column 0, so they are not
    // neighbours. Tapping the empty cell itself gives distance 0 and also shakes.
    neighbours = (cc == ec && std::abs(cr - er) == 1) || (cr == er && std::abs(cc - ec) == 1);
  }
  if (!neighbours) {
    cell->Shake();
    return;
  }
  // The value is copied into the empty cell before the tapped one is cleared; the other order
  // would lose it.
  Cells[static_cast<std::size_t>(empty)]->SetValue(cell->Value());
  cell->SetValue(0);
  CheckLevelFinished();
}

void GameLevel15Like::CheckLevelFinished() {
  for (std::size_t i = 0; i + 1 < Cells.size(); ++i) {
    const Level15LikeCell* cell = Cells[i].Get();
    // A missing cell blocks the win, just like a wrong value.
    if (!cell || cell->Value() != static_cast<int>(i) + 1) return;
  }
  FinishLevel();
}

// ---- Level15LikeCell ----------------------------------------------------------------------------

void Level15LikeCell::SetValue(int value) {
  // Normalised first, so the text and both backgrounds below work from the stored value: a typed
  // 12 is stored as 0 and shown as blank.
  mValue = value < 0 || value > 9 ? 0 : value;
  SetText(ValueText.Get(), mValue == 0 ? std::string() : std::to_string(mValue));
  if (engine::Image* green = BackgroundGreen.Get()) green->SetEnabled(mValue == CorrectValue);
  if (engine::Image* red = BackgroundRed.Get()) red->SetEnabled(mValue != CorrectValue);
}

void Level15LikeCell::OnPointerClick(engine::PointerData& data) {
  // A third quick click also counts as double and opens the keyboard again, replacing the handle
  // kept in mKeyboard.
  if (data.clickCount >= 2)
    OnDoubleClick();
  else if (data.clickCount == 1)
    OnClick();
}

void Level15LikeCell::OnClick() {
  GameLevel15Like* level = LevelController.Get();
  if (level && level->LevelActive) level->OnCellClick(this);
}

void Level15LikeCell::OnDoubleClick() {
  GameLevel15Like* level = LevelController.Get();
  if (level && !level->LevelActive) return;
  mKeyboard = GetEngine().Module<engine::Input>().OpenKeyboard("", KeyboardType, KeyboardCharacterLimit);
}

void Level15LikeCell::OnUpdate() {
  if (!mKeyboard || mKeyboard->GetStatus() == engine::Keyboard::Status::Visible) return;
  const std::shared_ptr<engine::Keyboard> closed = std::move(mKeyboard);
  mKeyboard.reset();
  // A keyboard closed in another way than Done leaves the cell as it was, as does confirmed text
  // that is not a number.
  if (closed->GetStatus() != engine::Keyboard::Status::Done) return;
  const std::optional<int> value = ParseTypedInt(closed->Text());
  if (!value) return;
  // Typing bypasses the sliding rule, so the grid may hold a digit twice or have no empty cell
  // left; in the latter case taps only shake until a 0 is entered or the level resets.
  SetValue(*value);
  if (GameLevel15Like* level = LevelController.Get()) level->CheckLevelFinished();
}

void Level15LikeCell::Shake() {
  // Finishing the old shake first keeps two tweens from turning the same transform at once when
  // wrong taps follow quickly.
  if (mShake.Active()) mShake.Complete();
  mShake = GetEngine().Module<engine::Tweens>().ShakeRotation(GetTransform(), 0.5f, {0, 0, 5}, 10, 90, true);
}
