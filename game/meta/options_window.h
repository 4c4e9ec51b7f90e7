#pragma once
// OptionsWindow: the options popup ("PopupOptions"): sound, music and vibration switches, the
// user id, the current language with its flag, and the rate, feedback, terms and language
// buttons. One at a time: a second window removes itself (its popup closes at once).
//
// The switches are stored in the preferences "SountEnabled", "MusicEnabled" and
// "VibrationEnabled" (1 on, 0 off; on by default). The feedback mail goes to the deployment's
// support address (the setting "supportEmail"); none configured, the button opens nothing.

#include <string>
#include <vector>

#include "engine/content/content.h"
#include "engine/core/node.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

struct LanguageSpritesItem {
  std::string name;  // a language code
  engine::SpriteRef sprite;
};

class OptionsWindow : public engine::Component {
 public:
  static inline OptionsWindow* mInstance = nullptr;

  engine::Ref<engine::Toggle> SoundToggle, MusicToggle, VibrationToggle;
  engine::Ref<engine::Text> UserIdText, LanguageText;
  engine::Ref<engine::Image> LanguageIcon;
  std::vector<LanguageSpritesItem> LanguageSprites;

  void InitToggle(engine::Toggle* toggle, const std::string& prefs_key, int prefs_default_value);
  void OnToggleChanged(bool value);
  void UpdateLanguage();
  void ShowRateAppDialog();
  void SendFeedback();
  void ShowTermsAndContitions();
  void ShowLanguagesWindow();

  static void ResetStatics() { mInstance = nullptr; }

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnDestroy() override;

 private:
  bool duplicate_ = false;
};

// Percent-encodes a text for a URL's query (RFC 3986: letters, digits and "-._~" stay).
std::string PercentEncode(std::string_view text);
