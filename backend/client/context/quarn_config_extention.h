#pragma once

// Fills a context's client configuration from the application configuration: the mode from
// "quarnDev", the project id and the mode's client key, and the backend section.

namespace Ostrel::Framework {
class Config;
}

namespace Ostrel::Quarn {

class QuarnConfig;

struct QuarnConfigExtention {
  static void InitializeQuarnConfig(Ostrel::Framework::Config& config, QuarnConfig& quarnConfig);
};

}  // namespace Ostrel::Quarn
