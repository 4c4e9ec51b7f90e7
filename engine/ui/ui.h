#pragma once
// Ui: named UI events, views and popups.
//
// Named UI events are global and synchronous: Send delivers to every subscriber, in the order
// they subscribed, over a copy of the list (a subscriber added or removed during a delivery
// counts from the next one). A failing subscriber is logged and the others still get it.
//
//   auto& ui = engine.Module<engine::Ui>();
//   ui.Subscribe(this, &WinWindow::OnUiMessage);   // void OnUiMessage(const engine::UiMessage&)
//   ui.Send("OnGameWin");
//
// Views (View) are long-lived: Show activates the view's node at once (its OnEnable runs inside
// the call), Hide deactivates it when the hide animation ends (showSeconds/hideSeconds of
// unscaled time; instant skips them).
//
// Popups (Popup) are opened by name from the popup database ("ui/popups.json" under the
// packaged-files root, or RegisterPopup): each ShowPopup makes a fresh copy of the template
// under the popup container (its start runs again), and a popup is destroyed when its hide
// ends. AnyPopupVisible() is true from the show until the hide has ended. QueuePopup shows
// popups one after another: the next one appears when the previous queued one has hidden.
// Several popups may share one bundle: a popup takes its bundle as loaded when it already is
// (by another popup or by anyone else) and loads it only when it is not; it stays loaded.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/assets.h"
#include "engine/core/engine.h"
#include "engine/core/event.h"
#include "engine/core/type_registry.h"

namespace engine {

struct UiMessage {
  std::string name;
  Ref<Node> source;
};

enum class VisibilityState { Hidden, Showing, Visible, Hiding };

// The show/hide state machine shared by views and popups.
class ShowHide : public Component {
 public:
  float showSeconds = 0.25f;
  float hideSeconds = 0.25f;
  BoundEvent<> onShowStart, onShowEnd, onHideStart, onHideEnd;

  VisibilityState State() const { return state_; }
  // Showing or visible.
  bool IsVisible() const { return state_ == VisibilityState::Showing || state_ == VisibilityState::Visible; }
  // 0 hidden .. 1 shown, along the current animation.
  float Progress() const { return progress_; }

 protected:
  void BeginShow(bool instant);
  void BeginHide(bool instant);
  void OnCreate() override;
  virtual void OnShown() {}
  virtual void OnHidden() {}

 private:
  friend class Ui;
  void Advance(float dt);
  void ApplyAlpha();
  void Restart();
  VisibilityState state_ = VisibilityState::Hidden;
  float progress_ = 0;
  float startProgress_ = 0;  // where the running animation began
  double elapsed_ = 0;       // seconds into it
};

class View : public ShowHide {
 public:
  std::string viewName;
  void Show(bool instant = false) { BeginShow(instant); }
  void Hide(bool instant = false) { BeginHide(instant); }

 protected:
  void OnCreate() override;
  void OnHidden() override;
};

class Popup : public ShowHide {
 public:
  std::string popupName;  // set when opened by name
  void Hide(bool instant = false) { BeginHide(instant); }
  // The popup that holds a component (the nearest above it), or null.
  static Popup* HolderOf(const Component& c);

 protected:
  void OnHidden() override;

 private:
  friend class Ui;
  bool queued_ = false;
};

// Targets of animation events (called by name): send the UI event named by the argument,
// disable the animator on the same node, deactivate or destroy the own node, show or hide the
// descendant at a relative path (inactive ones included).
class AnimationEventActions : public Component {
 public:
  void SendEvent(const std::string& name);
  void ShowChild(const std::string& path);
  void HideChild(const std::string& path);
  void DisableAnimator();
  void DisableObject();
  void DestroyObject();

 private:
  void SetChildActive(const std::string& path, bool active);
};

class Ui final : public EngineModule {
 public:
  explicit Ui(Engine& engine);
  ~Ui() override;

  // ---- named UI events ----
  using Listener = Delegate<const UiMessage&>;
  Listener Subscribe(std::function<void(const UiMessage&)> listener);
  template <class C, class M>
  void Subscribe(C* target, M method) {
    messages_.AddUnique(target, method);
  }
  void Unsubscribe(const Listener& listener) { messages_.Remove(listener); }
  template <class C, class M>
  void Unsubscribe(C* target, M method) {
    messages_.Remove(target, method);
  }
  std::size_t SubscriberCount() const { return messages_.Count(); }
  void Send(std::string_view name, Node* source = nullptr);
  // Every event sent, in order (for tests).
  const std::vector<std::string>& SentLog() const { return sent_; }
  void ClearSentLog() { sent_.clear(); }

  // ---- views ----
  View* FindView(std::string_view name) const;

  // ---- popups ----
  // Reads the popup database; false (one error line) when it is missing or malformed.
  bool RefreshPopupDatabase();
  void RegisterPopup(std::string name, std::shared_ptr<TemplateAsset> templ);
  void RegisterPopup(std::string name, Node& detachedTemplate);
  bool HasPopup(std::string_view name) const;
  // A fresh, showing copy; null (one error line) for an unknown name or a template without a
  // Popup component on its root.
  Popup* ShowPopup(std::string_view name);
  // Shows now when no queued popup is visible (the popup), else later (null); unknown names
  // log an error and give null.
  Popup* QueuePopup(std::string_view name);
  std::size_t QueuedPopups() const { return queue_.size(); }
  bool AnyPopupVisible() const;
  std::vector<Popup*> VisiblePopups() const;
  // Where popups are placed: by default a root "PopupCanvas" (screen overlay, in front).
  Node& PopupContainer();
  void SetPopupContainer(Node& node) { container_ = &node; }

  // Called by ShowHide when an animation starts.
  void Animate(ShowHide& target);

 private:
  struct PopupEntry {
    std::string bundlePath, templateName;
    std::shared_ptr<TemplateAsset> templ;
    Ref<Node> live;
  };
  void Tick();
  void ShowNextQueued();

  Engine& engine_;
  Event<const UiMessage&> messages_;
  std::vector<std::string> sent_;
  std::map<std::string, PopupEntry, std::less<>> popups_;
  std::vector<Ref<Popup>> open_;
  std::deque<std::string> queue_;
  Ref<Popup> currentQueued_;
  std::vector<Ref<ShowHide>> animating_;
  Ref<Node> container_;
};

}  // namespace engine
