// Every campaign window a user meets, in German and English on a screen of 1280 x 800, with a few
// rows of data: the mailing window's pages with the dialogs it opens (preview, scheduler, address),
// the lists window's tabs with the condition editor and the test send's question, and the global
// settings. Each picture lands in the build folder; the test fails on what a user would see wrong:
// a dialog beyond the screen, a cut text, a caption in the other language.
#include "MailingWindowFixture.h"

#include "DialogService.h"
#include "JobHistoryRows.h"
#include "PelmarisPlugin.h"
#include "RegionalSettings.h"
#include "frmEmailMarketingLists.h"
#include "frmPluginEmailMarketingGlobalSettings.h"
#include "SalutationMacro.h"

#include <QDialog>
#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QTabWidget>
#include <QToolBox>
#include <QtTest>

using namespace emailmarketing;
using namespace mailingwindowtests;
using testsupport::Click;
using testsupport::Find;

namespace {

// The fixture's template with a text block, an attachment, a sent job of three recipients (one
// failed) and a user macro with a condition on its list.
void AddData(WindowFixture& AFixture) {
    AFixture.HoldJobs();
    windowtests::AddRecipients(3);
    AFixture.AddTextBlock(QStringLiteral("Grußformel"),
                          QStringLiteral("Mit freundlichen Grüßen\nIhr Shop-Team"), {});
    AFixture.AddAttachement(AFixture.File(QStringLiteral("preisliste_2025.pdf")),
                            QStringLiteral("preisliste_2025.pdf"), 0, 0);
    for (const char* state : {"Entwurf", "Freigegeben", "Versendet"})
        hostapi::Database::InsertRow(QStringLiteral("emltemplstates"), {QStringLiteral("descr")},
                                     {QString::fromUtf8(state)});
    // A finished job (r1 and r2 sent, r3 refused) and a later one the program's end interrupted
    // (r1 sent, r2 and r3 unsent).
    const auto addJob = [&AFixture](const QDateTime& AStart, int AState, const QStringList& AErrors) {
        const qint64 job = hostapi::Database::InsertRow(
            QStringLiteral("emljobs"), {"emltemplates_id", "startdate", "jobstate", "enddate"},
            {AFixture.TemplateID, AStart, AState, AStart.addSecs(600)});
        for (int i = 0; i < AErrors.size(); ++i)
            hostapi::Database::InsertRow(
                QStringLiteral("emlsentlist"),
                {"emljobs_id", "email", "errormessage", "sentstate", "sentdate", "addressid"},
                {job, QStringLiteral("r%1@example.org").arg(i),
                 AErrors[i].isEmpty() ? QStringLiteral("0: ") : AErrors[i], AErrors[i].isEmpty() ? 1 : 2,
                 AStart.addSecs(60 * (i + 1)), i + 1});
    };
    addJob(QDateTime(QDate(2025, 3, 1), QTime(9, 0)), 2,
           {{}, {}, QStringLiteral("554: 5.7.1 Message rejected")});
    addJob(QDateTime(QDate(2025, 3, 8), QTime(9, 0)), 1,
           {{}, TJobHistoryRows::InterruptedError(), TJobHistoryRows::InterruptedError()});
    AFixture.List->SetUserMacros(SalutationMacros());
    AFixture.List->SetChanged(true);
    AFixture.Dm.Save();
}

} // namespace

class tst_CampaignWindowPictures : public QObject {
    Q_OBJECT

    testsupport::PictureTour Tour{QStringLiteral(QV_PICTURE_DIR)};

    // The mailing window at 1280 x 800: each page, the macro panel's groups, and the dialogs its
    // actions open.
    void MailingWindow(WindowFixture& AFixture, const QString& ALanguage) {
        Window w(AFixture);
        w.Form.SetLanguage(ALanguage);
        w.Form.resize(testsupport::PictureTour::Screen);
        const QString name = w.Form.objectName();
        const auto page = [&](const char* APage, const QString& AName) {
            w.Pages()->setCurrentWidget(w.Find(APage));
            Tour.Take(w.Form, name, AName, ALanguage);
        };
        auto* macros = w.Find<QToolBox>("dxNavBarMacros");
        for (int i = 0; i < macros->count(); ++i) {
            macros->setCurrentIndex(i);
            page("tbsDesigner", QStringLiteral("editor%1").arg(i));
        }
        page("rbsAttachements", QStringLiteral("attachments"));
        page("tbsTextBlocks", QStringLiteral("textblocks"));
        page("tbsHistory", QStringLiteral("history"));
        // A start after the interrupted job offers the resend to its unsent recipients first.
        AFixture.Dialogs.Questions.clear();
        AFixture.Dialogs.AddAnswer(hostapi::mrCancel);
        w.Trigger("actSendingStart");
        QCOMPARE(AFixture.Dialogs.Questions.size(), 1);
        Question(AFixture.Dialogs.Questions.takeFirst(), &w.Form, QStringLiteral("unsent"), ALanguage);
        AFixture.Dialogs.AddModal([&](QDialog& d) {
            auto* tabs = Find<QTabWidget>(d, "cxMLPageControl");
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                Tour.Take(d, d.objectName(), QStringLiteral("tab%1").arg(i), ALanguage);
            }
            Click(d, "btnClose");
        });
        w.Trigger("actPreviewSelected");
        AFixture.Dialogs.AddModal([&](QDialog& d) {
            Click(d, "cbAutoStart");
            Tour.Take(d, d.objectName(), QStringLiteral("autostart"), ALanguage);
            Click(d, "btnApply");
        });
        w.Trigger("actSchedSending");
        QVERIFY(AFixture.Job());
        page("tbsJob", QStringLiteral("job"));
        AFixture.Dialogs.AddAnswer(hostapi::mrYes);
        w.Trigger("actSendingAbort");
        QVERIFY(!AFixture.Job());
        QVERIFY2(AFixture.Errors.Records().isEmpty(),
                 qPrintable(AFixture.Errors.Records().value(0).Exception.Message));
    }

    // AQuestion in the host's message box over AParent.
    void Question(const testsupport::ScriptedDialogService::Question& AQuestion, QWidget* AParent,
                  const QString& APage, const QString& ALanguage) {
        const std::unique_ptr<QMessageBox> box = hostapi::DialogService::CreateMessageBox(
            AQuestion.Text, AQuestion.Type, AQuestion.Buttons, AQuestion.DefaultButton, AParent);
        Tour.Take(*box, QStringLiteral("MessageDlg"), APage, ALanguage);
        box->close();
    }

    // The address a history row opens.
    void AddressWindow(WindowFixture& AFixture, const QString& ALanguage) {
        AFixture.Dialogs.AddModal([&](QDialog& d) {
            Tour.Take(d, QStringLiteral("AddressEditWindow"), QStringLiteral("address"), ALanguage);
            d.reject();
        });
        hostapi::TPelmarisPlugin().EditAddress(1);
    }

    // The lists window at 1280 x 800: each tab and macro page, the condition editor and the test
    // send's question.
    void ListsWindow(WindowFixture& AFixture, const QString& ALanguage) {
        TfrmEmailMarketingLists form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.NotifyShown();
        form.SetLanguage(ALanguage);
        form.resize(testsupport::PictureTour::Screen);
        auto* lists = Find<QListWidget>(form, "cxLVLists");
        lists->setCurrentItem(lists->findItems(QStringLiteral("Kunden"), Qt::MatchExactly).value(0));
        QVERIFY(lists->currentItem());
        auto* pages = Find<QTabWidget>(form, "PageControl");
        auto* macroPages = Find<QTabWidget>(form, "cxQVPCMacros");
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            if (pages->currentWidget()->isAncestorOf(macroPages))
                for (int m = 0; m < macroPages->count(); ++m) {
                    macroPages->setCurrentIndex(m);
                    Tour.Take(form, form.objectName(), QStringLiteral("tab%1macros%2").arg(i).arg(m),
                              ALanguage);
                }
            else
                Tour.Take(form, form.objectName(), QStringLiteral("tab%1").arg(i), ALanguage);
        }
        macroPages->setCurrentIndex(0);
        pages->setCurrentWidget(macroPages->parentWidget());
        auto* conditions = Find<QTreeWidget>(form, "cxLVConditions");
        conditions->setCurrentItem(conditions->topLevelItem(0));
        AFixture.Dialogs.AddModal([&](QDialog& d) {
            Tour.Take(d, d.objectName(), QStringLiteral("condition"), ALanguage);
            Click(d, "Button2");
        });
        Click(*macroPages->parentWidget(), "btnAddCondition");
        // The test send asks for the address first.
        pages->setCurrentIndex(2);
        AFixture.Dialogs.AddInput(std::nullopt);
        Click(form, "btnCheckSent");
        QCOMPARE(AFixture.Dialogs.Queries.size(), 1);
        const auto query = AFixture.Dialogs.Queries.takeFirst();
        const std::unique_ptr<QInputDialog> dialog =
            hostapi::DialogService::CreateInputDialog(query.Caption, query.Prompt, query.Value, &form);
        dialog->show();
        Tour.Take(*dialog, QStringLiteral("InputQuery"), QStringLiteral("testsend"), ALanguage);
        dialog->reject();
        QVERIFY(form.close());
    }

    // The global settings at the size they open with: each tab.
    void GlobalSettings(const QString& ALanguage) {
        TfrmPluginEmailMarketingGlobalSettings form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.NotifyShown();
        form.SetLanguage(ALanguage);
        auto* pages = Find<QTabWidget>(form, "pcMain");
        for (int i = 0; i < pages->count(); ++i) {
            if (!pages->isTabVisible(i))
                continue;
            pages->setCurrentIndex(i);
            Tour.Take(form, form.objectName(), pages->currentWidget()->objectName(), ALanguage);
        }
        QVERIFY(form.close());
    }

private slots:
    void everyWindowInGermanAndEnglish() {
        WindowFixture f;
        AddData(f);
        const QLocale locale = hostapi::RegionalSettings::Locale();
        for (const QString& language : {QStringLiteral("German"), QStringLiteral("English")}) {
            // A user of the language with its regional settings; the host switches the data module
            // first, then its windows.
            hostapi::RegionalSettings::SetLocale(language == QLatin1String("German")
                                                     ? QLocale(QLocale::German, QLocale::Germany)
                                                     : QLocale(QLocale::English, QLocale::UnitedKingdom));
            hostapi::TVRNLang::SetCurrentLanguage(language);
            f.Dm.SetLanguage(language);
            MailingWindow(f, language);
            AddressWindow(f, language);
            ListsWindow(f, language);
            GlobalSettings(language);
            if (QTest::currentTestFailed())
                break;
        }
        hostapi::TVRNLang::SetCurrentLanguage(QStringLiteral("German"));
        f.Dm.SetLanguage(QStringLiteral("German"));
        hostapi::RegionalSettings::SetLocale(locale);
        QCOMPARE(f.Dialogs.PendingCount(), 0);
        QVERIFY2(Tour.Faults().isEmpty(),
                 qPrintable(QStringLiteral("\n") + Tour.Faults().join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(tst_CampaignWindowPictures)
#include "tst_CampaignWindowPictures.moc"
