// The mailing window's send actions offscreen on a real SQLite database: the "Versand" menus, the
// start question, the job that appears and locks the editors, abort and preview.
// GLib's headers (through GMime) come before Qt's.
#include "support/ParsedMimeMessage.h"

#include "MailingWindowFixture.h"

#include "DNSEmailSender.h"
#include "support/MailPeers.h"

#include "HostLibraries.h"
#include "JvHLEditor.h"
#include "QV2RichEdit.h"
#include "VRNHtmlEditor.h"
#include "QVDBLookupComboBox.h"
#include "frmPluginEmailMarketingGlobalSettings.h"
#include "frmPluginEmailMarketingJobDetail.h"
#include "frmVRNCustomHTMLEditorControl.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

using namespace emailmarketing;
using namespace mailingwindowtests;

Q_DECLARE_METATYPE(hostapi::TModalResult)

namespace {

QString JobText(const char* AId) {
    return hostapi::TVRNLang(QStringLiteral("MailingJobActions")).Text(QLatin1String(AId));
}

bool EditorsLocked(Window& AWindow) {
    return AWindow.Memo()->isReadOnly() && !AWindow.Find<QLineEdit>("edtSubject")->isEnabled() &&
           AWindow.Find<hostapi::TQV2RichEdit>("QV2RichEdit")->ReadOnly() &&
           AWindow.Find<hostapi::TJvHLEditor>("edtHTMLSource")->ReadOnly();
}

} // namespace

class tst_frmEmailMarketingSending : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { hostapi::HostLibraries::Initialize(); }

    void bothSendMenusHoldTheSendActions() {
        WindowFixture f;
        Window w(f);
        const QStringList expected{"actSendingStart",
                                   "-",
                                   "<",
                                   "actResendSuccess",
                                   "actResendFailed",
                                   ">",
                                   "-",
                                   "<",
                                   "actSchedSending",
                                   "-",
                                   "actSchedSuccess",
                                   "actSchedFailed",
                                   ">",
                                   "-",
                                   "actSendingAbort"};
        QCOMPARE(MenuEntries(*w.Find<QMenu>("pmnuSending")), expected);
        QCOMPARE(MenuEntries(*w.Find<QMenu>("pmnuSendingGrid")), expected);
        QCOMPARE(w.Find<QMenu>("pmnuSendingReSend")->title(), QStringLiteral("Erneut versenden"));
        QCOMPARE(w.Find<QMenu>("pmnuSendingScheduler")->title(), QStringLiteral("Zeitplaner"));
        QVERIFY(w.Action("actSendingStart")->isEnabled());
        QVERIFY(!w.Action("actSendingAbort")->isEnabled());
    }

    void startAsksThenTheJobAppearsAndLocksTheEditors_data() {
        QTest::addColumn<hostapi::TModalResult>("answer");
        QTest::newRow("No: nothing") << hostapi::mrNo;
        QTest::newRow("Cancel: nothing") << hostapi::mrCancel;
        QTest::newRow("Yes: started") << hostapi::mrYes;
    }
    void startAsksThenTheJobAppearsAndLocksTheEditors() {
        QFETCH(hostapi::TModalResult, answer);
        WindowFixture f;
        f.HoldJobs();
        windowtests::AddRecipients(3);
        Window w(f);
        // the unsaved edit goes into the job and into the template, the list's macro stored as such
        w.Memo()->moveCursor(QTextCursor::End);
        QTest::keyClicks(w.Memo(), QStringLiteral(" [Name]"));
        f.Dialogs.AddAnswer(answer);
        w.Trigger("actSendingStart");
        QCOMPARE(f.Dialogs.Questions.size(), 1);
        QCOMPARE(f.Dialogs.Questions.at(0).Text, JobText("IDS_AskStart"));
        QCOMPARE(testsupport::Value(QStringLiteral("emtemplates"), QStringLiteral("mailbody"),
                                    QStringLiteral("\"id\" = ?"), {f.TemplateID})
                     .toString(),
                 QStringLiteral("Guten Tag %NAME%"));
        if (answer != hostapi::mrYes) {
            QVERIFY(!f.Job());
            QVERIFY(!EditorsLocked(w));
            QVERIFY(!w.PageTab("tbsJob"));
            return;
        }
        TBaseEmailSender* job = f.Job();
        QVERIFY(job);
        // the job holds the list's macros in their stored form
        QCOMPARE(job->Content(), QStringLiteral("Guten Tag %NAME%"));
        QCOMPARE(job->Subject(), QStringLiteral("Angebot"));
        QVERIFY(EditorsLocked(w));
        QVERIFY(w.PageTab("tbsJob"));
        QCOMPARE(w.Pages()->currentWidget()->objectName(), QStringLiteral("tbsJob"));
        QCOMPARE(w.Form.JobDetForm().Job(), job);
        QVERIFY(!w.Action("actSendingStart")->isEnabled());
        QVERIFY(w.Action("actSendingAbort")->isEnabled());
        QVERIFY(f.Errors.Records().isEmpty());
        QVERIFY(static_cast<windowtests::HeldJob*>(job)->WaitPrepared());
    }

    void aRefusedStartLeavesNoJob() {
        WindowFixture f;
        hostapi::Database::Exec(
            QStringLiteral("UPDATE \"emtemplates\" SET \"mailbody\" = NULL WHERE \"id\" = ?"),
            {f.TemplateID});
        Window w(f);
        f.Dialogs.AddAnswer(hostapi::mrYes);
        w.Trigger("actSendingStart");
        QVERIFY(!f.Job());
        QCOMPARE(f.Errors.Records().size(), 1);
        QCOMPARE(f.Errors.Records()[0].Exception.Message, sendjobtests::BuilderText("IDS_NoText"));
        QVERIFY(!EditorsLocked(w));
    }

    void abortAsksAndTheKilledJobUnlocksTheEditors_data() {
        QTest::addColumn<hostapi::TModalResult>("answer");
        QTest::newRow("No: kept") << hostapi::mrNo;
        QTest::newRow("Yes: killed") << hostapi::mrYes;
    }
    void abortAsksAndTheKilledJobUnlocksTheEditors() {
        QFETCH(hostapi::TModalResult, answer);
        WindowFixture f;
        f.HoldJobs();
        windowtests::AddRecipients(2);
        Window w(f);
        // a job scheduled with auto-start: idle until its time
        ScheduleAutoStartJob(f, w);
        QCOMPARE(f.Dialogs.Modals, QStringList{"frmPluginEmailMarketingJobScheduler"});
        QVERIFY(f.Job());
        QVERIFY(EditorsLocked(w));
        f.Dialogs.AddAnswer(answer);
        w.Trigger("actSendingAbort");
        QCOMPARE(f.Dialogs.Questions.size(), 1);
        QCOMPARE(f.Dialogs.Questions.at(0).Text, JobText("IDS_KillJob"));
        const bool killed = answer == hostapi::mrYes;
        QCOMPARE(f.Job() == nullptr, killed);
        QCOMPARE(EditorsLocked(w), !killed);
        QCOMPARE(w.PageTab("tbsJob"), !killed);
        QCOMPARE(w.Action("actSendingStart")->isEnabled(), killed);
        QCOMPARE(f.JobFolders().size(), killed ? 0 : 1);
    }

    // While the job exists, a double click, F2 or a posted value changes no cell of its template's
    // tree row; once it is gone, the cells can be edited again.
    void noCellOfATemplateWithAJobCanBeEdited_data() {
        testsupport::TestDatabase::AddBackendColumn();
        testsupport::TestDatabase::AddBackendRows();
    }
    void noCellOfATemplateWithAJobCanBeEdited() {
        QFETCH(testsupport::Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        WindowFixture f(esHTMLSource, msdExtSMTP, QStringLiteral("fake"), backend);
        hostapi::Database::Exec(
            QStringLiteral("UPDATE \"emtemplates\" SET \"mailbodyhtml\" = ? WHERE \"id\" = ?"),
            {QStringLiteral("<html><body>Hallo</body></html>"), f.TemplateID});
        const qint64 other = hostapi::Database::InsertRow(QStringLiteral("emlists"), {QStringLiteral("name")},
                                                          {QStringLiteral("Presse")});
        f.HoldJobs();
        windowtests::AddRecipients(2);
        Window w(f);
        ScheduleAutoStartJob(f, w);
        QVERIFY(f.Job());
        const auto stored = [&f] {
            QStringList values;
            for (const char* column : {"name", "mailinglist", "emailstyle", "templstateid", "mailbodyhtml"})
                values << testsupport::Value(QStringLiteral("emtemplates"), QString::fromLatin1(column),
                                             QStringLiteral("\"id\" = ?"), {f.TemplateID})
                              .toString();
            return values;
        };
        const QStringList before = stored();
        QTreeView* view = w.Form.dblvTemplates().Tree();
        hostapi::QVDBTreeModel* model = w.Form.dblvTemplates().TreeModel();
        const auto openEditors = [view] {
            int open = 0;
            for (QWidget* child : view->viewport()->findChildren<QWidget*>())
                open += child->isVisible() ? 1 : 0;
            return open;
        };
        const QVariant values[] = {QStringLiteral("Umbenannt"), other, int(esRTFText), 1};
        for (int column = 0; column < 4; ++column) {
            const QModelIndex cell = model->IndexOf({hostapi::tnkContent, f.TemplateID}, column);
            QVERIFY(cell.isValid());
            QVERIFY2(!(model->flags(cell) & Qt::ItemIsEditable), qPrintable(QString::number(column)));
            view->scrollTo(cell);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
            QCOMPARE(openEditors(), 0);
            view->setCurrentIndex(cell);
            QTest::keyClick(view, Qt::Key_F2);
            QCOMPARE(openEditors(), 0);
            QVERIFY(!model->setData(cell, values[column]));
        }
        QCOMPARE(stored(), before);
        QVERIFY(f.Errors.Records().isEmpty());
        // The job ends: the row can be renamed in its cell again.
        f.Dialogs.AddAnswer(hostapi::mrYes);
        w.Trigger("actSendingAbort");
        QVERIFY(!f.Job());
        const QModelIndex name = model->IndexOf({hostapi::tnkContent, f.TemplateID}, 0);
        QVERIFY(model->flags(name) & Qt::ItemIsEditable);
        QVERIFY(model->setData(name, QStringLiteral("Umbenannt")));
        QCOMPARE(stored().first(), QStringLiteral("Umbenannt"));
    }

    // A state made and chosen for new templates in the settings window, while the mailing window
    // stays open, is the state of the next template made there once the user is back.
    void stateChosenInTheSettingsReachesTheOpenWindow_data() {
        testsupport::TestDatabase::AddBackendColumn();
        testsupport::TestDatabase::AddBackendRows();
    }
    void stateChosenInTheSettingsReachesTheOpenWindow() {
        QFETCH(testsupport::Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        WindowFixture f(esPlainText, msdExtSMTP, QStringLiteral("fake"), backend);
        f.HoldJobs(); // the settings window lists the servers of the registered transport
        Window w(f);
        QVERIFY(QTest::qWaitForWindowActive(&w.Form));
        const auto addNamed = [&f](const QString& AName) {
            f.Dialogs.AddModal([AName](QDialog& ADialog) {
                QTest::keyClicks(testsupport::Find<QLineEdit>(ADialog, "edtName"), AName);
                QTest::keyClick(&ADialog, Qt::Key_Return);
            });
        };
        {
            TfrmPluginEmailMarketingGlobalSettings settings;
            settings.show();
            settings.NotifyShown();
            settings.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&settings));
            testsupport::Find<QTabWidget>(settings, "pcMain")
                ->setCurrentWidget(testsupport::Find<QWidget>(settings, "cxTabSheet1"));
            addNamed(QStringLiteral("Freigegeben"));
            testsupport::Click(*testsupport::Find<QWidget>(settings, "QVDBTreeView1"), "btnAdd");
            auto* afterCreate =
                testsupport::Find<hostapi::QVDBLookupComboBox>(settings, "cbStateAfterCreate");
            afterCreate->setCurrentIndex(afterCreate->findText(QStringLiteral("Freigegeben")));
            QVERIFY(settings.close());
        }
        const qint64 state = f.Dm.StateID_AfterCreate();
        QVERIFY(state > 0);
        w.Form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.Form));
        QVERIFY(w.Form.dblvTemplates().FocusNode({hostapi::tnkFolder, f.Folder}));
        addNamed(QStringLiteral("Neu"));
        w.Trigger("actAddTemplate");
        QVERIFY(f.Errors.Records().isEmpty());
        const qint64 added = w.Form.CurrentTemplateDBID();
        QVERIFY(added > 0 && added != f.TemplateID);
        QCOMPARE(testsupport::Value(QStringLiteral("emtemplates"), QStringLiteral("templstateid"),
                                    QStringLiteral("\"id\" = ?"), {added})
                     .toLongLong(),
                 state);
        QCOMPARE(
            w.Form.dblvTemplates().TreeModel()->IndexOf({hostapi::tnkContent, added}, 3).data().toString(),
            QStringLiteral("Freigegeben"));
    }

    void previewOfATemplateWithoutJobLeavesNone() {
        WindowFixture f;
        f.HoldJobs();
        windowtests::AddRecipients(2);
        Window w(f);
        bool shownWithJob = false;
        f.Dialogs.AddModal([&](QDialog& d) {
            shownWithJob = f.Job() != nullptr;
            testsupport::Click(d, "btnClose");
        });
        w.Trigger("actPreviewSelected");
        QCOMPARE(f.Dialogs.Modals.size(), 1);
        QVERIFY(shownWithJob);
        QVERIFY(!f.Job());
        QCOMPARE(f.JobFolders().size(), 0);
        QVERIFY(!EditorsLocked(w));
        QVERIFY(f.Errors.Records().isEmpty());
    }

    // The whole way: the stored HTML body and its picture, shown in the HTML editor, become the job,
    // and the message reaches the SMTP peer with the picture as a related part and the list's
    // macro replaced.
    void aStartedHtmlTemplateReachesTheSmtpPeer() {
        RegisterDNSEmailSenderClasses();
        const auto unregister = qScopeGuard([] { UnRegisterDNSEmailSenderClasses(); });
        testsupport::SmtpPeer peer;
        START_PEER(peer);
        WindowFixture f(esHTML, msdExtSMTP, QStringLiteral("127.0.0.1:%1").arg(peer.Port()));
        windowtests::AddRecipients(1);
        hostapi::Database::Exec(
            QStringLiteral(
                "UPDATE \"emtemplates\" SET \"mailbody\" = NULL, \"subject\" = 'Angebot für %NAME%', "
                "\"mailbodyhtml\" = ? WHERE \"id\" = ?"),
            {QStringLiteral("<p>Hallo %NAME%</p><p><img src=\"%IMAGEPATH%img.png\"></p>"), f.TemplateID});
        hostapi::Database::InsertRow(QStringLiteral("emlembededcontent"),
                                     {"emltemplateid", "contentfilename", "contentdata"},
                                     {f.TemplateID, QStringLiteral("img.png"), sendjobtests::Png()});
        Window w(f);
        QCOMPARE(w.Find<QLineEdit>("edtSubject")->text(), QStringLiteral("Angebot für [Name]"));
        f.Dialogs.AddAnswer(hostapi::mrYes);
        w.Trigger("actSendingStart");
        TBaseEmailSender* job = f.Job();
        QVERIFY(job);
        QVERIFY(job->HTMLContent().contains(QLatin1String("src=\"cid:img.png\"")));
        QElapsedTimer timer;
        timer.start();
        while (!job->State().Contains(jsSent) && timer.elapsed() < 30000)
            QTest::qWait(10);
        QVERIFY(job->State().Contains(jsSent));
        QCOMPARE(job->SentFailedCount(), 0);
        const QStringList received = peer.Messages();
        QCOMPARE(received.size(), 1);
        testsupport::ParsedMimeMessage message(sendjobtests::ReadFile(received.at(0)));
        QCOMPARE(message.Header("Subject"), QStringLiteral("Angebot für Name0"));
        QCOMPARE(message.Tree(), (QStringList{"multipart/alternative", "  text/plain", "  multipart/related",
                                              "    text/html", "    image/png"}));
        QCOMPARE(message.Files(), QStringList{"inline img.png img.png"});
        const QString html = QString::fromUtf8(message.Content("text/html"));
        QVERIFY2(html.contains(QLatin1String("src=\"cid:img.png\"")) &&
                     html.contains(QLatin1String("Hallo Name0")),
                 qPrintable(html));
        QVERIFY(QString::fromUtf8(message.Content("text/plain")).contains(QLatin1String("Hallo Name0")));
    }

    // What the user writes in the HTML editor is stored and sent as standard HTML: no trace of the
    // editor's own dialect, and its runs of blanks and its empty line kept without it.
    void htmlWrittenInTheEditorIsStoredAndSentAsStandardHtml_data() {
        testsupport::TestDatabase::AddBackendColumn();
        testsupport::TestDatabase::AddBackendRows();
    }
    void htmlWrittenInTheEditorIsStoredAndSentAsStandardHtml() {
        QFETCH(testsupport::Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        RegisterDNSEmailSenderClasses();
        const auto unregister = qScopeGuard([] { UnRegisterDNSEmailSenderClasses(); });
        testsupport::SmtpPeer peer;
        START_PEER(peer);
        WindowFixture f(esHTML, msdExtSMTP, QStringLiteral("127.0.0.1:%1").arg(peer.Port()), backend);
        windowtests::AddRecipients(1);
        hostapi::Database::Exec(
            QStringLiteral("UPDATE \"emtemplates\" SET \"mailbody\" = NULL, \"mailbodyhtml\" = NULL "
                           "WHERE \"id\" = ?"),
            {f.TemplateID});
        Window w(f);
        auto* frame = w.Find<hostapi::TfrmVRNCustomHTMLEditorControl>("HTMLEditForm");
        hostapi::TVRNHtmlEditor* editor = frame->Editor();
        w.Find<QTabWidget>("pgEditor")->setCurrentWidget(w.Find("tbsHTML"));
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("Guten Tag,  "));
        QTest::mouseClick(
            frame->findChild<QToolBar*>(QStringLiteral("tbFormat"))->widgetForAction(w.Action("actBold")),
            Qt::LeftButton);
        QTest::keyClicks(editor, QStringLiteral("fett"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("Gruss"));
        w.Form.SaveChanges();
        QVERIFY2(f.Errors.Records().isEmpty(), qPrintable(f.Errors.Records().value(0).Exception.Message));
        const QString stored =
            testsupport::Value(QStringLiteral("emtemplates"), QStringLiteral("mailbodyhtml"),
                               QStringLiteral("\"id\" = ?"), {f.TemplateID})
                .toString();

        f.Dialogs.AddAnswer(hostapi::mrYes);
        w.Trigger("actSendingStart");
        TBaseEmailSender* job = f.Job();
        QVERIFY(job);
        QElapsedTimer timer;
        timer.start();
        while (!job->State().Contains(jsSent) && timer.elapsed() < 30000)
            QTest::qWait(10);
        QVERIFY(job->State().Contains(jsSent));
        const QStringList received = peer.Messages();
        QCOMPARE(received.size(), 1);
        testsupport::ParsedMimeMessage message(sendjobtests::ReadFile(received.at(0)));
        const QString sent = QString::fromUtf8(message.Content("text/html"));
        for (const QString& html : {stored, sent}) {
            for (const char* dialect : {"qrichtext", "-qt-", "white-space: pre-wrap", "<style"})
                QVERIFY2(!html.contains(QLatin1String(dialect)), qPrintable(dialect + (": " + html)));
            QVERIFY2(html.contains(
                         QLatin1String("Guten Tag, &nbsp;<span style=\" font-weight:700;\">fett</span>")),
                     qPrintable(html));
            // the empty line between the paragraphs is a line in a mail client
            QVERIFY2(html.contains(QLatin1String("><br /></p>")), qPrintable(html));
        }
        // The stored body is the editor's again: no note on styles made elsewhere, the same lines.
        w.Form.ShowTemplate();
        QVERIFY(!frame->findChild<QWidget*>(QStringLiteral("ibForeignStyling"))->isVisibleTo(frame));
        QCOMPARE(editor->toPlainText().replace(QChar::Nbsp, QLatin1Char(' ')),
                 QStringLiteral("Guten Tag,  fett\n\nGruss"));
    }
};

QTEST_MAIN(tst_frmEmailMarketingSending)
#include "tst_frmEmailMarketingSending.moc"
