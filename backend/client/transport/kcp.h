#pragma once

// KCP: an automatic-repeat-request protocol that gives reliable, ordered delivery of whole
// messages over an unreliable datagram link. This is a state machine fed with received
// datagrams and with time; it never reads a clock and never touches a socket. What it wants to
// send leaves through the output callback, one datagram of at most `mtu` bytes per call.
//
// Wire format: a datagram is one or more segments, each a 24-byte little-endian header
//   conv u32 | cmd u8 | frg u8 | wnd u16 | ts u32 | sn u32 | una u32 | len u32
// followed by `len` data bytes. Commands: 81 data (push), 82 acknowledgement, 83 window ask,
// 84 window tell. `frg` counts the fragments still to come in the message (0 = last),
// `wnd` is the sender's free receive window in segments, `una` its next expected sequence
// number (everything below is acknowledged), `ts` the send time that an acknowledgement echoes.
//
// Not thread-safe: the owner serialises every call.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace Ostrel::Quarn {

// Settings of one endpoint. The defaults are those the backend link runs with.
struct KcpSettings {
  uint32_t conversation = 0;
  // Low-latency mode: 30 ms minimum retransmission timeout, timeouts grow by half per resend.
  bool noDelay = true;
  uint32_t interval = 10;         // ms between internal flushes driven by Update
  uint32_t fastResend = 2;        // resend after this many later acknowledgements; 0 = off
  uint32_t sendWindow = 4096;     // segments in flight
  uint32_t receiveWindow = 4096;  // segments the receiver buffers
  uint32_t mtu = 1199;            // largest datagram handed to the output callback
  uint32_t deadLink = 40;         // transmissions of one segment without acknowledgement
};

class Kcp {
 public:
  using Output = std::function<void(const uint8_t* data, size_t length)>;

  static constexpr size_t kHeaderSize = 24;
  static constexpr uint8_t kCmdPush = 81;
  static constexpr uint8_t kCmdAck = 82;
  static constexpr uint8_t kCmdWindowAsk = 83;
  static constexpr uint8_t kCmdWindowTell = 84;
  static constexpr size_t kMaxFragments = 256;  // frg is one byte

  static constexpr uint32_t kRtoDefault = 200;
  static constexpr uint32_t kRtoMin = 100;
  static constexpr uint32_t kRtoMinNoDelay = 30;
  static constexpr uint32_t kRtoMax = 60000;
  static constexpr uint32_t kProbeInitial = 7000;
  static constexpr uint32_t kProbeLimit = 120000;
  // Fast resends while a segment has gone out at most this often; beyond, only timeouts (a
  // guard against resend storms when reordering looks like loss).
  static constexpr uint32_t kFastResendLimit = 10;

  // Results of Send.
  static constexpr int kSendEmpty = -1;
  static constexpr int kSendTooLarge = -2;
  // Results of Input.
  static constexpr int kInputTruncated = -1;    // shorter than a header, or a cut-off header
  static constexpr int kInputConversation = -2;  // a segment of another conversation
  static constexpr int kInputLength = -3;       // a length field beyond the datagram's end
  static constexpr int kInputCommand = -4;      // an unknown command
  // Results of PeekSize / Receive.
  static constexpr int kReceiveNone = -1;
  static constexpr int kReceiveBufferTooSmall = -3;

  // Throws std::invalid_argument for unusable settings (mtu not above the header, zero windows).
  Kcp(const KcpSettings& settings, Output output);

  Kcp(const Kcp&) = delete;
  Kcp& operator=(const Kcp&) = delete;

  // Queues one message (split into fragments of at most mss bytes). 0 on success.
  int Send(const uint8_t* data, size_t length);

  // Feeds one received datagram. Segments before a faulty one are kept; processing stops at
  // the first fault and its error code is returned. 0 when the whole datagram was good.
  int Input(const uint8_t* data, size_t length);

  // Size of the next complete message, or kReceiveNone.
  int PeekSize() const;

  // Moves the next complete message into `buffer`; returns its size or a negative error.
  int Receive(uint8_t* buffer, size_t capacity);

  // Advances the clock to `nowMs`; flushes when the interval has passed.
  void Update(uint32_t nowMs);

  // Sends what is due now (acknowledgements, probes, new and timed-out data). Does nothing
  // before the first Update.
  void Flush();
  // Advances the clock to `nowMs` like Update, and flushes whether or not the interval has
  // passed: what was queued or acknowledged leaves at once.
  void Flush(uint32_t nowMs);
  // The next time (on the Update clock) something is due without new input: a retransmission,
  // a fast resend, a window probe, an acknowledgement or unsent data the window allows (then
  // `nowMs` itself). Nothing while nothing is in flight or queued.
  std::optional<uint32_t> NextDue(uint32_t nowMs) const;

  // Drops every message not yet moved into the send window.
  void ClearSendQueue();

  // 0 while alive; -1 once a segment reached the dead-link limit.
  int State() const { return state_; }

  size_t ReceiveQueueCount() const { return receiveQueue_.size(); }
  size_t SendQueueCount() const { return sendQueue_.size(); }
  size_t ReceiveBufferCount() const { return receiveBufferCount_; }
  size_t SendBufferCount() const { return sendBufferCount_; }

  uint32_t Mss() const { return mss_; }
  uint32_t RemoteWindow() const { return remoteWindow_; }
  uint32_t RetransmissionTimeout() const { return rxRto_; }
  uint32_t SmoothedRtt() const { return srtt_; }
  // Datagrams refused or cut short by Input, and partial messages dropped as inconsistent.
  uint64_t MalformedCount() const { return malformed_; }
  const KcpSettings& Settings() const { return settings_; }

 private:
  struct Outgoing {
    bool used = false;
    uint8_t frg = 0;
    uint32_t ts = 0;
    uint32_t resendAt = 0;
    uint32_t rto = 0;
    uint32_t fastAck = 0;
    uint32_t xmit = 0;
    std::vector<uint8_t> data;
  };
  struct Pending {
    uint8_t frg = 0;
    std::vector<uint8_t> data;
  };
  struct Header {
    uint32_t conv, ts, sn, una, len;
    uint8_t cmd, frg;
    uint16_t wnd;
  };

  Outgoing& SendSlot(uint32_t sn) { return sendRing_[sn % sendRing_.size()]; }
  const Outgoing& SendSlot(uint32_t sn) const { return sendRing_[sn % sendRing_.size()]; }
  Pending& ReceiveSlot(uint32_t sn) { return receiveRing_[sn % receiveRing_.size()]; }
  uint8_t& ReceiveSlotUsed(uint32_t sn) { return receiveUsed_[sn % receiveUsed_.size()]; }

  std::vector<uint8_t> TakeBuffer();
  void GiveBack(std::vector<uint8_t>&& buffer);

  void UpdateRtt(uint32_t rtt);
  void AcknowledgeUpTo(uint32_t una);
  void Acknowledge(uint32_t sn);
  void AdvanceUna();
  void CountFastAck(uint32_t maxAck);
  void AcceptPush(const Header& header, const uint8_t* data);
  void MoveToReceiveQueue();
  void AppendToReceiveQueue(Pending&& segment);
  uint16_t FreeWindow() const;

  void WriteSegment(uint8_t cmd, uint8_t frg, uint32_t ts, uint32_t sn, const uint8_t* data,
                    size_t length, uint16_t window);
  void EmitPending();

  KcpSettings settings_;
  Output output_;
  uint32_t mss_;
  uint32_t minRto_;

  // Sending: messages wait in sendQueue_ until the window has room, then live in sendRing_
  // (indexed by sequence number) for sn in [sendUna_, sendNext_) until acknowledged.
  std::deque<Pending> sendQueue_;
  std::vector<Outgoing> sendRing_;
  size_t sendBufferCount_ = 0;
  uint32_t sendUna_ = 0;
  uint32_t sendNext_ = 0;
  uint32_t remoteWindow_;

  // Receiving: out-of-order segments for sn in [receiveNext_, receiveNext_ + window) wait in
  // receiveRing_; in-order ones move to receiveQueue_, which holds complete messages followed
  // by at most one partial message at its tail (partialCount_ segments, next frg expected).
  std::vector<Pending> receiveRing_;
  std::vector<uint8_t> receiveUsed_;
  size_t receiveBufferCount_ = 0;
  uint32_t receiveNext_ = 0;
  std::deque<Pending> receiveQueue_;
  size_t partialCount_ = 0;
  uint8_t partialNextFrg_ = 0;

  struct AckItem {
    uint32_t sn, ts;
  };
  std::vector<AckItem> acks_;

  bool haveRtt_ = false;
  uint32_t srtt_ = 0;
  uint32_t rttVar_ = 0;
  uint32_t rxRto_ = kRtoDefault;

  uint32_t current_ = 0;
  uint32_t flushAt_ = 0;
  bool updated_ = false;

  bool probeAsk_ = false;   // send a window ask
  bool probeTell_ = false;  // send a window tell
  uint32_t probeAt_ = 0;
  uint32_t probeWait_ = 0;

  int state_ = 0;
  uint64_t malformed_ = 0;

  std::vector<uint8_t> datagram_;
  std::vector<std::vector<uint8_t>> spare_;
};

}  // namespace Ostrel::Quarn
