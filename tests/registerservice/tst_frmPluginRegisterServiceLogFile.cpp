// The register service's log window offscreen: one tab per part handler with a log table, each read
// only when its tab is shown.

#include "Database.h"
#include "HostLibraries.h"
#include "QVDBGrid.h"
#include "QVRecordSet.h"
#include "QVRecordSetModel.h"
#include "QVRegistrationPartHandler.h"
#include "RegisterServiceFixture.h"
#include "VRNLang.h"
#include "frmPluginRegisterServiceLogFile.h"
#include "support/TestDatabase.h"
#include "support/WindowTestHelpers.h"

#include <QTabWidget>
#include <QtTest>

using namespace registerservice;
using testsupport::Find;
using testsupport::TestDatabase;

namespace {

// A part handler that only names its log.
class LogHandler : public hostapi::IRegisterServicePartHandler {
public:
    LogHandler(QString ACaption, QString ASchema)
        : FCaption(std::move(ACaption)), FSchema(std::move(ASchema)) {}
    QString PartName() const override { return QStringLiteral("log"); }
    void ImportItem(const QString&, const hostapi::TQVXMLElement&) override {}
    void BeginImport(hostapi::TQVXMLImportProcessor&, const hostapi::TQVXMLElement&) override {}
    void EndImport() override {}
    bool HasConfigForm() const override { return false; }
    hostapi::IRegisterServiceConfigForm* CreateConfigForm(QWidget*) override { return nullptr; }
    QString LogCaption() const override { return FCaption; }
    QString LogSchema() const override { return FSchema; }

private:
    QString FCaption;
    QString FSchema;
};

void AddRegistration(const QString& AEmail) {
    hostapi::Database::InsertRow(QStringLiteral("qvregistrations"), {QStringLiteral("email")}, {AEmail});
}

// The column headers a user reads.
QStringList Headers(const QAbstractItemView& AGrid) {
    QStringList headers;
    for (int i = 0; i < AGrid.model()->columnCount(); ++i)
        headers << AGrid.model()->headerData(i, Qt::Horizontal).toString();
    return headers;
}

} // namespace

class tst_frmPluginRegisterServiceLogFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { hostapi::HostLibraries::Initialize(); }
    void cleanup() { hostapi::TVRNLang::SetCurrentLanguage(QStringLiteral("German")); }

    void oneTabPerLogReadWhenItIsShown() {
        TestDatabase tdb;
        AddRegistration(QStringLiteral("a@example.org"));
        rstest::HandlerRegistration handlers;
        handlers.Add(std::make_shared<hostapi::TQVRegistrationPartHandler>());
        handlers.Add(std::make_shared<LogHandler>(QStringLiteral("Ohne Log"), QString()));
        handlers.Add(
            std::make_shared<LogHandler>(QStringLiteral("Zweites Log"), QStringLiteral("qvregistrations")));

        TfrmPluginRegisterServiceLogFile window;
        auto* pages = Find<QTabWidget>(window, "PageControl");
        QCOMPARE(pages->count(), 2);
        QCOMPARE(pages->tabText(0), QStringLiteral("Anmeldungen"));
        QCOMPARE(pages->tabText(1), QStringLiteral("Zweites Log"));
        QCOMPARE(window.Tabs().size(), size_t(2));
        const TTabData& first = *window.Tabs()[0];
        const TTabData& second = *window.Tabs()[1];
        QCOMPARE(first.RecordSet().SchemaName(), QStringLiteral("qvregistrations"));
        QVERIFY(!first.RecordSet().Active()); // nothing read before the window is shown

        window.show();
        window.NotifyShown();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(first.RecordSet().Active());
        QVERIFY(!second.RecordSet().Active());
        QCOMPARE(first.Grid()->model()->rowCount(), 1);
        QCOMPARE(first.GetGridView()->Value(0, QStringLiteral("email")),
                 QVariant(QStringLiteral("a@example.org")));

        AddRegistration(QStringLiteral("b@example.org"));
        pages->setCurrentIndex(1);
        QVERIFY(second.RecordSet().Active());
        QCOMPARE(second.Grid()->model()->rowCount(), 2); // the table as it is when the tab is shown
        QCOMPARE(first.Grid()->model()->rowCount(), 1);
        pages->setCurrentIndex(0);
        QCOMPARE(first.Grid()->model()->rowCount(), 1); // read once

        QVERIFY(window.close());
        QCOMPARE(pages->count(), 0);
        QVERIFY(window.Tabs().empty());
    }

    void withoutALogThereAreNoTabs() {
        TestDatabase tdb;
        rstest::HandlerRegistration handlers;
        handlers.Add(std::make_shared<LogHandler>(QStringLiteral("Ohne Log"), QString()));
        TfrmPluginRegisterServiceLogFile window;
        window.show();
        window.NotifyShown();
        QCOMPARE(Find<QTabWidget>(window, "PageControl")->count(), 0);
        QCOMPARE(window.windowTitle(), QStringLiteral("Register-Service Logdatei"));
    }

    void captionsFollowTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("German") << "German"
                                << "Register-Service Logdatei"
                                << "Anmeldungen"
                                << QStringList{"Importquelle", "Globale Kennung", "E-Mail",       "Name",
                                               "Firma",        "Nachricht",       "Angemeldet am"};
        QTest::newRow("English") << "English"
                                 << "Register-Service log file"
                                 << "Registrations"
                                 << QStringList{"Import source", "Global ID", "E-mail",       "Name",
                                                "Company",       "Message",   "Registered on"};
        QTest::newRow("French") << "French"
                                << "Journal du service de registre"
                                << "Inscriptions" << QStringList{"Source d'import", "Identifiant global",
                                                                 "E-mail",          "Nom",
                                                                 "Société",         "Message",
                                                                 "Inscrit le"};
        QTest::newRow("Italian")
            << "Italian"
            << "Registro del servizio di registro"
            << "Registrazioni"
            << QStringList{"Fonte di importazione", "ID globale", "E-mail", "Nome", "Azienda", "Messaggio",
                           "Registrato il"};
    }
    void captionsFollowTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, tab);
        QFETCH(QStringList, columns);
        TestDatabase tdb;
        rstest::HandlerRegistration handlers;
        handlers.Add(std::make_shared<hostapi::TQVRegistrationPartHandler>());
        {
            // Opened in the language.
            hostapi::TVRNLang::SetCurrentLanguage(language);
            TfrmPluginRegisterServiceLogFile window;
            window.show();
            window.NotifyShown();
            QCOMPARE(window.windowTitle(), title);
            QCOMPARE(Find<QTabWidget>(window, "PageControl")->tabText(0), tab);
            QCOMPARE(Headers(*window.Tabs()[0]->Grid()), columns);
        }
        // Open while the host switches to it.
        hostapi::TVRNLang::SetCurrentLanguage(QStringLiteral("German"));
        TfrmPluginRegisterServiceLogFile window;
        window.show();
        window.NotifyShown();
        hostapi::TVRNLang::SetCurrentLanguage(language);
        window.SetLanguage(language);
        QCOMPARE(window.windowTitle(), title);
        QCOMPARE(Find<QTabWidget>(window, "PageControl")->tabText(0), tab);
        QCOMPARE(Headers(*window.Tabs()[0]->Grid()), columns);
    }

    void grabsInGermanAndEnglish() {
        TestDatabase tdb;
        AddRegistration(QStringLiteral("a@example.org"));
        rstest::HandlerRegistration handlers;
        handlers.Add(std::make_shared<hostapi::TQVRegistrationPartHandler>());
        // The campaign windows' picture tour: on a screen of 1280 x 800, nothing cut, nothing in the
        // other language.
        testsupport::PictureTour tour{QStringLiteral(QV_PICTURE_DIR)};
        for (const QString& language : {QStringLiteral("German"), QStringLiteral("English")}) {
            hostapi::TVRNLang::SetCurrentLanguage(language);
            TfrmPluginRegisterServiceLogFile window;
            window.SetLanguage(language);
            window.NotifyShown();
            window.resize(testsupport::PictureTour::Screen);
            QVERIFY(testsupport::SaveGrab(window, QStringLiteral(QV_GRAB_DIR), language));
            // Captions and cells are shown whole.
            auto* grid = Find<QAbstractItemView>(window, "grdLog");
            QTRY_COMPARE(testsupport::NarrowColumns(*grid), QString());
            tour.Take(window, window.objectName(), QStringLiteral("log"), language);
            QCOMPARE(window.windowTitle(), language == QLatin1String("English")
                                               ? QStringLiteral("Register-Service log file")
                                               : QStringLiteral("Register-Service Logdatei"));
            window.close();
        }
        hostapi::TVRNLang::SetCurrentLanguage(QStringLiteral("German"));
        QVERIFY2(tour.Faults().isEmpty(), qPrintable(tour.Faults().join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(tst_frmPluginRegisterServiceLogFile)
#include "tst_frmPluginRegisterServiceLogFile.moc"
