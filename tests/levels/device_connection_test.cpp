/*
 * Plays a level in which plugs are dragged into sockets, and the elastic cord hung between two
 * ends, by handing pointer events to the components and running engine frames. Each test adds
 * sockets and plugs before the level starts, because the helpers fill the level's plug and device
 * lists. A drag then moves a plug, the frame after it tests the contacts and connects the plug,
 * and the checks read positions, socket states, devices and the win count. The cord tests let
 * frames pass and measure how the points hang.
 */
#include "levels/device_connection.h"

#include <cmath>

#include "engine/input/input.h"
#include "tests/levels/canvas_levels_fixture.h"

namespace {

// A board at the screen's lower-left (its local space is the screen), a holder of sockets at
// y 600 and plugs below it; each plug has its device. Socket boxes are 100 x 20; a plug is
// 100 x 150 with its tip at (50, 150) and a 40 x 20 contact area just below the tip.
class DeviceConnectionTest : public canvastest::CanvasLevelTest {
 protected:
  using Level = canvastest::Recording<DeviceConnectionLevel>;

  void SetUp() override {
    CanvasLevelTest::SetUp();
    level_ = &MakeLevel<DeviceConnectionLevel>();
    board_ = &Box(level_->GetNode(), "Board", 0, 0, 1080, 1920);
    holder_ = &Box(*board_, "Holder", 0, 600, 1080, 100);
  }

  DeviceConnectionSocket& Socket(const std::string& name, float x, ConnectionType type) {
    engine::Node& n = Box(*holder_, name, x, 0, 100, 20);
    n.Add<engine::BoxCollider2D>();
    auto& socket = n.Add<DeviceConnectionSocket>();
    socket.connectionType = type;
    return socket;
  }

  // Builds a plug with its body, tip and contacts, and the device it powers. The plug starts at y
  // 300, which puts its contacts at y 430 .. 450, so a rise of 170 brings them level with the
  // sockets. Call it before StartLevel; the order of the calls fixes the index that DeviceOf
  // takes.
  DeviceConnectionPlug& Plug(const std::string& name, float x, ConnectionType type) {
    engine::Node& n = Box(*board_, name, x, 300, 100, 150);
    n.Add<engine::Image>();
    n.Add<engine::BoxCollider2D>();
    auto& body = n.Add<engine::Rigidbody2D>();
    body.bodyType = engine::BodyType::Kinematic;
    body.gravityScale = 0;
    auto& plug = n.Add<DeviceConnectionPlug>();
    plug.rect = engine::RectOf(n);
    plug.rb = &body;
    plug.connectionType = type;
    plug.offset = engine::RectOf(Box(n, "Tip", 50, 150, 0, 0));
    engine::Node& contacts = Box(n, "Contacts", 30, 130, 40, 20);
    contacts.Add<engine::BoxCollider2D>().isTrigger = true;
    contacts.Add<DeviceConnectionContacts>().plug = &plug;
    plug.contacts = &contacts;

    engine::Node& d = Box(*board_, name + "Device", x, 1200, 100, 100);
    auto& device = d.Add<DeviceConnectionDevice>();
    device.deviceConnectionPlug = &plug;
    device.deviceOnObject = &Box(d, "On", 0, 0, 100, 100);
    level_->devices.emplace_back(&device);
    level_->plugs.emplace_back(&plug);
    return plug;
  }

  void StartLevel() {
    Start(*level_);
    Engine().Step();
  }

  // Drags the plug by `by` in one drag step (a frame runs so that its contacts are tested).
  void DragBy(DeviceConnectionPlug& plug, engine::Vec2 by, bool end = true) {
    // The grab point is 50 units in from the plug's position on both axes. What counts is the
    // difference between the two pointer positions, as the plug keeps its distance to the pointer.
    const engine::Vec2 from = plug.GetTransform().Position().xy() + engine::Vec2{50, 50};
    engine::PointerData d;
    d.position = from;
    plug.OnBeginDrag(d);
    d.position = from + by;
    plug.OnDrag(d);
    Engine().Step();
    if (end) plug.OnEndDrag(d);
  }

  static engine::Vec2 At(const DeviceConnectionPlug& plug) { return plug.rect->LocalPosition().xy(); }
  DeviceConnectionDevice& DeviceOf(std::size_t i) { return *level_->devices[i]; }

  Level* level_ = nullptr;
  engine::Node* board_ = nullptr;
  engine::Node* holder_ = nullptr;
};

TEST_F(DeviceConnectionTest, APlugTouchingAFreeSocketSnapsInDuringTheDragAndPullingItOutLiftsIt) {
  DeviceConnectionSocket& socket = Socket("Usb", 200, ConnectionType::usb);
  DeviceConnectionPlug& plug = Plug("Phone", 200, ConnectionType::usb);
  Socket("Far", 800, ConnectionType::usb);
  Plug("Lamp", 500, ConnectionType::euSockets);  // keeps the level from finishing
  StartLevel();
  EXPECT_FALSE(DeviceOf(0).deviceOnObject->ActiveSelf());

  DragBy(plug, {0, 170}, /*end=*/false);  // the contacts reach y 600 .. 620: the socket's box
  EXPECT_TRUE(plug._isConnected);
  EXPECT_EQ(socket.GetState(), SocketState::Connected);
  EXPECT_TRUE(DeviceOf(0).deviceOn);
  EXPECT_TRUE(DeviceOf(0).deviceOnObject->ActiveSelf());
  EXPECT_FALSE(plug.contacts->ActiveSelf());

  // The tip goes 5 units below the socket's box as measured from the socket's pivot:
  // (200 - 50, 600 + 0 - (20 / 2 + 5) - 150), reached within 0.1 s; further drag steps do not move it.
  engine::PointerData d;
  d.position = {900, 100};
  plug.OnDrag(d);
  Engine().RunFor(0.12);
  EXPECT_EQ(At(plug), (engine::Vec2{150, 435}));
  EXPECT_EQ(plug.SocketPlace(socket), (engine::Vec3{150, 435, 0}));
  plug.OnEndDrag(d);

  // Pulled out: 75 units up, the device off, the socket free again, and it stays out.
  d.position = {200, 500};
  plug.OnBeginDrag(d);
  EXPECT_EQ(At(plug), (engine::Vec2{150, 510}));
  EXPECT_FALSE(plug._isConnected);
  EXPECT_FALSE(DeviceOf(0).deviceOn);
  EXPECT_FALSE(DeviceOf(0).deviceOnObject->ActiveSelf());
  EXPECT_EQ(socket.GetState(), SocketState::NotConnected);
  // At y 510 the contacts would span 640 .. 660, above the socket's upper edge at 620, so these
  // frames have no touch that could connect the plug again.
  Engine().StepFrames(2);
  EXPECT_FALSE(plug._isConnected);
  d.position = {300, 450};
  plug.OnDrag(d);  // the drag moves it again
  // The pointer went from (200, 500) to (300, 450), a move of (100, -50), and the plug makes the
  // same move from its lifted place (150, 510). The offset to the pointer is therefore measured
  // after the lift.
  EXPECT_EQ(At(plug), (engine::Vec2{250, 460}));
  plug.OnEndDrag(d);
  EXPECT_EQ(level_->wins, 0);
}

TEST_F(DeviceConnectionTest, AnOccupiedSocketOrOneOfAnotherKindDoesNothing) {
  DeviceConnectionSocket& socket = Socket("Usb", 200, ConnectionType::usb);
  DeviceConnectionPlug& first = Plug("Phone", 200, ConnectionType::usb);
  DeviceConnectionPlug& second = Plug("Tablet", 400, ConnectionType::usb);
  DeviceConnectionPlug& lamp = Plug("Lamp", 600, ConnectionType::euSockets);
  StartLevel();
  DragBy(first, {0, 170});
  ASSERT_TRUE(first._isConnected);
  Engine().RunFor(0.2);

  for (DeviceConnectionPlug* other : {&second, &lamp}) {
    const engine::Vec2 start = At(*other);
    // From y 300 this ends at (200, 470), with the contacts at y 600 .. 620 inside the socket's
    // box, so a touch does happen and it is the refusal that is tested.
    DragBy(*other, {200 - start.x, 170});  // right over the socket
    Engine().StepFrames(2);
    EXPECT_FALSE(other->_isConnected) << other->GetNode().Name();
    EXPECT_EQ(At(*other), (engine::Vec2{200, 470})) << "stays where it was dropped";
  }
  EXPECT_EQ(socket.GetState(), SocketState::Connected);
  EXPECT_FALSE(DeviceOf(1).deviceOn);
  EXPECT_FALSE(DeviceOf(2).deviceOn);
  EXPECT_TRUE(DeviceOf(0).deviceOn);
}

TEST_F(DeviceConnectionTest, APlugTouchingTwoFreeSocketsInOneFrameTakesOnlyOne) {
  DeviceConnectionSocket& left = Socket("Left", 160, ConnectionType::usb);
  DeviceConnectionSocket& right = Socket("Right", 240, ConnectionType::usb);
  DeviceConnectionPlug& phone = Plug("Phone", 200, ConnectionType::usb);
  Plug("Lamp", 500, ConnectionType::euSockets);
  StartLevel();
  DragBy(phone, {0, 170});  // the contacts (230 .. 270) reach into both boxes at once
  ASSERT_TRUE(phone._isConnected);
  // Each comparison adds 0 or 1, so the sum counts the connected sockets. Which of the two is
  // taken is left open.
  EXPECT_EQ((left.GetState() == SocketState::Connected) + (right.GetState() == SocketState::Connected), 1);
  EXPECT_EQ(phone._currentSocket->GetState(), SocketState::Connected);
}

TEST_F(DeviceConnectionTest, TheLastDeviceOnWinsAndBlocksEveryPlug) {
  Socket("Usb", 200, ConnectionType::usb);
  Socket("Eu", 500, ConnectionType::euSockets);
  DeviceConnectionPlug& phone = Plug("Phone", 200, ConnectionType::usb);
  DeviceConnectionPlug& lamp = Plug("Lamp", 500, ConnectionType::euSockets);
  StartLevel();
  DragBy(phone, {0, 170});
  EXPECT_EQ(level_->wins, 0);
  DragBy(lamp, {0, 170});
  EXPECT_EQ(level_->wins, 1);
  Engine().RunFor(0.2);

  const engine::Vec2 in = At(phone);
  engine::PointerData d;
  d.position = {250, 500};
  // On a level still in play this press would pull the plug out and lift it by 75; after the win
  // the press, the drag step and the release all leave it alone.
  phone.OnBeginDrag(d);
  d.position = {600, 200};
  phone.OnDrag(d);
  phone.OnEndDrag(d);
  EXPECT_EQ(At(phone), in);
  EXPECT_TRUE(phone._isConnected);
  EXPECT_TRUE(DeviceOf(0).deviceOn);
}

TEST_F(DeviceConnectionTest, ARestartUnplugsEveryPlugAndTheNextDragDoesNotLiftIt) {
  DeviceConnectionSocket& socket = Socket("Usb", 200, ConnectionType::usb);
  DeviceConnectionPlug& phone = Plug("Phone", 200, ConnectionType::usb);
  Plug("Lamp", 500, ConnectionType::euSockets);
  StartLevel();
  DragBy(phone, {0, 170});
  ASSERT_TRUE(phone._isConnected);
  // DragBy has run a single frame, 1/60 s of the 0.1 s snap, so the reset comes in mid-move. The
  // 0.2 s afterwards outlast what was left of it.
  level_->ResetLevel();  // also while the snap still runs: it must not land afterwards
  Engine().RunFor(0.2);
  EXPECT_EQ(At(phone), (engine::Vec2{200, 300}));
  EXPECT_FALSE(phone._isConnected);
  EXPECT_EQ(socket.GetState(), SocketState::NotConnected);
  EXPECT_FALSE(DeviceOf(0).deviceOn);
  EXPECT_TRUE(phone.contacts->ActiveSelf());

  engine::PointerData d;
  d.position = {250, 350};
  phone.OnBeginDrag(d);
  // A plug that still counted as connected would be lifted here to y 375.
  EXPECT_EQ(At(phone), (engine::Vec2{200, 300}));
  phone.OnEndDrag(d);
}

TEST_F(DeviceConnectionTest, ADraggedPlugStaysInsideItsConstraintAndOnlyItsBodyIsDynamic) {
  DeviceConnectionPlug& phone = Plug("Phone", 200, ConnectionType::usb);
  DeviceConnectionPlug& lamp = Plug("Lamp", 500, ConnectionType::euSockets);
  phone.constraintRect = engine::RectOf(Box(*board_, "Area", 100, 100, 600, 400));
  // Set to dynamic before the start, so that the check below shows the body being put back to
  // kinematic for a plug nobody drags.
  lamp.rb->bodyType = engine::BodyType::Dynamic;
  StartLevel();
  engine::PointerData d;
  d.position = {250, 350};
  phone.OnBeginDrag(d);
  EXPECT_EQ(phone.rb->bodyType, engine::BodyType::Dynamic);
  EXPECT_EQ(lamp.rb->bodyType, engine::BodyType::Kinematic);
  EXPECT_TRUE(phone._boxCollider->Enabled());
  d.position = {2000, -400};
  phone.OnDrag(d);
  // The grab was 50 units in, so the pointer at (2000, -400) asks for (1950, -450), which is cut
  // to the area's nearest corner. The limit holds for the plug's position, not its whole box: at x
  // 700 its 100 units of width lie outside.
  EXPECT_EQ(phone.GetTransform().Position().xy(), (engine::Vec2{700, 100}));
  Engine().StepFrames(5);  // no gravity on the authored body: it stays put
  EXPECT_EQ(phone.GetTransform().Position().xy(), (engine::Vec2{700, 100}));
  phone.OnEndDrag(d);
  EXPECT_EQ(phone.rb->bodyType, engine::BodyType::Kinematic);
  EXPECT_FALSE(phone._boxCollider->Enabled());
}

TEST_F(DeviceConnectionTest, ASocketTakesOnlyItsTwoStates) {
  DeviceConnectionSocket& socket = Socket("Usb", 200, ConnectionType::usb);
  socket.SetState(SocketState::Connected);
  socket.SetState(static_cast<SocketState>(7));
  EXPECT_EQ(socket.GetState(), SocketState::Connected);
}

TEST_F(DeviceConnectionTest, OnceDisabledAndDestroyedTheLevelHearsNothingAndMultiTouchIsBack) {
  Socket("Usb", 200, ConnectionType::usb);
  Plug("Phone", 200, ConnectionType::usb);
  StartLevel();
  auto& input = Engine().Module<engine::Input>();
  EXPECT_FALSE(input.MultiTouchEnabled());
  EXPECT_FALSE(DeviceConnectionLevel::LevelRestarted.Empty());
  // The level turns multi-touch off for the whole input module, so disabling the level has to turn
  // it back on for whatever runs next.
  level_->GetNode().SetActive(false);
  EXPECT_TRUE(input.MultiTouchEnabled());
  DeviceConnectionDevice::DeviceIsOn.Invoke();
  EXPECT_EQ(level_->wins, 0);
  // Both events are static and outlive the level. A listener left behind would point at a
  // destroyed component, so they must be empty once the frame after the destruction has run.
  Engine().GetWorld().Destroy(level_->GetNode());
  Engine().Step();
  EXPECT_TRUE(DeviceConnectionLevel::LevelRestarted.Empty());
  EXPECT_TRUE(DeviceConnectionDevice::DeviceIsOn.Empty());
  EXPECT_TRUE(input.MultiTouchEnabled());
}

// ---- cord ------------------------------------------------------------------------------------

class ElasticCordTest : public canvastest::CanvasLevelTest {
 protected:
  // The ends are boxes of no size, so their position is the cord's end point. The inactive segment
  // template is a sibling of the cord and so is not counted among its children. The last frame
  // lets the cord build its points from the references set just before.
  ElasticCord& MakeCord(engine::Vec2 from, engine::Vec2 to) {
    engine::Node& board = Box(*screen_, "Board", 0, 0, 1080, 1920);
    start_ = engine::RectOf(Box(board, "Wall", from.x, from.y, 0, 0));
    end_ = engine::RectOf(Box(board, "Plug", to.x, to.y, 0, 0));
    engine::Node& image = Box(board, "Segment", 0, 0, 10, 6);
    image.Add<engine::Image>();
    image.SetActive(false);
    engine::Node& n = Box(board, "Cord", 0, 0, 1080, 1920);
    auto& cord = n.Add<ElasticCord>();
    cord.startRect = start_;
    cord.endPointRect = end_;
    cord.spriteTemplate = engine::RectOf(image);
    Engine().Step();
    return cord;
  }
  // How far each inner point lies below the midpoint of its neighbours, at most and at least.
  static std::pair<float, float> SagRange(const ElasticCord& cord) {
    float lo = 1e9f, hi = -1e9f;
    for (std::size_t i = 1; i + 1 < cord._points.size(); ++i) {
      const float sag = (cord._points[i - 1].y + cord._points[i + 1].y) / 2 - cord._points[i].y;
      lo = std::min(lo, sag);
      hi = std::max(hi, sag);
    }
    return {lo, hi};
  }
  engine::UiRect* start_ = nullptr;
  engine::UiRect* end_ = nullptr;
};

TEST_F(ElasticCordTest, TenSegmentsMakeElevenPointsAndImagesAndAStraightCordSagsToRest) {
  ElasticCord& cord = MakeCord({100, 800}, {700, 800});
  ASSERT_EQ(cord._points.size(), 11u);
  ASSERT_EQ(cord._sprites.size(), 11u);
  EXPECT_EQ(cord.GetNode().ChildCount(), 11u);
  Engine().StepFrames(300);
  const auto [lo, hi] = SagRange(cord);
  // Lowest and highest agree, so every inner point hangs 3.33 below the middle of its neighbours
  // and the curve is a parabola at rest.
  EXPECT_NEAR(lo, 1 / 0.3f, 0.01f);
  EXPECT_NEAR(hi, 1 / 0.3f, 0.01f);
  EXPECT_EQ(cord._points.front(), (engine::Vec3{100, 800, 0}));
  // The images follow their points; the first turns towards its neighbour and spans it (+3).
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(cord._sprites[i]->LocalPosition(), cord._points[i]) << i;
  const engine::Vec3 link = cord._points[1] - cord._points[0];
  EXPECT_NEAR(cord._sprites[0]->LocalScale().x, (std::sqrt(link.SqrLength()) + 3) / 10, 1e-3f);
  EXPECT_LT(cord._sprites[0]->LocalEulerAngles().z, 360.f);
  // Between ends of equal height the height step changes by 2 x 3.33 = 6.67 from link to link, so
  // the first of the ten drops 4.5 x 6.67 = 30 units. A downward angle is given as 360 less its
  // size, hence the range.
  EXPECT_GT(cord._sprites[0]->LocalEulerAngles().z, 270.f);  // pointing a little downwards
}

TEST_F(ElasticCordTest, TheEndFollowsAtOnceAndTheInnerPointsOverTheNextFrames) {
  ElasticCord& cord = MakeCord({100, 800}, {700, 800});
  Engine().StepFrames(300);
  const float before = cord._points[9].y;
  end_->SetAnchoredPosition({700, 400});
  Engine().Step();
  EXPECT_EQ(cord._points.back(), (engine::Vec3{700, 400, 0}));
  EXPECT_EQ(cord._sprites.back()->LocalPosition(), (engine::Vec3{700, 400, 0}));
  const float afterOne = cord._points[9].y;
  EXPECT_LT(afterOne, before);
  Engine().StepFrames(300);
  EXPECT_LT(cord._points[9].y, afterOne - 50);
  const auto [lo, hi] = SagRange(cord);
  EXPECT_NEAR(lo, 1 / 0.3f, 0.01f);
  EXPECT_NEAR(hi, 1 / 0.3f, 0.01f);
}

}  // namespace
