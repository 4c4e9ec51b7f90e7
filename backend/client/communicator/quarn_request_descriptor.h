#pragma once

// A request type that may merge, optionally narrowed by data: a descriptor matches a request of
// its type when it has no data, the request has no data, or every key of its data holds the
// very same value object in the request's data.

#include <string>

#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn {

class QuarnRequestDescriptor {
 public:
  QuarnRequestDescriptor(const char* messageType) : MessageType(messageType ? messageType : "") {}
  QuarnRequestDescriptor(std::string messageType) : MessageType(std::move(messageType)) {}
  QuarnRequestDescriptor(std::string messageType, QuarnObjectPtr data)
      : MessageType(std::move(messageType)), Data(std::move(data)) {}

  bool Matches(const std::string& messageType, const QuarnObjectPtr& data) const;

  std::string MessageType;
  QuarnObjectPtr Data;  // null: any data
};

// Whether two values are the same value object: maps, lists and byte arrays by the identity of
// their shared object, scalars by kind and value.
bool SameValueObject(const Value& first, const Value& second);

}  // namespace Ostrel::Quarn
