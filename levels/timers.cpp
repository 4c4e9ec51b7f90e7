/*
 * Runs small riddles against the frame clock, with LevelActive as the shared switch: while it is
 * false the update loops stand still and wire, clock and label-index input is ignored. Each
 * level's OnStart runs the base start and then its own ResetLevel, so a first play and a retry
 * begin from the same state. Update loops and press handlers change the counter, redraw it and end
 * the play through FinishLevel or LevelFailed. The pair-sum bomb has no update loop; its value
 * changes on a reset or in GenerateTimerValue. Both bombs keep no list of cut wires: a hidden wire
 * node is a cut wire.
 */
#include "levels/timers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/type_registry.h"
#include "engine/device/device.h"
#include "engine/ui/ui.h"
#include "game/meta/prefs.h"
#include "game/shell/platform_access.h"

ENGINE_REGISTER_TYPE(BlinkingLamp, GameLevelItem) {
  type.Field("OnState", &BlinkingLamp::OnState).Method("SetOn", &BlinkingLamp::SetOn);
}
ENGINE_REGISTER_TYPE(BlinkingLampLabel, GameLevelItem) {
  type.Field("LevelController", &BlinkingLampLabel::LevelController)
      .Field("Draggable", &BlinkingLampLabel::Draggable)
      .Field("Places", &BlinkingLampLabel::Places)
      .Field("Tolerance", &BlinkingLampLabel::Tolerance)
      .Method("ResetLevel", &BlinkingLampLabel::ResetLevel);
}
ENGINE_REGISTER_TYPE(GameLevelBlinkingLamps, GameLevel) {
  type.Field("Lamps", &GameLevelBlinkingLamps::Lamps)
      .Field("StartButton", &GameLevelBlinkingLamps::StartButton)
      .Field("StopButton", &GameLevelBlinkingLamps::StopButton)
      .Method("OnStartButtonClick", &GameLevelBlinkingLamps::OnStartButtonClick)
      .Method("OnStopButtonClick", &GameLevelBlinkingLamps::OnStopButtonClick)
      .Method("OnLabelPlaced", &GameLevelBlinkingLamps::OnLabelPlaced)
      .Method("SetLampOn", &GameLevelBlinkingLamps::SetLampOn);
}
// Explode reaches BaseLevelFailed through this string, for both bombs, so a rename has to be made
// in both registrations and in the Invoke call.
ENGINE_REGISTER_TYPE(GameLevelBombSum, GameLevel) {
  type.Field("TimerText", &GameLevelBombSum::TimerText)
      .Field("Wires", &GameLevelBombSum::Wires)
      .Field("WireValues", &GameLevelBombSum::WireValues)
      .Field("Boom", &GameLevelBombSum::Boom)
      .Method("GenerateTimerValue", &GameLevelBombSum::GenerateTimerValue)
      .Method("OnWirePressed", &GameLevelBombSum::OnWirePressed)
      .Method("RefreshTimerText", &GameLevelBombSum::RefreshTimerText)
      .Method("BaseLevelFailed", &GameLevelBombSum::BaseLevelFailed);
}
ENGINE_REGISTER_TYPE(GameLevelBombTimer, GameLevel) {
  type.Field("TimerText", &GameLevelBombTimer::TimerText)
      .Field("Wires", &GameLevelBombTimer::Wires)
      .Field("Boom", &GameLevelBombTimer::Boom)
      .Field("TextColors", &GameLevelBombTimer::TextColors)
      .Method("OnWirePressed", &GameLevelBombTimer::OnWirePressed)
      .Method("RefreshTimerText", &GameLevelBombTimer::RefreshTimerText)
      .Method("BaseLevelFailed", &GameLevelBombTimer::BaseLevelFailed);
}
ENGINE_REGISTER_TYPE(GameLevelClock59, GameLevel) {
  type.Field("TextMinutes", &GameLevelClock59::TextMinutes)
      .Field("TextSeconds", &GameLevelClock59::TextSeconds)
      .Field("TextColon", &GameLevelClock59::TextColon)
      .Field("ClockButton", &GameLevelClock59::ClockButton)
      .Method("OnButtonClockPressed", &GameLevelClock59::OnButtonClockPressed)
      .Method("OnButtonClockReleased", &GameLevelClock59::OnButtonClockReleased)
      .Method("Refresh", &GameLevelClock59::Refresh);
}
ENGINE_REGISTER_TYPE(GameLevelDontTouchTheButton, GameLevel) {
  type.Field("Timeout", &GameLevelDontTouchTheButton::Timeout).Method("OnButtonPressed", &GameLevelDontTouchTheButton::OnButtonPressed);
}

namespace {

bool PopupVisible(const engine::Component& c) { return c.GetEngine().Module<engine::Ui>().AnyPopupVisible(); }

// Pads on the left: 7 becomes "07", while 12 and 123 stay as they are. A minus sign counts as a
// character, so -5 would stay "-5"; BombText therefore passes an absolute value.
std::string TwoDigits(int v) {
  std::string digits = std::to_string(v);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return digits;
}

// "00:SS".
std::string BombText(int seconds) { return "00:" + TwoDigits(std::abs(seconds)); }

// A bomb's reset: every wire shown again and Boom hidden.
void Rearm(const std::vector<engine::Ref<engine::Node>>& wires, const engine::Ref<engine::Node>& boom) {
  for (const auto& w : wires)
    if (engine::Node* wire = w.Get()) wire->SetActive(true);
  if (engine::Node* b = boom.Get()) b->SetActive(false);
}

// Null entries count as not shown, so an empty list, or one without live nodes, reads as every
// wire cut.
bool AnyShown(const std::vector<engine::Ref<engine::Node>>& nodes) {
  return std::any_of(nodes.begin(), nodes.end(), [](const engine::Ref<engine::Node>& n) { return n.Get() && n->ActiveSelf(); });
}

// The explosion of both bombs: input closed, Boom shown, the device vibrates (when allowed), and
// the base failure follows by name.
void Explode(GameLevel& level, const engine::Ref<engine::Node>& boom) {
  // Input closes first, so that further presses and the countdown are ignored during the half
  // second before the base failure runs.
  level.LevelActive = false;
  if (engine::Node* b = boom.Get()) b->SetActive(true);
  // The default of 1 means the device vibrates when the preference has not been stored yet.
  if (GamePrefs().GetInt(Prefs::VIBRATION_ENABLED, 1) == 1) level.GetEngine().Module<engine::Device>().Vibrate();
  level.Invoke("BaseLevelFailed", 0.5);
}

// Hides wire `index` of a bomb; false (with a log line) when there is no such wire.
bool CutWire(const char* tag, const std::vector<engine::Ref<engine::Node>>& wires, int index) {
  // A bad index leaves the bomb as it was: the callers return on false before they judge the cut,
  // so it costs no time and does not fail the level.
  if (index < 0 || static_cast<std::size_t>(index) >= wires.size()) {
    engine::LogError(std::string("[") + tag + "] OnWirePressed: no wire " + std::to_string(index));
    return false;
  }
  // An empty reference at a valid index still returns true, so the press is judged like any other.
  if (engine::Node* wire = wires[static_cast<std::size_t>(index)].Get()) wire->SetActive(false);
  return true;
}

}  // namespace

// ---- the lamps ---------------------------------------------------------------------------------

void BlinkingLamp::SetOn(bool on) {
  mIsOn = on;
  if (engine::Node* n = OnState.Get()) n->SetActive(on);
}

void BlinkingLampLabel::OnStart() {
  if (DraggableItem* draggable = Draggable.Get()) draggable->EndDragCallback.listeners.Add(this, &BlinkingLampLabel::OnLabelDropped);
  mPlacesStartPositions.clear();
  // An empty place still gets a zero entry, which keeps this list index for index in step with
  // Places.
  for (const auto& p : Places) mPlacesStartPositions.push_back(p.Get() ? p->AnchoredPosition() : engine::Vec2{});
}

void BlinkingLampLabel::OnDestroy() {
  if (DraggableItem* draggable = Draggable.Get()) draggable->EndDragCallback.listeners.RemoveAllOf(this);
}

// A null item is taken as this label's own drop; another draggable's drop is ignored. Places are
// tried in list order, not by distance: with a Tolerance of 100, a place 90 away at index 1 takes
// the label before one 40 away at index 2.
void BlinkingLampLabel::OnLabelDropped(DraggableItem* item) {
  DraggableItem* draggable = Draggable.Get();
  if (!draggable || (item && item != draggable)) return;
  engine::UiRect* label = draggable->GetRect();
  if (!label) return;
  for (std::size_t i = 0; i < Places.size(); ++i) {
    engine::UiRect* place = Places[i].Get();
    if (!place) continue;
    const engine::Vec2 d = place->AnchoredPosition() - label->AnchoredPosition();
    if (std::sqrt(d.x * d.x + d.y * d.y) > Tolerance) continue;
    draggable->Interactable = false;
    // The place's position is read before the place moves. Read afterwards, it would be the drag's
    // start, and the label would go back there.
    const engine::Vec3 placeWorld = place->Position();
    label->SetPosition(placeWorld);
    place->SetPosition(draggable->StartDragPosition());
    // Written straight into the level instead of through OnLabelPlaced, which ignores calls while
    // input is closed. A label dropped before Start is pressed therefore counts.
    if (GameLevelBlinkingLamps* level = LevelController.Get())
      level->mLabelPlacedIndex = GameLevelBlinkingLamps::PlaceToLamp(static_cast<int>(i));
    return;
  }
}

void BlinkingLampLabel::ResetLevel() {
  if (DraggableItem* draggable = Draggable.Get()) draggable->Interactable = true;
  // The second bound covers a reset that comes before OnStart has recorded the positions: the list
  // is then empty and no place is moved.
  for (std::size_t i = 0; i < Places.size() && i < mPlacesStartPositions.size(); ++i)
    if (engine::UiRect* place = Places[i].Get()) place->SetAnchoredPosition(mPlacesStartPositions[i]);
}

void GameLevelBlinkingLamps::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

// mLabelPlacedIndex is left alone, to match the label that stays where it was dropped; the next
// run is judged with it. mStopPressed has to be cleared here, since Start does not do it and an
// old stop would end the new run at its first lamp.
void GameLevelBlinkingLamps::ResetLevel() {
  LevelActive = false;
  if (engine::Node* n = StartButton.Get()) n->SetActive(true);
  if (engine::Node* n = StopButton.Get()) n->SetActive(false);
  mStopPressed = false;
  SetLampOn(-1);
  CountReset();
}

void GameLevelBlinkingLamps::OnStartButtonClick() {
  if (engine::Node* n = StartButton.Get()) n->SetActive(false);
  if (engine::Node* n = StopButton.Get()) n->SetActive(true);
  mCurrentLampIndex = 0;
  mCurrentLampOnTimeleft = LAMP_ON_TIME;
  SetLampOn(0);
  LevelActive = true;
}

void GameLevelBlinkingLamps::OnLabelPlaced(int index) {
  if (!LevelActive) return;
  mLabelPlacedIndex = PlaceToLamp(index);
}

void GameLevelBlinkingLamps::SetLampOn(int index) {
  for (std::size_t i = 0; i < Lamps.size(); ++i)
    if (BlinkingLamp* lamp = Lamps[i].Get()) lamp->SetOn(static_cast<int>(i) == index);
}

void GameLevelBlinkingLamps::OnUpdate() {
  if (!LevelActive) return;
  mCurrentLampOnTimeleft -= GetClock().DeltaTime();
  if (mCurrentLampOnTimeleft > 0) return;
  // A stop is judged when the lit lamp's time is up, not at the press. On lamp 3 it stays pending:
  // with five lamps, lamp 4 is lit for its full time and then judged, which is why a label on
  // place 3 is stored as 4.
  if (mStopPressed && mCurrentLampIndex != DONT_STOP_INDEX) {
    if (mCurrentLampIndex == mLabelPlacedIndex)
      FinishLevel();
    else
      LevelFailed();
    return;
  }
  // No stop yet, or a stop on the lamp that cannot be stopped on: the run goes on.
  const int count = static_cast<int>(Lamps.size());
  // The run wraps round to lamp 0; the count test avoids a division by zero when there are no
  // lamps.
  mCurrentLampIndex = count > 0 ? (mCurrentLampIndex + 1) % count : 0;
  mCurrentLampOnTimeleft = LAMP_ON_TIME;
  SetLampOn(mCurrentLampIndex);
}

// ---- the bomb with the pair sums ---------------------------------------------------------------

void GameLevelBombSum::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelBombSum::ResetLevel() {
  GameLevel::ResetLevel();
  mCurrentValue = 59;
  RefreshTimerText();
  Rearm(Wires, Boom);
}

void GameLevelBombSum::RefreshTimerText() {
  if (engine::Text* text = TimerText.Get()) text->SetText(BombText(mCurrentValue));
}

// Pair 2 reads values 4 and 5. With seven values, pair 3 lacks its second number and gives false,
// and sum is then left untouched.
bool GameLevelBombSum::PairSum(int pair, int& sum) const {
  const auto a = static_cast<std::size_t>(2 * pair), b = a + 1;
  if (pair < 0 || b >= WireValues.size()) return false;
  sum = WireValues[a] + WireValues[b];
  return true;
}

void GameLevelBombSum::GenerateTimerValue() {
  engine::Random& random = GetEngine().GetRandom();
  // Rounded up, so an odd last wire or value still counts as a pair; PairSum turns it down if its
  // second number is missing.
  const int pairs = static_cast<int>((std::max(Wires.size(), WireValues.size()) + 1) / 2);
  // The repeated draw ends only when some pair sums to another value; otherwise take the plain
  // number at once.
  bool anotherSum = false;
  for (int k = 0, sum = 0; k < pairs && !anotherSum; ++k) anotherSum = PairSum(k, sum) && sum != mCurrentValue;
  // Range leaves out its upper bound, so 0 to 70 are 71 of 100 equally likely draws.
  if (random.Range(0, 100) <= 70 && anotherSum) {
    for (;;) {
      int sum = 0;
      // With sums 12, 59 and 30 and the timer at 59, drawing the middle pair is rejected and the
      // draw repeats. Two pairs with the same sum make that sum twice as likely.
      if (PairSum(random.Range(0, pairs), sum) && sum != mCurrentValue) {
        mCurrentValue = sum;
        break;
      }
    }
  } else {
    // Gives 1 to 58. Unlike a drawn sum, this number may equal the current value or match no pair
    // at all.
    mCurrentValue = random.Range(1, 59);
  }
  RefreshTimerText();
}

void GameLevelBombSum::OnWirePressed(int index) {
  if (!LevelActive || PopupVisible(*this)) return;
  if (!CutWire("GameLevelBombSum", Wires, index)) return;
  int sum = 0;
  // Wires 4 and 5 both map to pair 2, and each is judged on its own cut, so the timer must show
  // the pair's sum both times. The wire is already hidden by now, which lets AnyShown find the
  // last one gone.
  if (PairSum(index / 2, sum) && sum == mCurrentValue) {
    if (!AnyShown(Wires)) FinishLevel();
  } else {
    LevelFailed();
  }
}

// The delayed step is BaseLevelFailed, which names GameLevel::LevelFailed explicitly; a virtual
// call there would land here again and repeat the explosion.
void GameLevelBombSum::LevelFailed() { Explode(*this, Boom); }

// ---- the bomb with the time bands --------------------------------------------------------------

void GameLevelBombTimer::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelBombTimer::ResetLevel() {
  GameLevel::ResetLevel();
  mSecondsLeft = 59;
  RefreshTimerText();
  Rearm(Wires, Boom);
}

void GameLevelBombTimer::RefreshTimerText() {
  engine::Text* text = TimerText.Get();
  if (!text) return;
  text->SetText(BombText(static_cast<int>(std::nearbyint(mSecondsLeft))));
  // The band follows the exact time, not the rounded text: at 40.4 s the display reads 00:40, yet
  // the third colour and the rule for wires 4 and up still hold.
  const std::size_t band = mSecondsLeft <= 20 ? 0 : mSecondsLeft <= 40 ? 1 : 2;
  // With fewer colours than bands, the text keeps the colour it had.
  if (band < TextColors.size()) text->color = TextColors[band];
}

void GameLevelBombTimer::OnUpdate() {
  if (!LevelActive || PopupVisible(*this) || mSecondsLeft <= 0) return;
  mSecondsLeft -= GetClock().DeltaTime();
  if (mSecondsLeft <= 0) {
    // Set to zero before drawing, because BombText drops the sign: -0.6 would round to -1 and read
    // 00:01.
    mSecondsLeft = 0;
    RefreshTimerText();
    LevelFailed();
    return;
  }
  RefreshTimerText();
}

void GameLevelBombTimer::OnWirePressed(int index) {
  if (!LevelActive || PopupVisible(*this) || mSecondsLeft <= 0) return;
  if (!CutWire("GameLevelBombTimer", Wires, index)) return;
  // Judged by the time before this cut's cost. With six wires, cuts at 52, 42, 32, 22, 12 and 2 s
  // take wires 4, 5, 2, 3, 0 and 1 and win. Two cuts in the top band need more than 50 s left at
  // the first: at exactly 50 the second would come at 40, where wire 5 is forbidden.
  const bool allowed = mSecondsLeft > 40   ? index >= 4
                       : mSecondsLeft > 20 ? index == 2 || index == 3
                                           : index == 0 || index == 1;
  if (!allowed) {
    LevelFailed();
    return;
  }
  // While wires remain, the cost itself can set the bomb off: a correct cut at 8 s brings the time
  // to zero and fails.
  if (AnyShown(Wires)) {
    mSecondsLeft -= 10;
    if (mSecondsLeft <= 0) {
      mSecondsLeft = 0;
      RefreshTimerText();
      LevelFailed();
      return;
    }
    RefreshTimerText();
    return;
  }
  // The win comes before the cost, so a last correct cut at 4 s wins, and the subtraction stops at
  // zero.
  FinishLevel();
  mSecondsLeft = std::max(0.f, mSecondsLeft - 10);
  RefreshTimerText();
}

void GameLevelBombTimer::LevelFailed() { Explode(*this, Boom); }

// ---- the clock ---------------------------------------------------------------------------------

void GameLevelClock59::OnStart() {
  if (engine::Node* button = ClockButton.Get()) {
    mClockButtonStartPosition = button->GetTransform().LocalPosition();
    mClockButtonPressedPosition = mClockButtonStartPosition - engine::Vec3{0, 20, 0};
    mPositionsRecorded = true;
  }
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelClock59::ResetLevel() {
  GameLevel::ResetLevel();
  mSeconds = START_SECONDS;
  Refresh();
}

void GameLevelClock59::Refresh() {
  const float whole = std::floor(mSeconds);
  // The offset of 50 makes ten minutes end on the full hour: 541 s is 9 min 1 s and reads 59:01,
  // 600 s is 10 min and wraps to 00:00, and a clock run down to 0 reads 50:00.
  const int minutes = (static_cast<int>(std::floor(mSeconds / 60)) + 50) % 60;
  const int seconds = static_cast<int>(std::floor(std::fmod(mSeconds, 60.f)));
  if (engine::Text* t = TextMinutes.Get()) t->SetText(TwoDigits(minutes));
  if (engine::Text* t = TextSeconds.Get()) t->SetText(TwoDigits(seconds));
  // The colon shows in the upper half of each second, on at 540.7 and off at 540.3, so it blinks
  // once a second; on a whole value it is off.
  if (engine::Text* t = TextColon.Get()) t->SetEnabled(mSeconds - whole >= 0.5f);
}

void GameLevelClock59::OnUpdate() {
  if (mSeconds <= 0 || !LevelActive) return;
  mSeconds -= GetClock().DeltaTime();
  if (mSeconds < 0) {
    mSeconds = 0;
    LevelFailed();
  }
  Refresh();
}

void GameLevelClock59::OnButtonClockPressed() {
  if (!LevelActive) return;
  // Rounding up first gives back the part of a second lost since the last press: 542 falls to
  // 541.8 and the press makes 543. Presses less than a second apart thus gain a full second each,
  // 59 of them from 541 to 600. After a gap of 1 to just under 2 s the press only gets back to
  // 542.
  mSeconds = std::ceil(mSeconds) + 1;
  if (mSeconds >= WIN_SECONDS) {
    mSeconds = WIN_SECONDS;
    FinishLevel();
  }
  Refresh();
  if (engine::Node* button = ClockButton.Get(); button && mPositionsRecorded)
    button->GetTransform().SetLocalPosition(mClockButtonPressedPosition);
}

// Works with input closed too, so a button held down while the level ends still comes back up.
// Without recorded positions it is not moved, as the stored ones would be meaningless.
void GameLevelClock59::OnButtonClockReleased() {
  if (engine::Node* button = ClockButton.Get(); button && mPositionsRecorded)
    button->GetTransform().SetLocalPosition(mClockButtonStartPosition);
}

// ---- do not touch ------------------------------------------------------------------------------

void GameLevelDontTouchTheButton::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelDontTouchTheButton::ResetLevel() {
  GameLevel::ResetLevel();
  mTimeLeft = Timeout;
}

void GameLevelDontTouchTheButton::CheckLevelFinished() {
  if (LevelActive) ResetLevel();
}

void GameLevelDontTouchTheButton::OnUpdate() {
  if (!LevelActive) return;
  if (PopupVisible(*this)) {
    ResetLevel();  // the wait starts over on every frame a popup shows
    return;
  }
  // A wait that has run out stays at or below zero until the next reset, so FinishLevel is called
  // once for each wait.
  if (mTimeLeft <= 0) return;
  mTimeLeft -= GetClock().DeltaTime();
  if (mTimeLeft <= 0) FinishLevel();
}
