/*
 * Simulates the parts of a phone that other code reads: sample clips that act as ring buffers, a
 * microphone, the media volume, local time and messages sent to components by name. The microphone
 * has no update step of its own; a recording advances when IsRecording or GetPosition calls Catch,
 * which compares the real time since Start with the samples already written. Start shares the clip
 * with its caller, so the samples show up there after such a call. Posted messages pass through
 * the main-thread queue before the type registry hands them to the components.
 */
#include "engine/device/device.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"

namespace engine {

bool AudioClip::GetData(std::vector<float>& out, int offset) const {
  if (data_.empty()) return false;
  const std::size_t n = data_.size();
  // C++ % keeps the sign of the dividend, so n is added and the remainder taken again: with n = 10
  // and offset -3, -3 % 10 is -3, plus 10 is 7, and reading starts at sample 7.
  std::size_t start = static_cast<std::size_t>(((offset % static_cast<int>(n)) + static_cast<int>(n)) % static_cast<int>(n));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = data_[(start + i) % n];
  return true;
}

// Wraps as GetData does and never grows the clip; where in is longer than the clip, its later
// samples overwrite its earlier ones.
void AudioClip::SetData(const std::vector<float>& in, int offset) {
  if (data_.empty()) return;
  const std::size_t n = data_.size();
  std::size_t start = static_cast<std::size_t>(((offset % static_cast<int>(n)) + static_cast<int>(n)) % static_cast<int>(n));
  for (std::size_t i = 0; i < in.size(); ++i) data_[(start + i) % n] = in[i];
}

// ---- microphone -------------------------------------------------------------------------------

std::vector<std::string> Microphone::Devices() const {
  std::vector<std::string> names;
  for (const auto& d : devices_) names.push_back(d.name);
  return names;
}

void Microphone::SetDevices(std::vector<std::string> devices) {
  devices_.clear();
  for (auto& name : devices) devices_.push_back(DeviceCaps{std::move(name)});
}

// An empty name means the first device. The result points into devices_, so it must not be kept
// across SetDevices.
const Microphone::DeviceCaps* Microphone::FindDevice(std::string_view device) const {
  if (device.empty()) return devices_.empty() ? nullptr : &devices_.front();
  for (const auto& d : devices_)
    if (d.name == device) return &d;
  return nullptr;
}

void Microphone::GetCaps(std::string_view device, int& minFrequency, int& maxFrequency) const {
  const DeviceCaps* d = FindDevice(device);
  minFrequency = d ? d->minFrequency : 0;
  maxFrequency = d ? d->maxFrequency : 0;
}

void Microphone::SetCaps(std::string_view device, int minFrequency, int maxFrequency) {
  // Without devices begin() equals end(), so an empty name also ends in the error branch.
  auto it = device.empty() ? devices_.begin()
                           : std::find_if(devices_.begin(), devices_.end(), [&](const DeviceCaps& d) { return d.name == device; });
  if (it == devices_.end()) {
    LogError("[Microphone] no device \"" + std::string(device) + "\"");
    return;
  }
  it->minFrequency = minFrequency;
  it->maxFrequency = maxFrequency;
}

Microphone::Recording* Microphone::Find(std::string_view device) {
  auto it = recordings_.find(device);
  return it == recordings_.end() ? nullptr : &it->second;
}

std::shared_ptr<AudioClip> Microphone::Start(std::string_view device, bool loop, int lengthSeconds, int frequency) {
  const DeviceCaps* caps = FindDevice(device);
  std::string name = caps ? caps->name : std::string(device);
  if (!caps || lengthSeconds <= 0 || frequency <= 0) {
    LogError("[Microphone] cannot record from \"" + name + "\"");
    return nullptr;
  }
  auto clip = std::make_shared<AudioClip>("Microphone", lengthSeconds * frequency, frequency);
  // The key is the text the caller passed, not the resolved device name: a recording started with
  // an empty name is found and ended with an empty name. Starting again under the same key
  // replaces the entry.
  recordings_[std::string(device)] = {clip, loop, engine_.GetClock().RealtimeSinceStartup(), 0};
  return clip;
}

void Microphone::End(std::string_view device) {
  if (auto it = recordings_.find(device); it != recordings_.end()) recordings_.erase(it);
}

// Catches up first, so the answer holds for the present moment. A recording that does not loop
// reports false once its clip is full, yet its entry stays until End or the next Start, and
// GetPosition then returns the clip's length.
bool Microphone::IsRecording(std::string_view device) {
  Recording* r = Find(device);
  if (!r) return false;
  Catch(*r);
  return r->loop || r->written < r->clip->Samples();
}

// Writes what the microphone heard since the last look, as real time went by.
void Microphone::Catch(Recording& r) {
  const double elapsed = engine_.GetClock().RealtimeSinceStartup() - r.startReal;
  long long target = static_cast<long long>(std::floor(elapsed * r.clip->Frequency()));
  if (!r.loop) target = std::min<long long>(target, r.clip->Samples());
  if (target <= r.written) return;
  // After a gap longer than the clip only the newest full pass would survive, so no more than that
  // is made. With a looping clip of 100 samples, written 90 and target 250, the chunk holds 100
  // samples, not 160, and starts at (250 - 100) % 100 = 50.
  std::vector<float> chunk(static_cast<std::size_t>(std::min<long long>(target - r.written, r.clip->Samples())));
  // The alternating sign keeps the samples centred on zero while each has the magnitude of level_.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = ((r.written + static_cast<long long>(i)) % 2 == 0) ? level_ : -level_;
  r.clip->SetData(chunk, static_cast<int>((target - static_cast<long long>(chunk.size())) % r.clip->Samples()));
  r.written = target;
}

int Microphone::GetPosition(std::string_view device) {
  Recording* r = Find(device);
  if (!r) return 0;
  Catch(*r);
  return static_cast<int>(r->loop ? r->written % r->clip->Samples() : r->written);
}

// ---- device -----------------------------------------------------------------------------------

Device::Device(Engine& engine) : engine_(engine), mic_(engine) {}

// Max is raised to 0 first so that the upper bound for current cannot be negative. Both fields are
// stored before the event, so a listener that reads them sees the new state; from 10 of 15, a call
// with (20, 15) stores 15 of 15 and sends 1.
void Device::SetMediaVolumeSteps(int current, int max) {
  if (max < 0) max = 0;
  current = std::max(0, std::min(current, max));
  bool changed = current != volume_ || max != maxVolume_;
  volume_ = current;
  maxVolume_ = max;
  if (changed) volumeChanged.Invoke(MediaVolume());
}

LocalTime Device::LocalNow() const {
  auto utc = engine_.GetClock().UtcNow();
  // The offset is added before the split and gmtime_r applies no zone of its own, so the host's
  // time zone has no influence.
  std::time_t t = std::chrono::system_clock::to_time_t(utc + utcOffset_);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

void Device::PostPlatformMessage(std::string nodeName, std::string method, std::string arg) {
  Engine* e = &engine_;
  // The task owns its strings because it may run after the caller's are gone.
  engine_.GetMainThread().Post([e, nodeName = std::move(nodeName), method = std::move(method), arg = std::move(arg)] {
    e->Module<Device>().DeliverPlatformMessage(nodeName, method, arg);
  });
}

bool Device::DeliverPlatformMessage(std::string_view nodeName, std::string_view method, std::string_view arg) {
  Node* n = engine_.GetWorld().FindByName(nodeName);
  if (!n) {
    LogError("[Device] platform message " + std::string(method) + ": no object named \"" + std::string(nodeName) + "\"");
    return false;
  }
  bool taken = false;
  for (Component* c : n->Components()) {
    if (!TypeRegistry::Global().HasMethod(*c, method)) continue;
    // Set for a component that has the method, whatever the call then does; false therefore means
    // that nobody had it.
    taken = true;
    TypeRegistry::Global().Call(*c, method, std::string(arg));
  }
  if (!taken) LogError("[Device] platform message: \"" + std::string(nodeName) + "\" has no operation " + std::string(method));
  return taken;
}

}  // namespace engine
