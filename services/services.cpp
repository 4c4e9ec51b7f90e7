#include "services/services.h"

#include "engine/core/engine.h"

namespace Ostrel::Services {

void Install(engine::Engine& /*engine*/) {
  // Nothing to install yet: each service adds its factory here.
}

}  // namespace Ostrel::Services
