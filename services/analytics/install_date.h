#pragma once
// The install time kept in the preference "installDateTS" (Unix seconds). Some writers store it
// as an integer, others as text; the reader takes either.

#include <cstdint>

namespace engine {
class PreferenceStore;
}

namespace Ostrel::Framework::Analytics {

inline constexpr const char* PREFS_INSTALL_DATE_TS = "installDateTS";

// The stored integer, or a stored text that is a whole 64-bit number; 0 for anything else.
std::int64_t ReadInstallDateTimestamp(const engine::PreferenceStore& prefs);

}  // namespace Ostrel::Framework::Analytics
