/*
 * Fades views and popups in and out, opens popups from registered templates, queues them, and
 * sends named messages to listeners. BeginShow and BeginHide run the start event and register with
 * Ui, whose Tick calls Advance until the fade ends and the end event runs; instant changes finish
 * within the call. Callbacks may destroy or reverse the element at several points, so the code
 * after them checks a Ref to itself, and often the state, before going on. A shown popup is a copy
 * under one shared container and is destroyed once hidden.
 */
#include "engine/ui/ui.h"

#include <fstream>

#include "engine/anim/animator.h"
#include "engine/content/content.h"
#include "engine/content/content_check.h"
#include "engine/content/instantiate.h"
#include "engine/core/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect.h"

namespace engine {

// ---- ShowHide ---------------------------------------------------------------------------------

void ShowHide::OnCreate() {
  // An element that starts active counts as shown already, with no events. A later BeginShow then
  // does nothing.
  if (GetNode().ActiveInHierarchy()) {
    state_ = VisibilityState::Visible;
    progress_ = 1;
  }
}

void ShowHide::BeginShow(bool instant) {
  // A repeated call is ignored, but an instant one during a running fade goes through and finishes
  // it, running onShowStart again.
  if (state_ == VisibilityState::Visible || (state_ == VisibilityState::Showing && !instant)) return;
  Ref<ShowHide> self(this);
  // Set before activation, so enable callbacks see Showing and a plain BeginShow from one of them
  // returns at once.
  state_ = VisibilityState::Showing;
  GetNode().SetActive(true);  // its enable callbacks run inside the show
  if (!self) return;
  onShowStart.Invoke();
  // A listener may have destroyed the element or started a hide; going on would restart the timer
  // of that hide.
  if (!self || state_ != VisibilityState::Showing) return;
  Restart();
  if (instant || showSeconds <= 0) {
    // With both at 1, Advance(0) sees a finished fade, so instant shows end through the same code
    // and events as timed ones.
    progress_ = startProgress_ = 1;
    Advance(0);
  } else {
    // Applied now, not at the next tick, so the newly active node does not appear with an old
    // alpha.
    ApplyAlpha();
    GetEngine().Module<Ui>().Animate(*this);
  }
}

void ShowHide::Restart() {
  // A reversed fade goes on from where it was. A hide broken off at 0.4, followed by a show with
  // showSeconds 0.5, needs only 0.3 s more.
  startProgress_ = progress_;
  elapsed_ = 0;
}

void ShowHide::BeginHide(bool instant) {
  // The node stays active while it fades out; Advance deactivates it at the end.
  if (state_ == VisibilityState::Hidden || (state_ == VisibilityState::Hiding && !instant)) return;
  Ref<ShowHide> self(this);
  state_ = VisibilityState::Hiding;
  onHideStart.Invoke();
  if (!self || state_ != VisibilityState::Hiding) return;
  Restart();
  if (instant || hideSeconds <= 0) {
    progress_ = startProgress_ = 0;
    Advance(0);
  } else {
    GetEngine().Module<Ui>().Animate(*this);
  }
}

void ShowHide::ApplyAlpha() {
  // Without a CanvasGroup nothing fades visibly, but timing and events run the same.
  if (CanvasGroup* g = Get<CanvasGroup>()) g->alpha = progress_;
}

void ShowHide::Advance(float dt) {
  Ref<ShowHide> self(this);
  // Progress is computed anew from the start value and the total time, so float rounding does not
  // add up over many frames.
  elapsed_ += static_cast<double>(dt);
  if (state_ == VisibilityState::Showing) {
    // The duration can be changed during a fade; zero ends it here instead of dividing by it.
    double p = showSeconds > 0 ? startProgress_ + elapsed_ / showSeconds : 1.0;
    progress_ = static_cast<float>(std::min(1.0, p));
    ApplyAlpha();
    if (p >= 1) {
      // The state changes before the event, so a listener can call BeginHide at once.
      state_ = VisibilityState::Visible;
      onShowEnd.Invoke();
      if (self) OnShown();
    }
  } else if (state_ == VisibilityState::Hiding) {
    // Counts down: from 1 with hideSeconds 0.5, after 0.2 s the progress is 0.6.
    double p = hideSeconds > 0 ? startProgress_ - elapsed_ / hideSeconds : 0.0;
    progress_ = static_cast<float>(std::max(0.0, p));
    ApplyAlpha();
    if (p <= 0) {
      state_ = VisibilityState::Hidden;
      // Deactivated before onHideEnd, so listeners find the node already inactive. Disable
      // callbacks may destroy it, hence the check that follows.
      GetNode().SetActive(false);
      if (!self) return;
      onHideEnd.Invoke();
      if (self) OnHidden();
    }
  }
}

void View::OnCreate() {
  ShowHide::OnCreate();
}

void View::OnHidden() {}

void Popup::OnHidden() {
  // The next line still uses this component, so Destroy must not free it at once.
  GetWorld().Destroy(GetNode());
  GetEngine().Module<Ui>().Animate(*this);  // lets the queue move on at the next tick
}

Popup* Popup::HolderOf(const Component& c) { return c.GetNode().GetInParent<Popup>(true); }

void AnimationEventActions::SendEvent(const std::string& name) { GetEngine().Module<Ui>().Send(name, &GetNode()); }

void AnimationEventActions::ShowChild(const std::string& path) { SetChildActive(path, true); }

void AnimationEventActions::HideChild(const std::string& path) { SetChildActive(path, false); }

void AnimationEventActions::SetChildActive(const std::string& path, bool active) {
  // The path starts at this node. When it leads nowhere, the error is logged and nothing changes.
  Node* child = GetNode().Find(path);
  if (!child) {
    LogError("[AnimationEventActions] No child " + path + " under " + GetNode().Name());
    return;
  }
  child->SetActive(active);
}

void AnimationEventActions::DisableAnimator() {
  if (auto* animator = Get<Animator>()) animator->SetEnabled(false);
}

void AnimationEventActions::DisableObject() { GetNode().SetActive(false); }

void AnimationEventActions::DestroyObject() { GetWorld().Destroy(GetNode()); }

// ---- Ui ---------------------------------------------------------------------------------------

Ui::Ui(Engine& engine) : engine_(engine) { engine_.Phase(FramePhase::Tweens).Add(this, &Ui::Tick); }

// Must match the Add in the constructor, or the phase would go on calling a destroyed Ui.
Ui::~Ui() { engine_.Phase(FramePhase::Tweens).Remove(this, &Ui::Tick); }

Ui::Listener Ui::Subscribe(std::function<void(const UiMessage&)> listener) { return messages_.Add(std::move(listener)); }

void Ui::Send(std::string_view name, Node* source) {
  // Recorded before any listener runs, so a name counts as sent even when nobody listens or a
  // listener throws.
  sent_.emplace_back(name);
  // The message lives only for this call; a listener that needs it later has to copy it.
  UiMessage msg{std::string(name), source};
  messages_.InvokeGuarded(
      [&](const Listener&, std::exception_ptr error) {
        LogException(error, "[Ui] a listener of \"" + msg.name + "\" failed");
      },
      msg);
}

View* Ui::FindView(std::string_view name) const {
  // When several views share a name, the first one found wins.
  for (View* v : engine_.GetWorld().FindAll<View>(true))
    if (v->viewName == name) return v;
  return nullptr;
}

void Ui::Animate(ShowHide& target) {
  for (auto& r : animating_)
    if (r.Get() == &target) return;
  animating_.emplace_back(&target);
}

void Ui::Tick() {
  // Unscaled time keeps fades running while game time is slowed or stopped.
  const float dt = engine_.GetClock().UnscaledDeltaTime();
  std::vector<Ref<ShowHide>> now;
  // The list is emptied first, so fades started by callbacks during the loop join the next tick
  // and do not disturb the iteration.
  now.swap(animating_);
  for (auto& r : now) {
    ShowHide* s = r.Get();
    if (!s || s->Destroying()) continue;
    s->Advance(dt);
    if (s && (s->State() == VisibilityState::Showing || s->State() == VisibilityState::Hiding)) Animate(*s);
  }
  // Popups that are gone or hidden leave the open list, then the queue may move on. Because this
  // is checked at every tick, a queued popup destroyed without a hide does not block those behind
  // it.
  std::erase_if(open_, [](const Ref<Popup>& p) { return !p || p->State() == VisibilityState::Hidden; });
  if (!queue_.empty() && (!currentQueued_ || currentQueued_->State() == VisibilityState::Hidden)) ShowNextQueued();
}

bool Ui::RefreshPopupDatabase() {
  Content& content = engine_.Module<Content>();
  std::filesystem::path file = content.PackagedRoot() / kPopupDatabasePath;
  std::ifstream in(file);
  if (!in) {
    LogError("[Ui] popup database " + file.string() + " cannot be read");
    return false;
  }
  // Exceptions are turned off, so broken JSON comes back as a discarded value and is handled
  // below.
  ContentJson db = ContentJson::parse(in, nullptr, false);
  if (db.is_discarded() || !db.is_object()) {
    LogError("[Ui] popup database " + file.string() + " is not a JSON object");
    return false;
  }
  for (const auto& [name, entry] : db.items()) {
    if (!entry.is_object() || !entry.contains("bundle") || !entry.contains("template") || !entry["bundle"].is_string() ||
        !entry["template"].is_string()) {
      LogError("[Ui] popup database: the entry \"" + name + "\" needs \"bundle\" and \"template\" texts");
      // One bad entry does not stop the others, and the result is still true. Names missing from
      // the file keep their earlier registration.
      continue;
    }
    PopupEntry& e = popups_[name];
    e.bundlePath = entry["bundle"].get<std::string>();
    e.templateName = entry["template"].get<std::string>();
    // Drops the cached template and any live node, so the next ShowPopup takes the template from
    // the bundle named here.
    e.templ.reset();
    e.live.Reset();
  }
  return true;
}

void Ui::RegisterPopup(std::string name, std::shared_ptr<TemplateAsset> templ) {
  PopupEntry& e = popups_[std::move(name)];
  // Also clears a bundle path from an earlier registration; with none, ShowPopup uses this
  // template without checking its bundle.
  e = PopupEntry{};
  e.templ = std::move(templ);
}

void Ui::RegisterPopup(std::string name, Node& detachedTemplate) {
  PopupEntry& e = popups_[std::move(name)];
  e = PopupEntry{};
  // Only a Ref is kept, so the caller has to keep the template node alive.
  e.live = &detachedTemplate;
}

bool Ui::HasPopup(std::string_view name) const { return popups_.find(name) != popups_.end(); }

Node& Ui::PopupContainer() {
  // Made at the first popup and kept across scene changes; if it is ever destroyed, the next popup
  // makes a new one.
  if (Node* c = container_.Get()) return *c;
  World& w = engine_.GetWorld();
  Node& n = w.CreateNode("PopupCanvas");
  EnsureRect(n);
  n.Add<Canvas>().sortingOrder = 100;
  n.Get<Canvas>()->FitToScreen();
  w.KeepAcrossScenes(n);
  container_ = &n;
  return n;
}

Popup* Ui::ShowPopup(std::string_view name) {
  auto it = popups_.find(name);
  if (it == popups_.end()) {
    LogError("[Ui] ShowPopup: there is no popup named \"" + std::string(name) + "\"");
    return nullptr;
  }
  PopupEntry& e = it->second;
  Node* copy = nullptr;
  Node& parent = PopupContainer();
  // A live node comes first, then the cached template, then the bundle.
  if (Node* live = e.live.Get()) {
    copy = Instantiate(engine_.GetWorld(), *live, &parent);
  } else {
    // A template whose bundle was unloaded since is taken again from the bundle.
    if (e.templ && !e.bundlePath.empty()) {
      const auto source = e.templ->SourceBundle();
      if (!e.templ->Loaded() || !source || !source->Loaded()) e.templ.reset();
    }
    if (!e.templ) {
      // Several popups may share one bundle, and it may already be open for another reason:
      // take the loaded one, and load it only when it is not.
      Content& content = engine_.Module<Content>();
      std::shared_ptr<Bundle> bundle = content.FindLoadedBundle(e.bundlePath);
      if (!bundle) bundle = content.LoadBundle(e.bundlePath);
      if (bundle) e.templ = bundle->Load<TemplateAsset>(e.templateName);
      if (!e.templ) {
        LogError("[Ui] ShowPopup: the template of \"" + std::string(name) + "\" cannot be loaded");
        return nullptr;
      }
    }
    copy = Instantiate(engine_.GetWorld(), *e.templ, &parent, &engine_.Module<Content>());
  }
  if (!copy) return nullptr;
  Popup* popup = copy->Get<Popup>();
  if (!popup) {
    LogError("[Ui] ShowPopup: the template of \"" + std::string(name) + "\" has no Popup on its root");
    engine_.GetWorld().Destroy(*copy);
    return nullptr;
  }
  popup->popupName = std::string(name);
  // An active template root was marked Visible by OnCreate, and BeginShow would return at once.
  // Resetting state and progress makes the copy run its full show, events included.
  popup->state_ = VisibilityState::Hidden;
  popup->progress_ = 0;
  // Added before the show starts, so an onShowStart listener already finds it in VisiblePopups.
  open_.emplace_back(popup);
  popup->BeginShow(false);  // activates an inactive template root
  return popup;
}

Popup* Ui::QueuePopup(std::string_view name) {
  if (!HasPopup(name)) {
    LogError("[Ui] QueuePopup: there is no popup named \"" + std::string(name) + "\"");
    return nullptr;
  }
  queue_.emplace_back(name);
  // Null is also returned when the popup merely has to wait, not only for an unknown name.
  if (currentQueued_ && currentQueued_->State() != VisibilityState::Hidden) return nullptr;
  ShowNextQueued();
  // This is the popup from the front of the queue, which can be an earlier name that was still
  // waiting for the next tick.
  return currentQueued_.Get();
}

void Ui::ShowNextQueued() {
  while (!queue_.empty()) {
    std::string next = std::move(queue_.front());
    queue_.pop_front();
    // A name whose popup cannot be opened is dropped and the next one tried, so a bad template
    // does not block the queue.
    Popup* p = ShowPopup(next);
    currentQueued_ = p;
    if (p) {
      p->queued_ = true;
      return;
    }
  }
}

bool Ui::AnyPopupVisible() const {
  for (const auto& p : open_)
    if (p && p->State() != VisibilityState::Hidden) return true;
  return false;
}

std::vector<Popup*> Ui::VisiblePopups() const {
  std::vector<Popup*> out;
  for (const auto& p : open_)
    if (p && p->State() != VisibilityState::Hidden) out.push_back(p.Get());
  return out;
}

namespace {
template <class T>
void ShowHideFields(TypeBuilder<T>& t) {
  t.Field("showSeconds", &T::showSeconds)
      .Field("hideSeconds", &T::hideSeconds)
      .Field("onShowStart", &T::onShowStart)
      .Field("onShowEnd", &T::onShowEnd)
      .Field("onHideStart", &T::onHideStart)
      .Field("onHideEnd", &T::onHideEnd);
}
const detail::Registrar kRegister([] {
  auto& r = TypeRegistry::Global();
  r.Register<ShowHide, Component>("ShowHide", [](TypeBuilder<ShowHide>& t) { ShowHideFields(t); });
  r.Register<View, ShowHide>("View", [](TypeBuilder<View>& t) {
    t.Field("viewName", &View::viewName);
    // The casts pick the overload that takes a bool, since a bare member name would not tell the
    // overloads apart.
    t.Method("Show", static_cast<void (View::*)(bool)>(&View::Show)).Method("Hide", static_cast<void (View::*)(bool)>(&View::Hide));
  });
  r.Register<Popup, ShowHide>("Popup", [](TypeBuilder<Popup>& t) {
    t.Method("Hide", static_cast<void (Popup::*)(bool)>(&Popup::Hide));
  });
  r.Register<AnimationEventActions, Component>("AnimationEventActions", [](TypeBuilder<AnimationEventActions>& t) {
    t.Method("SendEvent", &AnimationEventActions::SendEvent)
        .Method("DisableAnimator", &AnimationEventActions::DisableAnimator)
        .Method("DisableObject", &AnimationEventActions::DisableObject)
        .Method("DestroyObject", &AnimationEventActions::DestroyObject)
        .Method("ShowChild", &AnimationEventActions::ShowChild)
        .Method("HideChild", &AnimationEventActions::HideChild);
  });
  ContentNames::Global().AddUiEventOperation("AnimationEventActions", "SendEvent");
});
}  // namespace

// Referenced by the engine so this unit's registrations are always linked.
namespace detail {
void LinkUnit_ui() {}
}  // namespace detail

}  // namespace engine
