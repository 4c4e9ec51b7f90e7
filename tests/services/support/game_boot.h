#pragma once
// The services' game tests: the packaged game with its services installed, run over a data folder
// from the Loading scene up to the settled Main scene.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/platform/preference_store.h"

namespace ServicesTest {

// Resets what a run of the game leaves in statics: the game's, ByteBrew's and the packaged
// assets reader's.
void ResetGameRunStatics();

// Makes a fresh engine into `engine` and boots it: the platform over the packaged content and
// `dataPath` (preferences in `prefs`, or the platform's own file without one), the fake Firebase
// answering `remoteConfig`, the services and the local analytics stand-ins (starting at once)
// installed, then Loading up to Main and 30 frames more. A test failure when Main never comes.
void BootGame(std::unique_ptr<engine::Engine>& engine, const std::filesystem::path& dataPath,
              std::unique_ptr<engine::PreferenceStore> prefs = nullptr,
              std::vector<std::pair<std::string, std::string>> remoteConfig = {});

}  // namespace ServicesTest
