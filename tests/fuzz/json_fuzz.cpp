// Fuzzes the own JSON reader in both modes. Any input must parse or raise the codec's error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/message/json_codec.h"
#include "foundation/message/quarn_object.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool strict : {true, false}) {
    try {
      Ostrel::QuarnObjectPtr q = Ostrel::QuarnObject::FromJSONString(text, strict);
      if (q) {
        std::string written = q->ToJSONString();
        (void)written;
      }
    } catch (const Ostrel::JSONParseError&) {
    } catch (const Ostrel::InvalidCastError&) {
    }
  }
  return 0;
}
