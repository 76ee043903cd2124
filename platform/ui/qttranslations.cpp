#include "platform/ui/qttranslations.h"
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QtSpanishTranslations::QtSpanishTranslations() {
    auto translator = std::make_unique<QTranslator>();
    // "qt" gathers the translations of every Qt module that has them.
    if (translator->load(QLocale(QLocale::Spanish), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get()))
        translator_ = std::move(translator);
}

QtSpanishTranslations::~QtSpanishTranslations() {
    if (translator_)
        QCoreApplication::removeTranslator(translator_.get());
}

bool QtTextsTranslated() {
    // A text every translation of Qt's own dialogs has.
    const QString cancel = QStringLiteral("Cancel");
    return QCoreApplication::translate("QPlatformTheme", "Cancel") != cancel;
}
