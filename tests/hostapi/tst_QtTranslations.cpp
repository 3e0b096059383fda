#include "QtTranslations.h"
#include "VRNLang.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace hostapi;

// Qt's own dialogs follow the host's language.
class tst_QtTranslations : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QtTranslations::Install(); }
    void cleanupTestCase() { TVRNLang::SetCurrentLanguage(QStringLiteral("German")); }

    void fileDialogFollowsTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("lookIn");
        QTest::newRow("German") << "German" << "Abbrechen" << "Suchen in:";
        QTest::newRow("English") << "English" << "Cancel" << "Look in:";
        QTest::newRow("French") << "French" << "Annuler" << "Voir dans :";
        QTest::newRow("Italian") << "Italian" << "Annulla" << "Cerca in:";
        QTest::newRow("German again") << "German" << "Abbrechen" << "Suchen in:";
    }
    void fileDialogFollowsTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, cancel);
        QFETCH(QString, lookIn);
        TVRNLang::SetCurrentLanguage(language);
        QFileDialog dialog(nullptr, QString(), QDir::tempPath());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), cancel);
        auto* lookInLabel = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
        QVERIFY(lookInLabel);
        QCOMPARE(lookInLabel->text().remove(QLatin1Char('&')), lookIn);
    }

    void everyLanguageHasACatalogueOrNone() {
        for (const QString& language : TVRNLang::LanguageNames()) {
            const QString catalogue = QtTranslations::CatalogueName(language);
            if (language == QStringLiteral("English")) {
                QVERIFY(catalogue.isEmpty());
                continue;
            }
            QVERIFY2(QFileInfo::exists(QtTranslations::Folder() + QLatin1Char('/') + catalogue + QStringLiteral(".qm")),
                     qPrintable(catalogue + QStringLiteral(" is not installed in ") + QtTranslations::Folder()));
        }
    }
};

QTEST_MAIN(tst_QtTranslations)
#include "tst_QtTranslations.moc"
