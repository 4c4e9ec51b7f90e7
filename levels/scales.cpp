/*
 * Runs two levels on a shared balance where dragged balls change pans and a bar shows the
 * difference. A drop goes from the ball's OnEndDrag to the level's ChangeBallPan, which picks a
 * pan and calls its AddBall; that pan takes the ball from its partner, and the level then
 * refreshes sums and bar. Balls know their level only as an IGameLevelWeightBalance, so both
 * levels share the ball and pan code. Hidden balls stay listed in their pan but neither weigh
 * anything nor take up room.
 */
#include "levels/scales.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/ui/canvas.h"
#include "foundation/message/invariant.h"
#include "game/levelkit/slotable_item.h"

ENGINE_REGISTER_TYPE(LevelWeightBalanceScalePan, engine::Component) {
  // AddBall is overloaded, so the cast picks the one-argument version; a bare member pointer would
  // be ambiguous.
  type.Field("PanRect", &LevelWeightBalanceScalePan::PanRect)
      .Field("OtherPan", &LevelWeightBalanceScalePan::OtherPan)
      .Field("BallsContainer", &LevelWeightBalanceScalePan::BallsContainer)
      .Field("BallsContainerLayout", &LevelWeightBalanceScalePan::BallsContainerLayout)
      .Field("Balls", &LevelWeightBalanceScalePan::Balls)
      .Field("MaxBallsCount", &LevelWeightBalanceScalePan::MaxBallsCount)
      .Method("AddBall", static_cast<bool (LevelWeightBalanceScalePan::*)(LevelWeightBalanceBall*)>(
                             &LevelWeightBalanceScalePan::AddBall))
      .Method("RemoveBall", &LevelWeightBalanceScalePan::RemoveBall)
      .Method("GetSumMass", &LevelWeightBalanceScalePan::GetSumMass)
      .Method("OnBallBeginDrag", &LevelWeightBalanceScalePan::OnBallBeginDrag);
}
ENGINE_REGISTER_TYPE(LevelWeightBalanceBall, GameLevelItem) {
  type.Field("LevelController", &LevelWeightBalanceBall::LevelController)
      .Field("Mass", &LevelWeightBalanceBall::Mass)
      .Field("Draggable", &LevelWeightBalanceBall::Draggable)
      .Field("CorrectRect", &LevelWeightBalanceBall::CorrectRect)
      .Field("DeactivateOnDoubleClick", &LevelWeightBalanceBall::DeactivateOnDoubleClick)
      .Method("ResetLevel", &LevelWeightBalanceBall::ResetLevel)
      .Method("OnBeginDrag", &LevelWeightBalanceBall::OnBeginDrag)
      .Method("OnEndDrag", &LevelWeightBalanceBall::OnEndDrag)
      .Method("SetOtherBallsInteractable", &LevelWeightBalanceBall::SetOtherBallsInteractable)
      .Method("OnDoubleClick", &LevelWeightBalanceBall::OnDoubleClick);
}
ENGINE_REGISTER_TYPE(GameLevelWeightBalance, GameLevel) {
  type.Field("Balls", &GameLevelWeightBalance::Balls)
      .Field("LeftPan", &GameLevelWeightBalance::LeftPan)
      .Field("RightPan", &GameLevelWeightBalance::RightPan)
      .Field("ScaleProgressor", &GameLevelWeightBalance::ScaleProgressor)
      .Method("RefreshProgressor", &GameLevelWeightBalance::RefreshProgressor);
}
ENGINE_REGISTER_TYPE(GameLevelFakeCoinScale, GameLevel) {
  type.Field("Balls", &GameLevelFakeCoinScale::Balls)
      .Field("LeftPan", &GameLevelFakeCoinScale::LeftPan)
      .Field("RightPan", &GameLevelFakeCoinScale::RightPan)
      .Field("ScaleProgressor", &GameLevelFakeCoinScale::ScaleProgressor)
      .Field("TrashBin", &GameLevelFakeCoinScale::TrashBin)
      .Method("RefreshProgressor", &GameLevelFakeCoinScale::RefreshProgressor);
}

namespace {

// Both layouts on, the sums logged and shown on the bar; true when they are equal.
bool RefreshScale(LevelWeightBalanceScalePan* left, LevelWeightBalanceScalePan* right, engine::ProgressBar* bar) {
  // Ends the layout pause that OnBallBeginDrag started. A missing pan weighs 0.
  if (left) left->SetLayoutEnabled(true);
  if (right) right->SetLayoutEnabled(true);
  const float l = left ? left->GetSumMass() : 0;
  const float r = right ? right->GetSumMass() : 0;
  engine::Log("left: " + Ostrel::Invariant::FormatFloat(l) + "   right: " + Ostrel::Invariant::FormatFloat(r));
  if (bar) bar->SetValue(WeightBalanceBarValue(l, r));
  // Compared exactly, without tolerance: whole-number masses add up exactly, while fractions can
  // round differently depending on the order they are added in.
  return l == r;
}

void RebuildLayouts(engine::Component& level) {
  if (engine::UiRect* rect = engine::RectOf(level.GetNode())) engine::RebuildLayoutImmediate(rect->GetNode());
}

void EmptyPan(LevelWeightBalanceScalePan* pan) {
  // Empties only the list; the balls keep their parent until AddBall moves them. Leftover entries
  // would count toward MaxBallsCount and cause pushes or refusals while a reset fills the pans.
  if (pan) pan->Balls.clear();
}

}  // namespace

float WeightBalanceBarValue(float left, float right) {
  // Tested first, which also keeps two empty pans from dividing 0 by 0.
  if (left == right) return 0.5f;
  float v = right / (left + right);
  // Sums 4 and 5 give 5/9, about 0.56, which is too close to the middle and becomes 0.7; sums 2
  // and 6 give 0.75 and stay.
  if (std::abs(v - 0.5f) < 0.2f) v = v < 0.5f ? 0.3f : 0.7f;
  return v;
}

// ---- pan ---------------------------------------------------------------------------------------

bool LevelWeightBalanceScalePan::Contains(const LevelWeightBalanceBall* ball) const {
  return std::any_of(Balls.begin(), Balls.end(), [ball](const auto& b) { return b.Get() == ball; });
}

int LevelWeightBalanceScalePan::CountedBalls(const LevelWeightBalanceBall* except) const {
  int count = 0;
  for (const auto& b : Balls)
    if (const LevelWeightBalanceBall* ball = b.Get(); ball && ball != except && ball->Counts()) ++count;
  return count;
}

void LevelWeightBalanceScalePan::SetLayoutEnabled(bool enabled) {
  if (engine::LayoutGroup* layout = BallsContainerLayout.Get()) layout->SetEnabled(enabled);
}

bool LevelWeightBalanceScalePan::AddBall(LevelWeightBalanceBall* ball) { return AddBall(ball, true); }

bool LevelWeightBalanceScalePan::AddBall(LevelWeightBalanceBall* ball, bool mayPush) {
  // Nothing to do counts as success, so the caller does not send the ball back.
  if (!ball || Contains(ball)) return true;
  LevelWeightBalanceScalePan* other = OtherPan.Get();
  // Decided before anything changes, so a refusal leaves both pans as they were. The ball itself
  // is left out of both counts because its move frees a place: with A B C left and D E F right,
  // moving A right finds only B and C on the left and is allowed.
  if (ball->Counts() && CountedBalls(ball) >= MaxBallsCount &&
      (!mayPush || !other || other->CountedBalls(ball) >= other->MaxBallsCount)) {
    engine::Log("[LevelWeightBalanceScalePan] " + GetNode().Name() + " and the other pan are full: " +
                ball->GetNode().Name() + " stays where it was");
    return false;
  }
  Balls.emplace_back(ball);
  ball->CorrectRect = other ? other->PanRect : engine::Ref<engine::UiRect>();
  if (engine::UiRect* container = BallsContainer.Get()) ball->GetNode().SetParent(&container->GetNode(), true);
  // Must come before the push below. In the example D then finds room beside B and C, ending with
  // B C D and E F A; with A still listed on the left, D would be refused and the right pan would
  // keep four.
  if (other) other->RemoveBall(ball);
  if (mayPush && other && CountedBalls() > MaxBallsCount) {
    // The first shown ball goes over (a hidden first ball would not relieve the pan).
    auto first = std::find_if(Balls.begin(), Balls.end(), [](const auto& b) { return b && b->Counts(); });
    // Passing false ends the chain after one push. With the pans linked both ways, the nested call
    // erases this ball from Balls, so `first` must not be used afterwards.
    if (first != Balls.end()) other->AddBall(first->Get(), false);
  }
  SetLayoutEnabled(true);
  if (DraggableItem* item = ball->Draggable.Get()) {
    // Without the clear, a ball that changed pans would still switch off the layout of the pan it
    // left. The end-drag listener is untouched.
    item->BeginDragCallback.listeners.Clear();
    item->BeginDragCallback.listeners.Add(this, &LevelWeightBalanceScalePan::OnBallBeginDrag);
  }
  return true;
}

void LevelWeightBalanceScalePan::RemoveBall(LevelWeightBalanceBall* ball) {
  // Only unlists the ball: its parent, CorrectRect and begin-drag listener stay until a pan takes
  // it. A ball that is not listed is ignored.
  std::erase_if(Balls, [ball](const auto& b) { return b.Get() == ball; });
}

float LevelWeightBalanceScalePan::GetSumMass() const {
  float sum = 0;
  for (const auto& b : Balls)
    if (const LevelWeightBalanceBall* ball = b.Get(); ball && ball->Counts()) sum += ball->Mass;
  return sum;
}

// A layout left on could pull the dragged ball back into its row.
void LevelWeightBalanceScalePan::OnBallBeginDrag(DraggableItem* /*item*/) { SetLayoutEnabled(false); }

// ---- ball --------------------------------------------------------------------------------------

void LevelWeightBalanceBall::OnCreate() {
  if (!Draggable) Draggable = Get<DraggableItem>();
  DraggableItem* item = Draggable.Get();
  if (!item) {
    engine::LogError("[LevelWeightBalanceBall] " + GetNode().Path() + " has no drag item");
    return;
  }
  // Has to run before a pan takes the ball, since this clear would drop the pan's own begin-drag
  // listener.
  item->BeginDragCallback.listeners.Clear();
  item->BeginDragCallback.listeners.Add(this, &LevelWeightBalanceBall::OnBeginDrag);
  item->EndDragCallback.listeners.Clear();
  item->EndDragCallback.listeners.Add(this, &LevelWeightBalanceBall::OnEndDrag);
}

IGameLevelWeightBalance* LevelWeightBalanceBall::Level() const {
  // GameLevel and the interface are unrelated bases, so only a dynamic_cast can cross between
  // them. It yields null for an unset controller or a level that is not a balance.
  return dynamic_cast<IGameLevelWeightBalance*>(LevelController.Get());
}

bool LevelWeightBalanceBall::Counts() const { return ActiveAndEnabled(); }

void LevelWeightBalanceBall::ResetLevel() {
  GetNode().SetActive(true);
  // Another ball's drag may have locked this one.
  if (DraggableItem* item = Draggable.Get()) item->Interactable = true;
}

void LevelWeightBalanceBall::OnBeginDrag(DraggableItem* /*item*/) { SetOtherBallsInteractable(false); }

void LevelWeightBalanceBall::OnEndDrag(DraggableItem* /*item*/) {
  DraggableItem* item = Draggable.Get();
  IGameLevelWeightBalance* level = Level();
  // A slot item always goes to the level, which judges it by slot. For other items the item's own
  // position is tested, and without a CorrectRect the drop is a miss.
  const bool changes =
      item && (dynamic_cast<SlotableItem*>(item) ||
               (CorrectRect && engine::RectContainsScreenPoint(*CorrectRect, item->GetTransform().Position().xy())));
  if (changes && level) {
    level->ChangeBallPan(*this);
  } else {
    if (changes) engine::LogError("[LevelWeightBalanceBall] " + GetNode().Path() + " has no balance level");
    ReturnToDragStart();
  }
  // Reached on every path, so a refused or missed drop also unlocks the other balls.
  SetOtherBallsInteractable(true);
}

void LevelWeightBalanceBall::ReturnToDragStart() {
  if (DraggableItem* item = Draggable.Get()) item->MoveToStartDragPosition();
}

void LevelWeightBalanceBall::SetOtherBallsInteractable(bool interactable) {
  IGameLevelWeightBalance* level = Level();
  if (!level) return;
  for (const auto& b : level->GetBalls()) {
    LevelWeightBalanceBall* ball = b.Get();
    // The ball being dragged is skipped, as it must stay interactable itself.
    if (!ball || ball == this) continue;
    if (DraggableItem* item = ball->Draggable.Get()) item->Interactable = interactable;
  }
}

void LevelWeightBalanceBall::OnDoubleClick() {
  if (!DeactivateOnDoubleClick) return;
  if (const GameLevel* controller = LevelController.Get(); controller && !controller->LevelActive) return;
  // Hidden before the refresh so the new sums leave it out. With 3 and 2 against 3, hiding the 2
  // evens the pans and can win the balance level.
  GetNode().SetActive(false);
  if (IGameLevelWeightBalance* level = Level()) level->RefreshProgressor();
}

// ---- balance level -----------------------------------------------------------------------------

void GameLevelWeightBalance::OnStart() { StartRoutine(StartLevel()); }

engine::Routine GameLevelWeightBalance::StartLevel() {
  ResetLevel();
  co_await engine::NextFrame{};
  // Ball 0 has just been placed left, so it goes right. With three shown balls per pan, ball 7 is
  // pushed over, leaving 1, 2, 7 against 8, 9, 0.
  if (!Balls.empty() && Balls[0]) ChangeBallPan(*Balls[0]);
}

void GameLevelWeightBalance::ResetLevel() {
  GameLevel::ResetLevel();
  // Shown before placing, because hidden balls would not count toward the pan limit.
  for (const auto& b : Balls)
    if (LevelWeightBalanceBall* ball = b.Get()) ball->ResetLevel();
  EmptyPan(LeftPan.Get());
  EmptyPan(RightPan.Get());
  if (Balls.size() < 10) engine::LogError("[GameLevelWeightBalance] needs ten balls, has " + std::to_string(Balls.size()));
  auto place = [this](LevelWeightBalanceScalePan* pan, std::size_t index) {
    if (pan && index < Balls.size() && Balls[index]) pan->AddBall(Balls[index].Get());
  };
  for (std::size_t i : {0, 1, 2}) place(LeftPan.Get(), i);
  for (std::size_t i : {7, 8, 9}) place(RightPan.Get(), i);
  if (LeftPan) LeftPan->SetLayoutEnabled(true);
  if (RightPan) RightPan->SetLayoutEnabled(true);
  RebuildLayouts(*this);
  // If the level is active, equal starting sums would finish it right here, so the starting masses
  // have to differ.
  RefreshProgressor();
}

void GameLevelWeightBalance::ChangeBallPan(LevelWeightBalanceBall& ball) {
  LevelWeightBalanceScalePan* left = LeftPan.Get();
  LevelWeightBalanceScalePan* to = left && left->Contains(&ball) ? RightPan.Get() : left;
  if (to && !to->AddBall(&ball)) ball.ReturnToDragStart();
  // Runs after a refusal too, because it turns the layouts back on.
  RefreshProgressor();
}

void GameLevelWeightBalance::RefreshProgressor() {
  // RefreshScale stands first so the bar follows even while the level is inactive; only the win
  // depends on LevelActive.
  if (RefreshScale(LeftPan.Get(), RightPan.Get(), ScaleProgressor.Get()) && LevelActive) FinishLevel();
}

// ---- fake coin level ---------------------------------------------------------------------------

void GameLevelFakeCoinScale::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelFakeCoinScale::ResetLevel() {
  LevelActive = false;
  // Two resets side by side would place the coins twice, and the earlier one could open input
  // before the later one is done.
  StopRoutine(resetRoutine_);
  resetRoutine_ = StartRoutine(DelayedResetLevel());
}

engine::Routine GameLevelFakeCoinScale::DelayedResetLevel() {
  co_await engine::NextFrame{};
  // The qualified call runs the base version; a plain ResetLevel would stop and restart this
  // routine.
  GameLevel::ResetLevel();
  LevelActive = false;  // the base reset opens input; it stays closed until the coins are placed
  co_await engine::NextFrame{};
  EmptyPan(LeftPan.Get());
  EmptyPan(RightPan.Get());
  for (std::size_t i = 0; i < Balls.size(); ++i) {
    // Six coins split into 0, 2, 4 and 1, 3, 5, which fills both pans at the default limit of
    // three.
    LevelWeightBalanceScalePan* pan = i % 2 == 0 ? LeftPan.Get() : RightPan.Get();
    if (pan && Balls[i]) pan->AddBall(Balls[i].Get());
  }
  if (LeftPan) LeftPan->SetLayoutEnabled(true);
  if (RightPan) RightPan->SetLayoutEnabled(true);
  RebuildLayouts(*this);
  RefreshProgressor();
  LevelActive = true;
}

void GameLevelFakeCoinScale::ChangeBallPan(LevelWeightBalanceBall& ball) {
  if (!LevelActive) return;
  auto* slotItem = dynamic_cast<SlotableItem*>(ball.Draggable.Get());
  const engine::UiRect* slot = slotItem ? slotItem->CurrentSlot() : nullptr;
  if (slotItem) {
    LevelWeightBalanceScalePan* left = LeftPan.Get();
    LevelWeightBalanceScalePan* right = RightPan.Get();
    LevelWeightBalanceScalePan* to = nullptr;
    // Slots are matched by identity, so a pan accepts coins only when its BallsContainer is itself
    // the slot.
    if (left && slot && slot == left->BallsContainer.Get()) to = left;
    else if (right && slot && slot == right->BallsContainer.Get()) to = right;
    if (to) {
      if (!to->AddBall(&ball)) ball.ReturnToDragStart();
    } else {
      // Any other slot, the trash bin included, or no slot takes the coin off the scale.
      if (left) left->RemoveBall(&ball);
      if (right) right->RemoveBall(&ball);
    }
  }
  RefreshProgressor();
  // Checked after the refresh, so the bar already shows the scale without the coin. The TrashBin
  // test matters because a null slot would equal an unset bin. Mass 1 wins, mass 2 fails.
  if (slotItem && TrashBin && slot == TrashBin.Get()) {
    if (ball.Mass < 2) FinishLevel();
    else LevelFailed();
  }
}

void GameLevelFakeCoinScale::RefreshProgressor() {
  // The result is dropped on purpose of play: equal pans do not win here, only the bin decides.
  RefreshScale(LeftPan.Get(), RightPan.Get(), ScaleProgressor.Get());
}
