/*
 * Tests the node tree and its lifetime rules through a real Engine: references that turn null,
 * searches, parenting, scene changes, and the engine's own stepping and frame phases. Destroy only
 * marks a tree and the objects go at the end of the frame, so tests step once before checking that
 * something is gone. A detached tree stays out of searches and callbacks until Attach brings it
 * into the scene. Destroying the Engine destroys what is left in the world and still runs the
 * callbacks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace {

struct Item : engine::Component {
  int id = 0;
  explicit Item(int i = 0) : id(i) {}
};
struct SpecialItem : Item {
  using Item::Item;
};
struct Other : engine::Component {};

// Keeps the order of the input, so comparing ids checks the search order as well as which items
// were found.
std::vector<int> Ids(const std::vector<Item*>& items) {
  std::vector<int> out;
  for (auto* i : items) out.push_back(i->id);
  return out;
}

TEST(Ref, TurnsNullAtTheEndOfTheFrameOfDestroy) {
  engine::Engine e;
  auto& root = e.GetWorld().CreateNode("R");
  auto& child = e.GetWorld().CreateNode("C", &root);
  engine::Ref<Item> item = child.Add<Item>(7);
  engine::Ref<engine::Node> node = child;
  engine::Ref<Item> empty;
  EXPECT_FALSE(empty);
  EXPECT_THROW((void)empty->id, engine::NullReference);

  e.GetWorld().Destroy(root);
  EXPECT_TRUE(item);  // still there until the end of the frame
  // Only root was passed to Destroy; the mark reaches its children at once.
  EXPECT_TRUE(child.Destroying());
  e.Step();
  // From here on only the Refs may be used: the plain references root and child refer to nodes
  // that are gone.
  EXPECT_FALSE(item);
  EXPECT_FALSE(node);
  EXPECT_EQ(item, nullptr);
  EXPECT_THROW((void)item->id, engine::NullReference);
}

TEST(Ref, ConvertsToABaseAndComparesByTarget) {
  engine::Engine e;
  auto& n = e.GetWorld().CreateNode("N");
  SpecialItem& s = n.Add<SpecialItem>(1);
  engine::Ref<SpecialItem> rs = s;
  engine::Ref<Item> ri = rs;
  engine::Ref<engine::Component> rc = rs;
  EXPECT_EQ(ri.Get(), &s);
  // One Ref was converted from another and one made from the address, yet they are equal because
  // the target decides.
  EXPECT_TRUE(rc == engine::Ref<engine::Component>(&s));
}

TEST(World, FindAllSkipsInactiveDestroyingAndDetachedInCreationOrder) {
  engine::Engine e;
  auto& w = e.GetWorld();
  auto& a = w.CreateNode("A");
  auto& b = w.CreateNode("B");
  auto& b1 = w.CreateNode("B1", &b);
  b1.Add<Item>(3);
  a.Add<Item>(1);
  a.Add<SpecialItem>(2);
  auto& off = w.CreateNode("Off");
  off.Add<Item>(4);
  off.SetActive(false);
  auto& doomed = w.CreateNode("Doomed");
  doomed.Add<Item>(5);
  w.Destroy(doomed);
  auto& tmpl = w.CreateDetached("Template");
  tmpl.Add<Item>(6);
  auto& disabled = w.CreateNode("Disabled").Add<Item>(8);
  disabled.SetEnabled(false);

  // 3 comes first because its component was added first, although node A was created before B. 8
  // is included: disabling a component does not hide it, only an inactive node does.
  EXPECT_EQ(Ids(w.FindAll<Item>()), (std::vector<int>{3, 1, 2, 8}));
  // Passing true adds 4 from the inactive node, but 5 (being destroyed) and 6 (detached) stay out.
  EXPECT_EQ(Ids(w.FindAll<Item>(true)), (std::vector<int>{3, 1, 2, 4, 8}));
  EXPECT_EQ(w.FindOne<SpecialItem>()->id, 2);
  EXPECT_EQ(w.FindOne<Other>(), nullptr);
}

TEST(World, DetachedTreeIsInertUntilAttached) {
  engine::Engine e;
  auto& w = e.GetWorld();
  struct Probe : engine::Component {
    int created = 0, started = 0;
    void OnCreate() override { ++created; }
    void OnStart() override { ++started; }
  };
  auto& root = w.CreateDetached("T");
  auto& kid = w.CreateNode("K", &root);
  auto& probe = kid.Add<Probe>();
  // A whole frame passes over the detached tree without running OnCreate.
  e.Step();
  EXPECT_EQ(probe.created, 0);
  EXPECT_FALSE(kid.InScene());
  EXPECT_EQ(w.FindByName("K"), nullptr);

  auto& container = w.CreateNode("Container");
  w.Attach(root, &container);
  // Attach runs OnCreate before it returns, for components on child nodes too; OnStart waits for
  // the next frame.
  EXPECT_EQ(probe.created, 1);
  EXPECT_TRUE(kid.ActiveInHierarchy());
  e.Step();
  EXPECT_EQ(probe.started, 1);
  EXPECT_EQ(w.FindByPath("Container/T/K"), &kid);
}

TEST(World, HierarchyQueries) {
  engine::Engine e;
  auto& w = e.GetWorld();
  auto& root = w.CreateNode("Root");
  auto& a = w.CreateNode("A", &root);
  auto& b = w.CreateNode("B", &root);
  auto& c = w.CreateNode("C", &root);
  auto& deep = w.CreateNode("Deep", &b);
  deep.Add<Item>(9);
  EXPECT_EQ(root.Find("B/Deep"), &deep);
  EXPECT_EQ(root.Find("B/Nope"), nullptr);
  EXPECT_EQ(deep.Path(), "Root/B/Deep");
  EXPECT_EQ(c.SiblingIndex(), 2);
  // The children go from A, B, C to C, A, B. The index 99 below is then clamped to the last place,
  // giving C, B, A.
  c.SetAsFirstSibling();
  EXPECT_EQ(root.Child(0), &c);
  EXPECT_EQ(a.SiblingIndex(), 1);
  a.SetSiblingIndex(99);
  EXPECT_EQ(a.SiblingIndex(), 2);

  EXPECT_EQ(root.GetInChildren<Item>()->id, 9);
  b.SetActive(false);
  // Deep is active itself but sits under the inactive B, so the search skips it unless inactive
  // nodes are asked for.
  EXPECT_EQ(root.GetInChildren<Item>(), nullptr);
  EXPECT_EQ(root.GetInChildren<Item>(true)->id, 9);
  root.Add<Item>(1);
  // The search begins at the node itself, so deep finds its own item before the one on root.
  EXPECT_EQ(deep.GetInParent<Item>(true)->id, 9);
  EXPECT_EQ(deep.GetInParent<Item>()->id, 1);  // inactive deep and B are skipped

  engine::LogCapture log;
  // Deep is a descendant of root, so this move would close a loop. It is refused with a log entry
  // and root keeps having no parent.
  root.SetParent(&deep);
  EXPECT_EQ(root.Parent(), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "cannot move under itself"));
}

TEST(World, SetParentKeepsWorldOrLocalPlacement) {
  engine::Engine e;
  auto& w = e.GetWorld();
  auto& p = w.CreateNode("P");
  p.GetTransform().SetLocalPosition({100, 50, 0});
  p.GetTransform().SetLocalScale({2, 2, 1});
  p.GetTransform().SetLocalEulerAngles({0, 0, 90});
  auto& n = w.CreateNode("N");
  n.GetTransform().SetPosition({110, 50, 0});
  n.SetParent(&p, true);
  EXPECT_EQ(n.GetTransform().Position(), (engine::Vec3{110, 50, 0}));
  // The offset from P is (10, 0). Undoing the 90 degree turn gives (0, -10), and dividing by the
  // scale 2 gives (0, -5).
  EXPECT_EQ(n.GetTransform().LocalPosition(), (engine::Vec3{0, -5, 0}));
  EXPECT_EQ(n.GetTransform().LossyScale(), (engine::Vec3{1, 1, 1}));

  auto& m = w.CreateNode("M");
  m.GetTransform().SetLocalPosition({1, 0, 0});
  m.SetParent(&p, false);
  EXPECT_EQ(m.GetTransform().LocalPosition(), (engine::Vec3{1, 0, 0}));
  // With false the local position is kept: (1, 0) scaled by 2 is (2, 0), turned by 90 degrees it
  // is (0, 2), and adding (100, 50) gives (100, 52).
  EXPECT_EQ(m.GetTransform().Position(), (engine::Vec3{100, 52, 0}));
}

TEST(World, ScenesDestroyTheirRootsButKeepPersistentOnes) {
  engine::Engine e;
  auto& w = e.GetWorld();
  w.SetActiveScene("Loading");
  auto& keep = w.CreateNode("Keep");
  auto& kid = w.CreateNode("Kid", &keep);
  auto& gone = w.CreateNode("Gone");
  engine::Ref<engine::Node> goneRef = gone;
  engine::LogCapture log;
  w.KeepAcrossScenes(kid);  // applies to the root, with a warning
  EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "KeepAcrossScenes works on roots"));
  w.SetActiveScene("Main");
  auto& fresh = w.CreateNode("Fresh");
  // A new node belongs to the scene that is active when it is created, so Keep and Gone are in
  // "Loading" and Fresh is in "Main".
  EXPECT_EQ(fresh.Scene(), "Main");
  w.DestroyScene("Loading");
  e.Step();
  EXPECT_FALSE(goneRef);
  EXPECT_EQ(w.FindByName("Keep"), &keep);
  EXPECT_TRUE(kid.KeptAcrossScenes());
}

TEST(Engine, RunForRunUntilAndStepInsideAFrame) {
  engine::Engine e;
  e.RunFor(2.0);
  EXPECT_EQ(e.GetClock().FrameCount(), 120);
  int n = 0;
  // The condition is checked before each step: five checks fail and are each followed by a frame,
  // and the sixth succeeds, so the count rises from 120 to 125.
  EXPECT_TRUE(e.RunUntil([&] { return ++n > 5; }, 100));
  EXPECT_EQ(e.GetClock().FrameCount(), 125);
  // Gives up after 3 frames and returns false, which leaves the count at 128.
  EXPECT_FALSE(e.RunUntil([] { return false; }, 3));
  EXPECT_EQ(e.GetClock().FrameCount(), 128);

  engine::LogCapture log;
  e.Phase(engine::FramePhase::Update).Add([&] { e.Step(); });
  e.Step();
  // The nested Step is refused, so the count rises by one frame, not two.
  EXPECT_EQ(e.GetClock().FrameCount(), 129);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "Step called inside a frame"));
}

TEST(Engine, PhasesRunInTheirOrderAndPostedWorkRunsFirst) {
  engine::Engine e;
  std::vector<std::string> order;
  using P = engine::FramePhase;
  // Listed out of order on purpose of the check: SceneLoad is added first and yet runs last, so
  // the phase decides, not the order of adding.
  for (auto [phase, name] : std::vector<std::pair<P, std::string>>{
           {P::SceneLoad, "SceneLoad"}, {P::Tweens, "Tweens"}, {P::Input, "Input"}, {P::LateUpdate, "Late"},
           {P::Animation, "Animation"}, {P::Destroy, "Destroy"}, {P::Pointer, "Pointer"}, {P::Begin, "Begin"}}) {
    // Each callback copies its name, because the vector being looped over is a temporary that is
    // gone before Step runs.
    e.Phase(phase).Add([&order, name = name] { order.push_back(name); });
  }
  e.GetMainThread().Post([&] { order.push_back("posted"); });
  e.Step();
  EXPECT_EQ(order, (std::vector<std::string>{"posted", "Begin", "Input", "Pointer", "Animation", "Tweens", "Late",
                                             "Destroy", "SceneLoad"}));
}

TEST(Engine, CurrentIsTheLiveEngine) {
  // Also requires that no Engine from an earlier test is still alive.
  EXPECT_EQ(engine::Engine::CurrentOrNull(), nullptr);
  {
    engine::Engine e;
    EXPECT_EQ(&engine::Engine::Current(), &e);
  }
  EXPECT_THROW(engine::Engine::Current(), std::logic_error);
}

TEST(Engine, ShutdownDestroysEverythingWithCallbacks) {
  // Declared outside the block because the engine's destructor still runs OnDestroy, which writes
  // through the pointer.
  int destroyed = 0;
  struct D : engine::Component {
    int* n;
    explicit D(int* c) : n(c) {}
    void OnDestroy() override { ++*n; }
  };
  {
    engine::Engine e;
    e.GetWorld().CreateNode("A").Add<D>(&destroyed);
    // B sits under another node, so the count of 2 shows that shutdown reaches children as well as
    // roots.
    e.GetWorld().CreateNode("B", &e.GetWorld().CreateNode("Root")).Add<D>(&destroyed);
  }
  EXPECT_EQ(destroyed, 2);
}

}  // namespace

namespace {
TEST(Ref, ToATransformLivesAsLongAsItsNode) {
  engine::Engine e;
  auto& n = e.GetWorld().CreateNode("N");
  engine::Ref<engine::Transform> t = n.GetTransform();
  EXPECT_EQ(t.Get(), &n.GetTransform());
  // The transform is never destroyed by itself; it goes with its node, and the Ref has to notice
  // that.
  e.GetWorld().Destroy(n);
  e.Step();
  EXPECT_FALSE(t);
}
}  // namespace
