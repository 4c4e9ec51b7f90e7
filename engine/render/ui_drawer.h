#pragma once
// Draws the UI tree of an engine with a Renderer, in the UI's draw order: canvases by their
// sorting order, then the tree from the first scene root down, a later sibling over an earlier
// one (the reverse of what hit tests find first).
//
//   engine::DrawUi(engine, renderer);   // between renderer.BeginFrame() and EndFrame()
//
// What is drawn for each active, enabled graphic under an enabled canvas:
//   Image     its sprite's block of the atlas texture, tinted by its colour; without a sprite a
//             rectangle in its colour. preserveAspect fits the sprite inside the rectangle;
//             a Filled image shows the left fillAmount of itself. Sliced and tiled images are
//             drawn stretched (sprites carry no borders).
//   RawImage  its whole texture, tinted.
//   Text      its text at its font size, colour and alignment, wrapped at the rectangle's width;
//             rich-text tags are removed.
//   Shadow    (a component beside the graphic) the same graphic in the shadow's colour, moved by
//             its distance, first.
// Colours are multiplied by the alpha of the canvas groups above; world corners carry rotation
// and scale; world-space canvases are seen through their camera; rectangle masks clip what is
// under them (by their bounding box on the screen).
namespace engine {

class Engine;
class Renderer;

void DrawUi(Engine& engine, Renderer& renderer);

// A small ring at every touch of the engine's Input that is down, except finger 0 (the plain
// mouse finger, under the pointer already): the desktop's extra and pinned fingers and any
// finger a script injects show where they are.
void DrawFingerRings(Engine& engine, Renderer& renderer);

}  // namespace engine
