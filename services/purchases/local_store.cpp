/*
 * Turns catalogue text into checked settings and then acts as a store with them: an initialisation
 * builds the products, and a purchase runs through Purchase, Answer and Deliver until the listener
 * says it is complete. Scripted results arrive through After(), the player's through the
 * presenter's callback. These steps share state_: records are added and saved before they are
 * delivered, and Deliver takes one out once the listener has completed it. InitializeStore has to
 * succeed first, because it loads that state and creates the controller through which purchases
 * start and products are found.
 */
#include "services/purchases/local_store.h"

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/task.h"
#include "services/delayed_invoke.h"

namespace Ostrel::Purchasing {

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

const std::string kTag = "[LocalStore] ";

// Thrown by the parsing helpers below for a value the catalogue may not hold. Parse catches it as
// std::exception, together with the JSON library's own exceptions, and its text becomes the error
// shown in the log, so a message should name the member it is about.
struct BadCatalogue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Rejects members outside the allowed set, so a misspelt optional member such as "pric" fails the
// parse instead of silently leaving a default in place. It also guarantees an object to the code
// that follows, which looks up members of the same value.
void OnlyMembers(const Json& object, const std::set<std::string>& allowed, const std::string& where) {
  if (!object.is_object()) throw BadCatalogue(where + " is not an object");
  for (const auto& [key, value] : object.items())
    if (!allowed.count(key)) throw BadCatalogue("unknown member \"" + key + "\"" + (where.empty() ? "" : " in " + where));
}

// The bounds are tested as long long before the value is narrowed, so the result fits an int. A
// number written with a fraction is refused even when it is whole: 300 passes, 300.0 does not,
// because the library holds it as floating point.
int NonNegative(const Json& value, const std::string& name) {
  if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > 1'000'000'000)
    throw BadCatalogue(name + " must be a whole number of 0 or more");
  return value.get<int>();
}

// An outcome has two forms. The plain text "success" keeps the defaults, a delay of 300 ms and the
// reason Unknown; the object {"result": "success", "delayMs": 1000} gives the same kind with a
// delay of 1000. Both forms end in the one chain of names below, so a new result is added there
// once.
LocalStoreCatalogue::Outcome ParseOutcome(const Json& value, const std::string& where) {
  LocalStoreCatalogue::Outcome outcome;
  std::string result;
  if (value.is_string()) {
    result = value.get<std::string>();
  } else {
    OnlyMembers(value, {"result", "reason", "delayMs"}, where);
    if (!value.contains("result") || !value["result"].is_string()) throw BadCatalogue(where + " needs a \"result\" text");
    result = value["result"].get<std::string>();
    if (value.contains("delayMs")) outcome.delayMs = NonNegative(value["delayMs"], where + " delayMs");
    if (value.contains("reason")) {
      // A reason beside another result is refused rather than ignored, which is why the result is
      // read first. A failure without a reason stays Unknown.
      if (result != "failure") throw BadCatalogue(where + ": a \"reason\" goes with \"failure\" only");
      if (!value["reason"].is_string()) throw BadCatalogue(where + " reason must be a text");
      std::optional<PurchaseFailureReason> reason = ParseReason(value["reason"].get<std::string>());
      if (!reason) throw BadCatalogue(where + ": unknown failure reason \"" + value["reason"].get<std::string>() + "\"");
      outcome.reason = *reason;
    }
  }
  if (result == "ask") outcome.kind = LocalStoreCatalogue::Outcome::Ask;
  else if (result == "success") outcome.kind = LocalStoreCatalogue::Outcome::Success;
  else if (result == "cancel") outcome.kind = LocalStoreCatalogue::Outcome::Cancel;
  else if (result == "failure") outcome.kind = LocalStoreCatalogue::Outcome::Failure;
  else if (result == "pending") outcome.kind = LocalStoreCatalogue::Outcome::Pending;
  else throw BadCatalogue(where + ": unknown result \"" + result + "\"");
  return outcome;
}

double ParseDecimal(const std::string& text, const std::string& where) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text has to be used up: "1,99" stops at the comma with the value 1, so ptr is not
  // end and the text is refused. from_chars ignores the locale, so the decimal sign is a point on
  // every machine.
  if (ec != std::errc() || ptr != end || text.empty() || value < 0) throw BadCatalogue(where + " decimalPrice \"" + text + "\" is not a price");
  return value;
}

Json RecordJson(const LocalStore::Record& r) {
  return Json{{"productId", r.productId}, {"transactionId", r.transactionId}, {"receipt", r.receipt}};
}

// at() throws on a missing member and get() on a wrong type, so one damaged record fails the whole
// list. LoadState catches that and sets the file aside.
std::vector<LocalStore::Record> RecordsFrom(const Json& list) {
  if (!list.is_array()) throw std::runtime_error("a purchase list is not an array");
  std::vector<LocalStore::Record> out;
  for (const Json& item : list)
    out.push_back({item.at("productId").get<std::string>(), item.at("transactionId").get<std::string>(),
                   item.at("receipt").get<std::string>()});
  return out;
}

// The listener gets an extensions object at initialisation, but its Apple() is null, so code that
// asks for it has to test the result.
class NoExtensions final : public IExtensionProvider {
 public:
  IAppleExtensions* Apple() override { return nullptr; }
};

}  // namespace

// The pointer leads into products and is valid until that vector changes. Parse also calls this on
// the half-built catalogue to find duplicate ids.
const LocalStoreCatalogue::Item* LocalStoreCatalogue::Find(const std::string& id) const {
  for (const Item& item : products)
    if (item.id == id) return &item;
  return nullptr;
}

// All or nothing: the catalogue is built in a local and returned once the checks have passed,
// while an exception gives nullopt and puts its text in error, which may be null. Absent members
// keep the defaults of the structs, so {} is a valid catalogue without products.
std::optional<LocalStoreCatalogue> LocalStoreCatalogue::Parse(const std::string& text, std::string* error) {
  try {
    // The false makes the library return a discarded value for bad syntax instead of throwing, so
    // that has to be tested before the value is used.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) throw BadCatalogue("not JSON");
    OnlyMembers(json, {"products", "outcome", "onlineServicesFails", "initFailures", "initDelayMs"}, "the catalogue");
    LocalStoreCatalogue catalogue;
    // json is const, and [] on a const object requires the key to exist, so the lookups here come
    // after contains().
    if (json.contains("outcome")) catalogue.outcome = ParseOutcome(json["outcome"], "outcome");
    if (json.contains("onlineServicesFails")) {
      if (!json["onlineServicesFails"].is_boolean()) throw BadCatalogue("onlineServicesFails must be true or false");
      catalogue.onlineServicesFails = json["onlineServicesFails"].get<bool>();
    }
    if (json.contains("initFailures")) catalogue.initFailures = NonNegative(json["initFailures"], "initFailures");
    if (json.contains("initDelayMs")) catalogue.initDelayMs = NonNegative(json["initDelayMs"], "initDelayMs");
    if (json.contains("products")) {
      if (!json["products"].is_array()) throw BadCatalogue("products must be a list");
      for (const Json& p : json["products"]) {
        OnlyMembers(p, {"id", "price", "decimalPrice", "currency", "available", "outcome"}, "a product");
        if (!p.contains("id") || !p["id"].is_string() || p["id"].get<std::string>().empty())
          throw BadCatalogue("a product needs an \"id\" text");
        Item item;
        item.id = p["id"].get<std::string>();
        const std::string where = "product " + item.id;
        if (catalogue.Find(item.id)) throw BadCatalogue(where + " is listed twice");
        // value() below would throw the library's own type error for a number or a list. Testing
        // first gives a message that names the product and the member.
        for (const char* key : {"price", "decimalPrice", "currency"})
          if (p.contains(key) && !p[key].is_string()) throw BadCatalogue(where + " " + key + " must be a text");
        item.price = p.value("price", std::string());
        item.decimalPrice = p.value("decimalPrice", std::string("0"));
        // Called for its check; the number is dropped. InitializeStore converts the same text
        // again in a delayed action, outside this try block, and relies on it being known to
        // parse.
        ParseDecimal(item.decimalPrice, where);
        item.currency = p.value("currency", std::string("USD"));
        if (p.contains("available")) {
          if (!p["available"].is_boolean()) throw BadCatalogue(where + " available must be true or false");
          item.available = p["available"].get<bool>();
        }
        if (p.contains("outcome")) item.outcome = ParseOutcome(p["outcome"], where + " outcome");
        catalogue.products.push_back(std::move(item));
      }
    }
    return catalogue;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

std::optional<LocalStoreCatalogue> LocalStoreCatalogue::LoadFrom(const fs::path& dataFolder, const fs::path& packagedRoot) {
  std::error_code ec;
  const fs::path own = dataFolder / kFile;
  // The choice rests on existence alone: a file in the data folder that fails to parse does not
  // lead back to the packaged one. The error_code form keeps a file system error from throwing and
  // treats it as an absent file.
  const fs::path path = fs::exists(own, ec) ? own : packagedRoot / "services" / kFile;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    engine::LogError(kTag + path.string() + ": cannot be read; purchases are unavailable in this run");
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  std::optional<LocalStoreCatalogue> catalogue = Parse(text.str(), &error);
  if (!catalogue) engine::LogError(kTag + path.string() + ": " + error + "; purchases are unavailable in this run");
  return catalogue;
}

// The initialised store's catalogue.
class LocalStore::Controller final : public IStoreController {
 public:
  // The store owns the controller through controller_, so the way back is weak; two shared
  // pointers would keep each other alive.
  explicit Controller(std::weak_ptr<LocalStore> store) : store_(std::move(store)) {}
  std::shared_ptr<Product> WithID(const std::string& id) const override {
    for (const auto& p : products)
      if (p->definition.id == id) return p;
    return nullptr;
  }
  std::vector<std::shared_ptr<Product>> All() const override { return products; }
  void InitiatePurchase(const std::shared_ptr<Product>& product) override {
    if (auto store = store_.lock()) store->Purchase(product);
  }
  // Filled by InitializeStore before the listener sees the controller. WithID and All hand out
  // these same objects, so a receipt that Deliver sets is visible to everyone who holds the
  // product.
  std::vector<std::shared_ptr<Product>> products;

 private:
  std::weak_ptr<LocalStore> store_;
};

LocalStore::LocalStore(std::optional<LocalStoreCatalogue> catalogue, fs::path dataFolder)
    : catalogue_(std::move(catalogue)), dataFolder_(std::move(dataFolder)) {}

// Cancels the token that After() gives to its delays. An answer from the purchase screen has no
// such token; its callback locks a weak pointer instead and does nothing once the store is gone.
LocalStore::~LocalStore() { alive_.Cancel(); }

void LocalStore::After(int milliseconds, std::function<void()> action) {
  Services::DelayedInvokeTask(milliseconds, alive_.Token(), std::move(action)).Detach();
}

void LocalStore::InitializeOnlineServices(const std::string& environment,
                                          std::function<void(const std::optional<std::string>& error)> done) {
  engine::Log(kTag + "online services: " + environment);
  // Worked out now and captured by value, so the delayed action needs neither the store nor its
  // catalogue.
  const bool fails = catalogue_ && catalogue_->onlineServicesFails;
  After(0, [done = std::move(done), fails] {
    done(fails ? std::optional<std::string>("the local online services are switched off in the catalogue") : std::nullopt);
  });
}

void LocalStore::InitializeStore(std::weak_ptr<IStoreListener> listener, ConfigurationBuilder builder) {
  listener_ = listener;
  // Has to be read before the builder is moved into the delayed action below. NewRecord uses it
  // for the account id in receipts.
  googlePlay_ = builder.GooglePlay();
  const int delay = catalogue_ ? catalogue_->initDelayMs : 100;
  std::weak_ptr<LocalStore> self = weak_from_this();
  After(delay, [self, listener, builder = std::move(builder)] {
    auto store = self.lock();
    auto l = listener.lock();
    if (!store || !l) return;
    // Attempts count over the life of the store object, not per listener. With initFailures at 2,
    // attempts 1 and 2 fail and attempt 3 goes on to build the products.
    ++store->initAttempts_;
    if (!store->catalogue_) {
      l->OnInitializeFailed(InitializationFailureReason::PurchasingUnavailable, "the store catalogue could not be read");
      return;
    }
    if (store->initAttempts_ <= store->catalogue_->initFailures) {
      l->OnInitializeFailed(InitializationFailureReason::PurchasingUnavailable,
                            "scripted failure " + std::to_string(store->initAttempts_) + " of " +
                                std::to_string(store->catalogue_->initFailures));
      return;
    }
    // Read once per store object. A later initialisation keeps the state in memory, which can be
    // newer than the file when a save has failed.
    if (!store->stateLoaded_) store->LoadState();
    auto controller = std::make_shared<Controller>(self);
    for (const ConfigurationBuilder::Entry& entry : builder.Products()) {
      const LocalStoreCatalogue::Item* item = store->catalogue_->Find(entry.id);
      if (!item) continue;  // unknown to the store
      auto product = std::make_shared<Product>();
      product->definition.id = entry.id;
      auto google = entry.storeIds.find("GooglePlay");
      product->definition.storeSpecificId = google != entry.storeIds.end() ? google->second : entry.id;
      product->definition.type = entry.type;
      product->availableToPurchase = item->available;
      product->metadata.localizedPriceString = item->price;
      product->metadata.localizedPrice = {item->decimalPrice, ParseDecimal(item->decimalPrice, item->id)};
      product->metadata.isoCurrencyCode = item->currency;
      // A non-consumable bought earlier comes back with its receipt and transaction already on the
      // product, before the listener is told of the initialisation.
      if (entry.type == ProductType::NonConsumable) {
        for (const Record& owned : store->state_.owned) {
          if (owned.productId != entry.id) continue;
          product->hasReceipt = true;
          product->receipt = owned.receipt;
          product->transactionID = owned.transactionId;
        }
      }
      controller->products.push_back(product);
    }
    // Set before the deliveries because Deliver finds its product through controller_. The
    // listener hears OnInitialized before the first ProcessPurchase of this initialisation.
    store->controller_ = controller;
    l->OnInitialized(controller, std::make_shared<NoExtensions>());
    // Purchases accepted while pending, then those delivered but never completed.
    if (!store->state_.pending.empty()) {
      for (Record& r : store->state_.pending) store->state_.unfinished.push_back(std::move(r));
      store->state_.pending.clear();
      store->SaveState();
    }
    // A copy, because Deliver erases completed records from state_.unfinished, which would break a
    // loop over that vector.
    const std::vector<Record> unfinished = store->state_.unfinished;
    for (const Record& r : unfinished) store->Deliver(r);
  });
}

// Reached through a Controller, and InitializeStore creates one only after finding a catalogue, so
// catalogue_ holds a value here. A product's own outcome wins over the common one: with "success"
// for the catalogue and "cancel" on one product, that product is cancelled and the others succeed.
void LocalStore::Purchase(const std::shared_ptr<Product>& product) {
  const LocalStoreCatalogue::Item* item = catalogue_ ? catalogue_->Find(product->definition.id) : nullptr;
  const LocalStoreCatalogue::Outcome outcome = item && item->outcome ? *item->outcome : catalogue_->outcome;
  if (outcome.kind != LocalStoreCatalogue::Outcome::Ask) {
    After(outcome.delayMs, [self = weak_from_this(), product, outcome] {
      if (auto store = self.lock()) store->Answer(product, outcome.kind, outcome.reason);
    });
    return;
  }
  // Without a screen the purchase still gets an answer, so the listener is not left waiting for
  // one.
  if (!presenter_) {
    engine::LogError(kTag + "no purchase screen to ask on; the purchase of '" + product->definition.id + "' is cancelled");
    After(0, [self = weak_from_this(), product] {
      if (auto store = self.lock()) store->Answer(product, LocalStoreCatalogue::Outcome::Cancel, PurchaseFailureReason::UserCancelled);
    });
    return;
  }
  // The callback can run before AskPurchase returns: UiStorePresenter answers Cancel at once when
  // it finds no screen.
  presenter_->AskPurchase(*product, [self = weak_from_this(), product](ILocalStorePresenter::Answer answer) {
    auto store = self.lock();
    if (!store) return;
    using K = LocalStoreCatalogue::Outcome;
    switch (answer) {
      case ILocalStorePresenter::Answer::Buy: store->Answer(product, K::Success, PurchaseFailureReason::Unknown); break;
      case ILocalStorePresenter::Answer::Cancel: store->Answer(product, K::Cancel, PurchaseFailureReason::UserCancelled); break;
      case ILocalStorePresenter::Answer::Decline: store->Answer(product, K::Failure, PurchaseFailureReason::PaymentDeclined); break;
      case ILocalStorePresenter::Answer::Later: store->Answer(product, K::Pending, PurchaseFailureReason::Unknown); break;
    }
  });
}

// Scripted outcomes and screen answers meet here. A success or a pending purchase is recorded even
// when the listener is gone, while a cancel or a failure leaves nothing behind and then goes
// unheard.
void LocalStore::Answer(const std::shared_ptr<Product>& product, LocalStoreCatalogue::Outcome::Kind kind,
                        PurchaseFailureReason reason) {
  using K = LocalStoreCatalogue::Outcome;
  auto listener = listener_.lock();
  switch (kind) {
    case K::Success: {
      Record record = NewRecord(*product);
      state_.unfinished.push_back(record);
      if (product->definition.type == ProductType::NonConsumable) {
        // A repeated purchase replaces the earlier owned record, so the next initialisation puts
        // the newest receipt on the product.
        std::erase_if(state_.owned, [&](const Record& r) { return r.productId == record.productId; });
        state_.owned.push_back(record);
      }
      SaveState();
      Deliver(record);
      return;
    }
    case K::Pending: {
      state_.pending.push_back(NewRecord(*product));
      SaveState();
      engine::Log(kTag + "the purchase of '" + product->definition.id + "' is pending; it is delivered at the next start");
      return;
    }
    case K::Cancel:
    case K::Failure:
    case K::Ask: {
      // A cancel reports UserCancelled whatever reason came with it; a scripted "cancel" arrives
      // with the default Unknown.
      const PurchaseFailureReason why = kind == K::Cancel ? PurchaseFailureReason::UserCancelled : reason;
      if (listener) listener->OnPurchaseFailed(product, PurchaseFailureDescription{product->definition.id, why, ReasonName(why)});
      return;
    }
  }
}

// Without a listener or a product the record stays in unfinished for a later initialisation.
// Callers pass a record of their own and not an element of state_.unfinished, since the erase
// below would destroy it while it is in use.
void LocalStore::Deliver(const Record& record) {
  auto listener = listener_.lock();
  std::shared_ptr<Product> product = controller_ ? controller_->WithID(record.productId) : nullptr;
  if (!listener || !product) {
    if (!product) engine::LogWarning(kTag + "a kept purchase of '" + record.productId + "' is not in the catalogue; kept for later");
    return;
  }
  // The receipt goes onto the product first, because the product is all that ProcessPurchase is
  // given.
  product->hasReceipt = true;
  product->receipt = record.receipt;
  product->transactionID = record.transactionId;
  if (listener->ProcessPurchase(product) != PurchaseProcessingResult::Complete) return;  // delivered again later
  // Matched by transaction and not by product, since one consumable can have several unfinished
  // purchases.
  std::erase_if(state_.unfinished, [&](const Record& r) { return r.transactionId == record.transactionId; });
  if (product->definition.type != ProductType::NonConsumable) {
    product->hasReceipt = false;  // consumed
    product->receipt.clear();
  }
  SaveState();
}

// Uses up one order number; callers save afterwards, which stores the advanced counter with the
// record. With the clock at 1700000000000 and nextOrder at 7, the id is
// "local-order-1700000000000-7" and nextOrder becomes 8. Without an engine the time is 0 and the
// counter alone tells ids apart.
LocalStore::Record LocalStore::NewRecord(const Product& product) {
  const long long n = state_.nextOrder++;
  engine::Engine* e = engine::Engine::CurrentOrNull();
  const long long now =
      e ? std::chrono::duration_cast<std::chrono::milliseconds>(e->GetClock().UtcNow().time_since_epoch()).count() : 0;
  Record record;
  record.productId = product.definition.id;
  record.transactionId = "local-order-" + std::to_string(now) + "-" + std::to_string(n);
  // The receipt nests JSON as text: this object is dumped into the payload's "json", and the
  // payload into the receipt's "Payload", so a reader parses three times. The productId in here is
  // the store-specific id, while the record keeps definition.id, which Deliver looks up.
  Json purchase{{"orderId", record.transactionId},
                {"productId", product.definition.storeSpecificId},
                {"purchaseTime", now},
                {"purchaseToken", "local-token-" + std::to_string(now) + "-" + std::to_string(n)}};
  if (googlePlay_ && !googlePlay_->obfuscatedAccountId.empty()) purchase["obfuscatedAccountId"] = googlePlay_->obfuscatedAccountId;
  const Json payload{{"json", purchase.dump()}, {"signature", kSignature}};
  record.receipt = Json{{"Store", kStoreName}, {"TransactionID", record.transactionId}, {"Payload", payload.dump()}}.dump();
  return record;
}

void LocalStore::LoadState() {
  // Set before reading, so a missing or damaged file is not tried again by a later initialisation.
  stateLoaded_ = true;
  const fs::path path = dataFolder_ / kStateFile;
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  try {
    std::ifstream in(path, std::ios::binary);
    const Json json = Json::parse(in);
    // Filled as a local and moved into state_ at the end, so a bad list halfway through leaves no
    // partly loaded state.
    State state;
    if (json.contains("owned")) state.owned = RecordsFrom(json["owned"]);
    if (json.contains("pending")) state.pending = RecordsFrom(json["pending"]);
    if (json.contains("unfinished")) state.unfinished = RecordsFrom(json["unfinished"]);
    state.nextOrder = json.value("nextOrder", 1LL);
    state_ = std::move(state);
  } catch (const std::exception& e) {
    const fs::path aside = dataFolder_ / (std::string(kStateFile) + ".corrupt");
    // Moving the file aside keeps the next SaveState from overwriting it. The stream was closed
    // when the try block was left, so this function no longer holds the file open.
    fs::rename(path, aside, ec);
    engine::LogError(kTag + path.string() + ": " + e.what() + "; kept as " + aside.filename().string() +
                     ", the store starts with nothing owned");
    state_ = State{};
  }
}

// Writes the whole state each time, so after a failed save a later successful one brings the file
// up to date.
bool LocalStore::SaveState() {
  Json json{{"nextOrder", state_.nextOrder}, {"owned", Json::array()}, {"pending", Json::array()}, {"unfinished", Json::array()}};
  for (const Record& r : state_.owned) json["owned"].push_back(RecordJson(r));
  for (const Record& r : state_.pending) json["pending"].push_back(RecordJson(r));
  for (const Record& r : state_.unfinished) json["unfinished"].push_back(RecordJson(r));
  const fs::path path = dataFolder_ / kStateFile;
  const fs::path temp = dataFolder_ / (std::string(kStateFile) + ".tmp");
  std::error_code ec;
  // An error here is not tested by itself; without the folder the stream below cannot open, and
  // that is reported.
  fs::create_directories(dataFolder_, ec);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << json.dump(1);
    // Buffered data may fail to be written only when it goes out, so the stream is tested after
    // the flush. The inner block then closes the file before the rename.
    out.flush();
    if (!out) {
      engine::LogError(kTag + temp.string() + ": cannot be written; the purchases are kept in memory only");
      return false;
    }
  }
  // Until this step the previous state file is untouched, so an interrupted write damages the
  // temporary file alone.
  fs::rename(temp, path, ec);
  if (ec) {
    engine::LogError(kTag + path.string() + ": cannot be replaced (" + ec.message() + "); the purchases are kept in memory only");
    return false;
  }
  return true;
}

}  // namespace Ostrel::Purchasing
