#pragma once
// The services layer's one install step: analytics, advertising, purchases, notifications and
// the review prompt put their factories and hooks in place here.
//
//   engine.Module<engine::Platform>().Start(app);
//   Ostrel::Services::Install(engine);            // before the first scene loads
//
// Main thread; the engine's Platform module is started. Calling it again does nothing more.

namespace engine {
class Engine;
}

namespace Ostrel::Services {

void Install(engine::Engine& engine);

}  // namespace Ostrel::Services
