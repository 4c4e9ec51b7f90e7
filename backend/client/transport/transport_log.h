#pragma once

// Where the transport classes write their log lines: a level and the finished text. The owner
// binds it to the client's log service; an empty function drops the lines.

#include <functional>
#include <string>

namespace Ostrel::Quarn {

enum class TransportLogLevel { Trace, Warning, Error };

using TransportLog = std::function<void(TransportLogLevel level, const std::string& text)>;

}  // namespace Ostrel::Quarn
