/*
 * Carries purchase facts from the code that fills them in to a tracker that reads them. Each kind
 * of event has a read-only interface and a class that adds setters and storage; the tracker's
 * methods take the interface, so a sink cannot change what it is given. The setters store values
 * as they come, without checks or conversion, so the properties should be complete before they are
 * passed on.
 */
#pragma once
// What the purchasing service reports and the sink it reports to (the analytics hub).

#include <chrono>
#include <memory>
#include <string>

#include "services/analytics/analytics_event_properties.h"
#include "services/purchases/product.h"

namespace Ostrel::Framework::Analytics {

// The event base is inherited virtually, so a class that reaches it along several virtual paths
// holds one copy of it and converts to it without ambiguity.
class IPurchaseAnalyticsProperties : public virtual IAnalyticsEventProperties {
 public:
  // The method hides the type name Product inside the class, which is why the type is written as
  // Purchasing::Product. The result is empty until a product has been set.
  virtual std::shared_ptr<const Purchasing::Product> Product() const = 0;
  virtual double PriceUsd() const = 0;
  virtual std::string Receipt() const = 0;
  virtual std::string ReceiptSignature() const = 0;
  virtual std::string PurchaseToken() const = 0;
  virtual std::chrono::system_clock::time_point PurchaseDate() const = 0;
  virtual bool IsFirstPayment() const = 0;
};

class IPurchaseFailedAnalyticsProperties : public virtual IAnalyticsEventProperties {
 public:
  // The failed purchase is named by id and not by a Product, so a failure can be reported when no
  // product object is at hand.
  virtual std::string ProductID() const = 0;
  virtual std::string Reason() const = 0;
  virtual std::string Location() const = 0;
};

class IStartSubscriptionTrialAnalyticsProperties : public virtual IAnalyticsEventProperties {
 public:
  virtual std::string ProductID() const = 0;
  virtual double PriceUsd() const = 0;
};

class PurchaseAnalyticsProperties : public AnalyticsEventProperties, public virtual IPurchaseAnalyticsProperties {
 public:
  std::shared_ptr<const Purchasing::Product> Product() const override { return product_; }
  // Shares the product instead of copying it, so later changes by the store show through.
  // LocalStore, for one, clears the receipt of a completed consumable.
  void SetProduct(std::shared_ptr<const Purchasing::Product> product) { product_ = std::move(product); }
  double PriceUsd() const override { return priceUsd_; }
  // Nothing is converted here: the product's localizedPrice is in its isoCurrencyCode, so passing
  // it on unchanged suits only a product priced in USD.
  void SetPriceUsd(double price) { priceUsd_ = price; }
  std::string Receipt() const override { return receipt_; }
  // Kept as a separate string, so the receipt remains readable here after the store has cleared
  // the one on the product.
  void SetReceipt(std::string receipt) { receipt_ = std::move(receipt); }
  std::string ReceiptSignature() const override { return receiptSignature_; }
  void SetReceiptSignature(std::string signature) { receiptSignature_ = std::move(signature); }
  std::string PurchaseToken() const override { return purchaseToken_; }
  void SetPurchaseToken(std::string token) { purchaseToken_ = std::move(token); }
  std::chrono::system_clock::time_point PurchaseDate() const override { return purchaseDate_; }
  void SetPurchaseDate(std::chrono::system_clock::time_point date) { purchaseDate_ = date; }
  bool IsFirstPayment() const override { return isFirstPayment_; }
  void SetIsFirstPayment(bool first) { isFirstPayment_ = first; }

 private:
  std::shared_ptr<const Purchasing::Product> product_;
  double priceUsd_ = 0;
  std::string receipt_;
  std::string receiptSignature_;
  std::string purchaseToken_;
  // An unset date is the clock's epoch, not the current time, so a sink cannot tell a forgotten
  // SetPurchaseDate from a real value at that moment.
  std::chrono::system_clock::time_point purchaseDate_{};
  bool isFirstPayment_ = false;
};

class PurchaseFailedAnalyticsProperties : public AnalyticsEventProperties,
                                          public virtual IPurchaseFailedAnalyticsProperties {
 public:
  std::string ProductID() const override { return productId_; }
  void SetProductID(std::string id) { productId_ = std::move(id); }
  std::string Reason() const override { return reason_; }
  void SetReason(std::string reason) { reason_ = std::move(reason); }
  std::string Location() const override { return location_; }
  void SetLocation(std::string location) { location_ = std::move(location); }

 private:
  std::string productId_;
  std::string reason_;
  std::string location_;
};

class StartSubscriptionTrialAnalyticsProperties : public AnalyticsEventProperties,
                                                  public virtual IStartSubscriptionTrialAnalyticsProperties {
 public:
  std::string ProductID() const override { return productId_; }
  void SetProductID(std::string id) { productId_ = std::move(id); }
  double PriceUsd() const override { return priceUsd_; }
  void SetPriceUsd(double price) { priceUsd_ = price; }

 private:
  std::string productId_;
  double priceUsd_ = 0;
};

// Properties arrive by const reference and belong to the caller, so a sink that reports later has
// to copy what it needs before returning.
class IPurchasingAnalyticsTracker {
 public:
  virtual ~IPurchasingAnalyticsTracker() = default;
  virtual void TrackPurchase(const IPurchaseAnalyticsProperties& properties) = 0;
  virtual void TrackPurchaseFailed(const IPurchaseFailedAnalyticsProperties& properties) = 0;
  virtual void TrackStartSubscriptionTrial(const IStartSubscriptionTrialAnalyticsProperties& properties) = 0;
  virtual void AddPurchasesCount(int count) = 0;
};

}  // namespace Ostrel::Framework::Analytics
