#pragma once
// Test aids: drive the UI through injected input and the real hit test, one frame per step.
//
//   EXPECT_TRUE(engine::TapNode(engine, "Main/Canvas/StartScreen/Play"));
//   engine::Drag(engine, {100, 100}, {400, 100}, 10);
//   std::cout << engine::DumpUiTree(engine);
//
// TapNode taps the centre of the node's rectangle; it returns false (and taps nothing) when the
// node is missing, inactive, or another element is on top of its centre.

#include <string>
#include <string_view>

#include "engine/core/engine.h"

namespace engine {

// The screen position of a node's rectangle centre.
Vec2 ScreenCenterOf(const Node& node);
// Finger down, one frame, finger up, one frame.
void Tap(Engine& engine, Vec2 screen, int finger = 0);
bool TapNode(Engine& engine, std::string_view path, int finger = 0);
bool TapNode(Engine& engine, Node& node, int finger = 0);
// Finger down at `from`, `steps` moves to `to` (one frame each), finger up.
void Drag(Engine& engine, Vec2 from, Vec2 to, int steps = 10, int finger = 0);
bool DragNode(Engine& engine, std::string_view path, Vec2 by, int steps = 10, int finger = 0);

// One line per node of the scene (or of `root`): indentation, name, [inactive], the rectangle
// in screen space and the UI components with their main values.
std::string DumpUiTree(Engine& engine);
std::string DumpUiTree(const Node& root);

}  // namespace engine
