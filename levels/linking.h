#pragma once
// Joining levels: things that belong together are linked or paired.
//
// GameLevelEmojiLink: the emoji buttons form groups (EmojiButtons, each in link order). A group
// is linked one button after the next in list order, a line drawn per link, either by taps or,
// for buttons with AllowSliding, by sliding over them in one drag. Since each link moves by one
// place and a framed button cannot be linked again, a group is completed only from one end of
// its list through to the other (either direction); starting in the middle fails on turning back.
// The tap logic is not gated by LevelActive; the slide logic is.
//
// GameLevelFindPairs: two picks at a time. A pair with the same PairId vanishes, a wrong pair
// shows the wrong sign (or fails with FailOnIncorrect); no item left wins. Flipable cards turn
// over, and a second card stays shown for a second before the pair is judged (input closed).
// FindPairItem takes pointer-down (doing nothing) so that it is the pressed element and its
// pointer-up, which is its click, reaches it; its drags go to the level's scroll view.
#include <vector>

#include "engine/anim/tween.h"
#include "engine/core/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"

class GameLevelEmojiLinkButton;

class GameLevelEmojiLink : public GameLevel {
 public:
  struct EmojiButtonsList {
    std::vector<engine::Ref<engine::Node>> Items;  // button objects in link order
  };

  std::vector<EmojiButtonsList> EmojiButtons;
  engine::Ref<engine::Node> LinesContainer;
  engine::Ref<engine::Node> LinePrototype;

  // The group being linked (an entry of EmojiButtons), or none.
  const EmojiButtonsList* mSelectedList = nullptr;
  std::vector<engine::Ref<engine::Node>> mFramedButtons;  // in framing order
  engine::Ref<engine::Node> mPrevSelectedButton;
  int mSelectedSequenceLength = 0;

  void ResetLevel() override;
  void CheckLevelFinished() override;

  // A click on a button (from GameLevelEmojiLinkButton::OnButtonClick).
  void OnEmojiButtonPressed(GameLevelEmojiLinkButton* button);
  // The tap logic for a button object.
  void OnEmojiButtonPressed(engine::Node* button);
  void OnEmojiButtonSlide(engine::Node* button);
  void SetButtonFrame(engine::Node* button, bool value);
  void CreateLine(engine::Vec2 posStart, engine::Vec2 posEnd);
  void CheckSequenceComplete();
  int GetFramedButtonsCount() const { return static_cast<int>(mFramedButtons.size()); }

 protected:
  void OnStart() override;

 private:
  bool IsFramed(const engine::Node* button) const;
  const EmojiButtonsList* FirstGroupHolding(const engine::Node* button) const;
};

class GameLevelEmojiLinkButton : public engine::Component,
                                 public engine::IDragHandler,
                                 public engine::IEndDragHandler,
                                 public engine::IPointerEnterHandler {
 public:
  engine::Ref<engine::Node> FrameImage;
  bool AllowSliding = false;

  engine::Ref<engine::Button> mButton;
  engine::Ref<GameLevelEmojiLink> mLevelController;

  void OnButtonClick();
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;
  void OnPointerEnter(engine::PointerData& data) override;

 protected:
  void OnStart() override;
  void OnDestroy() override;
};

class FindPairItem;

class GameLevelFindPairs : public GameLevel {
 public:
  bool FailOnIncorrect = false;
  engine::Ref<engine::ScrollRect> _scrollRect;

  bool _isLevelFinished = false;
  std::vector<engine::Ref<FindPairItem>> mItems;
  engine::Ref<FindPairItem> mSelectedItem;

  void ResetLevel() override;
  void CheckLevelFinished() override;
  void FinishLevel() override;

  void OnItemClick(FindPairItem* item);
  engine::Routine SelectItem(engine::Ref<FindPairItem> item);
  void OnItemBeginDrag(engine::PointerData& data);
  void OnItemDrag(engine::PointerData& data);
  void OnItemEndDrag(engine::PointerData& data);

 protected:
  void OnStart() override;
};

class FindPairItem : public GameLevelItem,
                     public engine::IPointerDownHandler,
                     public engine::IPointerUpHandler,
                     public engine::IBeginDragHandler,
                     public engine::IDragHandler,
                     public engine::IEndDragHandler {
 public:
  static constexpr float FLIP_HALF_DURATION = 0.25f;
  static constexpr float FADE_DURATION = 0.5f;

  engine::Ref<GameLevelFindPairs> LevelController;
  int PairId = 0;
  engine::Ref<engine::Node> SelectedState;
  bool Flipable = false;

  bool Active = true;
  bool mSelected = false;

  void OnPointerDown(engine::PointerData& data) override;
  void OnPointerUp(engine::PointerData& data) override;
  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;

  void OnClick();
  void SetSelectedState(bool selected);
  void ResetLevel() override;
  // The item's own image faded to `alpha` (the vanishing of a found pair, the return on reset).
  void FadeImage(float alpha);

 private:
  engine::Sequence turn_;  // the card turning over
};
