#pragma once
// Plugging devices in: plugs dragged into free sockets of their own kind switch their devices on;
// the level is won when every device is on. ElasticCord draws the cord between a wall and a plug.
//
// DeviceConnectionLevel: multi-touch is off while the level is enabled. Every reset raises
// LevelRestarted, which puts each plug back at its start (unplugged) and frees each socket.
// Once every device is on, every plug is blocked and the level finishes.
//
// DeviceConnectionPlug: a drag pulls a plugged-in plug out first (75 units up) and then moves it
// with the pointer, clamped into constraintRect. Its contacts carry a trigger collider; touching
// a free socket of the plug's kind, also in the middle of a drag, snaps the plug to the socket
// (0.1 s) and plugs it in; a plugged-in plug no longer follows the drag. The plug's handlers
// are gated by its own state (blocked, connected), not by the level's LevelActive.
//
// Snap place: the plug's tip (`offset`) goes 5 units below the socket's box, in the plug's
// parent space. Sockets are authored as children of a holder at x 0 that sits in the plug's
// parent: the formula adds the holder's local y only.
//
// The engine's 2D bodies have no collision response, so plugs pass over each other; the dragged
// plug is still made dynamic and every other body kinematic. Plug bodies are authored with
// gravityScale 0 (a dynamic body falls otherwise).
//
// ElasticCord: a chain of `segment` + 1 images between the local positions of startRect and
// endPointRect, read as positions in the cord's own space (keep the cord a full-size sibling of
// the end rectangle, not its child). The end follows endPointRect at once; the inner points
// relax towards their neighbours ten times a frame and sag by gravity / elasticity.
#include <array>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/physics/physics2d.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect.h"
#include "game/levelkit/game_level.h"

enum class ConnectionType { usb = 0, euSockets = 1, usaSockets = 2 };
enum class PlugState { NotConnected = 0, Connected = 1 };
enum class SocketState { NotConnected = 0, Connected = 1 };

class DeviceConnectionDevice;
class DeviceConnectionPlug;

class DeviceConnectionLevel : public GameLevel {
 public:
  std::vector<engine::Ref<DeviceConnectionDevice>> devices;
  std::vector<engine::Ref<DeviceConnectionPlug>> plugs;

  // Raised by every reset of the level.
  static inline engine::Event<> LevelRestarted;
  static void ResetStatics();

  void ResetLevel() override;
  void CheckLevelFinished() override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnStart() override;
  void OnDestroy() override;
};

class DeviceConnectionDevice : public engine::Component {
 public:
  engine::Ref<DeviceConnectionPlug> deviceConnectionPlug;
  engine::Ref<engine::Node> deviceOnObject;
  engine::Ref<engine::Animator> anim;  // optional: triggers "On" and "Off"
  bool deviceOn = false;

  // Raised whenever a device switches on.
  static inline engine::Event<> DeviceIsOn;

  void OnPluggedIn(bool state);

 protected:
  void OnStart() override;
  void OnDestroy() override;
};

class DeviceConnectionSocket : public engine::Component {
 public:
  ConnectionType connectionType = ConnectionType::usb;

  // Takes only the two defined states; any other value is refused with a log line.
  void SetState(SocketState state);
  ConnectionType GetConnectionType() const { return connectionType; }
  SocketState GetState() const { return _state; }
  void LevelIsRestarted();

  SocketState _state = SocketState::NotConnected;

 protected:
  void OnStart() override;
  void OnDestroy() override;
};

class DeviceConnectionPlug : public engine::Component,
                             public engine::IBeginDragHandler,
                             public engine::IDragHandler,
                             public engine::IEndDragHandler {
 public:
  static constexpr float PULL_OUT_HEIGHT = 75;
  static constexpr float SNAP_SECONDS = 0.1f;

  // True when plugged in, false when pulled out or reset.
  engine::Event<bool> OnPluggedIn;

  engine::Ref<engine::UiRect> rect;
  engine::Ref<engine::Rigidbody2D> rb;
  ConnectionType connectionType = ConnectionType::usb;
  engine::Ref<engine::UiRect> offset;  // the plug's tip
  engine::Ref<engine::Node> contacts;  // carries the trigger collider and DeviceConnectionContacts
  engine::Ref<engine::UiRect> constraintRect;

  std::vector<engine::Ref<engine::Rigidbody2D>> _anotherPlugsRb;
  engine::Vec2 _startPosition;
  engine::Vec2 _startDragPosition;
  engine::Vec2 _startDragPointerPosition;
  bool _isConnected = false;
  engine::Ref<engine::BoxCollider2D> _boxCollider;
  bool _isScreenCornersAssigned = false;
  std::array<engine::Vec3, 4> _screenCorners{};
  engine::Ref<DeviceConnectionSocket> _currentSocket;
  bool _blocked = false;

  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;

  void ChangeState(PlugState state);
  void MoveToSocket(DeviceConnectionSocket* socket);
  void SetBlocked(bool blocked) { _blocked = blocked; }
  void LevelIsRestarted();
  // The contacts' trigger met `other`: a free socket of the plug's kind takes the plug.
  void OnContactTriggerEnter(engine::Collider2D* other);
  // Where MoveToSocket puts the plug, in the plug's parent space.
  engine::Vec3 SocketPlace(const DeviceConnectionSocket& socket) const;

 protected:
  void OnStart() override;
  void OnDestroy() override;
};

class DeviceConnectionContacts : public engine::Component, public engine::ITriggerHandler2D {
 public:
  engine::Ref<DeviceConnectionPlug> plug;

  void OnTriggerEnter2D(engine::Collider2D& other) override;
};

class ElasticCord : public engine::Component {
 public:
  static constexpr int PASSES_PER_FRAME = 10;

  engine::Ref<engine::UiRect> startRect;
  engine::Ref<engine::UiRect> endPointRect;
  int segment = 10;
  engine::Ref<engine::UiRect> spriteTemplate;  // an inactive image, pivot on its left edge
  engine::Color cordColor = engine::Color::White();
  float gravity = -1;
  float elasticity = 0.3f;
  float friction = 0.2f;

  std::vector<engine::Vec3> _points;
  std::vector<engine::Ref<engine::UiRect>> _sprites;
  engine::Vec3 _lastPosition;
  engine::Vec3 _startPoint;
  engine::Vec3 _endPoint;

  void Initialize(int segments, engine::Vec3 startPoint, engine::Vec3 endPoint);
  void CreateSprite(engine::Vec3 position);
  void SetEndPoint(engine::Vec3 position);
  // One relaxation pass over the points, turning and stretching the images to follow.
  void Redraw();
  static void RotateSprite(engine::Vec3 target, engine::Vec3 point, engine::UiRect& spriteRect);
  static void ResizeSprite(engine::UiRect& spriteRect, float distance);

 protected:
  void OnStart() override;
  void OnUpdate() override;
};
