#pragma once
// Wiping levels that give rubbing another meaning: wiping hurts a boss, uncovers wall symbols to
// tap on pillars in order, or peeks under the foils of scratch-off tickets.
//
// None of them runs the wiping base's stroke-end evaluation (touching a DrawObstacle never fails a
// stroke here) and none resets itself at its start, so LevelActive stays false until the first
// reset: the bound operations (weapons, pillar taps) act whatever LevelActive says, or the boss
// and the door could not be played at all.
#include <set>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/event.h"
#include "engine/ui/pointer.h"
#include "engine/ui/widgets.h"
#include "levels/wipe_variants.h"

// ---- boss ---------------------------------------------------------------------------------------

// Wiping the boss's picture past the threshold takes one health stage (100 -> 75 -> 50 -> 25); the
// bar refills at 20 per second, and the weapons are usable again whenever it is full. The bomb
// finishes the boss at stage 25.
class GameLevelWipe_boss : public GameLevelWipeVariant {
 public:
  engine::Ref<engine::Slider> bossHealth;
  std::vector<engine::Ref<engine::Button>> weapons;
  engine::Ref<engine::Node> boss100hp;
  engine::Ref<engine::Node> boss75hp;
  engine::Ref<engine::Node> boss50hp;
  engine::Ref<engine::Node> boss25hp;

  void ResetLevel() override;
  void OnEndDrag(engine::PointerData& data) override;
  void DealDamageBoss(std::string weapon);
  void SetActiveWeapon(bool active);
  bool BossDefeated() const { return _bossDefeat; }

 protected:
  void OnStart() override;
  void OnUpdate() override;
  bool _bossDefeat = false;

 private:
  void ShowStage(engine::Node* stage);
  void LoseStage();
};

// ---- door symbols ------------------------------------------------------------------------------

enum class SymbolType { Circle = 0, Triangle = 1, Star = 2, Hexagon = 3 };

class Symbol : public engine::Component {
 public:
  ::SymbolType symbolType = ::SymbolType::Circle;
  ::SymbolType SymbolType() const { return symbolType; }
};

// A tap shows the pillar's lit symbol and its wall's, and reports the wall symbol once; the door's
// failure event un-presses it.
class Pillar : public engine::Component, public engine::IPointerClickHandler {
 public:
  engine::Ref<Symbol> wallSymbol;
  engine::Ref<Symbol> pillarSymbol;

  static inline engine::Event<Symbol*> onPillarClicked;

  void LevelOnFailed();
  void OnPointerClick(engine::PointerData& data) override;
  bool IsPressed() const { return _isPressed; }

 protected:
  void OnStart() override;
  void OnDestroy() override;
  bool _isPressed = false;

 private:
  bool subscribed_ = false;
};

// Every checked wall cleaned (erasing adds up over strokes) shows the pillars; the pillars must
// then be tapped in the order of symbolsSubsequence, and the fourth right tap in a row wins.
class GameLevelWipe_door_symbols : public GameLevelWipeVariant {
 public:
  std::vector<engine::Ref<Pillar>> pillars;
  std::vector<engine::Ref<Symbol>> symbolsSubsequence;

  static inline engine::Event<> onLevelDoorSymbolFailed;
  static void ResetStatics();

  void ResetLevel() override;
  void OnEndDrag(engine::PointerData& data) override;
  void CheckEraseImages();
  void AllImageErased();
  void CheckSubsequence(Symbol* symbol);
  int PressedCount() const { return _pillarPressedCout; }

 protected:
  void OnStart() override;
  void OnDestroy() override;
  int _pillarPressedCout = 0;

 private:
  bool subscribed_ = false;
};

// ---- lottery -----------------------------------------------------------------------------------

enum class TicketType { FirstTicket = 0, SecondTicket = 1 };
enum class CheckImageType { Right = 0, Wrong = 1 };

// On a foil canvas: which ticket it belongs to and what lies under it.
class GameLevelItem_ticket : public engine::Component {
 public:
  ::TicketType ticketType = ::TicketType::FirstTicket;
  ::CheckImageType checkImageType = ::CheckImageType::Wrong;
  ::TicketType TicketType() const { return ticketType; }
  ::CheckImageType CheckImageType() const { return checkImageType; }
};

// A foil opens as soon as it passes the threshold during a stroke; a foil only partly rubbed comes
// back at the stroke end. Three Right foils complete a ticket; a fourth opened foil fails.
class GameLevelWipe_lottery : public GameLevelWipeVariant {
 public:
  engine::Ref<engine::Animator> animator;
  engine::Ref<engine::Node> firstTicket;
  engine::Ref<engine::Node> secondTicket;
  std::set<GameLevelItem_ticket*> eraseImageCountFirstTicket;
  std::set<GameLevelItem_ticket*> eraseImageCountSecondTicket;

  void ResetLevel() override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;
  void CheckCountEraseFoil(GameLevelItem_ticket* ticket);
  void CheckTicketComlete(const std::set<GameLevelItem_ticket*>& set);
};
