// Fuzzes WebSocket frames as the client sees them: after a real opening handshake over Beast's
// in-memory stream pair, the input is written as raw server bytes (frame headers, fragments,
// control and close frames, bogus lengths) into a client stream set up as the library adapter
// sets up its own (binary, no deflate, the adapter's message limit), and every message it yields
// goes through the transport's frame decoding (marker check, inflate, MessagePack, map check).
// No crash, no hang, and no message beyond the limit.

#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "backend/client/context/quarn_config.h"
#include "backend/client/transport/web_socket_library_wrapper.h"
#include "backend/client/transport/web_socket_transport.h"
#include "tests/fuzz/fuzz_input.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using fuzzinput::Check;
using Ostrel::Quarn::WebSocketLibraryWrapper;
using Ostrel::Quarn::WebSocketTransport;

namespace {

std::shared_ptr<WebSocketTransport> Decoder() {
  static auto config = [] {
    auto c = std::make_shared<Ostrel::Quarn::QuarnConfig>(
        "", Ostrel::Quarn::QuarnConfig::Services{});
    return c;
  }();
  static auto transport = WebSocketTransport::Create(config, nullptr, {});
  return transport;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto transport = Decoder();
  // The input as one whole message, too.
  if (size >= 2) {
    try {
      (void)transport->DecodeFrame({data, size});
    } catch (const std::exception&) {
    }
  }

  asio::io_context ioc;
  beast::test::stream clientEnd(ioc);
  beast::test::stream serverEnd(ioc);
  clientEnd.connect(serverEnd);
  websocket::stream<beast::test::stream&> client(clientEnd);
  websocket::stream<beast::test::stream&> server(serverEnd);
  websocket::permessage_deflate deflate;
  deflate.client_enable = false;
  client.set_option(deflate);
  client.binary(true);
  client.read_message_max(WebSocketLibraryWrapper::kReadMessageMax);

  bool opened = false;
  server.async_accept([](const boost::system::error_code&) {});
  client.async_handshake("127.0.0.1", "/wss_16000/",
                         [&](const boost::system::error_code& error) { opened = !error; });
  ioc.run();
  Check(opened);
  ioc.restart();

  // The server's raw bytes, then the end of the stream.
  serverEnd.write_some(asio::buffer(data, size));
  serverEnd.close();

  beast::flat_buffer buffer;
  int messages = 0;
  std::function<void()> read = [&] {
    client.async_read(buffer, [&](const boost::system::error_code& error, size_t) {
      if (error) return;
      Check(buffer.size() <= WebSocketLibraryWrapper::kReadMessageMax);
      const auto bytes = buffer.cdata();
      const auto* begin = static_cast<const uint8_t*>(bytes.data());
      std::vector<uint8_t> frame(begin, begin + bytes.size());
      buffer.consume(buffer.size());
      if (frame.size() >= 2) {
        try {
          (void)transport->DecodeFrame(frame);
        } catch (const std::exception&) {
          // A frame that does not decode is logged and dropped by the transport.
        }
      }
      if (++messages < 10000) read();
    });
  };
  read();
  ioc.run();
  return 0;
}
