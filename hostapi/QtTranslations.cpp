#include "QtTranslations.h"

#include "QVException.h"
#include "VRNLang.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>

#include <memory>

namespace hostapi {

namespace {

std::unique_ptr<QTranslator>& Installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

QString QtTranslations::CatalogueName(const QString& ALangName) {
    // In the column order of TVRNLang::LanguageNames(); Qt's own texts are English.
    static const QStringList codes{QStringLiteral("de"), QString(), QStringLiteral("fr"), QStringLiteral("it")};
    const int index = TVRNLang::LanguageNames().indexOf(ALangName);
    if (index < 0)
        throw EQVException(QStringLiteral("Unknown language \"%1\"").arg(ALangName));
    return codes.at(index).isEmpty() ? QString() : QStringLiteral("qtbase_") + codes.at(index);
}

QString QtTranslations::Folder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

void QtTranslations::Install() {
    QV_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    static bool listening = false;
    if (!listening) {
        TVRNLang::AddLanguageListener([](const QString& ALangName) { Apply(ALangName); });
        listening = true;
    }
    Apply(TVRNLang::CurrentLanguage());
}

void QtTranslations::Apply(const QString& ALangName) {
    std::unique_ptr<QTranslator>& installed = Installed();
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const QString catalogue = CatalogueName(ALangName);
    if (catalogue.isEmpty())
        return;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(catalogue, Folder()))
        throw EQVException(QStringLiteral("Qt's texts in %1 cannot be loaded: %2 is missing in %3")
                               .arg(ALangName, catalogue + QStringLiteral(".qm"), Folder()));
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
}

} // namespace hostapi
