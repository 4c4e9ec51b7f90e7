/*
 * Runs three levels played by erasing canvases, measured with CheckErasePrecent against
 * erasePercentNeeded. The boss level turns a large enough wipe into a lost health stage at the
 * stroke end, while weapons drain a bar that OnUpdate refills. In the door level erasing adds up
 * until pillars appear; their clicks reach CheckSubsequence through a static event, and failures
 * and resets go back through another. The lottery level measures during the drag and judges a
 * ticket by its opened foils. The static events outlive a level, so listeners are removed in
 * OnDestroy.
 */
#include "levels/wipe_boss_door_lottery.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/physics/physics2d.h"
#include "game/shell/game_statics.h"

ENGINE_REGISTER_TYPE(GameLevelWipe_boss, GameLevelWipeVariant) {
  type.Field("bossHealth", &GameLevelWipe_boss::bossHealth)
      .Field("weapons", &GameLevelWipe_boss::weapons)
      .Field("boss100hp", &GameLevelWipe_boss::boss100hp)
      .Field("boss75hp", &GameLevelWipe_boss::boss75hp)
      .Field("boss50hp", &GameLevelWipe_boss::boss50hp)
      .Field("boss25hp", &GameLevelWipe_boss::boss25hp)
      .Method("DealDamageBoss", &GameLevelWipe_boss::DealDamageBoss)
      .Method("SetActiveWeapon", &GameLevelWipe_boss::SetActiveWeapon);
}

static const ::engine::detail::Registrar wipeEnumsRegistrar([] {
  auto& r = ::engine::TypeRegistry::Global();
  r.RegisterEnum<SymbolType>("SymbolType", {{"Circle", SymbolType::Circle},
                                            {"Triangle", SymbolType::Triangle},
                                            {"Star", SymbolType::Star},
                                            {"Hexagon", SymbolType::Hexagon}});
  r.RegisterEnum<TicketType>("TicketType", {{"FirstTicket", TicketType::FirstTicket}, {"SecondTicket", TicketType::SecondTicket}});
  r.RegisterEnum<CheckImageType>("CheckImageType", {{"Right", CheckImageType::Right}, {"Wrong", CheckImageType::Wrong}});
});

ENGINE_REGISTER_TYPE(Symbol, engine::Component) { type.Field("symbolType", &Symbol::symbolType); }

ENGINE_REGISTER_TYPE(Pillar, engine::Component) {
  type.Field("wallSymbol", &Pillar::wallSymbol)
      .Field("pillarSymbol", &Pillar::pillarSymbol)
      .Method("LevelOnFailed", &Pillar::LevelOnFailed);
}

ENGINE_REGISTER_TYPE(GameLevelWipe_door_symbols, GameLevelWipeVariant) {
  type.Field("pillars", &GameLevelWipe_door_symbols::pillars)
      .Field("symbolsSubsequence", &GameLevelWipe_door_symbols::symbolsSubsequence)
      .Method("CheckEraseImages", &GameLevelWipe_door_symbols::CheckEraseImages)
      .Method("AllImageErased", &GameLevelWipe_door_symbols::AllImageErased);
}

ENGINE_REGISTER_TYPE(GameLevelItem_ticket, engine::Component) {
  type.Field("ticketType", &GameLevelItem_ticket::ticketType).Field("checkImageType", &GameLevelItem_ticket::checkImageType);
}

ENGINE_REGISTER_TYPE(GameLevelWipe_lottery, GameLevelWipeVariant) {
  type.Field("animator", &GameLevelWipe_lottery::animator)
      .Field("firstTicket", &GameLevelWipe_lottery::firstTicket)
      .Field("secondTicket", &GameLevelWipe_lottery::secondTicket);
}

GAME_REGISTER_STATICS_RESET(GameLevelWipe_door_symbols::ResetStatics);

namespace {

void SetShown(engine::Node* node, bool shown) {
  if (node) node->SetActive(shown);
}

void SetShown(Symbol* symbol, bool shown) {
  if (symbol) symbol->GetNode().SetActive(shown);
}

bool Shown(const engine::Ref<engine::Node>& node) { return node && node->ActiveSelf(); }

}  // namespace

// ---- boss ---------------------------------------------------------------------------------------

void GameLevelWipe_boss::OnStart() {
  GameLevelWipeVariant::OnStart();
  ShowStage(boss100hp.Get());
}

// The visible node is the record of the current stage: LoseStage learns where the boss stands by
// asking which one is shown, so one stage has to be visible at a time.
void GameLevelWipe_boss::ShowStage(engine::Node* stage) {
  for (engine::Node* s : {boss100hp.Get(), boss75hp.Get(), boss50hp.Get(), boss25hp.Get()}) SetShown(s, s == stage);
}

void GameLevelWipe_boss::ResetLevel() {
  GameLevelWipeVariant::ResetLevel();
  ShowStage(boss100hp.Get());
  if (engine::Slider* bar = bossHealth.Get()) {
    // Undoes LoseStage, which shrinks both the bar's width and its maximum. The maximum is set
    // before the value because the value is read from it.
    bar->GetNode().GetTransform().SetLocalScale({1, 1, 1});
    bar->SetMaxValue(100);
    bar->SetValue(bar->maxValue);
  }
}

void GameLevelWipe_boss::OnUpdate() {
  GameLevelWipeVariant::OnUpdate();
  engine::Slider* bar = bossHealth.Get();
  if (_bossDefeat || !bar) return;
  // At 20 per second, a Hammer hit of 20 on a full bar keeps the weapons locked for one second and
  // a Bow hit of 10 for half a second; min stops the last step at the maximum.
  if (bar->Value() < bar->maxValue) bar->SetValue(std::min(bar->maxValue, bar->Value() + 20 * GetClock().DeltaTime()));
  // Whenever the bar is full, not only in the frame it fills: a stage drop clamps a refilling bar
  // to its new maximum, and the weapons must come back then too.
  if (bar->Value() >= bar->maxValue) SetActiveWeapon(true);
}

void GameLevelWipe_boss::LoseStage() {
  engine::Node* next = nullptr;
  float scale = 1;
  // The comma joins two assignments under one if, so node and scale change together. At the last
  // stage no branch matches and the method returns: wiping cannot finish the boss, which is left
  // to the Bomb.
  if (Shown(boss100hp)) next = boss75hp.Get(), scale = 0.75f;
  else if (Shown(boss75hp)) next = boss50hp.Get(), scale = 0.5f;
  else if (Shown(boss50hp)) next = boss25hp.Get(), scale = 0.25f;
  else return;
  ShowStage(next);
  if (engine::Slider* bar = bossHealth.Get()) {
    engine::Vec3 s = bar->GetNode().GetTransform().LocalScale();
    // Width and maximum shrink by the same factor and stay in step. The last stage gives 0.25 *
    // 100 = 25, which a float holds exactly; DealDamageBoss relies on that when it compares with
    // ==.
    s.x = scale;
    bar->GetNode().GetTransform().SetLocalScale(s);
    bar->SetMaxValue(scale * 100);
  }
}

void GameLevelWipe_boss::OnEndDrag(engine::PointerData& /*data*/) {
  HideParticle();
  _checkedImageErasePrecent.clear();
  for (size_t k = 0; k < imagesCanvas.size(); ++k) {
    engine::RawImage* canvas = imagesCanvas[k].Get();
    if (!canvas) continue;
    if (canvas->GetNode().Get<CheckWipeImage>()) {
      const engine::Texture* texture = canvas->texture.Get();
      const float share = texture ? CheckErasePrecent(*texture) : 0.0f;
      _checkedImageErasePrecent.push_back(share);
      // Measured first, then restored whatever the result, so partial wipes do not add up over
      // strokes and the next stage needs a full wipe again.
      if (share > erasePercentNeeded) LoseStage();
      RestoreCanvas(k);
    }
    if (canvas->GetNode().Get<DrawObstacle>()) RestoreCanvas(k);
  }
}

void GameLevelWipe_boss::SetActiveWeapon(bool active) {
  for (const auto& weapon : weapons)
    if (weapon) weapon->SetInteractable(active);
}

void GameLevelWipe_boss::DealDamageBoss(std::string weapon) {
  // Locked before any damage is dealt; OnUpdate unlocks once the bar is full. A name that matches
  // no branch does no damage, so a full bar ends the lock at the next update.
  SetActiveWeapon(false);
  engine::Slider* bar = bossHealth.Get();
  if (!bar) return;
  if (weapon == "Hammer") {
    bar->SetValue(bar->Value() - 20);
  } else if (weapon == "Bow") {
    bar->SetValue(bar->Value() - 10);
  } else if (weapon == "Bomb") {
    bar->SetValue(bar->Value() - 25);
    // A maximum of 25 marks the last stage, where the Bomb is fatal. Earlier its damage is
    // refilled: at stage 100 the bar drops to 75 and is full again after 1.25 seconds. Setting
    // _bossDefeat stops OnUpdate from refilling the zeroed bar.
    if (bar->maxValue == 25) {
      _bossDefeat = true;
      bar->SetValue(0);
      FinishLevel();
    }
  } else if (weapon == "Poison") {
    // Poison works against the player: the boss gets full health and the level goes back to stage
    // 100.
    bar->SetValue(bar->maxValue);
    SetActiveWeapon(true);
    ResetLevel();
  }
}

// ---- door symbols ------------------------------------------------------------------------------

void Pillar::OnStart() {
  GameLevelWipe_door_symbols::onLevelDoorSymbolFailed.Add(this, &Pillar::LevelOnFailed);
  subscribed_ = true;
}

void Pillar::OnDestroy() {
  if (subscribed_) GameLevelWipe_door_symbols::onLevelDoorSymbolFailed.Remove(this, &Pillar::LevelOnFailed);
  subscribed_ = false;
}

void Pillar::LevelOnFailed() {
  SetShown(wallSymbol.Get(), false);
  SetShown(pillarSymbol.Get(), false);
  _isPressed = false;
}

void Pillar::OnPointerClick(engine::PointerData& /*data*/) {
  if (_isPressed) return;
  SetShown(wallSymbol.Get(), true);
  SetShown(pillarSymbol.Get(), true);
  // Set before the event goes out, because CheckSubsequence may answer a wrong tap with the
  // failure event inside this call. LevelOnFailed then clears the flag; set afterwards, it would
  // leave this pillar pressed with its symbols hidden and further taps ignored.
  _isPressed = true;
  onPillarClicked.Invoke(wallSymbol.Get());
}

void GameLevelWipe_door_symbols::ResetStatics() {
  onLevelDoorSymbolFailed.Clear();
  Pillar::onPillarClicked.Clear();
}

void GameLevelWipe_door_symbols::OnStart() {
  GameLevelWipeVariant::OnStart();
  Pillar::onPillarClicked.Add(this, &GameLevelWipe_door_symbols::CheckSubsequence);
  subscribed_ = true;
}

void GameLevelWipe_door_symbols::OnDestroy() {
  if (subscribed_) Pillar::onPillarClicked.Remove(this, &GameLevelWipe_door_symbols::CheckSubsequence);
  subscribed_ = false;
  GameLevelWipeVariant::OnDestroy();
}

void GameLevelWipe_door_symbols::ResetLevel() {
  GameLevelWipeVariant::ResetLevel();
  _pillarPressedCout = 0;
  onLevelDoorSymbolFailed.Invoke();
  for (const auto& canvas : imagesCanvas) {
    if (!canvas) continue;
    canvas->GetNode().SetActive(true);
    canvas->SetEnabled(true);
  }
  for (const auto& pillar : pillars)
    if (pillar) pillar->GetNode().SetActive(false);
}

// Nothing calls RestoreCanvas here, unlike in the boss and lottery levels, so several strokes can
// clean a wall together.
void GameLevelWipe_door_symbols::OnEndDrag(engine::PointerData& /*data*/) {
  HideParticle();
  _previousPosition = {};
  CheckEraseImages();
}

void GameLevelWipe_door_symbols::CheckEraseImages() {
  _checkedImageErasePrecent.clear();
  for (const auto& canvas : imagesCanvas) {
    if (!canvas) continue;
    const engine::Texture* texture = canvas->texture.Get();
    const float share = texture ? CheckErasePrecent(*texture) : 0.0f;
    // A canvas past the threshold is switched off whether marked or not, but just those with
    // CheckWipeImage go into the list that decides about the pillars. One switched off earlier is
    // still measured on later strokes.
    if (share > erasePercentNeeded) canvas->SetEnabled(false);
    if (canvas->GetNode().Get<CheckWipeImage>()) _checkedImageErasePrecent.push_back(share);
  }
  const bool anyBelow = std::any_of(_checkedImageErasePrecent.begin(), _checkedImageErasePrecent.end(),
                                    [this](float share) { return share < erasePercentNeeded; });
  if (!anyBelow) AllImageErased();
}

void GameLevelWipe_door_symbols::AllImageErased() {
  for (const auto& pillar : pillars)
    if (pillar) pillar->GetNode().SetActive(true);
}

void GameLevelWipe_door_symbols::CheckSubsequence(Symbol* symbol) {
  const size_t index = static_cast<size_t>(_pillarPressedCout);
  Symbol* expected = nullptr;
  if (index < symbolsSubsequence.size()) {
    expected = symbolsSubsequence[index].Get();
  } else {
    engine::LogError("[GameLevelWipe_door_symbols] Tap " + std::to_string(index + 1) + " but the order lists only " +
                     std::to_string(symbolsSubsequence.size()) + " symbols: counted as wrong");
  }
  ++_pillarPressedCout;
  // Compares component pointers, not symbolType, so the list has to hold the very wall symbols the
  // pillars report. After two right taps, a wrong third sets the count to 0 and un-presses the
  // pillars, and the next tap is checked against the first entry.
  if (!expected || symbol != expected) {
    _pillarPressedCout = 0;
    onLevelDoorSymbolFailed.Invoke();
  }
  if (_pillarPressedCout == 4) FinishLevel();
}

// ---- lottery -----------------------------------------------------------------------------------

void GameLevelWipe_lottery::ResetLevel() {
  for (const auto& canvas : imagesCanvas) {
    if (!canvas) continue;
    canvas->GetNode().SetActive(true);
    canvas->SetEnabled(true);
  }
  GameLevelWipeVariant::ResetLevel();
  // Kept off until the first ticket is complete; CheckTicketComlete enables it before calling
  // Play.
  if (animator) animator->SetEnabled(false);
  eraseImageCountFirstTicket.clear();
  eraseImageCountSecondTicket.clear();
  if (Shown(secondTicket)) {
    secondTicket->SetActive(false);
    SetShown(firstTicket.Get(), true);
  }
}

void GameLevelWipe_lottery::OnDrag(engine::PointerData& data) {
  GameLevelWipeVariant::OnDrag(data);
  engine::Collider2D* hit = GetEngine().Module<engine::Physics2D>().OverlapPoint(data.position);
  if (!hit) return;
  engine::Node& node = hit->GetNode();
  if (!node.Get<WipeImage>()) return;
  engine::RawImage* canvas = node.Get<engine::RawImage>();
  const engine::Texture* texture = canvas ? canvas->texture.Get() : nullptr;
  if (!texture || !(CheckErasePrecent(*texture) > erasePercentNeeded)) return;
  canvas->SetEnabled(false);
  if (GameLevelItem_ticket* ticket = node.Get<GameLevelItem_ticket>()) CheckCountEraseFoil(ticket);
}

void GameLevelWipe_lottery::CheckCountEraseFoil(GameLevelItem_ticket* ticket) {
  // Bound by reference because CheckTicketComlete tells the tickets apart by the set's address; a
  // copy would be taken for the first ticket.
  auto& set = ticket->TicketType() == TicketType::SecondTicket ? eraseImageCountSecondTicket : eraseImageCountFirstTicket;
  // An open foil is measured again on every later drag step over it: it counts once, and only a
  // newly opened foil moves the ticket on (no second win, no replayed animation).
  if (!set.insert(ticket).second) return;
  // Judged at exactly three. Right, Right, Wrong gives size 3 with two Right, and nothing happens;
  // the next foil opened on that ticket makes 4 and fails the level.
  if (set.size() == 3) CheckTicketComlete(set);
  else if (set.size() > 3) LevelFailed();
}

void GameLevelWipe_lottery::CheckTicketComlete(const std::set<GameLevelItem_ticket*>& set) {
  const auto right = std::count_if(set.begin(), set.end(), [](const GameLevelItem_ticket* t) {
    return t->CheckImageType() == CheckImageType::Right;
  });
  if (right < 3) return;
  if (&set == &eraseImageCountSecondTicket) {
    FinishLevel();
    return;
  }
  if (animator) {
    animator->SetEnabled(true);
    animator->Play("ShowSecondTicket", -1, 0);
  }
  SetShown(firstTicket.Get(), false);
}

void GameLevelWipe_lottery::OnEndDrag(engine::PointerData& /*data*/) {
  HideParticle();
  for (size_t k = 0; k < imagesCanvas.size(); ++k) {
    engine::RawImage* canvas = imagesCanvas[k].Get();
    // Canvases without a ticket component are left as they are. A foil at or below the threshold
    // is restored, so small rubs over several strokes do not add up.
    if (!canvas || !canvas->GetNode().Get<GameLevelItem_ticket>()) continue;
    const engine::Texture* texture = canvas->texture.Get();
    const float share = texture ? CheckErasePrecent(*texture) : 0.0f;
    if (share > erasePercentNeeded) canvas->SetEnabled(false);
    else RestoreCanvas(k);
  }
}
