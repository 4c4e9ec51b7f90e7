#pragma once
// SelectLanguageWindow: the language popup ("PopupLanguages"). Its buttons choose one of the seven
// languages; the popup closes whether or not the language exists.

#include <string>

#include "engine/core/node.h"

class SelectLanguageWindow : public engine::Component {
 public:
  void SelectEnglish() { SelectLanguage("English"); }
  void SelectRussian() { SelectLanguage("Russian"); }
  void SelectGerman() { SelectLanguage("German"); }
  void SelectSpanish() { SelectLanguage("Spanish"); }
  void SelectFrench() { SelectLanguage("French"); }
  void SelectItalian() { SelectLanguage("Italian"); }
  void SelectPortuguese() { SelectLanguage("Portuguese"); }
  void SelectLanguage(const std::string& lang);
};
