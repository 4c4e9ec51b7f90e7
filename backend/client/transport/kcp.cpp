/*
 * Cuts outgoing messages into numbered segments, resends them until acknowledged, and puts
 * arriving segments back in order as whole messages. Send only queues; Flush moves queued pieces
 * into the send ring as the window allows and packs acknowledgements, probes and data into
 * datagrams. Input releases acknowledged ring slots and stores pushes, from which in-order
 * segments pass to the queue that Receive empties. Both directions share current_, which moves
 * only in Update and Flush(nowMs), so round trips are measured against the last such call.
 * Sequence numbers and times wrap at 32 bits and are ordered through Diff.
 */
#include "backend/client/transport/kcp.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Ostrel::Quarn {

namespace {

// Signed distance a - b on the wrapping 32-bit clock and sequence space.
int32_t Diff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

uint32_t ReadU32(const uint8_t* p) {
  // Each byte is widened before the shift, because a byte of 0x80 or more promoted to int would
  // overflow when shifted by 24.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 24));
}

// Rounds up to a power of two: 4096 stays 4096, 5000 becomes 8192. Such a size divides 2^32, so sn
// % size runs on without a jump when the sequence number wraps to 0.
size_t RingSize(uint32_t window) {
  size_t size = 1;
  while (size < window) size <<= 1;
  return size;
}

// Bounds the idle buffers kept for reuse.
constexpr size_t kSpareLimit = 1024;

}  // namespace

Kcp::Kcp(const KcpSettings& settings, Output output)
    : settings_(settings), output_(std::move(output)) {
  // Guarantees an mss of at least one byte; a smaller mtu would make the subtraction below wrap or
  // Send divide by zero.
  if (settings_.mtu <= kHeaderSize) throw std::invalid_argument("kcp: mtu must exceed 24 bytes");
  if (settings_.sendWindow == 0 || settings_.receiveWindow == 0)
    throw std::invalid_argument("kcp: windows must be at least one segment");
  // A zero interval would leave flushAt_ standing on current_, so the schedule would never move
  // ahead.
  if (settings_.interval == 0) settings_.interval = 1;
  mss_ = settings_.mtu - static_cast<uint32_t>(kHeaderSize);
  minRto_ = settings_.noDelay ? kRtoMinNoDelay : kRtoMin;
  // Until the peer's first header arrives, its window is taken to equal ours.
  remoteWindow_ = settings_.receiveWindow;
  // The rings are never resized. Live sequence numbers span at most one window, so no two of them
  // share a slot.
  sendRing_.resize(RingSize(settings_.sendWindow));
  receiveRing_.resize(RingSize(settings_.receiveWindow));
  receiveUsed_.assign(receiveRing_.size(), 0);
  datagram_.reserve(settings_.mtu);
}

// The buffer comes back empty but with its old capacity, which spares an allocation when it is
// filled.
std::vector<uint8_t> Kcp::TakeBuffer() {
  if (spare_.empty()) return {};
  std::vector<uint8_t> buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

void Kcp::GiveBack(std::vector<uint8_t>&& buffer) {
  // Past the limit the buffer stays with the caller. One without capacity, such as a moved-from
  // vector, is not worth keeping.
  if (spare_.size() >= kSpareLimit || buffer.capacity() == 0) return;
  buffer.clear();
  spare_.push_back(std::move(buffer));
}

int Kcp::Send(const uint8_t* data, size_t length) {
  if (length == 0) return kSendEmpty;
  // Rounds up: with an mss of 1175, 2400 bytes make three pieces of 1175, 1175 and 50, numbered 2,
  // 1, 0 in frg. The size check comes before any queueing, so a refused message leaves no
  // fragments behind.
  const size_t count = (length + mss_ - 1) / mss_;
  if (count > kMaxFragments) return kSendTooLarge;
  for (size_t i = 0; i < count; ++i) {
    const size_t offset = i * mss_;
    const size_t piece = std::min<size_t>(mss_, length - offset);
    Pending segment;
    segment.frg = static_cast<uint8_t>(count - i - 1);
    segment.data = TakeBuffer();
    segment.data.assign(data + offset, data + offset + piece);
    sendQueue_.push_back(std::move(segment));
  }
  return 0;
}

int Kcp::Input(const uint8_t* data, size_t length) {
  if (data == nullptr || length < kHeaderSize) {
    ++malformed_;
    return kInputTruncated;
  }
  // The highest acknowledged number is gathered over the whole datagram, so one datagram raises a
  // waiting segment's fastAck by one at most, however many acknowledgements it holds.
  bool haveAck = false;
  uint32_t maxAck = 0;
  int result = 0;
  size_t pos = 0;
  while (pos < length) {
    const size_t left = length - pos;
    if (left < kHeaderSize) {
      result = kInputTruncated;
      break;
    }
    const uint8_t* p = data + pos;
    Header h;
    h.conv = ReadU32(p);
    h.cmd = p[4];
    h.frg = p[5];
    h.wnd = ReadU16(p + 6);
    h.ts = ReadU32(p + 8);
    h.sn = ReadU32(p + 12);
    h.una = ReadU32(p + 16);
    h.len = ReadU32(p + 20);
    if (h.conv != settings_.conversation) {
      result = kInputConversation;
      break;
    }
    // Compared with the bytes left instead of adding to pos, since len may be close to 2^32. The
    // header check above keeps the subtraction from wrapping.
    if (h.len > left - kHeaderSize) {
      result = kInputLength;
      break;
    }
    if (h.cmd < kCmdPush || h.cmd > kCmdWindowTell) {
      result = kInputCommand;
      break;
    }
    // Window and una are taken from each accepted header, whatever its command, so data segments
    // acknowledge too.
    remoteWindow_ = h.wnd;
    AcknowledgeUpTo(h.una);
    switch (h.cmd) {
      case kCmdAck:
        // An echoed time ahead of current_ gives no sample; the unsigned difference would be
        // enormous.
        if (Diff(current_, h.ts) >= 0) UpdateRtt(current_ - h.ts);
        Acknowledge(h.sn);
        if (!haveAck || Diff(h.sn, maxAck) > 0) maxAck = h.sn;
        haveAck = true;
        break;
      case kCmdPush:
        // A push beyond the window gets no acknowledgement, so the peer must resend it. One below
        // receiveNext_ is a duplicate: it is acknowledged again, as the first acknowledgement may
        // be lost, but its data is not stored.
        if (Diff(h.sn, receiveNext_ + settings_.receiveWindow) < 0) {
          acks_.push_back({h.sn, h.ts});
          if (Diff(h.sn, receiveNext_) >= 0) AcceptPush(h, p + kHeaderSize);
        }
        break;
      case kCmdWindowAsk:
        probeTell_ = true;
        break;
      default:  // window tell: the window field above is all it carries
        break;
    }
    pos += kHeaderSize + h.len;
  }
  if (haveAck) CountFastAck(maxAck);
  if (result != 0) ++malformed_;
  return result;
}

// Smooths the samples and derives the timeout. A first sample of 100 gives srtt 100, variation 50
// and a timeout of 100 + 4 * 50 = 300. A following 140 gives variation (150 + 40) / 4 = 47, srtt
// (700 + 140) / 8 = 105 and a timeout of 293.
void Kcp::UpdateRtt(uint32_t rtt) {
  const int64_t sample = std::min<uint32_t>(rtt, kRtoMax);
  if (!haveRtt_) {
    haveRtt_ = true;
    srtt_ = static_cast<uint32_t>(sample);
    rttVar_ = static_cast<uint32_t>(sample / 2);
  } else {
    const int64_t delta = sample > srtt_ ? sample - srtt_ : srtt_ - sample;
    rttVar_ = static_cast<uint32_t>((3 * static_cast<int64_t>(rttVar_) + delta) / 4);
    srtt_ = static_cast<uint32_t>((7 * static_cast<int64_t>(srtt_) + sample) / 8);
    if (srtt_ < 1) srtt_ = 1;
  }
  const int64_t rto =
      static_cast<int64_t>(srtt_) + std::max<int64_t>(settings_.interval, 4 * int64_t{rttVar_});
  rxRto_ = static_cast<uint32_t>(std::clamp<int64_t>(rto, minRto_, kRtoMax));
}

// Steps over slots that were acknowledged out of order, so sendUna_ rests on the oldest
// outstanding segment or on sendNext_.
void Kcp::AdvanceUna() {
  while (sendUna_ != sendNext_ && !SendSlot(sendUna_).used) ++sendUna_;
}

void Kcp::AcknowledgeUpTo(uint32_t una) {
  // The peer cannot acknowledge what was never sent.
  if (Diff(una, sendNext_) > 0) una = sendNext_;
  // una itself is not acknowledged: with sendUna_ at 5, una 8 releases 5, 6 and 7. Slots already
  // freed by Acknowledge are skipped, which keeps sendBufferCount_ from dropping twice.
  while (sendUna_ != sendNext_ && Diff(una, sendUna_) > 0) {
    Outgoing& slot = SendSlot(sendUna_);
    if (slot.used) {
      slot.used = false;
      GiveBack(std::move(slot.data));
      --sendBufferCount_;
    }
    ++sendUna_;
  }
  AdvanceUna();
}

void Kcp::Acknowledge(uint32_t sn) {
  // The range check must precede the lookup, because an old or unsent number would map onto
  // another segment's slot.
  if (Diff(sn, sendUna_) < 0 || Diff(sn, sendNext_) >= 0) return;
  Outgoing& slot = SendSlot(sn);
  if (!slot.used) return;
  slot.used = false;
  GiveBack(std::move(slot.data));
  --sendBufferCount_;
  AdvanceUna();
}

// With 5 the oldest outstanding and 8 acknowledged, each of 5, 6 and 7 still unacknowledged gains
// one. Flush resends early once the count reaches fastResend.
void Kcp::CountFastAck(uint32_t maxAck) {
  for (uint32_t sn = sendUna_; sn != sendNext_ && Diff(sn, maxAck) < 0; ++sn) {
    Outgoing& slot = SendSlot(sn);
    if (slot.used) ++slot.fastAck;
  }
}

void Kcp::AcceptPush(const Header& header, const uint8_t* data) {
  uint8_t& used = ReceiveSlotUsed(header.sn);
  // The first copy of a segment wins. Input has already checked that the number lies inside the
  // window.
  if (!used) {
    Pending& slot = ReceiveSlot(header.sn);
    slot.frg = header.frg;
    slot.data.assign(data, data + header.len);
    used = 1;
    ++receiveBufferCount_;
  }
  MoveToReceiveQueue();
}

// Stops at the first gap or when the queue is full. Receive calls it again after making room, so
// segments held back in the ring are not stranded.
void Kcp::MoveToReceiveQueue() {
  while (receiveQueue_.size() < settings_.receiveWindow && ReceiveSlotUsed(receiveNext_)) {
    Pending& slot = ReceiveSlot(receiveNext_);
    Pending segment;
    segment.frg = slot.frg;
    segment.data = std::move(slot.data);
    // The slot gets a recycled buffer in exchange, so the next push stored here may need no
    // allocation.
    slot.data = TakeBuffer();
    ReceiveSlotUsed(receiveNext_) = 0;
    --receiveBufferCount_;
    ++receiveNext_;
    AppendToReceiveQueue(std::move(segment));
  }
}

// Keeps the queue as whole messages plus at most one partial at the tail. Fragments 2, 1, 0 take
// partialCount_ to 1, then 2, and the last one completes a message of three segments and resets it
// to 0.
void Kcp::AppendToReceiveQueue(Pending&& segment) {
  const uint8_t frg = segment.frg;
  if (partialCount_ > 0) {
    if (frg == partialNextFrg_) {
      receiveQueue_.push_back(std::move(segment));
      if (frg != 0) {
        ++partialCount_;
        --partialNextFrg_;
        return;
      }
      const size_t count = partialCount_ + 1;
      partialCount_ = 0;
      size_t total = 0;
      for (size_t i = receiveQueue_.size() - count; i < receiveQueue_.size(); ++i)
        total += receiveQueue_[i].data.size();
      if (total == 0) {  // an empty message carries nothing and would stall the reader
        for (size_t i = 0; i < count; ++i) {
          GiveBack(std::move(receiveQueue_.back().data));
          receiveQueue_.pop_back();
        }
      }
      return;
    }
    // The fragments do not count down: drop the broken message and start over with this one.
    for (size_t i = 0; i < partialCount_; ++i) {
      GiveBack(std::move(receiveQueue_.back().data));
      receiveQueue_.pop_back();
    }
    partialCount_ = 0;
    ++malformed_;
  }
  if (frg == 0 && segment.data.empty()) {
    GiveBack(std::move(segment.data));
    return;
  }
  receiveQueue_.push_back(std::move(segment));
  if (frg != 0) {
    partialCount_ = 1;
    partialNextFrg_ = static_cast<uint8_t>(frg - 1);
  }
}

int Kcp::PeekSize() const {
  // The partial message sits at the tail, so more entries than partialCount_ means the front
  // message is complete, and its first frg plus one is its length in segments.
  if (receiveQueue_.size() <= partialCount_) return kReceiveNone;
  const size_t count = static_cast<size_t>(receiveQueue_.front().frg) + 1;
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += receiveQueue_[i].data.size();
  return static_cast<int>(total);
}

int Kcp::Receive(uint8_t* buffer, size_t capacity) {
  const int size = PeekSize();
  if (size < 0) return kReceiveNone;
  // The message stays queued, so the caller can try again with a larger buffer.
  if (static_cast<size_t>(size) > capacity) return kReceiveBufferTooSmall;
  const bool wasFull = receiveQueue_.size() >= settings_.receiveWindow;
  const size_t count = static_cast<size_t>(receiveQueue_.front().frg) + 1;
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    Pending& segment = receiveQueue_.front();
    if (!segment.data.empty()) std::memcpy(buffer + pos, segment.data.data(), segment.data.size());
    pos += segment.data.size();
    GiveBack(std::move(segment.data));
    receiveQueue_.pop_front();
  }
  MoveToReceiveQueue();
  // The window was closed and has opened again: tell the sender without waiting for its probe.
  if (wasFull && receiveQueue_.size() < settings_.receiveWindow) probeTell_ = true;
  return size;
}

uint16_t Kcp::FreeWindow() const {
  if (receiveQueue_.size() >= settings_.receiveWindow) return 0;
  // Only the ordered queue counts against the window, not segments waiting in the ring. The cap
  // fits the 16-bit header field.
  return static_cast<uint16_t>(
      std::min<size_t>(settings_.receiveWindow - receiveQueue_.size(), 0xFFFF));
}

void Kcp::Update(uint32_t nowMs) {
  current_ = nowMs;
  if (!updated_) {
    updated_ = true;
    flushAt_ = current_;
  }
  int32_t slap = Diff(current_, flushAt_);
  // A clock jump of ten seconds or more in either direction restarts the schedule and flushes now.
  if (slap >= 10000 || slap < -10000) {
    flushAt_ = current_;
    slap = 0;
  }
  if (slap >= 0) {
    // Adding the interval keeps a steady beat: due at 100 and called at 103, the next flush is due
    // at 110. Called at 125 instead, 110 is already past, so the beat restarts at 135.
    flushAt_ += settings_.interval;
    if (Diff(current_, flushAt_) >= 0) flushAt_ = current_ + settings_.interval;
    Flush();
  }
}

void Kcp::Flush(uint32_t nowMs) {
  current_ = nowMs;
  if (!updated_) {
    updated_ = true;
    flushAt_ = current_;
  }
  // The interval clock moves on as in Update, so a flush here stands for the one it was due.
  if (Diff(current_, flushAt_) >= 0) flushAt_ = current_ + settings_.interval;
  Flush();
}

std::optional<uint32_t> Kcp::NextDue(uint32_t nowMs) const {
  if (!updated_) return std::nullopt;
  if (!acks_.empty() || probeAsk_ || probeTell_) return nowMs;
  const uint32_t limit = std::min(settings_.sendWindow, remoteWindow_);
  // The unsigned difference stays right across the wrap. If the peer's window shrinks below what
  // is in flight, nothing new is due.
  if (!sendQueue_.empty() && sendNext_ - sendUna_ < limit) return nowMs;
  std::optional<uint32_t> due;
  auto earliest = [&](uint32_t at) {
    if (Diff(at, nowMs) < 0) at = nowMs;
    if (!due || Diff(at, *due) < 0) due = at;
  };
  // A zero probeWait_ means Flush has not yet started the probe timer, so a flush is due now.
  if (remoteWindow_ == 0) earliest(probeWait_ == 0 ? nowMs : probeAt_);
  for (uint32_t sn = sendUna_; sn != sendNext_; ++sn) {
    const Outgoing& slot = SendSlot(sn);
    if (!slot.used) continue;
    // Must match the send conditions in Flush, or the owner would wake too late or for nothing.
    if (slot.xmit == 0 || (settings_.fastResend > 0 && slot.fastAck >= settings_.fastResend &&
                           slot.xmit <= kFastResendLimit))
      return nowMs;
    earliest(slot.resendAt);
  }
  return due;
}

void Kcp::WriteSegment(uint8_t cmd, uint8_t frg, uint32_t ts, uint32_t sn, const uint8_t* data,
                       size_t length, uint16_t window) {
  // Segments share a datagram until the next would pass the mtu. At 1199 bytes, 49 bare
  // acknowledgements fit (1176 bytes) and a fiftieth starts a new one.
  if (datagram_.size() + kHeaderSize + length > settings_.mtu) EmitPending();
  PutU32(datagram_, settings_.conversation);
  datagram_.push_back(cmd);
  datagram_.push_back(frg);
  datagram_.push_back(static_cast<uint8_t>(window));
  datagram_.push_back(static_cast<uint8_t>(window >> 8));
  PutU32(datagram_, ts);
  PutU32(datagram_, sn);
  PutU32(datagram_, receiveNext_);
  PutU32(datagram_, static_cast<uint32_t>(length));
  if (length > 0) datagram_.insert(datagram_.end(), data, data + length);
}

void Kcp::EmitPending() {
  if (datagram_.empty()) return;
  if (output_) output_(datagram_.data(), datagram_.size());
  datagram_.clear();
}

void Kcp::Flush() {
  if (!updated_) return;
  const uint16_t window = FreeWindow();

  for (const AckItem& ack : acks_) WriteSegment(kCmdAck, 0, ack.ts, ack.sn, nullptr, 0, window);
  acks_.clear();

  // A closed remote window: ask for its size now and then, backing off.
  if (remoteWindow_ == 0) {
    // The first flush that sees a closed window only starts the timer at 7000 ms. Each expiry
    // sends an ask and lengthens the wait by half, to 10500, 15750 and so on up to the limit.
    if (probeWait_ == 0) {
      probeWait_ = kProbeInitial;
      probeAt_ = current_ + probeWait_;
    } else if (Diff(current_, probeAt_) >= 0) {
      probeWait_ = std::max(probeWait_, kProbeInitial);
      probeWait_ = std::min(probeWait_ + probeWait_ / 2, kProbeLimit);
      probeAt_ = current_ + probeWait_;
      probeAsk_ = true;
    }
  } else {
    probeWait_ = 0;
    probeAt_ = 0;
  }
  if (probeAsk_) WriteSegment(kCmdWindowAsk, 0, current_, 0, nullptr, 0, window);
  if (probeTell_) WriteSegment(kCmdWindowTell, 0, current_, 0, nullptr, 0, window);
  probeAsk_ = false;
  probeTell_ = false;

  const uint32_t limit = std::min(settings_.sendWindow, remoteWindow_);
  while (!sendQueue_.empty() && sendNext_ - sendUna_ < limit) {
    Pending& next = sendQueue_.front();
    Outgoing& slot = SendSlot(sendNext_);
    slot.used = true;
    slot.frg = next.frg;
    std::swap(slot.data, next.data);
    // Zero transmissions marks the segment as new, so the loop below sends it in this same flush.
    slot.xmit = 0;
    slot.fastAck = 0;
    slot.rto = rxRto_;
    slot.resendAt = current_;
    slot.ts = current_;
    GiveBack(std::move(next.data));
    sendQueue_.pop_front();
    ++sendBufferCount_;
    ++sendNext_;
  }

  // Outside low-latency mode the first timeout gets an extra eighth: 200 becomes 225.
  const uint32_t firstExtra = settings_.noDelay ? 0 : (rxRto_ >> 3);
  for (uint32_t sn = sendUna_; sn != sendNext_; ++sn) {
    Outgoing& slot = SendSlot(sn);
    if (!slot.used) continue;
    bool send = false;
    if (slot.xmit == 0) {
      send = true;
      slot.xmit = 1;
      slot.rto = rxRto_;
      slot.resendAt = current_ + slot.rto + firstExtra;
    } else if (Diff(current_, slot.resendAt) >= 0) {
      send = true;
      ++slot.xmit;
      // From 200, low-latency mode goes to 300 and 450; otherwise the timeout at least doubles, to
      // 400 and 800.
      const uint32_t step = settings_.noDelay ? slot.rto / 2 : std::max(slot.rto, rxRto_);
      slot.rto = std::min(slot.rto + step, kRtoMax);
      slot.resendAt = current_ + slot.rto;
    } else if (settings_.fastResend > 0 && slot.fastAck >= settings_.fastResend &&
               slot.xmit <= kFastResendLimit) {
      send = true;
      ++slot.xmit;
      slot.fastAck = 0;
      slot.resendAt = current_ + slot.rto;
    }
    if (!send) continue;
    // Stamped anew on each transmission, so the echoed time belongs to the latest one.
    slot.ts = current_;
    WriteSegment(kCmdPush, slot.frg, slot.ts, sn, slot.data.data(), slot.data.size(), window);
    if (slot.xmit >= settings_.deadLink) state_ = -1;
  }
  EmitPending();
}

// Segments already in the ring are kept, since the peer would wait forever for a missing sequence
// number.
void Kcp::ClearSendQueue() {
  for (Pending& pending : sendQueue_) GiveBack(std::move(pending.data));
  sendQueue_.clear();
}

}  // namespace Ostrel::Quarn
