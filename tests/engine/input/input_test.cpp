/*
 * Feeds finger, sensor and keyboard events into Input and checks what a frame shows of them.
 * Finger and sensor events wait until the engine steps, and a finger hands over one change a step,
 * while calls on a keyboard session take effect at once.
 */
#include "engine/input/input.h"

#include <gtest/gtest.h>

#include "engine/core/type_registry.h"

namespace {

TEST(Input, OneChangePerFingerPerFrameWithPhasesAndDeltas) {
  engine::Engine e;
  auto& in = e.Module<engine::Input>();
  in.FingerDown(3, {10, 10});
  in.FingerMove(3, {15, 20});
  in.FingerUp(3);
  e.Step();
  ASSERT_EQ(in.TouchCount(), 1);
  // The index is a position in the frame's list of touches, not the finger id 3.
  EXPECT_EQ(in.GetTouch(0).phase, engine::TouchPhase::Began);
  EXPECT_TRUE(in.GetMouseButtonDown(0));  // the first touch drives the mouse
  e.Step();
  EXPECT_EQ(in.GetTouch(0).phase, engine::TouchPhase::Moved);
  EXPECT_EQ(in.GetTouch(0).deltaPosition, (engine::Vec2{5, 10}));
  e.Step();
  EXPECT_EQ(in.GetTouch(0).phase, engine::TouchPhase::Ended);
  EXPECT_TRUE(in.GetMouseButtonUp(0));
  e.Step();
  EXPECT_EQ(in.TouchCount(), 0);
  EXPECT_THROW(in.GetTouch(0), std::out_of_range);

  in.FingerDown(1, {0, 0});
  e.Step();
  e.Step();
  EXPECT_EQ(in.GetTouch(0).phase, engine::TouchPhase::Stationary);
}

TEST(Input, SensorsAndTheKeyboard) {
  engine::Engine e;
  auto& in = e.Module<engine::Input>();
  in.SetAcceleration({0.5f, 0, 0});
  in.SetOrientation(engine::DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(in.Orientation(), engine::DeviceOrientation::Portrait);  // applied at the next frame
  e.Step();
  EXPECT_EQ(in.Acceleration(), (engine::Vec3{0.5f, 0, 0}));
  EXPECT_EQ(in.Orientation(), engine::DeviceOrientation::LandscapeLeft);

  auto kb = in.OpenKeyboard("ab", 4);
  kb->TypeText("cdé");
  EXPECT_EQ(kb->Text(), "abcd");
  // The limit counts characters, not bytes: Backspace leaves "abc", and é, two bytes in UTF-8,
  // still fits as the fourth.
  kb->Backspace();
  kb->TypeText("é");
  EXPECT_EQ(kb->Text(), "abcé");
  EXPECT_TRUE(in.KeyboardVisible());
  // Only one session can be open, so a new one cancels the one before.
  auto second = in.OpenKeyboard("");
  EXPECT_EQ(kb->GetStatus(), engine::Keyboard::Status::Canceled);
  second->Submit();
  EXPECT_FALSE(in.KeyboardVisible());
}

TEST(Input, KeyboardSessionKeepsItsTypeAndLimitAndTheTypeIsRegistered) {
  engine::Engine e;
  auto& in = e.Module<engine::Input>();
  EXPECT_EQ(in.OpenKeyboard("")->Type(), engine::KeyboardType::Default);
  auto kb = in.OpenKeyboard("", engine::KeyboardType::NumberPad, 3);
  EXPECT_EQ(kb->Type(), engine::KeyboardType::NumberPad);
  EXPECT_EQ(kb->CharacterLimit(), 3);
  kb->TypeText("1a23");  // the stand-in filters nothing, it only clips
  EXPECT_EQ(kb->Text(), "1a2");

  const engine::EnumInfo* info = engine::TypeRegistry::Global().FindEnum("KeyboardType");
  ASSERT_NE(info, nullptr);
  // Looks for one entry with both the right name and the right value; the name alone could be
  // registered with a wrong number.
  bool numberPad = false;
  for (const auto& [name, value] : info->values)
    numberPad |= name == "NumberPad" && value == static_cast<std::int64_t>(engine::KeyboardType::NumberPad);
  EXPECT_TRUE(numberPad);
}

}  // namespace
