#pragma once
// LocalStore: the desktop game's store. Its products come from the catalogue
// ("services/store_catalog.json" in the packaged files; a file "store_catalog.json" in the
// persistent data folder replaces it). A purchase asks the player on the purchase screen, or
// follows the catalogue's scripted outcome. Receipts, owned non-consumables, purchases left
// pending and purchases delivered but not yet completed are kept in "store_state.json" in the
// data folder, written (through a temporary file and a rename) before each delivery and after
// each completion, so a purchase is never lost: what was not completed is delivered again at the
// next initialisation.
//
//   auto catalogue = LocalStoreCatalogue::LoadFrom(dataFolder, packagedRoot);   // reason logged
//   auto store = std::make_shared<LocalStore>(catalogue, dataFolder);
//   store->SetPresenter(&presenter);                                              // the purchase screen
//
// A broken catalogue makes every store initialisation fail (PurchasingUnavailable). No money
// moves and no receipt is checked anywhere. Main thread only; answers come after engine delays.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/wait.h"
#include "services/purchases/store_seams.h"

namespace Ostrel::Purchasing {

struct LocalStoreCatalogue {
  static constexpr const char* kFile = "store_catalog.json";

  struct Outcome {
    enum Kind { Ask, Success, Cancel, Failure, Pending } kind = Ask;
    PurchaseFailureReason reason = PurchaseFailureReason::Unknown;  // Failure
    int delayMs = 300;                                              // scripted outcomes
  };
  struct Item {
    std::string id;
    std::string price;         // localized text, "$1.99"
    std::string decimalPrice;  // "1.99"
    std::string currency = "USD";
    bool available = true;
    std::optional<Outcome> outcome;  // none: the catalogue's own
  };

  std::vector<Item> products;
  Outcome outcome;
  bool onlineServicesFails = false;
  int initFailures = 0;  // the first N store initialisations of a run fail
  int initDelayMs = 100;

  const Item* Find(const std::string& id) const;
  // The data folder's file, else the packaged one; none (one error line naming the file and the
  // reason) when it does not parse or holds a wrong member or value.
  static std::optional<LocalStoreCatalogue> LoadFrom(const std::filesystem::path& dataFolder,
                                                     const std::filesystem::path& packagedRoot);
  static std::optional<LocalStoreCatalogue> Parse(const std::string& text, std::string* error);
};

// What the player sees of the store: the purchase screen.
class ILocalStorePresenter {
 public:
  enum class Answer { Buy, Cancel, Decline, Later };
  virtual ~ILocalStorePresenter() = default;
  // Shows the product and its price; the answer comes once (Cancel when nothing can be shown).
  virtual void AskPurchase(const Product& product, std::function<void(Answer)> answer) = 0;
};

class LocalStore final : public IPurchasingPlatform, public std::enable_shared_from_this<LocalStore> {
 public:
  static constexpr const char* kStateFile = "store_state.json";
  static constexpr const char* kStoreName = "LocalStore";
  static constexpr const char* kSignature = "local-store-unsigned";

  LocalStore(std::optional<LocalStoreCatalogue> catalogue, std::filesystem::path dataFolder);
  ~LocalStore() override;
  void SetPresenter(ILocalStorePresenter* presenter) { presenter_ = presenter; }

  void InitializeOnlineServices(const std::string& environment,
                                std::function<void(const std::optional<std::string>& error)> done) override;
  void InitializeStore(std::weak_ptr<IStoreListener> listener, ConfigurationBuilder builder) override;
  bool IsApplePlatform() const override { return false; }

  // One kept purchase.
  struct Record {
    std::string productId;
    std::string transactionId;
    std::string receipt;
  };
  struct State {
    std::vector<Record> owned, pending, unfinished;
    long long nextOrder = 1;
  };
  const State& Kept() const { return state_; }

 private:
  class Controller;
  void Initialized(const std::shared_ptr<IStoreListener>& listener);
  void Purchase(const std::shared_ptr<Product>& product);
  void Answer(const std::shared_ptr<Product>& product, LocalStoreCatalogue::Outcome::Kind kind, PurchaseFailureReason reason);
  void Deliver(const Record& record);
  Record NewRecord(const Product& product);
  void LoadState();
  bool SaveState();
  void After(int milliseconds, std::function<void()> action);

  std::optional<LocalStoreCatalogue> catalogue_;
  std::filesystem::path dataFolder_;
  ILocalStorePresenter* presenter_ = nullptr;
  std::weak_ptr<IStoreListener> listener_;
  std::shared_ptr<Controller> controller_;
  std::shared_ptr<GooglePlayConfiguration> googlePlay_;
  State state_;
  bool stateLoaded_ = false;
  int initAttempts_ = 0;
  engine::CancelSource alive_;
};

}  // namespace Ostrel::Purchasing
