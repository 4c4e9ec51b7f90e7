/*
 * Runs three colour puzzles. In the painter, pressing a roller tweens it to its target, the tiles
 * it touches take its colour, and the end of the roll raises a static event on which the level
 * judges the board. In colouring, a pot dropped on a picture paints it, or dropped on another pot
 * mixes with it, and each colour change makes the level compare its pictures with their wanted
 * colours. In colour merge, two overlapping primary items are swapped for their mixture. The
 * painter and colouring parts talk through static events, so listeners have to be removed when
 * their owner goes away.
 */
#include "levels/painting.h"

#include <cmath>
#include <string>
#include <utility>

#include "engine/content/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/wait.h"
#include "engine/core/world.h"
#include "game/shell/game_statics.h"
#include "game/ui/rect_overlap_util.h"

ENGINE_REGISTER_ENUM(Colors, {"Red", Colors::Red}, {"Green", Colors::Green}, {"Yellow", Colors::Yellow},
                     {"Orange", Colors::Orange}, {"Purple", Colors::Purple}, {"Blue", Colors::Blue},
                     {"Turquoise", Colors::Turquoise}, {"Blocked", Colors::Blocked});

ENGINE_REGISTER_ENUM(ColoringColor, {"Red", ColoringColor::Red}, {"Yellow", ColoringColor::Yellow},
                     {"Green", ColoringColor::Green}, {"Blue", ColoringColor::Blue},
                     {"Purple", ColoringColor::Purple}, {"White", ColoringColor::White},
                     {"Inverting", ColoringColor::Inverting});

ENGINE_REGISTER_TYPE(PainterLevel, GameLevel) {
  type.Field("redColor", &PainterLevel::redColor)
      .Field("greenColor", &PainterLevel::greenColor)
      .Field("yellowColor", &PainterLevel::yellowColor)
      .Field("orangeColor", &PainterLevel::orangeColor)
      .Field("purpleColor", &PainterLevel::purpleColor)
      .Field("blueColor", &PainterLevel::blueColor)
      .Field("turquoiseColor", &PainterLevel::turquoiseColor)
      .Field("blockedColor", &PainterLevel::blockedColor)
      .Field("painterLevelTiles", &PainterLevel::painterLevelTiles)
      .Field("painterLevelRollers", &PainterLevel::painterLevelRollers)
      .Method("SetColorsDict", &PainterLevel::SetColorsDict)
      .Method("OnPainted", &PainterLevel::OnPainted);
}

ENGINE_REGISTER_TYPE(PainterLevelRoller, engine::Component) {
  type.Field("rollerColor", &PainterLevelRoller::rollerColor)
      .Field("targetTransform", &PainterLevelRoller::targetTransform)
      .Field("image", &PainterLevelRoller::image)
      .Field("particle", &PainterLevelRoller::particle)
      .Method("ResetLevel", &PainterLevelRoller::ResetLevel);
}

ENGINE_REGISTER_TYPE(PainterLevelTile, engine::Component) {
  type.Field("correctColor", &PainterLevelTile::correctColor)
      .Field("image", &PainterLevelTile::image)
      .Method("ResetLevel", &PainterLevelTile::ResetLevel);
}

ENGINE_REGISTER_TYPE(ColorForColoring, engine::Component) {
  type.Field("DestroyOnUse", &ColorForColoring::DestroyOnUse)
      .Field("MixColorEnable", &ColorForColoring::MixColorEnable)
      .Field("ParticlesTemplate", &ColorForColoring::ParticlesTemplate)
      .Field("coloringColor", &ColorForColoring::coloringColor)
      .Field("redColor", &ColorForColoring::redColor)
      .Field("greenColor", &ColorForColoring::greenColor)
      .Field("yellowColor", &ColorForColoring::yellowColor)
      .Field("blueColor", &ColorForColoring::blueColor)
      .Field("purpleColor", &ColorForColoring::purpleColor)
      .Field("whiteColor", &ColorForColoring::whiteColor)
      .Method("SetCurrentColor", &ColorForColoring::SetCurrentColor)
      .Method("ResetLevel", &ColorForColoring::ResetLevel);
}

ENGINE_REGISTER_TYPE(ColoringImage, engine::Component) {
  type.Field("ReColoring", &ColoringImage::ReColoring)
      .Field("desiredColor", &ColoringImage::desiredColor)
      .Method("ResetLevel", &ColoringImage::ResetLevel);
}

ENGINE_REGISTER_TYPE(GameLevelColoring, GameLevel) {
  type.Field("colorsForColoring", &GameLevelColoring::colorsForColoring)
      .Field("coloringImages", &GameLevelColoring::coloringImages)
      .Field("ReColoringImage", &GameLevelColoring::ReColoringImage)
      .Field("DestroyColorAfterUse", &GameLevelColoring::DestroyColorAfterUse)
      .Field("MixColorEnable", &GameLevelColoring::MixColorEnable)
      .Field("ParticlesTemplate", &GameLevelColoring::ParticlesTemplate);
}

ENGINE_REGISTER_TYPE(GameLevelColorMerge, GameLevel) {
  type.Field("ItemRed", &GameLevelColorMerge::ItemRed)
      .Field("ItemGreen", &GameLevelColorMerge::ItemGreen)
      .Field("ItemBlue", &GameLevelColorMerge::ItemBlue)
      .Field("ItemYellow", &GameLevelColorMerge::ItemYellow)
      .Field("ItemCyan", &GameLevelColorMerge::ItemCyan)
      .Field("ItemMagenta", &GameLevelColorMerge::ItemMagenta)
      .Field("mDragging", &GameLevelColorMerge::mDragging)
      .Method("OnBeginDrag", &GameLevelColorMerge::OnBeginDrag)
      .Method("OnRedEndDrag", &GameLevelColorMerge::OnRedEndDrag)
      .Method("OnGreenEndDrag", &GameLevelColorMerge::OnGreenEndDrag)
      .Method("OnBlueEndDrag", &GameLevelColorMerge::OnBlueEndDrag)
      .Method("OnWrongItemClick", &GameLevelColorMerge::OnWrongItemClick);
}

GAME_REGISTER_STATICS_RESET(PainterLevel::ResetStatics);

namespace {

// Shared by all painter levels and indexed by the numeric value of Colors. SetColorsDict fills it
// from the level's own colour fields.
std::array<engine::Color, 8> gColorTable;
bool gColorTableBuilt = false;

void SetShown(engine::Node* node, bool shown) {
  if (node) node->SetActive(shown);
}
bool Shown(const engine::Node* node) { return node && node->ActiveSelf(); }

// Looks up the parent chain first and searches the whole world only when that finds nothing, so a
// component nested under its level gets that one. The result can be null, and callers check for
// it.
template <class T>
T* FindLevel(const engine::Component& c) {
  if (T* level = c.GetInParent<T>(true)) return level;
  return c.GetWorld().FindOne<T>(true);
}

}  // namespace

// These three events are static, so they belong to no single level: a raise reaches whatever is
// subscribed at that moment.
engine::Event<> PainterLevel::LevelOnReset;
engine::Event<> PainterLevelRoller::OnPainted;
engine::Event<> ColoringImage::onColorChanged;

// ---- painter -------------------------------------------------------------------------------

void PainterLevel::ResetStatics() {
  // The table, its flag and the events outlive a level object, so they are cleared together. With
  // the flag down, the next GetColor rebuilds the table instead of returning the zeroed entries.
  gColorTable = {};
  gColorTableBuilt = false;
  LevelOnReset.Clear();
  PainterLevelRoller::OnPainted.Clear();
  ColoringImage::onColorChanged.Clear();
}

void PainterLevel::OnStart() {
  GameLevel::OnStart();
  PainterLevelRoller::OnPainted.Add(this, &PainterLevel::OnPainted);
  SetColorsDict();
}

void PainterLevel::OnDestroy() {
  PainterLevelRoller::OnPainted.Remove(this, &PainterLevel::OnPainted);
  GameLevel::OnDestroy();
}

void PainterLevel::SetColorsDict() {
  // The order here must follow the numeric values of Colors, because GetColor casts the enum
  // straight to an index. A new colour needs an entry at its own position and a larger array.
  gColorTable = {redColor, greenColor, yellowColor, orangeColor, purpleColor, blueColor, turquoiseColor, blockedColor};
  gColorTableBuilt = true;
}

engine::Color PainterLevel::GetColor(Colors color) {
  // Rollers ask for their colour while starting, which may come before this level's OnStart, so
  // the table is built on first demand.
  if (!gColorTableBuilt) SetColorsDict();
  const auto i = static_cast<std::size_t>(color);
  // A value outside the eight entries gives white instead of reading past the array.
  return i < gColorTable.size() ? gColorTable[i] : engine::Color::White();
}

// True when no assigned tile reports a wrong colour. Null entries are skipped, so an empty list
// counts as finished.
bool PainterLevel::CheckLevelFinished() const {
  for (const auto& t : painterLevelTiles)
    if (const PainterLevelTile* tile = t.Get(); tile && !tile->ColorIsCorrect()) return false;
  return true;
}

void PainterLevel::OnPainted() {
  // A roll killed by our own reset is not a played roll.
  if (resetting_) return;
  // The const view selects the overload above that only returns a verdict; finishing the level is
  // left to this method.
  if (std::as_const(*this).CheckLevelFinished()) {
    FinishLevel();
    return;
  }
  // A roller hides itself before it reports, so a visible one means a roll is still to be played.
  // With three rollers, the first two wrong rolls return here and the third, finding none visible,
  // fails the level.
  for (const auto& r : painterLevelRollers)
    if (const PainterLevelRoller* roller = r.Get(); roller && Shown(&roller->GetNode())) return;
  StartRoutine(LevelFail());
}

// Shows the failure at once but leaves the painted board in view for half a second before tiles
// and rollers go back.
engine::Routine PainterLevel::LevelFail() {
  LevelFailed();
  co_await engine::WaitSeconds{0.5};
  RaiseLevelOnReset();
}

void PainterLevel::ResetLevel() {
  GameLevel::ResetLevel();
  RaiseLevelOnReset();
}

// Resetting a roller in mid-roll kills its tween, which reports a painted roll back to OnPainted
// while this event is still running. The flag makes OnPainted ignore that report; without it a
// reset could finish or fail the level. The previous flag value is restored, not simply cleared,
// so a nested raise does not lift the guard of the outer one.
void PainterLevel::RaiseLevelOnReset() {
  const bool outer = resetting_;
  resetting_ = true;
  LevelOnReset();
  resetting_ = outer;
}

engine::Task<> PainterLevelRoller::StartAsync() {
  // Subscribed before the first wait, so a reset during the two frames below still reaches the
  // roller. It then shows the roller but leaves its position alone, as no start place is known
  // yet.
  PainterLevel::LevelOnReset.Add(this, &PainterLevelRoller::ResetLevel);
  level_ = FindLevel<PainterLevel>(*this);
  if (PainterLevel* level = level_.Get()) {
    const engine::Color color = level->GetColor(rollerColor);
    if (image) image->color = color;
    if (particle) particle->startColor = color;
  } else {
    engine::LogWarning("[PainterLevelRoller] no PainterLevel for " + GetNode().Path());
  }
  co_await engine::WaitFrames{2};
  // The position held two frames after the start becomes the home place for every later roll and
  // reset. Presses are ignored until the flag below is set.
  startPosition_ = GetTransform().Position();
  hasStartPosition_ = true;
}

void PainterLevelRoller::OnDestroy() {
  PainterLevel::LevelOnReset.Remove(this, &PainterLevelRoller::ResetLevel);
  tween_ = {};
}

void PainterLevelRoller::OnPointerDown(engine::PointerData& /*data*/) {
  // Until the start place is known a roll could not come back.
  if (Rolling() || !hasStartPosition_) return;
  const engine::UiRect* target = targetTransform.Get();
  if (!target) {
    engine::LogWarning("[PainterLevelRoller] no targetTransform on " + GetNode().Path());
    return;
  }
  if (particle) SetShown(&particle->GetNode(), true);
  // The callback holds a Ref and checks it again when it runs, since the roller may be gone or on
  // its way out by then. A roll cut short by ResetLevel also ends through this callback.
  engine::Ref<PainterLevelRoller> self = this;
  tween_ = GetEngine().Module<engine::Tweens>().Move(GetTransform(), target->Position(), ROLL_DURATION).OnKill([self] {
    if (PainterLevelRoller* roller = self.Get(); roller && !roller->Destroying()) roller->OnRollEnded();
  });
}

void PainterLevelRoller::OnRollEnded() {
  // Hiding has to come before OnPainted, because the level counts visible rollers to decide
  // whether any rolls are left. The move home happens while the roller is hidden.
  SetShown(&GetNode(), false);
  GetTransform().SetPosition(startPosition_);
  if (particle) SetShown(&particle->GetNode(), false);
  OnPainted();
  tween_ = {};
}

void PainterLevelRoller::ResetLevel() {
  // Killing comes first because the end actions hide the roller; showing it before the kill would
  // leave it hidden after the reset.
  if (tween_.Active()) tween_.Kill();  // its end actions run, the painted notice included
  tween_ = {};
  if (hasStartPosition_) GetTransform().SetPosition(startPosition_);
  SetShown(&GetNode(), true);
}

void PainterLevelTile::OnStart() {
  colorIsCorrect_ = false;
  level_ = FindLevel<PainterLevel>(*this);
  PainterLevel::LevelOnReset.Add(this, &PainterLevelTile::ResetLevel);
}

void PainterLevelTile::OnDestroy() { PainterLevel::LevelOnReset.Remove(this, &PainterLevelTile::ResetLevel); }

void PainterLevelTile::ResetLevel() {
  colorIsCorrect_ = false;
  // Blocked tiles are never painted by a roller, so their image keeps its colour here too.
  if (correctColor != Colors::Blocked && image) image->color = engine::Color::White();
}

void PainterLevelTile::OnTriggerEnter2D(engine::Collider2D& other) {
  const PainterLevelRoller* roller = other.GetNode().Get<PainterLevelRoller>();
  if (!roller || !level_ || correctColor == Colors::Blocked) return;
  // The last roller to touch the tile decides. A Red tile crossed by the Red roller and then by
  // the Blue one ends up blue and wrong, so the order of rolls matters. The comparison uses the
  // enum values, not the shown colours.
  colorIsCorrect_ = correctColor == roller->rollerColor;
  if (image) image->color = level_->GetColor(roller->rollerColor);
}

// ---- colouring -----------------------------------------------------------------------------

Color8 ToColor8(engine::Color c) {
  auto channel = [](float v) {
    // Clamping first keeps the cast within 0 to 255. Rounding goes to the nearest byte, so 0.25
    // gives 63.75 and becomes 64, while 1.2 is held at 255.
    const float clamped = v < 0 ? 0.f : (v > 1 ? 1.f : v);
    return static_cast<std::uint8_t>(std::nearbyint(clamped * 255.f));
  };
  return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

bool ColorsEqual(engine::Color a, engine::Color b) {
  const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b, da = a.a - b.a;
  // Compares the squared distance, so colours closer than about 0.00001 are equal, alpha included.
  // A single byte step in one channel, about 0.0039, already counts as different.
  return dr * dr + dg * dg + db * db + da * da < 1e-10f;
}

void ColorForColoring::OnStart() {
  image_ = Get<engine::Graphic>();
  box_ = Get<engine::BoxCollider2D>();
  startPosition_ = GetTransform().Position();
  // Has to run before the particles are tinted at the end, as it sets current_.
  SetCurrentColor();
  if (const engine::Node* source = ParticlesTemplate.Get()) {
    // The copy is placed beside the pot, not under it, so a burst stays visible when the pot is
    // hidden after use. Only direct children of the copy are searched for particle effects.
    if (engine::Node* copy = engine::Instantiate(GetWorld(), *source, GetNode().Parent())) {
      copy->SetActive(false);
      for (engine::Node* child : copy->Children())
        if (auto* system = child->Get<engine::ParticleEffect>()) systems_.emplace_back(system);
      particles_ = copy;
    }
  }
  SetParticleColor(current_);
}

engine::Color ColorForColoring::PaletteColor() const {
  switch (coloringColor) {
    case ColoringColor::Red: return redColor;
    case ColoringColor::Yellow: return yellowColor;
    case ColoringColor::Green: return greenColor;
    case ColoringColor::Blue: return blueColor;
    case ColoringColor::Purple: return purpleColor;
    case ColoringColor::White:
    case ColoringColor::Inverting: return whiteColor;
  }
  return whiteColor;
}

void ColorForColoring::SetCurrentColor() {
  const engine::Color shown = image_ ? image_->color : engine::Color::White();
  // A white graphic, or none at all, means no colour was set on it, so the palette colour for
  // coloringColor is used. Any other colour on the graphic wins over the palette. Either way the
  // result is also what ResetLevel returns to.
  if (shown == engine::Color::White()) {
    current_ = startColor_ = PaletteColor();
    if (image_) image_->color = current_;
  } else {
    current_ = startColor_ = shown;
  }
}

void ColorForColoring::SetColor(Color8 c) {
  current_ = engine::Color::FromBytes(c.r, c.g, c.b, c.a);
  if (image_) image_->color = current_;
}

void ColorForColoring::SetParticleColor(engine::Color color) {
  for (const auto& s : systems_)
    if (engine::ParticleEffect* system = s.Get()) system->startColor = color;
}

void ColorForColoring::ResetLevel() {
  SetColor(ToColor8(startColor_));
  GetNode().SetActive(true);
}

engine::Color ColorForColoring::GetInvertedColor(engine::Color c) {
  // Alpha is kept. For example (1, 0.25, 0) becomes (0, 0.75, 1), and fabs keeps a channel above 1
  // from turning negative.
  return {std::fabs(1 - c.r), std::fabs(1 - c.g), std::fabs(1 - c.b), c.a};
}

bool ColorForColoring::TryColoringImage(ColoringImage& picture) {
  const engine::Color offered =
      coloringColor == ColoringColor::Inverting ? GetInvertedColor(picture.ImageColor()) : current_;
  return picture.TrySetColor(offered);
}

void ColorForColoring::MixColor(ColorForColoring& other) {
  if (!MixColorEnable) return;
  // Normally the pot dropped on takes the mixture and the dragged one keeps its colour. Only when
  // an ordinary pot is dropped on an inverting one does the dragged pot change. If both invert,
  // the first branch applies and the other pot is inverted.
  ColorForColoring* receiver = &other;
  engine::Color mixed;
  if (coloringColor == ColoringColor::Inverting) {
    mixed = GetInvertedColor(other.current_);
  } else if (other.coloringColor == ColoringColor::Inverting) {
    receiver = this;
    mixed = GetInvertedColor(current_);
  } else {
    const engine::Color a = current_, b = other.current_;
    // A plain average per channel: red (1, 0, 0) with yellow (1, 1, 0) gives (1, 0.5, 0). The
    // result is then rounded to bytes, as any colour set on a pot is.
    mixed = {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, (a.a + b.a) / 2};
  }
  receiver->SetColor(ToColor8(mixed));
  receiver->SetParticleColor(receiver->current_);
}

bool ColorForColoring::CheckCollisionOverlap(engine::Vec2 p) {
  // Finds what lies under the drop point. The dragged pot's own box is off at this moment,
  // otherwise it could be the hit.
  engine::Collider2D* hit = GetEngine().Module<engine::Physics2D>().OverlapPoint(p);
  if (!hit) return false;
  // A picture that refuses the colour does not count as a use, so the drop falls through and the
  // pot is not spent.
  if (ColoringImage* picture = hit->GetNode().Get<ColoringImage>(); picture && TryColoringImage(*picture)) {
    if (engine::Node* copy = particles_.Get()) {
      copy->GetTransform().SetPosition({p.x, p.y, 0});
      copy->SetActive(true);
      for (const auto& s : systems_)
        if (engine::ParticleEffect* system = s.Get()) system->Play();
    }
    return true;
  }
  if (ColorForColoring* pot = hit->GetNode().Get<ColorForColoring>(); pot && pot != this) {
    MixColor(*pot);
    return true;
  }
  return false;
}

void ColorForColoring::OnBeginDrag(engine::PointerData& data) {
  // Switched off for the whole drag so that the drop test sees what is beneath the pot; OnEndDrag
  // switches it on again after the test.
  if (box_) box_->SetEnabled(false);
  GetTransform().SetPosition({data.position.x, data.position.y, startPosition_.z});
}

void ColorForColoring::OnDrag(engine::PointerData& data) {
  GetTransform().SetPosition({data.position.x, data.position.y, startPosition_.z});
}

void ColorForColoring::OnEndDrag(engine::PointerData& data) {
  if (CheckCollisionOverlap(data.position) && DestroyOnUse) GetNode().SetActive(false);
  // Runs even for a pot just hidden, so it is already home with its box enabled when ResetLevel
  // shows it again.
  GetTransform().SetPosition({startPosition_.x, startPosition_.y, 0});
  if (box_) box_->SetEnabled(true);
}

void ColoringImage::OnStart() { startColor_ = ImageColor(); }

engine::Color ColoringImage::ImageColor() const {
  const engine::Graphic* image = Image();
  return image ? image->color : engine::Color::White();
}

bool ColoringImage::TrySetColor(engine::Color color) {
  engine::Graphic* image = Image();
  if (!image) return false;
  // The same colour is refused, so a drop that changes nothing neither raises the event nor uses
  // up the pot. Without ReColoring only a white picture accepts paint: once red it refuses blue
  // until it is white again.
  if (ColorsEqual(color, image->color)) return false;
  if (!ColorsEqual(image->color, engine::Color::White()) && !ReColoring) return false;
  image->color = color;
  // Raised after the colour is stored, because the level's check reads the picture's colour back.
  onColorChanged();
  return true;
}

bool ColoringImage::CheckColorRight() const { return ImageColor() == desiredColor; }

void ColoringImage::ResetLevel() {
  engine::Graphic* image = Image();
  // A picture already at its start colour stays silent, so a reset causes no needless level
  // checks.
  if (!image || ColorsEqual(image->color, startColor_)) return;
  image->color = startColor_;
  onColorChanged();
}

void GameLevelColoring::OnStart() {
  ColoringImage::onColorChanged.Add(this, &GameLevelColoring::CheckLevelFinished);
  GameLevel::OnStart();
  for (const auto& p : colorsForColoring) {
    if (ColorForColoring* pot = p.Get()) {
      // The level's settings overwrite whatever the listed pots and pictures carry themselves, so
      // per-pot values of these three fields have no lasting effect.
      pot->DestroyOnUse = DestroyColorAfterUse;
      pot->MixColorEnable = MixColorEnable;
      pot->ParticlesTemplate = ParticlesTemplate;
    }
  }
  for (const auto& i : coloringImages)
    if (ColoringImage* picture = i.Get()) picture->ReColoring = ReColoringImage;
}

void GameLevelColoring::OnDisable() {
  ColoringImage::onColorChanged.Remove(this, &GameLevelColoring::CheckLevelFinished);
  GameLevel::OnDisable();
}

void GameLevelColoring::CheckLevelFinished() {
  // One wrong picture is enough to stop; null entries are skipped. This runs on each colour
  // change, so no separate check button is needed.
  for (const auto& i : coloringImages)
    if (const ColoringImage* picture = i.Get(); picture && !picture->CheckColorRight()) return;
  FinishLevel();
}

void GameLevelColoring::ResetLevel() {
  GameLevel::ResetLevel();
  for (const auto& p : colorsForColoring)
    if (ColorForColoring* pot = p.Get()) pot->ResetLevel();
  for (const auto& i : coloringImages)
    if (ColoringImage* picture = i.Get()) picture->ResetLevel();
}

// ---- colour merge --------------------------------------------------------------------------

void GameLevelColorMerge::OnStart() {
  ResetLevel();
  auto bind = [this](DraggableItem* item, void (GameLevelColorMerge::*end)(DraggableItem*)) {
    if (!item) return;
    // Both the stored calls and the code listeners are emptied first, leaving this level's
    // handlers as the only reaction to a drag of the item.
    item->BeginDragCallback.calls.clear();
    item->BeginDragCallback.listeners.Clear();
    item->BeginDragCallback.listeners.Add(this, &GameLevelColorMerge::OnBeginDrag);
    item->EndDragCallback.calls.clear();
    item->EndDragCallback.listeners.Clear();
    item->EndDragCallback.listeners.Add(this, end);
  };
  bind(ItemRed.Get(), &GameLevelColorMerge::OnRedEndDrag);
  bind(ItemGreen.Get(), &GameLevelColorMerge::OnGreenEndDrag);
  bind(ItemBlue.Get(), &GameLevelColorMerge::OnBlueEndDrag);
}

void GameLevelColorMerge::OnBeginDrag(DraggableItem* /*item*/) {
  if (!LevelActive) return;
  mDragging = true;
}

void GameLevelColorMerge::OnRedEndDrag(DraggableItem* item) {
  // Each pair names a partner and the node shown when the two meet. The three handlers must agree
  // with each other: red on green and green on red both give yellow.
  EndDrag(item, {ItemGreen.Get(), ItemYellow.Get()}, {ItemBlue.Get(), ItemMagenta.Get()});
}
void GameLevelColorMerge::OnGreenEndDrag(DraggableItem* item) {
  EndDrag(item, {ItemRed.Get(), ItemYellow.Get()}, {ItemBlue.Get(), ItemCyan.Get()});
}
void GameLevelColorMerge::OnBlueEndDrag(DraggableItem* item) {
  EndDrag(item, {ItemGreen.Get(), ItemCyan.Get()}, {ItemRed.Get(), ItemMagenta.Get()});
}

void GameLevelColorMerge::EndDrag(DraggableItem* item, Rule first, Rule second) {
  if (!LevelActive || !item) return;
  mDragging = false;
  engine::UiRect* rect = item->GetRect();
  for (const Rule& rule : {first, second}) {
    // A partner already used in a merge is hidden and can't be matched again. After red and green
    // become yellow, blue finds no visible partner and goes back to its place.
    if (!rule.partner || !Shown(&rule.partner->GetNode()) || !rect) continue;
    const engine::UiRect* other = rule.partner->GetRect();
    if (!other || !RectOverlapUtil::RectOverlaps(*rect, *other)) continue;
    SetShown(&item->GetNode(), false);
    SetShown(&rule.partner->GetNode(), false);
    SetShown(rule.result, true);
    // The rules are tried in order and the first overlap wins, so red dropped across both green
    // and blue gives yellow. Leaving here also skips the return to the start position, which is
    // only for drops that match nothing.
    return;
  }
  item->ResetPosition();
}

void GameLevelColorMerge::OnWrongItemClick() {
  // A click that arrives while an item is being dragged is ignored, so it cannot fail the level.
  if (!LevelActive || mDragging) return;
  LevelFailed();
}

void GameLevelColorMerge::ResetLevel() {
  GameLevel::ResetLevel();
  // Cleared here as well, because a drag interrupted by the reset would otherwise keep blocking
  // wrong clicks.
  mDragging = false;
  for (DraggableItem* item : {ItemRed.Get(), ItemGreen.Get(), ItemBlue.Get()}) {
    if (!item) continue;
    SetShown(&item->GetNode(), true);
    item->ResetPosition();
  }
  for (engine::Node* result : {ItemYellow.Get(), ItemCyan.Get(), ItemMagenta.Get()}) SetShown(result, false);
}
