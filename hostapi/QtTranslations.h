#pragma once

#include "HostApiExport.h"

#include <QString>

namespace hostapi {

// Qt's own texts (the file dialog's "Look in:", the standard buttons, the editors' context menus)
// in the process language: Qt's translations for German, French and Italian, none for English.
class HOSTAPI_EXPORT QtTranslations {
public:
    // Installs Qt's translation of the current language and follows every later switch. Call once
    // on the GUI thread after the application object exists; throws EQVException when Qt's
    // translation of a language that has one cannot be loaded.
    static void Install();
    // Qt's catalogue for a language name of TVRNLang ("qtbase_de"); empty for English.
    static QString CatalogueName(const QString& ALangName);
    // The folder Qt's catalogues are read from.
    static QString Folder();

private:
    static void Apply(const QString& ALangName);
};

} // namespace hostapi
