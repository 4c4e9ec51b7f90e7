/*
 * Runs find-the-hidden-object puzzles whose trick is to select all the choices at once: hands with
 * a candy, thimbles with a ball, and a thimble game played over several rounds. Items record a
 * press in Selected and report the release to their controller, which then judges the flags of all
 * its items together. LevelActive is the shared gate: items ignore input while it is false. For
 * thimbles the order is close, shuffle, pick, reveal; animation callbacks hide the ball and later
 * open the gate. A lost pick shuts the gate and calls LevelFailed after a delay, so the reveal can
 * be seen.
 */
#include "levels/thimbles.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"

ENGINE_REGISTER_TYPE(SelectableHand, GameLevelItem) {
  type.Field("LevelController", &SelectableHand::LevelController)
      .Field("OpenState", &SelectableHand::OpenState)
      .Field("ClosedState", &SelectableHand::ClosedState)
      .Field("Candy", &SelectableHand::Candy)
      .Method("SetOpened", &SelectableHand::SetOpened);
}

ENGINE_REGISTER_TYPE(GameLevelSelectBothHands, GameLevel) {
  type.Field("Hands", &GameLevelSelectBothHands::Hands)
      .Method("OnItemSelected", &GameLevelSelectBothHands::OnItemSelected)
      .Method("SoftCheckLevelFinished", &GameLevelSelectBothHands::SoftCheckLevelFinished)
      .Method("ProcessAllSelected", &GameLevelSelectBothHands::ProcessAllSelected)
      .Method("ProcessSingleSelected", &GameLevelSelectBothHands::ProcessSingleSelected);
}

// DelayedPlayOpenAnimation invokes PlayOpenAnimation by its string name, so a rename has to change
// both.
ENGINE_REGISTER_TYPE(Thimble, GameLevelItem) {
  type.Field("LevelController", &Thimble::LevelController)
      .Field("mAnimator", &Thimble::mAnimator)
      .Method("OnCloseAnimationFinished", &Thimble::OnCloseAnimationFinished)
      .Method("OnShuffleAnimationFinished", &Thimble::OnShuffleAnimationFinished)
      .Method("PlayOpenAnimation", &Thimble::PlayOpenAnimation)
      .Method("DelayedPlayOpenAnimation", &Thimble::DelayedPlayOpenAnimation);
}

ENGINE_REGISTER_TYPE(GameLevelThimbles, GameLevel) {
  type.Field("Thimbles", &GameLevelThimbles::Thimbles)
      .Field("Balls", &GameLevelThimbles::Balls)
      .Method("OnThimbleCloseAnimationFinished", &GameLevelThimbles::OnThimbleCloseAnimationFinished)
      .Method("OnThimbleShuffleAnimationFinished", &GameLevelThimbles::OnThimbleShuffleAnimationFinished)
      .Method("OnThimbleSelected", &GameLevelThimbles::OnThimbleSelected)
      .Method("SoftCheckLevelFinished", &GameLevelThimbles::SoftCheckLevelFinished)
      .Method("SetBallActive", &GameLevelThimbles::SetBallActive)
      .Method("ProcessAllSelected", &GameLevelThimbles::ProcessAllSelected)
      .Method("ProcessSingleSelected", &GameLevelThimbles::ProcessSingleSelected);
}

ENGINE_REGISTER_TYPE(GameLevelThimblesSerie, GameLevelThimbles) {
  type.Field("SerieTicks", &GameLevelThimblesSerie::SerieTicks).Field("ScratchableZero", &GameLevelThimblesSerie::ScratchableZero);
}

namespace {
// The window, counted from the first release, in which the remaining items can still be selected.
constexpr double kSoftCheckSeconds = 0.4;
constexpr double kHandFailDelay = 0.6;
// Must stay below kRevealSeconds: the other thimbles open at 0.5 s and the round ends at 1 s,
// which leaves half a second to see them.
constexpr double kOthersOpenDelay = 0.5;
constexpr double kRevealSeconds = 1;
constexpr float kFairShuffleScale = 0.5f;
constexpr float kRiggedShuffleScale = 3;

void SetActiveIf(const engine::Ref<engine::Node>& n, bool on) {
  if (engine::Node* node = n.Get()) node->SetActive(on);
}
}  // namespace

// ---- SelectableHand ----

void SelectableHand::ResetLevel() {
  Selected = false;
  SetActiveIf(Candy, false);
  SetOpened(false);
}

void SelectableHand::SetOpened(bool opened) {
  SetActiveIf(OpenState, opened);
  SetActiveIf(ClosedState, !opened);
}

// The flag survives the release, so hands pressed one after another within the soft check window
// count as selected together.
void SelectableHand::OnPointerDown(engine::PointerData&) {
  if (GameLevelSelectBothHands* level = LevelController.Get(); level && level->LevelActive) Selected = true;
}

// Selected is required here, so a release on a hand whose press was not accepted starts no check.
void SelectableHand::OnPointerUp(engine::PointerData&) {
  GameLevelSelectBothHands* level = LevelController.Get();
  if (level && level->LevelActive && Selected) level->OnItemSelected();
}

// ---- GameLevelSelectBothHands ----

void GameLevelSelectBothHands::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

// The gate opens after the base reset, at once, since hands have no shuffle to wait for.
void GameLevelSelectBothHands::ResetLevel() {
  GameLevel::ResetLevel();
  LevelActive = true;
}

void GameLevelSelectBothHands::OnItemSelected() { SoftCheckLevelFinished(); }

// Only the first release starts the wait; later ones find the pending flag set and join the same
// check. With releases at 0 s and 0.3 s, one check runs at 0.4 s and sees both hands.
void GameLevelSelectBothHands::SoftCheckLevelFinished() {
  if (mSoftCheckPending) return;
  mSoftCheckPending = true;
  mSoftCheckFinishRoutine = StartRoutine(SoftCheckRoutine());
}

engine::Routine GameLevelSelectBothHands::SoftCheckRoutine() {
  co_await engine::WaitSeconds{kSoftCheckSeconds};
  CheckLevelFinished();
  mSoftCheckPending = false;
}

// An empty list or an unset entry counts as not all selected, so such a setup cannot win.
bool GameLevelSelectBothHands::CheckAllSelected() {
  if (Hands.empty()) return false;
  for (const auto& h : Hands)
    if (!h || !h->Selected) return false;
  return true;
}

void GameLevelSelectBothHands::CheckLevelFinished() {
  if (CheckAllSelected()) {
    ProcessAllSelected();
  } else {
    ProcessSingleSelected();
  }
}

// The candy is placed only now, in a randomly drawn hand, and every hand opens so the player sees
// it.
void GameLevelSelectBothHands::ProcessAllSelected() {
  const int n = static_cast<int>(Hands.size());
  const int r = GetEngine().GetRandom().Range(0, n - 1);
  for (int i = 0; i < n; ++i) {
    if (SelectableHand* h = Hands[i].Get()) {
      h->SetOpened(true);
      SetActiveIf(h->Candy, i == r);
    }
  }
  FinishLevel();
}

// Makes the guess lose whichever hand was picked: the lowest selected index opens empty and the
// candy appears in another hand.
void GameLevelSelectBothHands::ProcessSingleSelected() {
  const int n = static_cast<int>(Hands.size());
  int a = -1;
  for (int i = 0; i < n && a < 0; ++i)
    if (Hands[i] && Hands[i]->Selected) a = i;
  for (int i = 0; i < n; ++i) {
    if (SelectableHand* h = Hands[i].Get()) {
      h->SetOpened(i == a);
      h->Selected = false;
    }
  }
  // With no hand selected, a stays -1 and no hand opens; the candy is then placed as if hand 0 had
  // been picked.
  const int c = a < 0 ? 0 : a;
  int b = GetEngine().GetRandom().Range(0, n - 1);
  // Steps off the picked hand, wrapping at the end. With three hands, pick 1 and draw 1 give 2,
  // while pick 2 and draw 2 give 0.
  if (b == c) b = c == n - 1 ? 0 : c + 1;
  // A lone hand leaves no other place for the candy, so n > 1 keeps it hidden.
  for (int i = 0; i < n; ++i)
    if (SelectableHand* h = Hands[i].Get()) SetActiveIf(h->Candy, i == b && n > 1);
  // Closed before the delayed failure, so presses during the reveal are ignored; the reset opens
  // it again.
  LevelActive = false;
  Invoke("LevelFailed", kHandFailDelay);
}

// ---- Thimble ----

void Thimble::OnCreate() { mRect = dynamic_cast<engine::UiRect*>(&GetTransform()); }

// Uses the assigned animator if there is one, else looks it up on first use and keeps it.
engine::Animator* Thimble::Anim() {
  if (!mAnimator) mAnimator = Get<engine::Animator>();
  return mAnimator.Get();
}

bool Thimble::InputOpen() const {
  const GameLevelThimbles* level = LevelController.Get();
  return level && level->LevelActive;
}

// Restarts the cycle from the Close animation. The animator is enabled first, which clears its
// parameters, so any parameter has to be set after this reset.
void Thimble::ResetLevel() {
  Selected = false;
  if (engine::Animator* a = Anim()) {
    a->SetEnabled(true);
    a->Play("Close");
  }
}

void Thimble::OnCloseAnimationFinished() {
  if (GameLevelThimbles* level = LevelController.Get()) level->OnThimbleCloseAnimationFinished();
}

void Thimble::OnShuffleAnimationFinished() {
  if (GameLevelThimbles* level = LevelController.Get()) level->OnThimbleShuffleAnimationFinished();
}

void Thimble::PlayOpenAnimation() {
  if (engine::Animator* a = Anim()) a->Play("Open");
}

void Thimble::DelayedPlayOpenAnimation() { Invoke("PlayOpenAnimation", kOthersOpenDelay); }

void Thimble::OnPointerDown(engine::PointerData&) {
  if (InputOpen()) Selected = true;
}

// InputOpen has already established that LevelController is set, so the call needs no check of its
// own.
void Thimble::OnPointerUp(engine::PointerData&) {
  if (InputOpen() && Selected) LevelController->OnThimbleSelected();
}

// Polls the touches so that a finger held or slid onto the thimble selects it without a fresh
// press. This only sets the flag; a pointer release still has to start the check.
void Thimble::OnUpdate() {
  if (Selected || !InputOpen() || !mRect) return;
  for (const engine::Touch& t : GetEngine().Module<engine::Input>().Touches()) {
    if (engine::RectContainsScreenPoint(*mRect, t.position)) {
      Selected = true;
      return;
    }
  }
}

// ---- GameLevelThimbles ----

void GameLevelThimbles::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

// Shows ball 1 before the thimbles close and keeps input shut until the shuffle callback opens it.
void GameLevelThimbles::ResetLevel() {
  GameLevel::ResetLevel();
  SetBallActive(1);
  LevelActive = false;
}

// Index -1 matches no ball, so all are hidden before the shuffle. Repeated calls from several
// thimbles change nothing.
void GameLevelThimbles::OnThimbleCloseAnimationFinished() { SetBallActive(-1); }

void GameLevelThimbles::OnThimbleShuffleAnimationFinished() { LevelActive = true; }

void GameLevelThimbles::OnThimbleSelected() { SoftCheckLevelFinished(); }

void GameLevelThimbles::SoftCheckLevelFinished() {
  if (mSoftCheckPending) return;
  mSoftCheckPending = true;
  mSoftCheckFinishRoutine = StartRoutine(SoftCheckRoutine());
}

engine::Routine GameLevelThimbles::SoftCheckRoutine() {
  co_await engine::WaitSeconds{kSoftCheckSeconds};
  CheckLevelFinished();
  mSoftCheckPending = false;
}

bool GameLevelThimbles::CheckAllSelected() {
  if (Thimbles.empty()) return false;
  for (const auto& t : Thimbles)
    if (!t || !t->Selected) return false;
  return true;
}

void GameLevelThimbles::CheckLevelFinished() {
  if (CheckAllSelected()) {
    ProcessAllSelected();
  } else {
    ProcessSingleSelected();
  }
}

// Shows at most one ball; an index outside the list hides them all.
void GameLevelThimbles::SetBallActive(int index) {
  for (int i = 0; i < static_cast<int>(Balls.size()); ++i) SetActiveIf(Balls[i], i == index);
}

int GameLevelThimbles::FirstSelected() const {
  for (int i = 0; i < static_cast<int>(Thimbles.size()); ++i)
    if (Thimbles[i] && Thimbles[i]->Selected) return i;
  return -1;
}

void GameLevelThimbles::ClearSelections() {
  for (const auto& t : Thimbles)
    if (t) t->Selected = false;
}

// The picked thimble opens at once and the others half a second later, so the player sees the
// result of the pick first.
void GameLevelThimbles::OpenFrom(int index) {
  for (int i = 0; i < static_cast<int>(Thimbles.size()); ++i) {
    Thimble* t = Thimbles[i].Get();
    if (!t) continue;
    if (i == index) {
      t->PlayOpenAnimation();
    } else {
      t->DelayedPlayOpenAnimation();
    }
  }
}

void GameLevelThimbles::ProcessAllSelected() {
  for (const auto& t : Thimbles)
    if (t) t->PlayOpenAnimation();
  SetBallActive(GetEngine().GetRandom().Range(0, 2));
  FinishLevel();
}

// Rigs the guess: the ball is placed after the pick and never at the picked index.
void GameLevelThimbles::ProcessSingleSelected() {
  const int first = FirstSelected();
  const int m = first < 0 ? 0 : first;
  // FirstSelected has to run before this, because clearing the flags loses the pick.
  ClearSelections();
  OpenFrom(m);
  int b = GetEngine().GetRandom().Range(0, 2);
  // A draw equal to the pick moves on by one: pick 0 and draw 0 show ball 1.
  if (b == m) ++b;
  SetBallActive(b);
  LevelActive = false;
  Invoke("LevelFailed", kRevealSeconds);
}

// ---- GameLevelThimblesSerie ----

void GameLevelThimblesSerie::OnStart() {
  // Calls the GameLevel start directly, because the GameLevelThimbles one would add a second
  // reset.
  GameLevel::OnStart();
  ResetLevel();
  // Overrides the step ResetLevel has just made, so the first round uses index 2 and later resets
  // give 0, 1, 2 and so on. The animators were told the old index and must be told again.
  mCorrectIndex = 2;
  TellAnimatorsTheCorrectIndex();
  for (const auto& t : SerieTicks) SetActiveIf(t, false);
}

// The time scale belongs to the engine's clock, so leaving in the middle of a shuffle must restore
// normal speed.
void GameLevelThimblesSerie::OnDestroy() {
  GetEngine().GetClock().SetTimeScale(1);
  GameLevelThimbles::OnDestroy();
}

// Runs after a passed round and after a failed one, so the correct index moves on either way.
// mSerie and the ticks are untouched: a failure repeats the same round.
void GameLevelThimblesSerie::ResetLevel() {
  GameLevelThimbles::ResetLevel();  // ball 1 shown, input closed
  mCorrectIndex = (mCorrectIndex + 1) % 3;
  if (ScratchItem* zero = ScratchableZero.Get()) zero->GetNode().SetActive(mSerie >= 3);
  TellAnimatorsTheCorrectIndex();
}

void GameLevelThimblesSerie::TellAnimatorsTheCorrectIndex() {
  // After the thimbles' reset: enabling an animator clears its parameters.
  for (const auto& t : Thimbles) {
    if (!t) continue;
    engine::Animator* a = t->mAnimator ? t->mAnimator.Get() : t->Get<engine::Animator>();
    if (a) a->SetFloat("CorrectIndex", static_cast<float>(mCorrectIndex));
  }
}

// Rounds below 3 can be won by following the ball. From round 3 on the zero must be scratched off
// first; without a ScratchableZero those rounds are never fair.
bool GameLevelThimblesSerie::Fair() const {
  if (mSerie < 3) return true;
  const ScratchItem* zero = ScratchableZero.Get();
  return zero && zero->IsDone();
}

void GameLevelThimblesSerie::OnThimbleCloseAnimationFinished() {
  SetBallActive(-1);
  // Fair shuffles run at half speed, rigged ones at triple speed. Fairness is asked again at the
  // pick, so a zero finished during a fast shuffle still counts.
  GetEngine().GetClock().SetTimeScale(Fair() ? kFairShuffleScale : kRiggedShuffleScale);
}

void GameLevelThimblesSerie::OnThimbleShuffleAnimationFinished() {
  LevelActive = true;
  GetEngine().GetClock().SetTimeScale(1);
}

// Judges at the release with no soft check wait, so only thimbles already selected by then are
// counted.
void GameLevelThimblesSerie::OnThimbleSelected() {
  if (LevelActive) CheckLevelFinished();
}

void GameLevelThimblesSerie::CheckLevelFinished() {
  // Closed first, so another release during the reveal cannot start a second verdict.
  LevelActive = false;
  if (!Fair()) {
    ProcessSingleSelected();
    return;
  }
  SetBallActive(mCorrectIndex);
  // The last selected is the highest index picked; several picks never win.
  const int n = static_cast<int>(Thimbles.size());
  int judged = -1;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (Thimbles[i] && Thimbles[i]->Selected) {
      judged = i;
      ++count;
    }
  }
  if (judged < 0) judged = 0;
  // Swaps a correct highest pick for the lowest other one. With correct index 2 and picks 0 and 2,
  // judged goes from 2 to 0 and the round fails; picks 0 and 1 already fail with judged 1.
  if (count >= 2 && judged == mCorrectIndex) {
    for (int i = 0; i < n; ++i) {
      if (i != judged && Thimbles[i] && Thimbles[i]->Selected) {
        judged = i;
        break;
      }
    }
  }
  ClearSelections();
  OpenFrom(judged);
  Invoke(judged == mCorrectIndex ? "FinishLevel" : "LevelFailed", kRevealSeconds);
}

// Reached after each won round. At mSerie 1 it lights the first tick, moves to 2 and resets for
// another round; at 3 it lights the third tick, if there is one, and finishes the level. The tick
// is chosen before the increment, and the increment precedes ResetLevel, which reads mSerie to
// show the zero.
void GameLevelThimblesSerie::FinishLevel() {
  if (mSerie >= 1 && mSerie <= static_cast<int>(SerieTicks.size())) SetActiveIf(SerieTicks[mSerie - 1], true);
  if (mSerie >= 3) {
    GameLevelThimbles::FinishLevel();
    return;
  }
  ++mSerie;
  ResetLevel();
}
