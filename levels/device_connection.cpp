/*
 * Carries a plugged-in state from a trigger touch up to the level result. A drag moves a plug, its
 * contacts report a collider, and the plug claims a matching free socket and raises its own
 * OnPluggedIn; the device listening there stores the state and raises the static DeviceIsOn, on
 * which the level checks its device list. Resets travel the other way through the static
 * LevelRestarted, which plugs and sockets join in OnStart and leave in OnDestroy. The cord runs
 * apart from this chain: it reads the end rectangle each frame and relaxes a row of points, each
 * paired by index with an image.
 */
#include "levels/device_connection.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/anim/tween.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "game/shell/game_statics.h"
#include "levels/segment_image.h"

ENGINE_REGISTER_ENUM(ConnectionType, {"usb", ConnectionType::usb}, {"euSockets", ConnectionType::euSockets},
                     {"usaSockets", ConnectionType::usaSockets});
ENGINE_REGISTER_ENUM(PlugState, {"NotConnected", PlugState::NotConnected}, {"Connected", PlugState::Connected});
ENGINE_REGISTER_ENUM(SocketState, {"NotConnected", SocketState::NotConnected},
                     {"Connected", SocketState::Connected});

ENGINE_REGISTER_TYPE(DeviceConnectionLevel, GameLevel) {
  type.Field("devices", &DeviceConnectionLevel::devices).Field("plugs", &DeviceConnectionLevel::plugs);
}

ENGINE_REGISTER_TYPE(DeviceConnectionDevice, engine::Component) {
  type.Field("deviceConnectionPlug", &DeviceConnectionDevice::deviceConnectionPlug)
      .Field("deviceOnObject", &DeviceConnectionDevice::deviceOnObject)
      .Field("anim", &DeviceConnectionDevice::anim)
      .Method("OnPluggedIn", &DeviceConnectionDevice::OnPluggedIn);
}

ENGINE_REGISTER_TYPE(DeviceConnectionSocket, engine::Component) {
  type.Field("connectionType", &DeviceConnectionSocket::connectionType)
      .Method("SetState", &DeviceConnectionSocket::SetState)
      .Method("GetConnectionType", &DeviceConnectionSocket::GetConnectionType)
      .Method("GetState", &DeviceConnectionSocket::GetState)
      .Method("LevelIsRestarted", &DeviceConnectionSocket::LevelIsRestarted);
}

ENGINE_REGISTER_TYPE(DeviceConnectionPlug, engine::Component) {
  type.Field("rect", &DeviceConnectionPlug::rect)
      .Field("rb", &DeviceConnectionPlug::rb)
      .Field("connectionType", &DeviceConnectionPlug::connectionType)
      .Field("offset", &DeviceConnectionPlug::offset)
      .Field("contacts", &DeviceConnectionPlug::contacts)
      .Field("constraintRect", &DeviceConnectionPlug::constraintRect)
      .Method("ChangeState", &DeviceConnectionPlug::ChangeState)
      .Method("MoveToSocket", &DeviceConnectionPlug::MoveToSocket)
      .Method("OnContactTriggerEnter", &DeviceConnectionPlug::OnContactTriggerEnter)
      .Method("SetBlocked", &DeviceConnectionPlug::SetBlocked)
      .Method("LevelIsRestarted", &DeviceConnectionPlug::LevelIsRestarted);
}

ENGINE_REGISTER_TYPE(DeviceConnectionContacts, engine::Component) {
  type.Field("plug", &DeviceConnectionContacts::plug);
}

ENGINE_REGISTER_TYPE(ElasticCord, engine::Component) {
  type.Field("startRect", &ElasticCord::startRect)
      .Field("endPointRect", &ElasticCord::endPointRect)
      .Field("segment", &ElasticCord::segment)
      .Field("spriteTemplate", &ElasticCord::spriteTemplate)
      .Field("cordColor", &ElasticCord::cordColor)
      .Field("gravity", &ElasticCord::gravity)
      .Field("elasticity", &ElasticCord::elasticity)
      .Field("friction", &ElasticCord::friction)
      .Method("CreateSprite", &ElasticCord::CreateSprite)
      .Method("SetEndPoint", &ElasticCord::SetEndPoint)
      .Method("Redraw", &ElasticCord::Redraw);
}

GAME_REGISTER_STATICS_RESET(DeviceConnectionLevel::ResetStatics);

// ---- level -----------------------------------------------------------------------------------

void DeviceConnectionLevel::ResetStatics() {
  // Both events are static, so their listener lists are not tied to the life of one level and have
  // to be emptied separately.
  LevelRestarted.Clear();
  DeviceConnectionDevice::DeviceIsOn.Clear();
}

// With one touch at a time a single plug is dragged, which fits OnBeginDrag making every body but
// its own kinematic.
void DeviceConnectionLevel::OnEnable() { GetEngine().Module<engine::Input>().SetMultiTouchEnabled(false); }

void DeviceConnectionLevel::OnDisable() {
  // Switches multi-touch on outright; the setting from before OnEnable is not remembered.
  GetEngine().Module<engine::Input>().SetMultiTouchEnabled(true);
  DeviceConnectionDevice::DeviceIsOn.Remove(this, &DeviceConnectionLevel::CheckLevelFinished);
}

void DeviceConnectionLevel::OnStart() {
  GameLevel::OnStart();
  // Joined before the reset below, so the level is already listening when plugs and devices react
  // to that reset.
  DeviceConnectionDevice::DeviceIsOn.AddUnique(this, &DeviceConnectionLevel::CheckLevelFinished);
  ResetLevel();
}

void DeviceConnectionLevel::OnDestroy() {
  // A static event would keep its entry for this level after the level is destroyed.
  DeviceConnectionDevice::DeviceIsOn.Remove(this, &DeviceConnectionLevel::CheckLevelFinished);
  GameLevel::OnDestroy();
}

void DeviceConnectionLevel::ResetLevel() {
  // The base reset comes first, so plugs and sockets react to a level whose base state is already
  // reset.
  GameLevel::ResetLevel();
  LevelRestarted.Invoke();
}

// Runs each time a device switches on. With three devices of which two are on it returns at the
// third; empty references in the list do not hold the win back.
void DeviceConnectionLevel::CheckLevelFinished() {
  for (const auto& device : devices)
    if (device && !device->deviceOn) return;
  // Blocking comes before FinishLevel, so a plug can no longer be dragged out once the win is
  // reported. LevelIsRestarted lifts the block.
  for (const auto& plug : plugs)
    if (plug) plug->SetBlocked(true);
  FinishLevel();
}

// ---- device ----------------------------------------------------------------------------------

void DeviceConnectionDevice::OnStart() {
  // The lit object starts hidden to match deviceOn, which starts false.
  if (deviceOnObject) deviceOnObject->SetActive(false);
  if (deviceConnectionPlug) deviceConnectionPlug->OnPluggedIn.AddUnique(this, &DeviceConnectionDevice::OnPluggedIn);
}

void DeviceConnectionDevice::OnDestroy() {
  if (deviceConnectionPlug) deviceConnectionPlug->OnPluggedIn.Remove(this, &DeviceConnectionDevice::OnPluggedIn);
}

void DeviceConnectionDevice::OnPluggedIn(bool state) {
  // Stored before DeviceIsOn is raised, because CheckLevelFinished reads this flag; the other way
  // round, the last device would still count as off.
  deviceOn = state;
  if (deviceOnObject) deviceOnObject->SetActive(state);
  // Switching off raises nothing, since it cannot complete the level. The animator trigger
  // follows, so the level may have finished by the time it is set.
  if (state) DeviceIsOn.Invoke();
  if (engine::Animator* a = anim.Get()) a->SetTrigger(state ? "On" : "Off");
}

// ---- socket ----------------------------------------------------------------------------------

void DeviceConnectionSocket::OnStart() {
  DeviceConnectionLevel::LevelRestarted.AddUnique(this, &DeviceConnectionSocket::LevelIsRestarted);
}

void DeviceConnectionSocket::OnDestroy() {
  DeviceConnectionLevel::LevelRestarted.Remove(this, &DeviceConnectionSocket::LevelIsRestarted);
}

void DeviceConnectionSocket::SetState(SocketState state) {
  // An enum class can hold any integer through a cast, so the value is compared with the named
  // states. A refused value leaves the old state in place.
  if (state != SocketState::NotConnected && state != SocketState::Connected) {
    engine::LogError("[DeviceConnectionSocket] " + GetNode().Path() + ": no such state " +
                     std::to_string(static_cast<int>(state)));
    return;
  }
  _state = state;
}

// The socket frees itself here; the plug's reset drops its reference to the socket without
// changing the socket's state.
void DeviceConnectionSocket::LevelIsRestarted() { _state = SocketState::NotConnected; }

// ---- plug ------------------------------------------------------------------------------------

void DeviceConnectionPlug::OnStart() {
  DeviceConnectionLevel::LevelRestarted.AddUnique(this, &DeviceConnectionPlug::LevelIsRestarted);
  if (!rect) rect = engine::RectOf(GetNode());
  _boxCollider = Get<engine::BoxCollider2D>();
  // The box collider is off while the plug lies idle. OnBeginDrag and a connection switch it on,
  // and an unconnected drop switches it off again.
  if (_boxCollider) _boxCollider->SetEnabled(false);
  // The reset position is the local x and y at start; z is not kept, and a reset puts it at 0.
  if (rect) _startPosition = rect->LocalPosition().xy();
  _anotherPlugsRb.clear();
  // This takes in every body in the world at this moment, the plug's own included, so OnBeginDrag
  // has to skip that one.
  for (engine::Rigidbody2D* body : GetWorld().FindAll<engine::Rigidbody2D>()) _anotherPlugsRb.emplace_back(body);
  if (constraintRect) {
    // The corners are read once in world space; if constraintRect moves later, the drag limits
    // stay where they were.
    _screenCorners = constraintRect->WorldCorners();
    _isScreenCornersAssigned = true;
  }
  if (contacts) contacts->SetActive(true);
  _blocked = false;
}

void DeviceConnectionPlug::OnDestroy() {
  DeviceConnectionLevel::LevelRestarted.Remove(this, &DeviceConnectionPlug::LevelIsRestarted);
}

void DeviceConnectionPlug::OnBeginDrag(engine::PointerData& data) {
  if (_blocked) return;
  if (_isConnected) {
    // The plug is moved before ChangeState turns its contacts back on and before the socket is
    // freed, so the contacts do not wake at the plugged-in place. A snap still running would
    // overwrite the raised position, hence the kill first.
    if (rect) {
      GetEngine().Module<engine::Tweens>().Kill(rect->GetNode());  // a snap still running
      const engine::Vec3 p = rect->Position();
      rect->SetPosition({p.x, p.y + PULL_OUT_HEIGHT, 0});
    }
    // Raises OnPluggedIn with false, so the device goes dark as soon as the drag begins.
    ChangeState(PlugState::NotConnected);
    if (_currentSocket) _currentSocket->SetState(SocketState::NotConnected);
    _currentSocket.Reset();
    _isConnected = false;
  }
  if (_boxCollider) _boxCollider->SetEnabled(true);
  if (rb) rb->bodyType = engine::BodyType::Dynamic;
  // Read after the pull-out, so the drag continues from the raised place: with rect on this node,
  // a plug at y 200 starts its drag from 275.
  _startDragPosition = GetTransform().Position().xy();
  _startDragPointerPosition = data.position;
  for (const auto& body : _anotherPlugsRb)
    if (body && body.Get() != rb.Get()) body->bodyType = engine::BodyType::Kinematic;
}

void DeviceConnectionPlug::OnDrag(engine::PointerData& data) {
  // A snap in the middle of a drag sets _isConnected, and further pointer moves must then not pull
  // against the running tween.
  if (_blocked || _isConnected) return;
  // Works from the totals since the drag began, not from step to step, so clamping adds no drift.
  // Pointer units are added to world units one to one.
  engine::Vec2 target = _startDragPosition + (data.position - _startDragPointerPosition);
  if (_isScreenCornersAssigned) {
    // Lower-left is corner 0, upper-right corner 2.
    target.x = std::clamp(target.x, _screenCorners[0].x, _screenCorners[2].x);
    target.y = std::clamp(target.y, _screenCorners[0].y, _screenCorners[2].y);
  }
  if (rb) {
    rb->MovePosition(target);
  } else {
    const engine::Vec3 p = GetTransform().Position();
    GetTransform().SetPosition({target.x, target.y, p.z});
  }
}

void DeviceConnectionPlug::OnEndDrag(engine::PointerData& /*data*/) {
  // After a snap this returns early, which leaves on the box collider that ChangeState enabled.
  if (_blocked || _isConnected) return;
  if (_boxCollider) _boxCollider->SetEnabled(false);
  if (rb) rb->bodyType = engine::BodyType::Kinematic;
}

void DeviceConnectionPlug::OnContactTriggerEnter(engine::Collider2D* other) {
  // Already in a socket: a second socket touched in the same frame must not be marked taken.
  if (!other || _isConnected) return;
  DeviceConnectionSocket* socket = other->Get<DeviceConnectionSocket>();
  // The socket's own state keeps two plugs from sharing it: the first to touch marks it Connected
  // and later ones are turned away here.
  if (!socket || socket->GetConnectionType() != connectionType || socket->GetState() != SocketState::NotConnected)
    return;
  MoveToSocket(socket);
  // Listeners run inside this call, up to CheckLevelFinished when it was the last device. The
  // socket's state, _currentSocket and _isConnected are written after they return.
  ChangeState(PlugState::Connected);
  _currentSocket = socket;
  socket->SetState(SocketState::Connected);
  _isConnected = true;
}

engine::Vec3 DeviceConnectionPlug::SocketPlace(const DeviceConnectionSocket& socket) const {
  // Example: socket at (100, -20), holder y 300, box height 40, tip at (0, -30). The plug goes to
  // x 100 and y 300 - 20 - 25 + 30 = 285, which puts the tip at 255, 5 below the box's lower edge
  // at 260. Local values are added as they are, so this holds for an unscaled, unrotated holder
  // and plug.
  const engine::Vec3 s = socket.GetTransform().LocalPosition();
  const engine::Transform* holder = socket.GetTransform().Parent();
  const float holderY = holder ? holder->LocalPosition().y : 0;
  // Without a box the tip goes 5 below the socket's origin; without `offset` the plug's own origin
  // takes the tip's place.
  float boxHeight = 0;
  if (const auto* box = socket.Get<engine::BoxCollider2D>()) boxHeight = box->LocalBox().height;
  const engine::Vec3 tip = offset ? offset->LocalPosition() : engine::Vec3{};
  return {s.x - tip.x, holderY + s.y - (boxHeight * 0.5f + 5) - tip.y, -tip.z};
}

void DeviceConnectionPlug::MoveToSocket(DeviceConnectionSocket* socket) {
  if (!rect || !socket) return;
  // OnBeginDrag and LevelIsRestarted stop this tween through the rect's node.
  GetEngine().Module<engine::Tweens>().LocalMove(*rect, SocketPlace(*socket), SNAP_SECONDS);
}

// Switches the contacts and tells the device, but leaves _isConnected and _currentSocket to the
// callers, which must keep them in step.
void DeviceConnectionPlug::ChangeState(PlugState state) {
  if (state == PlugState::NotConnected) {
    if (contacts) contacts->SetActive(true);
    OnPluggedIn.Invoke(false);
  } else if (state == PlugState::Connected) {
    if (_boxCollider) _boxCollider->SetEnabled(true);
    // With the contacts off, a plugged-in plug reports no further sockets.
    if (contacts) contacts->SetActive(false);
    OnPluggedIn.Invoke(true);
  }
}

void DeviceConnectionPlug::LevelIsRestarted() {
  _blocked = false;
  if (!rect) return;
  GetEngine().Module<engine::Tweens>().Kill(rect->GetNode());  // a snap must not land after the reset
  rect->SetLocalPosition(engine::Vec3(_startPosition, 0));
  _isConnected = false;
  _currentSocket.Reset();
  // Raised even for a plug that was not connected, so every reset brings its device back to off.
  ChangeState(PlugState::NotConnected);
}

// ---- contacts --------------------------------------------------------------------------------

void DeviceConnectionContacts::OnTriggerEnter2D(engine::Collider2D& other) {
  // The trigger event arrives on the contacts' node, while the connection state lives in the plug.
  if (plug) plug->OnContactTriggerEnter(&other);
}

// ---- cord ------------------------------------------------------------------------------------

void ElasticCord::OnStart() {
  if (startRect) _startPoint = startRect->LocalPosition();
  if (endPointRect) _endPoint = endPointRect->LocalPosition();
  // Starting from the same value keeps the first update from treating the end point as moved.
  _lastPosition = _endPoint;
  Initialize(segment, _startPoint, _endPoint);
}

void ElasticCord::OnUpdate() {
  if (endPointRect) {
    const engine::Vec3 p = endPointRect->LocalPosition();
    // The squared limit of 1e-10 means a move of 0.00001 units or more.
    if ((p - _lastPosition).SqrLength() >= 1e-10f) {
      SetEndPoint(p);
      _lastPosition = p;
    }
  }
  // The passes run even when the end is still, so the cord goes on settling after a move. They are
  // counted per frame, not per second, so the frame rate sets how fast it settles.
  for (int i = 0; i < PASSES_PER_FRAME; ++i) Redraw();
}

void ElasticCord::Initialize(int segments, engine::Vec3 startPoint, engine::Vec3 endPoint) {
  _points.clear();
  _sprites.clear();
  _points.push_back(startPoint);
  CreateSprite(startPoint);
  // With 10 segments from x 0 to x 100 the points lie at 0, 10, 20 and so on up to 100, eleven in
  // all. A count of 1 or less skips the loop, leaving the two ends and no division.
  for (int i = 1; i < segments; ++i) {
    const engine::Vec3 p = startPoint + (endPoint - startPoint) / static_cast<float>(segments) * static_cast<float>(i);
    _points.push_back(p);
    CreateSprite(p);
  }
  _points.push_back(endPoint);
  CreateSprite(endPoint);
}

void ElasticCord::CreateSprite(engine::Vec3 position) {
  engine::Node* copy = spriteTemplate ? CopySegmentImage(spriteTemplate->GetNode(), &GetNode(), cordColor) : nullptr;
  if (!copy) {
    engine::LogError("[ElasticCord] " + GetNode().Path() + ": no segment image to copy");
    // An empty entry keeps _sprites[i] paired with _points[i]; without it later images would
    // follow the wrong points.
    _sprites.emplace_back();
    return;
  }
  copy->GetTransform().SetLocalPosition(position);
  _sprites.emplace_back(engine::RectOf(*copy));
}

void ElasticCord::SetEndPoint(engine::Vec3 position) {
  if (_points.empty() || _sprites.empty()) return;
  // Redraw does not move the last point, so it is set here together with its image.
  _points.back() = position;
  if (engine::UiRect* last = _sprites.back().Get()) last->SetLocalPosition(position);
}

void ElasticCord::RotateSprite(engine::Vec3 target, engine::Vec3 point, engine::UiRect& spriteRect) {
  // From (0, 0) to (10, 10) gives 45 degrees. Two equal points give 0.
  const double degrees = std::atan2(target.y - point.y, target.x - point.x) * 180.0 / std::numbers::pi;
  spriteRect.SetLocalEulerAngles({0, 0, static_cast<float>(degrees)});
}

void ElasticCord::ResizeSprite(engine::UiRect& spriteRect, float distance) {
  const float width = spriteRect.Size().x;
  if (width <= 0) return;
  engine::Vec3 scale = spriteRect.LocalScale();
  // The 3 extra units let an image reach past the next point and cover the joint. A width of 10
  // and a distance of 17 give a scale of 2.
  scale.x = (distance + 3) / width;
  spriteRect.SetLocalScale(scale);
}

void ElasticCord::Redraw() {
  const std::size_t n = _points.size();
  // The unsigned n - 2 below would wrap round with fewer than two points.
  if (n < 2) return;
  auto sprite = [this](std::size_t i) { return i < _sprites.size() ? _sprites[i].Get() : nullptr; };
  auto distance = [](engine::Vec3 a, engine::Vec3 b) { return std::sqrt((a - b).SqrLength()); };
  std::vector<engine::Vec3>& p = _points;

  if (engine::UiRect* s = sprite(0)) {
    RotateSprite((p[0] + p[1]) / 2.f, p[0], *s);
    ResizeSprite(*s, distance(p[0], p[1]));
  }
  // Points are updated in place, so p[i - 1] already holds this pass's position while p[i + 1]
  // still holds the last one. Both ends stay fixed.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const engine::Vec3 m = (p[i - 1] + p[i + 1]) / 2.f;
    // With the default values, a point 10 above its neighbours' midpoint moves by (-1 - 3) * 0.8 =
    // -3.2 in y. A friction of 1 would stop all movement.
    const engine::Vec3 d{(m.x - p[i].x) * elasticity * (1 - friction),
                         (gravity + (m.y - p[i].y) * elasticity) * (1 - friction), 0};
    if (engine::UiRect* s = sprite(i)) {
      // Since m is halfway between the neighbours, the image turns parallel to the line joining
      // them, which smooths the bend.
      RotateSprite(m, p[i - 1], *s);
      ResizeSprite(*s, distance(p[i], p[i + 1]));
      // The image gets the same step as its point, so the two stay together without the position
      // being set anew.
      s->SetLocalPosition(s->LocalPosition() + d);
    }
    p[i] = p[i] + d;
  }
  if (engine::UiRect* s = sprite(n - 1)) {
    // The last image has no next point, so it is turned back towards the one before it.
    RotateSprite((p[n - 2] + p[n - 1]) / 2.f, p[n - 1], *s);
    ResizeSprite(*s, distance(p[n - 2], p[n - 1]));
  }
}
