/*
 * Joins things by pointer input: emoji buttons are chained into groups with lines between them,
 * and cards are matched in pairs by id. Button and card components pass their events to the level,
 * which keeps the selection and decides on win or failure. In the emoji level, taps and slides
 * share one list of framed buttons, whose size decides the win. In the pairs level, the first pick
 * is stored and the second starts the comparison inside a routine, which closes input while a
 * flipping card is shown. Both resets drop the current selection.
 */
#include "levels/linking.h"

#include <algorithm>

#include "engine/anim/tween.h"
#include "engine/core/routine.h"
#include "engine/core/world.h"
#include "engine/ui/rect.h"
#include "levels/segment_image.h"

ENGINE_REGISTER_RECORD_AS(GameLevelEmojiLink::EmojiButtonsList, "GameLevelEmojiLink.EmojiButtonsList") {
  type.Field("Items", &GameLevelEmojiLink::EmojiButtonsList::Items);
}

ENGINE_REGISTER_TYPE(GameLevelEmojiLink, GameLevel) {
  // OnEmojiButtonPressed is overloaded, so the cast is needed to pick the version that takes a
  // node.
  type.Field("EmojiButtons", &GameLevelEmojiLink::EmojiButtons)
      .Field("LinesContainer", &GameLevelEmojiLink::LinesContainer)
      .Field("LinePrototype", &GameLevelEmojiLink::LinePrototype)
      .Method("OnEmojiButtonPressed",
              static_cast<void (GameLevelEmojiLink::*)(engine::Node*)>(&GameLevelEmojiLink::OnEmojiButtonPressed))
      .Method("OnEmojiButtonSlide", &GameLevelEmojiLink::OnEmojiButtonSlide)
      .Method("CheckSequenceComplete", &GameLevelEmojiLink::CheckSequenceComplete)
      .Method("GetFramedButtonsCount", &GameLevelEmojiLink::GetFramedButtonsCount);
}

ENGINE_REGISTER_TYPE(GameLevelEmojiLinkButton, engine::Component) {
  type.Field("FrameImage", &GameLevelEmojiLinkButton::FrameImage)
      .Field("AllowSliding", &GameLevelEmojiLinkButton::AllowSliding)
      .Field("mLevelController", &GameLevelEmojiLinkButton::mLevelController)
      .Method("OnButtonClick", &GameLevelEmojiLinkButton::OnButtonClick);
}

ENGINE_REGISTER_TYPE(GameLevelFindPairs, GameLevel) {
  type.Field("FailOnIncorrect", &GameLevelFindPairs::FailOnIncorrect)
      .Field("_scrollRect", &GameLevelFindPairs::_scrollRect)
      .Method("OnItemClick", &GameLevelFindPairs::OnItemClick);
}

ENGINE_REGISTER_TYPE(FindPairItem, GameLevelItem) {
  type.Field("LevelController", &FindPairItem::LevelController)
      .Field("PairId", &FindPairItem::PairId)
      .Field("SelectedState", &FindPairItem::SelectedState)
      .Field("Flipable", &FindPairItem::Flipable)
      .Field("Active", &FindPairItem::Active)
      .Method("OnClick", &FindPairItem::OnClick)
      .Method("SetSelectedState", &FindPairItem::SetSelectedState)
      .Method("ResetLevel", &FindPairItem::ResetLevel);
}

namespace {

engine::Vec2 WorldPoint(const engine::Node& n) { return n.GetTransform().Position().xy(); }

// The index serves both as a membership test and as the place in link order; -1 means not in the
// list.
int IndexIn(const std::vector<engine::Ref<engine::Node>>& items, const engine::Node* button) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].Get() == button) return static_cast<int>(i);
  return -1;
}

}  // namespace

// ---- emoji link ----------------------------------------------------------------------------

void GameLevelEmojiLink::OnStart() {
  GameLevel::OnStart();
  if (LinePrototype) LinePrototype->SetActive(false);
  ResetLevel();
}

void GameLevelEmojiLink::ResetLevel() {
  GameLevel::ResetLevel();
  mSelectedList = nullptr;
  mPrevSelectedButton.Reset();
  mSelectedSequenceLength = 0;
  // Emptied before the loop below, so SetButtonFrame finds nothing to erase and just hides the
  // frame images.
  mFramedButtons.clear();
  // The lines go at once: hidden now, destroyed at the end of the frame, the last first.
  if (engine::Node* container = LinesContainer.Get()) {
    // A copy of the child list, so that destroying lines cannot disturb the walk.
    std::vector<engine::Node*> lines = container->Children();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      (*it)->SetActive(false);
      GetWorld().Destroy(**it);
    }
  }
  for (const EmojiButtonsList& group : EmojiButtons)
    for (const auto& b : group.Items)
      if (b) SetButtonFrame(b.Get(), false);
}

bool GameLevelEmojiLink::IsFramed(const engine::Node* button) const {
  return IndexIn(mFramedButtons, button) >= 0;
}

// A button listed in several groups belongs to the first of them; one listed in none gives null.
const GameLevelEmojiLink::EmojiButtonsList* GameLevelEmojiLink::FirstGroupHolding(const engine::Node* button) const {
  for (const EmojiButtonsList& group : EmojiButtons)
    if (IndexIn(group.Items, button) >= 0) return &group;
  return nullptr;
}

void GameLevelEmojiLink::SetButtonFrame(engine::Node* button, bool value) {
  if (!button) return;
  if (value) {
    // Adds without looking for duplicates. The press and slide handlers test IsFramed first,
    // because a double entry would upset the size comparisons that decide the win.
    mFramedButtons.emplace_back(button);
  } else {
    const int i = IndexIn(mFramedButtons, button);
    if (i >= 0) mFramedButtons.erase(mFramedButtons.begin() + i);
  }
  // The list is already updated here, so a button without a frame image still counts as framed.
  if (auto* b = button->Get<GameLevelEmojiLinkButton>(); b && b->FrameImage) b->FrameImage->SetActive(value);
}

void GameLevelEmojiLink::OnEmojiButtonPressed(GameLevelEmojiLinkButton* button) {
  if (!button) return;
  engine::Node* node = &button->GetNode();
  // For a sliding button, only a press with nothing framed yet goes on to the tap logic. Later, a
  // click on a framed button is ignored and one on an unframed button fails the level.
  if (button->AllowSliding && !mFramedButtons.empty()) {
    if (!IsFramed(node)) LevelFailed();
    return;
  }
  OnEmojiButtonPressed(node);
}

void GameLevelEmojiLink::OnEmojiButtonPressed(engine::Node* button) {
  if (!button) return;
  // A second tap on the group's only linked button takes it back. This must come before the
  // IsFramed test, which would ignore the tap.
  if (button == mPrevSelectedButton.Get() && mSelectedSequenceLength == 1) {
    mPrevSelectedButton.Reset();
    SetButtonFrame(button, false);
    mSelectedList = nullptr;
    mSelectedSequenceLength = 0;
    return;
  }
  if (IsFramed(button)) return;
  SetButtonFrame(button, true);
  if (!mSelectedList) {
    // Points into EmojiButtons, so that vector must not be changed while a group is being linked.
    mSelectedList = FirstGroupHolding(button);
    mPrevSelectedButton = button;
    mSelectedSequenceLength = 1;
  } else if (engine::Node* last = mPrevSelectedButton.Get()) {
    const int from = IndexIn(mSelectedList->Items, last);
    const int to = IndexIn(mSelectedList->Items, button);
    // In a group A, B, C, going from A to B gives places 0 and 1 and is accepted; A to C differs
    // by 2 and fails. A button from another group gives -1 and fails too.
    if (from < 0 || to < 0 || std::abs(from - to) != 1) {
      LevelFailed();
    } else {
      // Drawn while mPrevSelectedButton still names the old end of the chain.
      CreateLine(WorldPoint(*last), WorldPoint(*button));
      mPrevSelectedButton = button;
      ++mSelectedSequenceLength;
      CheckSequenceComplete();
    }
  }
  // After a failure without a fail animation this runs on the freshly reset level; the reset
  // left no group and a length of 0, so the next tap still starts a new group.
  if (LevelActive) mPrevSelectedButton = button;
}

void GameLevelEmojiLink::OnEmojiButtonSlide(engine::Node* button) {
  // Drag events can repeat over the same button; the IsFramed test makes the repeats harmless.
  if (!LevelActive || !button || IsFramed(button)) return;
  SetButtonFrame(button, true);
  if (engine::Node* last = mPrevSelectedButton.Get()) CreateLine(WorldPoint(*last), WorldPoint(*button));
  mPrevSelectedButton = button;
  // Only the counts are compared: with a group of four, the fourth framed button finishes the
  // level.
  if (const EmojiButtonsList* group = FirstGroupHolding(button);
      group && mFramedButtons.size() == group->Items.size())
    FinishLevel();
}

void GameLevelEmojiLink::CheckSequenceComplete() {
  // The length counts buttons, not lines: a group of three is complete after two links.
  if (!mSelectedList || mSelectedSequenceLength != static_cast<int>(mSelectedList->Items.size())) return;
  mPrevSelectedButton.Reset();
  // The next tap then starts a new group, while the frames stay because CheckLevelFinished counts
  // them.
  mSelectedList = nullptr;
  mSelectedSequenceLength = 0;
  CheckLevelFinished();
}

void GameLevelEmojiLink::CheckLevelFinished() {
  std::size_t total = 0;
  for (const EmojiButtonsList& group : EmojiButtons) total += group.Items.size();
  // Groups of three and two finish the level at five framed buttons.
  if (mFramedButtons.size() == total) FinishLevel();
}

void GameLevelEmojiLink::CreateLine(engine::Vec2 posStart, engine::Vec2 posEnd) {
  const engine::Node* prototype = LinePrototype.Get();
  // Without a prototype no line appears, but the link still counts, as the callers do not ask
  // whether one was drawn.
  if (!prototype) return;
  const engine::Graphic* graphic = prototype->Get<engine::Graphic>();
  engine::Node* line =
      CopySegmentImage(*prototype, LinesContainer.Get(), graphic ? graphic->color : engine::Color{1, 1, 1, 1});
  if (!line) return;
  if (engine::UiRect* rect = engine::RectOf(*line)) {
    // The length in the line's own units, so that it spans the two points on any canvas scale.
    rect->SetSize({LocalDistance(line->Parent(), posStart, posEnd), rect->Size().y});
  }
  PlaceImageBetween(*line, posStart, posEnd);
}

// ---- emoji link button ---------------------------------------------------------------------

void GameLevelEmojiLinkButton::OnStart() {
  // An assigned controller is kept; otherwise the first emoji level found in the world is used.
  if (!mLevelController) {
    auto levels = GetWorld().FindAll<GameLevelEmojiLink>();
    if (!levels.empty()) mLevelController = levels.front();
  }
  mButton = Get<engine::Button>();
  if (engine::Button* button = mButton.Get())
    button->onClick.listeners.Add(this, &GameLevelEmojiLinkButton::OnButtonClick);
}

// Removes the same listener that OnStart added, so the button cannot call a component that is
// gone.
void GameLevelEmojiLinkButton::OnDestroy() {
  if (engine::Button* button = mButton.Get())
    button->onClick.listeners.Remove(this, &GameLevelEmojiLinkButton::OnButtonClick);
}

void GameLevelEmojiLinkButton::OnButtonClick() {
  if (GameLevelEmojiLink* level = mLevelController.Get()) level->OnEmojiButtonPressed(this);
}

void GameLevelEmojiLinkButton::OnDrag(engine::PointerData& /*data*/) {
  if (!AllowSliding) return;
  if (GameLevelEmojiLink* level = mLevelController.Get()) level->OnEmojiButtonSlide(&GetNode());
}

void GameLevelEmojiLinkButton::OnPointerEnter(engine::PointerData& data) {
  // A drag is under way while the pointer that entered is held on a draggable element (the
  // entering step can come before the drag's own start on the same movement).
  if (!AllowSliding || !(data.dragging || data.dragNode)) return;
  if (GameLevelEmojiLink* level = mLevelController.Get()) level->OnEmojiButtonSlide(&GetNode());
}

void GameLevelEmojiLinkButton::OnEndDrag(engine::PointerData& /*data*/) {
  if (!AllowSliding) return;
  GameLevelEmojiLink* level = mLevelController.Get();
  // Ending a drag with two or more framed buttons while the level is still active is a failure. A
  // single framed button is not, and it stays framed.
  if (level && level->LevelActive && level->GetFramedButtonsCount() > 1) level->LevelFailed();
}

// ---- find pairs ----------------------------------------------------------------------------

void GameLevelFindPairs::OnStart() {
  // Without the base start: this level's mechanics are not initialised.
  mItems.clear();
  // Gathered once at the start; an item created later would not be counted by CheckLevelFinished.
  for (FindPairItem* item : GetWorld().FindAll<FindPairItem>()) mItems.emplace_back(item);
  ResetLevel();
}

void GameLevelFindPairs::ResetLevel() {
  GameLevel::ResetLevel();
  mSelectedItem.Reset();
  _isLevelFinished = false;
}

void GameLevelFindPairs::FinishLevel() {
  GameLevel::FinishLevel();
  // Kept apart from LevelActive, because SelectItem sets LevelActive back to true after its wait.
  // The flag still tells a late routine that the level is over.
  _isLevelFinished = true;
}

void GameLevelFindPairs::CheckLevelFinished() {
  for (const auto& item : mItems)
    if (item && item->Active) return;
  FinishLevel();
}

void GameLevelFindPairs::OnItemClick(FindPairItem* item) {
  if (LevelActive && !_isLevelFinished) StartRoutine(SelectItem(item));
}

// Takes a reference rather than a plain pointer, since the item may be destroyed during the wait
// and is tested again afterwards.
engine::Routine GameLevelFindPairs::SelectItem(engine::Ref<FindPairItem> item) {
  if (!mSelectedItem) {
    mSelectedItem = item;
    co_return;
  }
  // Only the second pick waits. Turning over takes two halves of 0.25 s, so about half of the one
  // second is left with the card fully shown.
  if (item && item->Flipable) {
    LevelActive = false;
    co_await engine::WaitSeconds{1.0};
    LevelActive = true;
  }
  FindPairItem* first = mSelectedItem.Get();
  // A reset during the wait empties mSelectedItem, and the comparison is then dropped.
  if (_isLevelFinished || !item || !first) co_return;
  // Both are deselected whatever the result, because OnClick refuses a selected item; a wrong pair
  // can thus be picked again.
  first->SetSelectedState(false);
  item->SetSelectedState(false);
  if (first->PairId == item->PairId) {
    first->FadeImage(0);
    item->FadeImage(0);
    // Must be cleared before CheckLevelFinished, which looks for items still active.
    first->Active = false;
    item->Active = false;
    CheckLevelFinished();
  } else if (FailOnIncorrect) {
    LevelFailed();
  } else {
    ShowWrongSign();
  }
  // Makes the next pick a first pick again, after a right or a wrong pair.
  mSelectedItem.Reset();
}

void GameLevelFindPairs::OnItemBeginDrag(engine::PointerData& data) {
  if (engine::ScrollRect* scroll = _scrollRect.Get()) scroll->OnBeginDrag(data);
}

void GameLevelFindPairs::OnItemDrag(engine::PointerData& data) {
  if (engine::ScrollRect* scroll = _scrollRect.Get()) scroll->OnDrag(data);
}

void GameLevelFindPairs::OnItemEndDrag(engine::PointerData& data) {
  if (engine::ScrollRect* scroll = _scrollRect.Get()) scroll->OnEndDrag(data);
}

// ---- pair item -----------------------------------------------------------------------------

void FindPairItem::OnPointerDown(engine::PointerData& /*data*/) {}

void FindPairItem::OnPointerUp(engine::PointerData& /*data*/) { OnClick(); }

void FindPairItem::OnBeginDrag(engine::PointerData& data) {
  if (GameLevelFindPairs* level = LevelController.Get(); level && level->LevelActive) level->OnItemBeginDrag(data);
}

void FindPairItem::OnDrag(engine::PointerData& data) {
  if (GameLevelFindPairs* level = LevelController.Get(); level && level->LevelActive) level->OnItemDrag(data);
}

void FindPairItem::OnEndDrag(engine::PointerData& data) {
  if (GameLevelFindPairs* level = LevelController.Get(); level && level->LevelActive) level->OnItemEndDrag(data);
}

void FindPairItem::OnClick() {
  GameLevelFindPairs* level = LevelController.Get();
  // A found pair has vanished but still sits there: it takes no more picks.
  if (!level || !level->LevelActive || mSelected || !Active) return;
  // Selected before the level is told, so that a deselection by the level comes later and stands.
  SetSelectedState(true);
  level->OnItemClick(this);
}

void FindPairItem::SetSelectedState(bool selected) {
  // The flag changes at once, while a flipping card shows its new side only halfway through the
  // turn.
  mSelected = selected;
  if (!Flipable) {
    if (SelectedState) SelectedState->SetActive(selected);
    return;
  }
  auto& tweens = GetEngine().Module<engine::Tweens>();
  engine::Transform& t = GetTransform();
  if (turn_) turn_.Kill();  // a turn under way gives way to this one
  // Only x is animated. A turn killed at x 0.4 goes on from there to 0 and then to the fixed value
  // 1, so interrupted turns cannot leave the card narrow.
  const engine::Vec3 scale = t.LocalScale();
  // The callback keeps its own copies and does not reach through the item when it runs later.
  engine::Ref<engine::Node> state = SelectedState;
  turn_ = tweens.NewSequence();
  // At x 0 the card has no width, so the picture changes unseen. The whole turn takes 0.5 s.
  turn_.Append(tweens.Scale(t, engine::Vec3{0, scale.y, scale.z}, FLIP_HALF_DURATION))
      .AppendCallback([state, selected] {
        if (state) state->SetActive(selected);
      })
      .Append(tweens.Scale(t, engine::Vec3{1, scale.y, scale.z}, FLIP_HALF_DURATION));
}

void FindPairItem::FadeImage(float alpha) {
  if (engine::Image* image = Get<engine::Image>()) GetEngine().Module<engine::Tweens>().Fade(*image, alpha, FADE_DURATION);
}

void FindPairItem::ResetLevel() {
  // Undoes the vanishing of a found pair: it takes picks again and its image fades back in over
  // 0.5 s. A flipping card plays a full turn here even if it was not selected.
  Active = true;
  SetSelectedState(false);
  FadeImage(1);
}
