/*
 * Gives the code that writes a preference and the code that reads it one shared key. The texts are
 * what is stored, so changing one leaves the old value unread: with a new text for SOUND_ENABLED,
 * a player who had stored 0 would get the options window's default of 1.
 */
#pragma once
// Prefs: the game's local preference keys, and whether advertisements are allowed.

class Prefs {
 public:
  static constexpr const char* SOUND_ENABLED = "SountEnabled";
  static constexpr const char* MUSIC_ENABLED = "MusicEnabled";
  static constexpr const char* VIBRATION_ENABLED = "VibrationEnabled";
  static constexpr const char* POLICY_APPROVED = "PolicyApproved";
  static constexpr const char* HAS_PAID = "HasPaid";
  // Just the value 1 blocks advertisements; when unset it reads as 0.
  static constexpr const char* NO_ADVERTISEMENTS = "NoAdvertisements";
  static constexpr const char* DAILY_BONUS_DAY = "DailyBonusDay";
  static constexpr const char* DAILY_BONUS_TOTAL_DAYS = "DailyBonusTotalDays";
  static constexpr const char* DAILY_BONUS_RECEIVED_TIMESTAMP = "DailyBonusReceivedTimestamp";
  static constexpr const char* MAX_LEVEL = "MaxLevel";
  static constexpr const char* TIP_MONEY = "TipMoney";
  static constexpr const char* USER_ID = "UserId";
  static constexpr const char* INSTALL_DATE_TS = "installDateTS";
  static constexpr const char* MERGE_NEEDED = "MergeNeeded";
  static constexpr const char* MERGE_LEVEL = "MergeLevel";
  static constexpr const char* DAILY_BONUS_ENABLED = "DailyBonusEnabled";
  // Any value but 0 counts as bought in OneTimeOfferController.
  static constexpr const char* STARTER_OFFER_BUYED = "StarterOfferBuyed";
  static constexpr const char* STARTER_OFFER_BUY_DATE = "StarterOfferBuyDate";

  // "PolicyApproved" is not 0 and "NoAdvertisements" is not 1.
  static bool CheckAdsAllowed();
};
