// Fuzzes the HTTP transport's reply processing: any bytes as a reply body through the object
// check, both "server.responses" forms and the token lookup. Only maps become answers, and a
// token is only ever taken from a text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "backend/client/transport/http_transport.h"
#include "tests/fuzz/fuzz_input.h"

using Ostrel::QuarnObject;
using Ostrel::QuarnObjectPtr;
using Ostrel::Value;
using Ostrel::Quarn::HttpTransport;
using fuzzinput::Check;

namespace {

const std::string* TextAt(const Ostrel::Dictionary& dictionary, const char* key) {
  const Value* value = dictionary.Find(key);
  return value ? value->GetIf<std::string>() : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  for (const QuarnObjectPtr& answer : HttpTransport::AnswersOf(body)) {
    Check(answer != nullptr);
    const std::string token = HttpTransport::TokenOf(*answer);
    if (token.empty()) continue;
    const std::string* top = TextAt(*answer, "token");
    bool fromData = false;
    if (const Value* inner = answer->Find("data")) {
      if (const auto& dictionary = inner->AsDictionary()) {
        const std::string* nested = TextAt(*dictionary, "token");
        fromData = nested && *nested == token;
      }
    }
    Check((top && *top == token) || fromData);
  }
  return 0;
}
