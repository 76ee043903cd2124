#pragma once
// Qt's own texts in Spanish: the buttons and captions of the file, print and page set-up dialogs
// come from Qt's translations, installed on the running application.
#include <memory>

class QTranslator;

// Installs Qt's Spanish translations (from Qt's translations folder) on the running application
// for the life of this object, and removes them again when it goes. Loaded() is false when the
// translation files are not there; Qt's texts then stay in English.
class QtSpanishTranslations {
public:
    QtSpanishTranslations();
    ~QtSpanishTranslations();
    QtSpanishTranslations(const QtSpanishTranslations&) = delete;
    QtSpanishTranslations& operator=(const QtSpanishTranslations&) = delete;
    bool Loaded() const { return translator_ != nullptr; }

private:
    std::unique_ptr<QTranslator> translator_;
};

// True when the running application already shows Qt's own texts in a language of its choice
// (its host installed a translation of them).
bool QtTextsTranslated();
