/*
 * Runs the options popup: OnStart loads the three switches from the preferences, shows the user id
 * and the current language, and hooks the switches to OnToggleChanged, which writes them back. The
 * first window to be created holds mInstance; a later one is marked as a duplicate and skips that
 * set-up. The remaining buttons open another dialog, a mail or a web page through the engine's
 * modules.
 */
#include "game/meta/options_window.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/content/content_check.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/device/device.h"
#include "engine/ui/ui.h"
#include "game/meta/prefs.h"
#include "game/services/analytics_tracker.h"
#include "game/services/platform_services.h"
#include "game/shell/app_config.h"
#include "game/shell/game_statics.h"
#include "game/shell/platform_access.h"
#include "game/text/locale_manager.h"
#include "game/text/localization.h"
#include "game/text/text_format.h"
#include "game/ui/rate_app_controller.h"

using Ostrel::Utils::LocaleManager;

ENGINE_REGISTER_RECORD(LanguageSpritesItem) {
  type.Field("name", &LanguageSpritesItem::name).Field("sprite", &LanguageSpritesItem::sprite);
}
ENGINE_REGISTER_TYPE(OptionsWindow, engine::Component) {
  type.Field("SoundToggle", &OptionsWindow::SoundToggle)
      .Field("MusicToggle", &OptionsWindow::MusicToggle)
      .Field("VibrationToggle", &OptionsWindow::VibrationToggle)
      .Field("UserIdText", &OptionsWindow::UserIdText)
      .Field("LanguageText", &OptionsWindow::LanguageText)
      .Field("LanguageIcon", &OptionsWindow::LanguageIcon)
      .Field("LanguageSprites", &OptionsWindow::LanguageSprites)
      .Method("OnToggleChanged", &OptionsWindow::OnToggleChanged)
      .Method("ShowRateAppDialog", &OptionsWindow::ShowRateAppDialog)
      .Method("SendFeedback", &OptionsWindow::SendFeedback)
      .Method("ShowTermsAndContitions", &OptionsWindow::ShowTermsAndContitions)
      .Method("ShowLanguagesWindow", &OptionsWindow::ShowLanguagesWindow);
}
GAME_REGISTER_STATICS_RESET(OptionsWindow::ResetStatics);

namespace {
// Deployment settings: the support mailbox and the terms page.
constexpr const char* kSupportEmailSetting = "supportEmail";
constexpr const char* kTermsUrlSetting = "termsUrl";

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts matter because tolower is undefined for negative char values other than EOF.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
// Builds the tail of a text key: "english" gives "ENGLISH", and so "LANGUAGE_ENGLISH" in
// UpdateLanguage.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, so a UTF-8 character of two bytes becomes two "%XX" groups. The unsigned type
  // keeps the table index below within 0 to 15 for bytes above 127.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: a space is 0x20, so the digits are 2 and 0 and "User 7" becomes
      // "User%207".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void OptionsWindow::OnCreate() {
  if (mInstance && mInstance != this) {
    // OnStart reads this mark to hide the popup that holds the duplicate.
    duplicate_ = true;
    // A popup that holds the window goes away through its hide (once it has been shown), so
    // the popups' bookkeeping stays whole; a bare window goes at once.
    if (!engine::Popup::HolderOf(*this)) GetWorld().Destroy(GetNode());
    return;
  }
  mInstance = this;
}

void OptionsWindow::OnDestroy() {
  // The end of a duplicate must not clear the pointer to the window that is in use.
  if (mInstance == this) mInstance = nullptr;
}

void OptionsWindow::OnStart() {
  // Returns before the set-up, so a duplicate neither listens to switches nor is tracked as shown.
  if (duplicate_) {
    if (engine::Popup* popup = engine::Popup::HolderOf(*this)) popup->Hide(true);
    return;
  }
  InitToggle(SoundToggle.Get(), Prefs::SOUND_ENABLED, 1);
  InitToggle(MusicToggle.Get(), Prefs::MUSIC_ENABLED, 1);
  InitToggle(VibrationToggle.Get(), Prefs::VIBRATION_ENABLED, 1);
  AnalyticsTracker::Instance().TrackWindowShown("OptionsWindow");
  engine::PreferenceStore* prefs = GamePrefsOrNull();
  if (engine::Text* id = UserIdText.Get()) id->text = FormatText("ID: {0}", {prefs ? prefs->GetInt(Prefs::USER_ID, 0) : 0});
  UpdateLanguage();
}

// Without a preference store the default decides; any stored value other than 0 means on. A
// progress bar on the switch's own node mirrors it, at its maximum for on and its minimum for off.
void OptionsWindow::InitToggle(engine::Toggle* toggle, const std::string& prefs_key, int prefs_default_value) {
  if (!toggle) return;
  engine::PreferenceStore* prefs = GamePrefsOrNull();
  const bool on = (prefs ? prefs->GetInt(prefs_key, prefs_default_value) : prefs_default_value) != 0;
  toggle->SetIsOn(on, false);
  if (engine::ProgressBar* bar = toggle->GetNode().Get<engine::ProgressBar>())
    bar->SetValue(on ? bar->maxValue : bar->minValue, true);
  // Added only after the state is set. OnToggleChanged stores all three switches at once, so a
  // call during the set-up would overwrite the saved values of those not yet loaded.
  toggle->onValueChanged.listeners.AddUnique(this, &OptionsWindow::OnToggleChanged);
}

// Shared by the three switches, and the argument does not tell which one changed, so each switch's
// own state is read and stored again.
void OptionsWindow::OnToggleChanged(bool) {
  engine::PreferenceStore* prefs = GamePrefsOrNull();
  const std::pair<engine::Toggle*, const char*> toggles[] = {
      {SoundToggle.Get(), Prefs::SOUND_ENABLED}, {MusicToggle.Get(), Prefs::MUSIC_ENABLED}, {VibrationToggle.Get(), Prefs::VIBRATION_ENABLED}};
  for (const auto& [toggle, key] : toggles) {
    // A switch that is not assigned keeps its stored value.
    if (!toggle) continue;
    if (prefs) prefs->SetInt(key, toggle->IsOn() ? 1 : 0);
    if (engine::ProgressBar* bar = toggle->GetNode().Get<engine::ProgressBar>())
      bar->SetValue(toggle->IsOn() ? bar->maxValue : bar->minValue);
  }
}

void OptionsWindow::UpdateLanguage() {
  Localization& localization = Localization::Instance();
  const std::string code = localization.CurrentLanguageCode();
  const LanguageSpritesItem* found = nullptr;
  for (const LanguageSpritesItem& item : LanguageSprites) {
    // The first match wins, and case is ignored, so an item named "EN" serves the code "en".
    if (SameIgnoringCase(item.name, code)) {
      found = &item;
      break;
    }
  }
  if (engine::Image* icon = LanguageIcon.Get()) {
    if (found) icon->sprite = found->sprite;
    // Without a matching flag the icon is hidden, so it does not go on showing the flag of a
    // language chosen before.
    icon->SetEnabled(found != nullptr);
  }
  // The label's key is built from CurrentLanguage, while the flag above is found by
  // CurrentLanguageCode.
  if (engine::Text* text = LanguageText.Get()) text->text = LocaleManager::GetString("LANGUAGE_" + Upper(localization.CurrentLanguage()));
}

void OptionsWindow::ShowRateAppDialog() { RateAppController::ShowRateAppDialog(); }

void OptionsWindow::SendFeedback() {
  const std::string address = AppConfig::Instance().GetConfigValue<std::string>(kSupportEmailSetting, "");
  if (address.empty()) {
    engine::LogWarning("[OptionsWindow] No support address is configured (\"supportEmail\")");
  } else {
    const std::string subject = FormatText("Feedback for Tinkrel. User {0}", {BackendUser::UserID()});
    // Only the subject is encoded, since its spaces may not stand in a URL; the address goes in as
    // configured.
    GetEngine().Module<engine::Device>().OpenUrl("mailto:" + address + "?subject=" + PercentEncode(subject));
  }
  // Tracked on each press, also when no address is configured and nothing opens.
  AnalyticsTracker::Instance().TrackSupport();
}

void OptionsWindow::ShowTermsAndContitions() {
  const std::string url = AppConfig::Instance().GetConfigValue<std::string>(kTermsUrlSetting, "");
  if (url.empty()) engine::LogWarning("[OptionsWindow] No terms page is configured (\"termsUrl\")");
  else GetEngine().Module<engine::Device>().OpenUrl(url);
  // Counts the press even when there was no page to open.
  AnalyticsTracker::Instance().TrackPolicyShown();
}

void OptionsWindow::ShowLanguagesWindow() { GetEngine().Module<engine::Ui>().ShowPopup("PopupLanguages"); }
