/*
 * Turns one flag into a consistent project setup: the same `dev` value picks both the client key
 * and the mode, so a dev key never goes out with live mode.
 */
#include "backend/client/context/quarn_config_extention.h"

#include "backend/client/context/quarn_config.h"
#include "engine/core/log.h"
#include "foundation/config/config.h"

namespace Ostrel::Quarn {

void QuarnConfigExtention::InitializeQuarnConfig(Ostrel::Framework::Config& config,
                                                 QuarnConfig& quarnConfig) {
  bool dev = false;
  try {
    // A missing value and one that throws both end as false, so dev mode needs an explicit,
    // readable true.
    dev = config.GetConfigValue<bool>("quarnDev", false);
  } catch (const std::exception& e) {
    // A remote value that is no boolean must not stop the client from starting.
    engine::LogWarning(std::string("[QuarnConfig] \"quarnDev\" is not a boolean, live mode: ") +
                       e.what());
  }
  const Ostrel::Framework::QuarnProjectKeys keys = config.GetQuarnProjectKeys();
  QuarnProjectInfo project;
  project.ProjectID = keys.ProjectId;
  project.ClientKey = dev ? keys.ClientKeyDev : keys.ClientKeyLive;
  project.Mode = dev ? QuarnProjectMode::Dev : QuarnProjectMode::Live;
  // `project` must be complete by here, since key and mode are handed over together with the
  // backend section.
  quarnConfig.Initialize(project, config.GetQuarnConfig());
}

}  // namespace Ostrel::Quarn
