#pragma once

// How the client's TLS connections (WebSocket, HTTP, the log upload, the table downloads) trust a
// server. The server's certificate chain and host name are always verified; there is no setting
// that turns that off. Only the trust anchors can be chosen.

#include <string>

namespace Ostrel::Quarn {

struct TlsSettings {
  // A PEM file of the certificate authorities to trust; empty: the system's trust store.
  std::string caFile;
};

}  // namespace Ostrel::Quarn
