#pragma once
// A store product as the store layer reports it. The localized price keeps the store's text next
// to its number, so a price is never printed from the binary form ("1.99", not 1.9899999).

#include <string>

namespace Ostrel::Purchasing {

enum class ProductType : int { Consumable = 0, NonConsumable = 1, Subscription = 2 };

struct ProductDefinition {
  std::string id;
  std::string storeSpecificId;
  ProductType type = ProductType::Consumable;
};

// A decimal price: the store's own text and its value.
struct DecimalPrice {
  std::string text;  // "1.99"
  double value = 0;  // 1.99 as a double, for reports that take a number
};

struct ProductMetadata {
  std::string localizedPriceString;  // "$1.99", "1,99 €"
  DecimalPrice localizedPrice;
  std::string isoCurrencyCode;  // "USD"
};

class Product {
 public:
  ProductDefinition definition;
  bool availableToPurchase = false;
  bool hasReceipt = false;
  std::string receipt;
  std::string transactionID;
  ProductMetadata metadata;
};

}  // namespace Ostrel::Purchasing
