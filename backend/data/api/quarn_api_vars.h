#pragma once

// Game variables: named values the backend project defines for every player.
//
// Names: the untyped variable is QuarnApiGameVarBase (C++ cannot give a class and a class
// template one name); QuarnApiGameVar<T> is the typed one. QuarnApiBaseModuleVars is the base
// of modules that hold such variables (the configuration asks the first one of the service);
// QuarnApiModuleVars is the game API's "vars" module, which keeps the five core integers.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend/client/communicator/quarn_event.h"
#include "backend/data/api/quarn_api_service.h"

namespace Ostrel::Quarn::Api {

class QuarnApiGameVarBase {
 public:
  explicit QuarnApiGameVarBase(std::string name) : name_(std::move(name)) {}
  virtual ~QuarnApiGameVarBase() = default;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

template <class T>
class QuarnApiGameVar : public QuarnApiGameVarBase {
 public:
  QuarnApiGameVar(std::string name, T value) : QuarnApiGameVarBase(std::move(name)), Value(std::move(value)) {}
  operator T() const { return Value; }
  T Value;
};

class QuarnApiBaseModuleVars : public QuarnApiModule {
 public:
  using Map = std::map<std::string, std::shared_ptr<QuarnApiGameVarBase>>;  // ordinal order

  explicit QuarnApiBaseModuleVars(AbstractQuarnApiService& service) : QuarnApiModule(service) {}

  // Stores the variable under its name, replacing one stored under that name.
  template <class T>
  std::shared_ptr<QuarnApiGameVar<T>> Register(std::shared_ptr<QuarnApiGameVar<T>> item) {
    if (item) vars_[item->Name()] = item;
    return item;
  }
  // True only for a variable of exactly T (or a class derived from it); no conversion.
  template <class T>
  bool TryGetValue(const std::string& name, T& value) const {
    value = T{};
    auto it = vars_.find(name);
    if (it == vars_.end()) return false;
    auto* typed = dynamic_cast<const QuarnApiGameVar<T>*>(it->second.get());
    if (!typed) return false;
    value = typed->Value;
    return true;
  }
  template <class T>
  T GetValue(const std::string& name, T defaultValue) const {
    T value{};
    return TryGetValue<T>(name, value) ? value : defaultValue;
  }

  // Raises ValuesInitializationFinished the first time only.
  void SetValuesInitialized();
  bool ValuesInitialized = false;
  QuarnEvent<> ValuesInitializationFinished;

  bool ContainsKey(const std::string& name) const { return vars_.count(name) != 0; }
  std::vector<std::string> Keys() const;
  std::vector<std::shared_ptr<QuarnApiGameVarBase>> Values() const;
  Map::const_iterator begin() const { return vars_.begin(); }
  Map::const_iterator end() const { return vars_.end(); }

 private:
  Map vars_;
};

// {key, val}: val as the server sent it.
class GameVariable : public IQuarnObjectConvertable {
 public:
  GameVariable() = default;
  GameVariable(const QuarnObjectPtr& map) : GameVariable(static_cast<const Dictionary*>(map.get())) {}
  explicit GameVariable(const Dictionary* map);
  QuarnObjectPtr ConvertToQuarnObject() const override;

  std::string key;
  Value val;
};

class QuarnApiModuleVars : public QuarnApiModule {
 public:
  using GetAllCallback = std::function<void(const std::string& errorCode, const std::vector<GameVariable>& vars)>;

  explicit QuarnApiModuleVars(AbstractQuarnApiService& service) : QuarnApiModule(service) {}

  // Sends "vars.getAll"; false when no request could be made.
  bool GetAll(GetAllCallback callback);
  // The reply handler's core: reads the list, stores the core values and calls back. Throws
  // at the first element that is not a map or core value that is not a 32-bit integer (the
  // values stored before it stay), and for reply data missing altogether; the callback is
  // then not called.
  void HandleGetAllReply(const std::string& errorCode, const QuarnObjectPtr& data, const GetAllCallback& callback);

  int32_t coreProjectVersion = 0;
  int32_t coreProjectDeployDate = 0;
  int32_t coreDebugUDPMinLatency = 0;
  int32_t coreDebugUDPMaxLatency = 0;
  int32_t coreDebugUDPPacketLossRate = 0;

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~QuarnApiModuleVars() override { *alive_ = false; }
};

}  // namespace Ostrel::Quarn::Api
