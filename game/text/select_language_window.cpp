/*
 * Applies a language choice and closes the popup. The language is set first, because the refresh
 * that follows reads the current language when it rebuilds the texts. LocalizableText::UpdateAll
 * covers the texts bound to a key; the start screen and the options window are then told to update
 * themselves, each only if it exists.
 */
#include "game/text/select_language_window.h"

#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"
#include "game/meta/options_window.h"
#include "game/meta/start_screen.h"
#include "game/text/localizable_text.h"
#include "game/text/localization.h"

ENGINE_REGISTER_TYPE(SelectLanguageWindow, engine::Component) {
  type.Method("SelectEnglish", &SelectLanguageWindow::SelectEnglish)
      .Method("SelectRussian", &SelectLanguageWindow::SelectRussian)
      .Method("SelectGerman", &SelectLanguageWindow::SelectGerman)
      .Method("SelectSpanish", &SelectLanguageWindow::SelectSpanish)
      .Method("SelectFrench", &SelectLanguageWindow::SelectFrench)
      .Method("SelectItalian", &SelectLanguageWindow::SelectItalian)
      .Method("SelectPortuguese", &SelectLanguageWindow::SelectPortuguese)
      .Method("SelectLanguage", &SelectLanguageWindow::SelectLanguage);
}

void SelectLanguageWindow::SelectLanguage(const std::string& lang) {
  Localization& localization = Localization::Instance();
  // A language the table lacks or has disabled changes nothing and refreshes nothing; control goes
  // straight to closing the popup.
  if (localization.HasLanguage(lang)) {
    localization.SetLanguage(lang);
    LocalizableText::UpdateAll();
    if (StartScreen* start = StartScreen::Instance) {
      start->RefreshCharacter();
      start->RefreshTexts();
    }
    if (OptionsWindow* options = OptionsWindow::mInstance) options->UpdateLanguage();
  }
  if (engine::Popup* popup = engine::Popup::HolderOf(*this)) popup->Hide();
}
