/*
 * Keeps the scripted texts in a dictionary that is handed out whole or read key by key, and runs
 * each callback before the call that received it returns.
 */
#pragma once
// A scripted remote-configuration provider: initialised and available at once, its fetch
// succeeds with the given values (texts), unless told otherwise.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/config/config.h"
#include "foundation/message/value.h"

namespace gametest {

class FakeConfigProvider : public Ostrel::Framework::Config::IConfigProvider {
 public:
  explicit FakeConfigProvider(std::vector<std::pair<std::string, std::string>> values = {}) {
    for (auto& [k, v] : values) remote->Set(k, Ostrel::Value(v));
  }
  bool Initialized() const override { return true; }
  bool Available() const override { return available; }
  void Initialize(std::function<void()> callback) override {
    if (callback) callback();
  }
  void Fetch(std::function<void(bool)> callback) override {
    // The flag changes only the reported result: the values are in place from construction, so
    // they can be read even after a failed fetch.
    if (callback) callback(fetchSucceeds);
  }
  // Returns the shared dictionary itself, not a copy, so a later change to remote is seen by
  // whoever holds it.
  Ostrel::DictionaryPtr GetConfig() override { return remote; }
  Ostrel::Value GetConfigValue(std::string_view key, const Ostrel::Value& defaultValue) override {
    const Ostrel::Value* v = remote->Find(key);
    return v ? *v : defaultValue;
  }

  std::shared_ptr<Ostrel::Dictionary> remote = std::make_shared<Ostrel::Dictionary>();
  bool available = true;
  bool fetchSucceeds = true;
};

}  // namespace gametest
