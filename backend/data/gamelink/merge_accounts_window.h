#pragma once
// The account-merge popup "PopupMerge": the player keeps the local progress or takes the
// server's. Nothing in the game opens it yet.
//
//   UserDataConflictResolver::Instance->ResolveUserData(local, server, [](int level) { ... });

#include <functional>

#include "engine/core/node.h"
#include "engine/ui/graphic.h"

namespace Ostrel::Quarn::GameLink {

class MergeAccountsWindow : public engine::Component {
 public:
  using Callback = std::function<void(int level)>;

  // Keeps the three values for the popup and opens it.
  static void Show(int localLevel, int serverLevel, Callback callback);
  static void ResetStatics();

  engine::Ref<engine::Text> _message, _keepButtonText, _changeButtonText;

  // The buttons: call back with the local level or the server's, then hide the popup.
  void KeepLocal();
  void ChangeToServer();

 protected:
  void OnStart() override;

 private:
  void Finish(int level);
};

// Persistent: the static instance stays for the whole run.
class UserDataConflictResolver : public engine::Component {
 public:
  static inline UserDataConflictResolver* Instance = nullptr;
  void ResolveUserData(int localLevel, int serverLevel, MergeAccountsWindow::Callback callback);

 protected:
  void OnCreate() override;
  void OnDestroy() override;
};

}  // namespace Ostrel::Quarn::GameLink
