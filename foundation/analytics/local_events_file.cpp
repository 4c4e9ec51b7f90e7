/*
 * Appends analytics calls as JSON lines to one file per folder. A caller takes the shared writer
 * from For, converts framework values with the ToJson overloads, which call each other for nested
 * maps and lists, and hands the object to Append. Conversion touches no member state, so only
 * Append and Failed take the lock.
 */
#include "foundation/analytics/local_events_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>

#include "engine/core/log.h"
#include "foundation/message/type_converter.h"

namespace Ostrel::Framework {

// The registry holds weak pointers, so it never keeps a writer alive: when the last holder lets go
// the stream closes, and the next call makes a new writer.
std::shared_ptr<LocalEventsFile> LocalEventsFile::For(const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::weak_ptr<LocalEventsFile>> writers;
  const std::filesystem::path file = folder / kFileName;
  std::lock_guard lock(mutex);
  std::erase_if(writers, [](const auto& entry) { return entry.second.expired(); });
  // Indexing inserts an empty weak pointer for an unseen path; its lock() gives null, so the code
  // goes on to create the writer.
  if (auto existing = writers[file].lock()) return existing;
  auto made = std::make_shared<LocalEventsFile>(file);
  writers[file] = made;
  return made;
}

bool LocalEventsFile::Failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

void LocalEventsFile::Append(std::string_view service, std::string_view call, const nlohmann::ordered_json& arguments) {
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["service"] = service;
  line["call"] = call;
  if (arguments.is_object()) {
    // A member named "service" or "call" replaces the value set above but keeps its place at the
    // front.
    for (const auto& [key, value] : arguments.items()) line[key] = value;
  }
  // Indent -1 keeps the object on one line, and the replace handler substitutes invalid UTF-8,
  // where the default would throw.
  const std::string text = line.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  std::string failure;
  {
    std::lock_guard lock(mutex_);
    if (failed_) return;
    if (!out_.is_open()) {
      errno = 0;
      out_.open(path_, std::ios::app | std::ios::binary);
      if (!out_) failure = std::string("cannot be opened (") + std::strerror(errno) + ")";
    }
    if (failure.empty()) {
      out_ << text << '\n';
      // Flushing each line makes a write error show in the stream state now, while this call can
      // still report it.
      out_.flush();
      if (!out_) failure = "cannot be written";
    }
    if (!failure.empty()) {
      failed_ = true;
      out_.close();
    }
  }
  // Logged after the lock is released, and only by the call that set failed_, since later ones
  // return early.
  if (!failure.empty())
    engine::LogError("[Analytics] The local events file " + path_.string() + " " + failure +
                     ": the analytics lines of this run are not kept");
}

double LocalEventsFile::FloatAsDouble(float value) {
  // Through the float's shortest text, so 0.1f is written 0.1 and not 0.10000000149.
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value);
  // The plain widened value stands if formatting fails.
  double out = value;
  if (written.ec == std::errc()) std::from_chars(text, written.ptr, out);
  return out;
}

nlohmann::ordered_json LocalEventsFile::ToJson(const Dictionary& map) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [key, value] : map) out[key] = ToJson(value);
  return out;
}

nlohmann::ordered_json LocalEventsFile::ToJson(const Value& value) {
  const auto& s = value.storage();
  if (value.IsNull()) return nullptr;
  if (const auto* b = std::get_if<bool>(&s)) return *b;
  if (const auto* i = std::get_if<std::int32_t>(&s)) return *i;
  if (const auto* l = std::get_if<std::int64_t>(&s)) return *l;
  if (const auto* u = std::get_if<std::uint16_t>(&s)) return *u;
  if (const auto* u = std::get_if<std::uint32_t>(&s)) return *u;
  if (const auto* u = std::get_if<std::uint64_t>(&s)) return *u;
  if (const auto* f = std::get_if<float>(&s)) return FloatAsDouble(*f);
  if (const auto* d = std::get_if<double>(&s)) return *d;
  if (const auto* t = std::get_if<std::string>(&s)) return *t;
  if (const auto* list = std::get_if<ListPtr>(&s)) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Value& v : **list) out.push_back(ToJson(v));
    return out;
  }
  if (const auto* map = std::get_if<DictionaryPtr>(&s)) return ToJson(**map);
  // Kinds not matched above are written as their invariant text.
  return ToInvariantString(value);
}

}  // namespace Ostrel::Framework
