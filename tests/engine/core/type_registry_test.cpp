/*
 * Tests calling methods and editing fields of components by name. The fixtures register an enum, a
 * plain record and a base and derived component with the global TypeRegistry; the tests then go
 * through Call, Invoke, TypeInfo and BoundEvent, mostly checking a shared list that the fixture
 * methods write to. A type has to be registered before it can be looked up, and a name stays with
 * the first type that takes it. The registry is global, so registrations carry over from one test
 * to the next. The macros near the end register at start-up, without a call from the test.
 */
#include "engine/core/type_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace {

// The gap makes the value of Angry (3) differ from its position in the list (1), so mixing up the
// two would show.
enum class Mood { Calm = 0, Angry = 3 };

struct Segment {
  engine::Vec2 from, to;
  std::vector<int> marks;
};

struct BaseLevel : engine::Component {
  // Must point to a list before any method here is called, since none of them checks it for null.
  std::vector<std::string>* out = nullptr;
  std::string note = "none";
  int count = 1;
  engine::Ref<engine::Node> target;
  virtual void ResetLevel() { out->push_back("base reset"); }
  void Finish() { out->push_back("finish"); }
};

struct ChaseLevel : BaseLevel {
  float speed = 2;
  Mood mood = Mood::Calm;
  std::vector<Segment> segments;
  engine::Ref<BaseLevel> other;
  engine::BoundEvent<int> onScore;
  void ResetLevel() override { out->push_back("chase reset"); }
  void Score(int points) { out->push_back("score " + std::to_string(points)); }
  void Say(const std::string& s) { out->push_back("say " + s); }
  void Scale(float f) { out->push_back("scale " + std::to_string(f)); }
  void SetMood(Mood m) { out->push_back("mood " + std::to_string(static_cast<int>(m))); }
  void Link(engine::Node* n) { out->push_back(n ? "link " + n->Name() : "link null"); }
};

// Not registered: calls resolve through its registered ancestor.
struct ChaseVariant : ChaseLevel {
  void ResetLevel() override { out->push_back("variant reset"); }
};

// Runs before each RegistryTest, so the same types are registered again and again in one global
// registry. A repeat by the same type has to be harmless, unlike another type asking for a taken
// name.
void RegisterFixtures() {
  auto& r = engine::TypeRegistry::Global();
  r.RegisterEnum<Mood>("Mood", {{"Calm", Mood::Calm}, {"Angry", Mood::Angry}});
  r.RegisterRecord<Segment>("Segment", [](engine::TypeBuilder<Segment>& t) {
    t.Field("from", &Segment::from).Field("to", &Segment::to).Field("marks", &Segment::marks);
  });
  r.Register<BaseLevel, engine::Component>("TestBaseLevel", [](engine::TypeBuilder<BaseLevel>& t) {
    t.Field("note", &BaseLevel::note).Field("count", &BaseLevel::count).Field("target", &BaseLevel::target);
    // A pointer to a virtual member function still dispatches virtually. Registering ResetLevel
    // once on the base is therefore enough to reach the overrides in ChaseLevel and ChaseVariant.
    t.Method("ResetLevel", &BaseLevel::ResetLevel).Method("Finish", &BaseLevel::Finish);
  });
  r.Register<ChaseLevel, BaseLevel>("TestChaseLevel", [](engine::TypeBuilder<ChaseLevel>& t) {
    t.Field("speed", &ChaseLevel::speed)
        .Field("mood", &ChaseLevel::mood)
        .Field("segments", &ChaseLevel::segments)
        .Field("other", &ChaseLevel::other)
        .Field("onScore", &ChaseLevel::onScore);
    // One method per kind of argument that the Call test converts: int, string, float, enum and
    // node pointer.
    t.Method("Score", &ChaseLevel::Score)
        .Method("Say", &ChaseLevel::Say)
        .Method("Scale", &ChaseLevel::Scale)
        .Method("SetMood", &ChaseLevel::SetMood)
        .Method("Link", &ChaseLevel::Link);
  });
}

struct RegistryTest : ::testing::Test {
  void SetUp() override { RegisterFixtures(); }
  // Declared before the engine, so it is destroyed after it and the components' pointers stay
  // valid through shutdown.
  std::vector<std::string> out;
  engine::Engine engine;
  // T must have an out member as BaseLevel does. It is set here, so a test can call methods on the
  // result straight away.
  template <class T>
  T& Make(const char* name) {
    auto& c = engine.GetWorld().CreateNode(name).Add<T>();
    c.out = &out;
    return c;
  }
};

TEST_F(RegistryTest, DelayedInvokeThroughTheBaseRunsTheOverrideAfterSixtyFrames) {
  ChaseLevel& level = Make<ChaseLevel>("Level");
  BaseLevel& asBase = level;
  asBase.Invoke("ResetLevel", 1.0);
  EXPECT_TRUE(asBase.IsInvoking("ResetLevel"));
  // One second is 60 frames, so after 59 the call is still pending.
  engine.StepFrames(59);
  EXPECT_TRUE(out.empty());
  engine.Step();
  EXPECT_EQ(out, (std::vector<std::string>{"chase reset"}));
  // Without a name, IsInvoking asks whether any delayed call is pending.
  EXPECT_FALSE(asBase.IsInvoking());
}

TEST_F(RegistryTest, DelayedCallsFollowScaledTimeSurviveDisableAndDieWithTheComponent) {
  ChaseLevel& a = Make<ChaseLevel>("A");
  ChaseLevel& b = Make<ChaseLevel>("B");
  ChaseLevel& c = Make<ChaseLevel>("C");
  a.Invoke("Finish", 0.5);
  b.Invoke("Finish", 0.5);
  c.Invoke("Finish", 0.5);
  c.Invoke("ResetLevel", 0.5);
  // Cancels by name, so the ResetLevel call pending on the same component stays.
  c.CancelInvoke("Finish");
  a.SetEnabled(false);
  engine.GetWorld().Destroy(b);
  engine.GetClock().SetTimeScale(0);
  engine.StepFrames(100);
  EXPECT_TRUE(out.empty());  // no scaled time passed
  engine.GetClock().SetTimeScale(1);
  // 30 frames are the 0.5 s of scaled time the calls wait for. Disabled a still gives "finish",
  // destroyed b gives nothing, and c gives only "chase reset".
  engine.StepFrames(30);
  EXPECT_EQ(out, (std::vector<std::string>{"finish", "chase reset"}));
}

TEST_F(RegistryTest, CallConvertsArgumentsAndReportsMisfits) {
  engine::LogCapture log;
  ChaseLevel& level = Make<ChaseLevel>("Level");
  engine::Node& other = engine.GetWorld().CreateNode("Other");
  EXPECT_TRUE(level.Call("Score", 5));
  EXPECT_TRUE(level.Call("Say", std::string("hi")));
  EXPECT_TRUE(level.Call("Scale", 2));  // an int widens to float
  // The number is matched to the enum by value: 3 is Mood::Angry.
  EXPECT_TRUE(level.Call("SetMood", 3));
  // A reference to the general Object type is narrowed to the Node* that Link takes.
  EXPECT_TRUE(level.Call("Link", engine::Ref<engine::Object>(&other)));
  EXPECT_TRUE(level.Call("Link"));  // no argument: the default
  // Without a delay the method runs at once, so "finish" is in the list with no Step.
  EXPECT_TRUE(level.Invoke("Finish"));
  EXPECT_EQ(out, (std::vector<std::string>{"score 5", "say hi", "scale 2.000000", "mood 3", "link Other",
                                           "link null", "finish"}));
  // Text does not convert to an int, so the call reports failure and logs the type, method, node
  // and argument.
  EXPECT_FALSE(level.Call("Score", std::string("x")));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "TestChaseLevel.Score on 'Level' cannot take the argument \"x\""));
  EXPECT_FALSE(level.Call("Nope"));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "has no operation 'Nope'"));
  // An unknown name leaves nothing pending, even with a delay.
  level.Invoke("Nope", 1.0);
  EXPECT_FALSE(level.IsInvoking());
}

TEST_F(RegistryTest, UnregisteredSubclassDispatchesThroughItsNearestRegisteredAncestor) {
  ChaseVariant& v = Make<ChaseVariant>("V");
  auto* info = engine::TypeRegistry::Global().FindFor(v);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Name(), "TestChaseLevel");
  // Two steps lead to the override: the lookup goes up to the base, where the name is registered,
  // and the virtual call then comes back down to ChaseVariant.
  v.Call("ResetLevel");
  EXPECT_EQ(out, (std::vector<std::string>{"variant reset"}));
}

TEST_F(RegistryTest, FieldsDescribeKindsInheritBasesFirstAndWriteThrough) {
  auto& r = engine::TypeRegistry::Global();
  const engine::TypeInfo* t = r.Find("TestChaseLevel");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->IsComponent());
  EXPECT_TRUE(t->IsA(*r.Find("TestBaseLevel")));
  std::vector<std::string> names;
  std::vector<engine::FieldKind> kinds;
  // Inherited fields come first: three from BaseLevel, then five from ChaseLevel, each group in
  // the order it was registered.
  for (auto* f : t->Fields()) {
    names.push_back(f->name);
    kinds.push_back(f->type->kind);
  }
  using K = engine::FieldKind;
  EXPECT_EQ(names, (std::vector<std::string>{"note", "count", "target", "speed", "mood", "segments", "other", "onScore"}));
  EXPECT_EQ(kinds, (std::vector<K>{K::String, K::Int, K::NodeRef, K::Float, K::Enum, K::List, K::ComponentRef,
                                   K::BoundCalls}));

  // What the content layer does: make a component by name and fill its fields.
  std::unique_ptr<engine::Component> made = t->CreateComponent();
  // AddComponent takes over ownership from the unique_ptr. The cast holds because t was found
  // under the name registered for ChaseLevel.
  auto& level = static_cast<ChaseLevel&>(engine.GetWorld().CreateNode("Made").AddComponent(std::move(made)));
  level.out = &out;
  *t->FindField("note")->As<std::string>(level) = "LEVEL_1_NOTE";
  *static_cast<float*>(t->FindField("speed")->AddressIn(level)) = 4.5f;
  const engine::FieldType& moodType = *t->FindField("mood")->type;
  // The enum is written as a number through an untyped address: Find("Angry") gives 3, which
  // setInt stores in the mood field.
  moodType.setInt(t->FindField("mood")->AddressIn(level), *r.FindEnum("Mood")->Find("Angry"));

  const engine::FieldInfo* seg = t->FindField("segments");
  void* list = seg->AddressIn(level);
  // Resize before asking for an element address: growing a vector can move its elements and leave
  // earlier addresses dangling.
  seg->type->listResize(list, 2);
  void* second = seg->type->listAt(list, 1);
  EXPECT_EQ(seg->type->element->kind, K::Record);
  // The element type only identifies its record type, so the fields of Segment come from a second
  // registry lookup and Segment must be registered too.
  const engine::TypeInfo* segInfo = r.Find(*seg->type->element->recordType);
  ASSERT_NE(segInfo, nullptr);
  *static_cast<engine::Vec2*>(segInfo->FindField("to")->AddressInRecord(second)) = {3, 4};

  engine::Node& node = engine.GetWorld().CreateNode("Target");
  const engine::FieldType& refType = *t->FindField("other")->type;
  void* otherAddr = t->FindField("other")->AddressIn(level);
  EXPECT_FALSE(refType.setRef(otherAddr, &node));  // a node is not a BaseLevel
  // setRef checks the object against the type of the reference: level is a ChaseLevel and so fits
  // a Ref<BaseLevel>, which the plain node did not.
  EXPECT_TRUE(refType.setRef(otherAddr, &level));
  EXPECT_TRUE(t->FindField("target")->type->setRef(t->FindField("target")->AddressIn(level), &node));

  EXPECT_EQ(level.note, "LEVEL_1_NOTE");
  EXPECT_EQ(level.speed, 4.5f);
  EXPECT_EQ(level.mood, Mood::Angry);
  EXPECT_EQ(level.segments.at(1).to, (engine::Vec2{3, 4}));
  EXPECT_EQ(level.other.Get(), &level);
  EXPECT_EQ(level.target.Get(), &node);
}

TEST_F(RegistryTest, BoundEventRunsBoundCallsThenListenersWithStaticOrDynamicArguments) {
  engine::LogCapture log;
  ChaseLevel& level = Make<ChaseLevel>("Level");
  ChaseLevel& gone = Make<ChaseLevel>("Gone");
  // The last value picks the argument: false passes the stored one, true passes the one given to
  // the event. Invoke(2) therefore yields "score 7" here and "score 2" from the next entry.
  level.onScore.calls.push_back({&level, "Score", 7, false});
  level.onScore.calls.push_back({&level, "Score", {}, true});
  level.onScore.calls.push_back({&gone, "Finish", {}, false});
  level.onScore.listeners.Add([&](int v) { out.push_back("listener " + std::to_string(v)); });
  engine.GetWorld().Destroy(gone);
  // Destroy takes effect at the end of the frame, so without this Step the target would still
  // exist and its call would run.
  engine.Step();
  level.onScore.Invoke(2);
  EXPECT_EQ(out, (std::vector<std::string>{"score 7", "score 2", "listener 2"}));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "the target of 'Finish' no longer exists"));
}

TEST_F(RegistryTest, NodesAndComponentsHaveBuiltInOperations) {
  ChaseLevel& level = Make<ChaseLevel>("Level");
  engine::BoundCallList calls;
  // The first false is the argument for SetActive; the second marks it as stored, not taken from
  // an event.
  calls.calls.push_back({&level.GetNode(), "SetActive", false, false});
  calls.InvokeCalls();
  EXPECT_FALSE(level.GetNode().ActiveSelf());
}

TEST(TypeRegistry, ATakenNameIsRefused) {
  struct A : engine::Component {};
  struct B : engine::Component {};
  engine::LogCapture log;
  auto& r = engine::TypeRegistry::Global();
  r.Register<A, engine::Component>("TestTakenName");
  r.Register<B, engine::Component>("TestTakenName");
  EXPECT_EQ(&r.Find("TestTakenName")->CppType(), &typeid(A));
  // The refused type is not registered at all, so a lookup by its C++ type finds nothing either.
  EXPECT_EQ(r.Find(typeid(B)), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "the name 'TestTakenName' is taken"));
}

}  // namespace

namespace {
enum class Flavour { Sweet, Sour };
struct MacroItem : engine::Component {
  Flavour flavour = Flavour::Sweet;
  int hits = 0;
  void Hit() { ++hits; }
};
struct MacroRecord {
  int x = 0;
};
}  // namespace

ENGINE_REGISTER_ENUM(Flavour, {"Sweet", Flavour::Sweet}, {"Sour", Flavour::Sour});
// The block after the macro is a function body in which the builder is called type.
ENGINE_REGISTER_RECORD(MacroRecord) { type.Field("x", &MacroRecord::x); }
ENGINE_REGISTER_TYPE(MacroItem, engine::Component) {
  type.Field("flavour", &MacroItem::flavour).Method("Hit", &MacroItem::Hit);
}

namespace {
TEST(TypeRegistry, MacrosRegisterAtStartUp) {
  auto& r = engine::TypeRegistry::Global();
  ASSERT_NE(r.Find("MacroItem"), nullptr);
  EXPECT_EQ(r.Find("MacroItem")->Base()->Name(), "Component");
  EXPECT_TRUE(r.Find("MacroRecord")->IsRecord());
  // Sour has no explicit value, so it is 1, the one after Sweet.
  EXPECT_EQ(*r.FindEnum("Flavour")->NameOf(1), "Sour");
  engine::Engine e;
  auto& item = e.GetWorld().CreateNode("I").Add<MacroItem>();
  item.Call("Hit");
  item.Call("SetEnabled", false);  // inherited from Component
  EXPECT_EQ(item.hits, 1);
  EXPECT_FALSE(item.Enabled());
}
}  // namespace
