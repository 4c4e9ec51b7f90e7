/*
 * Lets the player choose between two progress levels and reports the choice through a callback.
 * Show parks both levels and the callback in a shared static and asks the UI for the popup;
 * OnStart reads them to fill the labels, and either button ends in Finish.
 * UserDataConflictResolver is a persistent entry point that forwards to Show.
 */
#include "backend/data/gamelink/merge_accounts_window.h"

#include <string>
#include <utility>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"
#include "engine/ui/ui.h"
#include "foundation/message/invariant.h"
#include "game/text/localization.h"

namespace Ostrel::Quarn::GameLink {

namespace {

struct Pending {
  int localLevel = 0;
  int serverLevel = 0;
  MergeAccountsWindow::Callback callback;
};
Pending& State() {
  static Pending s;
  return s;
}

std::string Decimal(int value) {
  std::string text;
  Invariant::AppendInt64(text, value);
  return text;
}

std::string Format(std::string text, const std::string& first, const std::string& second = {}) {
  // The search resumes after the inserted value, so a value holding its own token can't loop
  // forever. "{0} or {1}" with 4 and 9 becomes "4 or 9"; without a second argument {1} is replaced
  // by nothing.
  for (const auto& [token, value] : {std::pair<std::string, const std::string*>{"{0}", &first}, {"{1}", &second}})
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value->size()))
      text.replace(at, token.size(), *value);
  return text;
}

void SetIfPresent(const engine::Ref<engine::Text>& label, const std::string& key, const std::string& first,
                  const std::string& second = {}) {
  engine::Text* text = label.Get();
  if (!text) return;
  if (auto found = Localization::Instance().Translate(key)) text->SetText(Format(*found, first, second));
}

}  // namespace

void MergeAccountsWindow::Show(int localLevel, int serverLevel, Callback callback) {
  // Stored before the popup opens, because OnStart reads it; a second Show replaces the first
  // request and its callback.
  State() = Pending{localLevel, serverLevel, std::move(callback)};
  engine::Engine::Current().Module<engine::Ui>().ShowPopup("PopupMerge");
}

void MergeAccountsWindow::ResetStatics() { State() = Pending{}; }

void MergeAccountsWindow::OnStart() {
  const Pending& s = State();
  // Equal levels take the GREATER texts: 4 against 9 picks LESS, 9 against 9 picks GREATER.
  const std::string prefix =
      s.localLevel < s.serverLevel ? "MERGE_ACCOUNT_WINDOW_LESS" : "MERGE_ACCOUNT_WINDOW_GREATER";
  const std::string local = Decimal(s.localLevel), server = Decimal(s.serverLevel);
  SetIfPresent(_message, prefix + "_MESSAGE", local, server);
  SetIfPresent(_keepButtonText, prefix + "_BUTTON_KEEP", local);
  SetIfPresent(_changeButtonText, prefix + "_BUTTON_CHANGE", server);
}

void MergeAccountsWindow::KeepLocal() { Finish(State().localLevel); }
void MergeAccountsWindow::ChangeToServer() { Finish(State().serverLevel); }

void MergeAccountsWindow::Finish(int level) {
  // The copy keeps the function alive while it runs, even if it calls Show or ResetStatics, which
  // overwrite the shared state.
  Callback callback = State().callback;
  if (callback) callback(level);
  if (engine::Popup* popup = GetInParent<engine::Popup>(true)) popup->Hide();
}

void UserDataConflictResolver::ResolveUserData(int localLevel, int serverLevel, MergeAccountsWindow::Callback callback) {
  MergeAccountsWindow::Show(localLevel, serverLevel, std::move(callback));
}

void UserDataConflictResolver::OnCreate() {
  Instance = this;
  GetWorld().KeepAcrossScenes(GetNode());
}

void UserDataConflictResolver::OnDestroy() {
  // A newer resolver may have taken the pointer, and destroying the older one must not clear it.
  if (Instance == this) Instance = nullptr;
}

ENGINE_REGISTER_TYPE(MergeAccountsWindow, engine::Component) {
  type.Field("_message", &MergeAccountsWindow::_message)
      .Field("_keepButtonText", &MergeAccountsWindow::_keepButtonText)
      .Field("_changeButtonText", &MergeAccountsWindow::_changeButtonText)
      .Method("KeepLocal", &MergeAccountsWindow::KeepLocal)
      .Method("ChangeToServer", &MergeAccountsWindow::ChangeToServer);
}
ENGINE_REGISTER_TYPE(UserDataConflictResolver, engine::Component) {}

}  // namespace Ostrel::Quarn::GameLink
