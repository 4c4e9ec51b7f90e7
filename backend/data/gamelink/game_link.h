#pragma once
// The game's connection to its backend, installed once at start-up:
//
//   engine.Module<engine::Platform>().Start(app);
//   Ostrel::Quarn::GameLink::Install();
//
// It gives the game layer's backend seams their backend side: the user attributes the game
// state writes (over the default API context's writable integer attributes), the attribute
// stores of UserData's synced values, and the configuration's lookup of game variables.

#include <optional>

#include "game/services/platform_services.h"

namespace Ostrel::Quarn::GameLink {

// The game layer's view of the default context's integer attributes. A write is the
// attribute's SetValue without a callback (batched to the server once the attribute holds a
// server value); a read gives the attribute's value once it has one. A key the attribute set
// does not hold as a writable integer is logged once and otherwise ignored.
class GameUserAttributes final : public ::IUserAttributes {
 public:
  void SetValue(const char* attribute, int value) override;
  std::optional<int> GetValue(const char* attribute) const override;
};

void Install();
// Gives the game layer's network component its backend side: the start-up routine's StartWork
// then starts the connection (Network, Server).
void InstallNetwork();
// Removes what Install set (tests).
void ResetStatics();

}  // namespace Ostrel::Quarn::GameLink
