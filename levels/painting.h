#pragma once
// Colour levels.
//
// PainterLevel: coloured rollers, each usable once, roll along a fixed track to their target when
// tapped and paint every tile they pass (the tile's trigger collider meets the roller's
// collider); the last roller over a tile decides. Won when every listed tile shows its correct
// colour, lost when the last roller has rolled and a tile is wrong (the rollers and tiles reset
// 0.5 s after the failure, and again by the base reset). Rollers and tiles reset on the static
// notice LevelOnReset; every finished or killed roll raises PainterLevelRoller::OnPainted.
// The roller taps are not gated by LevelActive (the level does not reset at its start): a roller
// ignores taps while it rolls, and until it has taken its start place two frames after its start.
//
// GameLevelColoring: paint pots dragged onto pictures colour them, dragged onto other pots mix
// colours (the average, or the inverse for an inverting pot); won when every picture shows its
// desiredColor exactly. Pot colours are always 8-bit channels / 255. The pot drags are not gated
// by LevelActive either. The level's node must come before the pots in the template: the level
// hands its settings to the pots at its start, and each pot makes its particle copy at its own.
//
// GameLevelColorMerge: red, green and blue DraggableItems dropped onto each other make yellow,
// cyan or magenta; the template binds the win (FinishLevel) and the wrong items
// (OnWrongItemClick). This level opens its gate at its start.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "engine/core/task.h"
#include "engine/anim/tween.h"
#include "engine/device/effects.h"
#include "engine/physics/physics2d.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level.h"

// ---- painter -------------------------------------------------------------------------------

enum class Colors { Red = 0, Green = 1, Yellow = 2, Orange = 3, Purple = 4, Blue = 5, Turquoise = 6, Blocked = 7 };

class PainterLevelRoller;
class PainterLevelTile;

class PainterLevel : public GameLevel {
 public:
  engine::Color redColor, greenColor, yellowColor, orangeColor, purpleColor, blueColor, turquoiseColor, blockedColor;
  std::vector<engine::Ref<PainterLevelTile>> painterLevelTiles;
  std::vector<engine::Ref<PainterLevelRoller>> painterLevelRollers;

  // Raised by the level's reset and 0.5 s after a failure: every roller and tile resets.
  static engine::Event<> LevelOnReset;
  static void ResetStatics();

  // The process-wide table from Colors to colour, from this level's template colours.
  void SetColorsDict();
  // The table's colour (the table is built from this level when no level has built it yet).
  engine::Color GetColor(Colors color);
  void OnPainted();
  // Every listed tile shows its correct colour (beside the base's check, which stays as it is).
  using GameLevel::CheckLevelFinished;
  bool CheckLevelFinished() const;
  void ResetLevel() override;
  engine::Routine LevelFail();

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  void RaiseLevelOnReset();
  bool resetting_ = false;
};

class PainterLevelRoller : public engine::Component, public engine::IPointerDownHandler {
 public:
  static constexpr float ROLL_DURATION = 0.7f;

  Colors rollerColor = Colors::Red;
  engine::Ref<engine::UiRect> targetTransform;
  engine::Ref<engine::Image> image;
  engine::Ref<engine::ParticleEffect> particle;

  // Raised when a roll ends, also when it is killed.
  static engine::Event<> OnPainted;

  void OnPointerDown(engine::PointerData& data) override;
  void ResetLevel();
  bool Rolling() const { return tween_.Active(); }

 protected:
  void OnStart() override { StartTask(StartAsync()); }
  void OnDestroy() override;

 private:
  engine::Task<> StartAsync();
  void OnRollEnded();
  engine::Ref<PainterLevel> level_;
  engine::Vec3 startPosition_;
  bool hasStartPosition_ = false;
  engine::Tween tween_;
};

class PainterLevelTile : public engine::Component, public engine::ITriggerHandler2D {
 public:
  Colors correctColor = Colors::Red;
  engine::Ref<engine::Image> image;

  bool ColorIsCorrect() const { return colorIsCorrect_; }
  void ResetLevel();
  void OnTriggerEnter2D(engine::Collider2D& other) override;

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  bool colorIsCorrect_ = false;
  engine::Ref<PainterLevel> level_;
};

// ---- colouring -----------------------------------------------------------------------------

enum class ColoringColor { Red = 0, Yellow = 1, Green = 2, Blue = 3, Purple = 4, White = 5, Inverting = 6 };

// A colour in 8-bit channels.
struct Color8 {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
  friend bool operator==(const Color8&, const Color8&) = default;
};
// Each channel clamped to [0, 1], times 255, to the nearest integer (a half to the even one).
Color8 ToColor8(engine::Color color);
// Squared difference over the four channels below 1e-10.
bool ColorsEqual(engine::Color a, engine::Color b);

class ColoringImage;

class ColorForColoring : public engine::Component,
                         public engine::IBeginDragHandler,
                         public engine::IDragHandler,
                         public engine::IEndDragHandler {
 public:
  bool DestroyOnUse = false;
  bool MixColorEnable = false;
  engine::Ref<engine::Node> ParticlesTemplate;
  ColoringColor coloringColor = ColoringColor::Red;
  engine::Color redColor = engine::Color::FromBytes(255, 46, 46);
  engine::Color greenColor = engine::Color::FromBytes(128, 172, 107);
  engine::Color yellowColor = engine::Color::FromBytes(255, 183, 0);
  engine::Color blueColor = engine::Color::FromBytes(0, 161, 214);
  engine::Color purpleColor = engine::Color::FromBytes(184, 31, 255);
  engine::Color whiteColor = engine::Color::FromBytes(255, 255, 255);

  engine::Color CurrentColor() const { return current_; }
  void SetCurrentColor();
  void SetColor(Color8 color);
  void SetParticleColor(engine::Color color);
  void ResetLevel();
  bool CheckCollisionOverlap(engine::Vec2 screenPoint);
  bool TryColoringImage(ColoringImage& picture);
  void MixColor(ColorForColoring& other);
  static engine::Color GetInvertedColor(engine::Color color);
  engine::Node* ParticleInstance() const { return particles_.Get(); }

  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;

 protected:
  void OnStart() override;

 private:
  engine::Color PaletteColor() const;
  engine::Graphic* image_ = nullptr;
  engine::Ref<engine::BoxCollider2D> box_;
  engine::Vec3 startPosition_;
  engine::Color current_, startColor_;
  engine::Ref<engine::Node> particles_;
  std::vector<engine::Ref<engine::ParticleEffect>> systems_;
};

class ColoringImage : public engine::Component {
 public:
  bool ReColoring = false;
  engine::Color desiredColor;

  static engine::Event<> onColorChanged;

  engine::Color ImageColor() const;
  bool TrySetColor(engine::Color color);
  // Exactly the desired colour, channel by channel.
  bool CheckColorRight() const;
  void ResetLevel();

 protected:
  void OnStart() override;

 private:
  engine::Graphic* Image() const { return Get<engine::Graphic>(); }
  engine::Color startColor_;
};

class GameLevelColoring : public GameLevel {
 public:
  GameLevelColoring() { ResetOnLevelFailed = true; }

  std::vector<engine::Ref<ColorForColoring>> colorsForColoring;
  std::vector<engine::Ref<ColoringImage>> coloringImages;
  bool ReColoringImage = false;
  bool DestroyColorAfterUse = false;
  bool MixColorEnable = false;
  engine::Ref<engine::Node> ParticlesTemplate;

  void ResetLevel() override;
  void CheckLevelFinished() override;

 protected:
  void OnStart() override;
  void OnDisable() override;
};

// ---- colour merge --------------------------------------------------------------------------

class GameLevelColorMerge : public GameLevel {
 public:
  GameLevelColorMerge() { ResetOnLevelFailed = true; }

  engine::Ref<DraggableItem> ItemRed, ItemGreen, ItemBlue;
  engine::Ref<engine::Node> ItemYellow, ItemCyan, ItemMagenta;
  bool mDragging = false;

  void OnBeginDrag(DraggableItem* item);
  void OnRedEndDrag(DraggableItem* item);
  void OnGreenEndDrag(DraggableItem* item);
  void OnBlueEndDrag(DraggableItem* item);
  void OnWrongItemClick();
  void ResetLevel() override;

 protected:
  void OnStart() override;

 private:
  struct Rule {
    DraggableItem* partner;
    engine::Node* result;
  };
  void EndDrag(DraggableItem* item, Rule first, Rule second);
};
