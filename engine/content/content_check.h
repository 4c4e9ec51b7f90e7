#pragma once
// The content check: every type, field, operation, enum value, asset, popup name and UI event
// named in any file under content/ must exist, so a typo in content fails the build, not the
// player. tools/content_check.cpp runs it in CTest.
//
// Popup names and UI events are plain texts to the type registry; the layers that define them
// declare where they appear:
//
//   ENGINE_REGISTER_CONTENT_NAMES(names) {
//     names.AddUiEvents({"OnBtnLevel", "OnGameWin"});
//     names.AddUiEventOperation("AnimationEventActions", "SendEvent");  // its text argument
//     names.AddUiEventField("Button", "uiEventName");                  // a text or list of texts
//     names.AddPopupField("PopupButton", "popupName");                 // checked against the database
//   }
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/type_registry.h"

namespace engine {

class ContentNames {
 public:
  static ContentNames& Global();

  void AddUiEvent(std::string name) { uiEvents_.insert(std::move(name)); }
  void AddUiEvents(std::initializer_list<std::string_view> names) {
    for (auto n : names) uiEvents_.emplace(n);
  }
  void AddUiEventField(std::string type, std::string field) { uiEventFields_.emplace(std::move(type), std::move(field)); }
  void AddUiEventOperation(std::string type, std::string op) { uiEventOps_.emplace(std::move(type), std::move(op)); }
  void AddPopupField(std::string type, std::string field) { popupFields_.emplace(std::move(type), std::move(field)); }
  void AddPopupOperation(std::string type, std::string op) { popupOps_.emplace(std::move(type), std::move(op)); }

  bool IsUiEvent(std::string_view name) const { return uiEvents_.count(std::string(name)) > 0; }
  // The member (field or operation) of `type` or of one of its bases is one of those named.
  bool UiEventField(const TypeInfo& type, std::string_view field) const { return Has(uiEventFields_, type, field); }
  bool UiEventOperation(const TypeInfo& type, std::string_view op) const { return Has(uiEventOps_, type, op); }
  bool PopupField(const TypeInfo& type, std::string_view field) const { return Has(popupFields_, type, field); }
  bool PopupOperation(const TypeInfo& type, std::string_view op) const { return Has(popupOps_, type, op); }
  const std::set<std::string>& UiEvents() const { return uiEvents_; }

 private:
  using Members = std::set<std::pair<std::string, std::string>>;
  static bool Has(const Members& m, const TypeInfo& type, std::string_view member) {
    for (const TypeInfo* t = &type; t; t = t->Base())
      if (m.count({t->Name(), std::string(member)})) return true;
    return false;
  }
  std::set<std::string> uiEvents_;
  Members uiEventFields_, uiEventOps_, popupFields_, popupOps_;
};

// Relative path of the popup database under the packaged-files root:
// {"<popup name>": {"bundle": "<bundle path>", "template": "<template asset>"}, ...}
inline constexpr const char* kPopupDatabasePath = "ui/popups.json";

// Every problem found under `root`, each as "<file>: <what is wrong>"; empty when all is well.
std::vector<std::string> CheckContent(const std::filesystem::path& root, const TypeRegistry* types = nullptr,
                                      const ContentNames* names = nullptr);

}  // namespace engine

#define ENGINE_REGISTER_CONTENT_NAMES(var)                                                            \
  static void ENGINE_CONCAT(engineContentNames_, __LINE__)(::engine::ContentNames & var);               \
  static const ::engine::detail::Registrar ENGINE_CONCAT(engineContentNamesRegistrar_, __LINE__)([] { \
    ENGINE_CONCAT(engineContentNames_, __LINE__)(::engine::ContentNames::Global());                    \
  });                                                                                                 \
  static void ENGINE_CONCAT(engineContentNames_, __LINE__)([[maybe_unused]] ::engine::ContentNames & var)
