// Fuzzes the standard JSON pair (the configuration's files). Any input must parse or raise the
// reader's error; what was read is written, and the text read again writes the same text. An
// object is refused by the writer only when it is deeper than the reader would take, which it
// never is; a non-object comes back wrapped one level deeper and may then be refused.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/message/quarn_object.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Ostrel::QuarnObjectPtr read;
  try {
    read = Ostrel::QuarnObject::FromStandardJSONString(text);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  fuzzinput::Check(read != nullptr);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const bool object = first != std::string_view::npos && text[first] == '{';
  std::string written;
  try {
    written = read->ToStandardJSONString();
  } catch (const std::invalid_argument&) {
    fuzzinput::Check(!object);
    return 0;
  }
  Ostrel::QuarnObjectPtr again = Ostrel::QuarnObject::FromStandardJSONString(written);
  fuzzinput::Check(again->ToStandardJSONString() == written);
  return 0;
}
