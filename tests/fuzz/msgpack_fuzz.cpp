// Fuzzes the MessagePack reader (memory and stream forms). Any input must parse or raise the
// codec's error; whatever parses as a map must write and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "foundation/message/message_pack.h"
#include "foundation/message/quarn_object.h"

using namespace Ostrel;
using namespace Ostrel::MessagePack;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Value v;
  bool parsed = false;
  try {
    v = MessagePackDeserializer::Parse(std::span<const std::uint8_t>(data, size));
    parsed = true;
  } catch (const MessagePackParseError&) {
  }
  try {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Value s = MessagePackDeserializer::Parse(in);
    if (!parsed) std::abort();  // the stream form must not accept what the array form rejects
  } catch (const MessagePackParseError&) {
    if (parsed) std::abort();
  }
  if (parsed && v.IsQuarnObject()) {
    MessagePackSerializerNonAlloc writer;
    Bytes buffer;
    auto seg = writer.Serialize(buffer, *v.AsDictionary());
    Value again = MessagePackDeserializer::Parse(seg);  // must not throw
    if (!again.IsQuarnObject() || again.AsDictionary()->Count() != v.AsDictionary()->Count()) {
      std::abort();
    }
    std::string json = QuarnObject::ConvertToJSONString(v);
    (void)json;
  }
  return 0;
}
