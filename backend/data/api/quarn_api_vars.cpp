/*
 * Keeps the registry of named game variables and fetches the server's variable list. GetAll sends
 * the request and HandleGetAllReply turns the reply into GameVariable records, copying five known
 * keys into integer fields on the way. The records go to the callback only; they are not added to
 * the registry, which is filled through Register.
 */
#include "backend/data/api/quarn_api_vars.h"

#include <stdexcept>

#include "foundation/message/type_converter.h"

namespace Ostrel::Quarn::Api {

void QuarnApiBaseModuleVars::SetValuesInitialized() {
  if (ValuesInitialized) return;
  // Set before the handlers run, so a handler that calls this method again returns at once instead
  // of raising the event twice.
  ValuesInitialized = true;
  auto list = ValuesInitializationFinished.Snapshot();
  if (!list) return;
  for (const auto& entry : *list) entry.second();
}

std::vector<std::string> QuarnApiBaseModuleVars::Keys() const {
  std::vector<std::string> out;
  for (const auto& [name, var] : vars_) out.push_back(name);
  return out;
}

// Follows the same map order as Keys, so equal indexes in the two results belong together.
std::vector<std::shared_ptr<QuarnApiGameVarBase>> QuarnApiBaseModuleVars::Values() const {
  std::vector<std::shared_ptr<QuarnApiGameVarBase>> out;
  for (const auto& [name, var] : vars_) out.push_back(var);
  return out;
}

GameVariable::GameVariable(const Dictionary* map) {
  if (!map) return;
  key = QuarnObject::SafeGetString(map, "key", "");
  val = (*map)["val"];
}

QuarnObjectPtr GameVariable::ConvertToQuarnObject() const {
  return std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"key", key}, {"val", val}});
}

bool QuarnApiModuleVars::GetAll(GetAllCallback callback) {
  auto request = CreateRequest("vars.getAll", std::make_shared<QuarnObject>());
  if (!request) return false;
  std::shared_ptr<bool> alive = alive_;
  request->Request([this, alive, callback](const std::string& code, const QuarnObjectPtr& data) {
    // The module's destructor clears the flag, so a late reply is dropped without touching this.
    if (*alive) HandleGetAllReply(code, data, callback);
  });
  return true;
}

void QuarnApiModuleVars::HandleGetAllReply(const std::string& errorCode, const QuarnObjectPtr& data,
                                           const GetAllCallback& callback) {
  if (!data) throw std::invalid_argument("vars.getAll: the reply has no data");
  std::vector<GameVariable> vars;
  // A missing or non-list "data" leaves vars empty, and the callback still runs with the error
  // code.
  if (const ListPtr* list = data->Item("data").GetIf<ListPtr>()) {
    for (const Value& element : **list) {
      if (element.IsNull()) {
        vars.emplace_back();
        continue;
      }
      const DictionaryPtr* map = element.GetIf<DictionaryPtr>();
      if (!map) throw std::invalid_argument("vars.getAll: an element of \"data\" is not a map");
      vars.emplace_back(map->get());
      // Refers into vars, so it is valid only until the next element is appended.
      const GameVariable& v = vars.back();
      // Picks the field to fill: key "coreProjectVersion" with val 12 sets coreProjectVersion to
      // 12, and the record stays in vars too. Other keys give null and are only listed. If a key
      // repeats, the last value wins.
      int32_t* core = v.key == "coreProjectVersion"           ? &coreProjectVersion
                      : v.key == "coreProjectDeployDate"      ? &coreProjectDeployDate
                      : v.key == "coreDebugUDPMinLatency"     ? &coreDebugUDPMinLatency
                      : v.key == "coreDebugUDPMaxLatency"     ? &coreDebugUDPMaxLatency
                      : v.key == "coreDebugUDPPacketLossRate" ? &coreDebugUDPPacketLossRate
                                                              : nullptr;
      if (core) *core = TypeConverter::Convert<int32_t>(v.val);
    }
  }
  if (callback) callback(errorCode, vars);
}

}  // namespace Ostrel::Quarn::Api
