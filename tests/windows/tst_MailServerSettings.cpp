// The one set of transport, sending and SMS-gateway rules: the states it gives, and that the
// distribution-lists window and the global settings window read the same states, devices and
// server label from it.
#include "MailServerSettings.h"

#include "EmailListFormModel.h"
#include "GlobalSettingsRules.h"
#include "VRNLang.h"

#include <QtTest>

using namespace emailmarketing;
using namespace emailmarketing::MailServerSettings;

Q_DECLARE_METATYPE(emailmarketing::MailServerSettings::TInput)

namespace {

// The state as one line: server, label, auth, user, password, MAPI note, internal note, packets,
// packet options, threads, chaotic, device buttons.
QString Line(const TState& AState) {
    return QStringLiteral("server=%1 label=%2 auth=%3 user=%4 pass=%5 mapi=%6 internal=%7 units=%8 "
                          "options=%9 threads=%10 chaotic=%11 devices=%12")
        .arg(int(AState.MailServer))
        .arg(AState.MailServerLabelId)
        .arg(int(AState.Authentication))
        .arg(int(AState.UserName))
        .arg(int(AState.Password))
        .arg(int(AState.MAPIInfo))
        .arg(int(AState.InternalInfo))
        .arg(int(AState.SendPerUnits))
        .arg(int(AState.UnitOptions))
        .arg(int(AState.SendThreads))
        .arg(int(AState.Chaotic))
        .arg(int(AState.DeviceButtons));
}

TInput Input(int ADevice, bool AUseAuth, bool ASendPerUnits, bool AOwnServer = true, bool AOwnSend = true) {
    TInput input;
    input.Device = ADevice;
    input.UseAuth = AUseAuth;
    input.SendPerUnits = ASendPerUnits;
    input.OwnMailServer = AOwnServer;
    input.OwnSendSettings = AOwnSend;
    return input;
}

} // namespace

class tst_MailServerSettings : public QObject {
    Q_OBJECT

private slots:
    void bothWindowsReadTheSameState_data() {
        QTest::addColumn<TInput>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("direct delivery in packets")
            << Input(msdInternal, true, true)
            << "server=0 label=IDS_Server auth=0 user=0 pass=0 mapi=0 internal=1 units=1 options=1 threads=1 "
               "chaotic=1 devices=1";
        QTest::newRow("direct delivery, no packets")
            << Input(msdInternal, false, false)
            << "server=0 label=IDS_Server auth=0 user=0 pass=0 mapi=0 internal=1 units=1 options=0 threads=0 "
               "chaotic=1 devices=1";
        QTest::newRow("SMTP with authentication") << Input(msdExtSMTP, true, true)
                                                  << "server=1 label=IDS_ExtSMTP auth=1 user=1 pass=1 mapi=0 "
                                                     "internal=0 units=1 options=1 threads=0 "
                                                     "chaotic=1 devices=1";
        QTest::newRow("SMTP without authentication") << Input(msdExtSMTP, false, false)
                                                     << "server=1 label=IDS_ExtSMTP auth=1 user=0 pass=0 "
                                                        "mapi=0 internal=0 units=1 options=0 threads=0 "
                                                        "chaotic=1 devices=1";
        QTest::newRow("mail program, authentication box still checked")
            << Input(msdMAPI, true, true)
            << "server=1 label=IDS_MAPI auth=0 user=0 pass=1 mapi=1 internal=0 units=1 options=1 threads=0 "
               "chaotic=1 devices=1";
        QTest::newRow("no transport checked")
            << Input(-1, true, true)
            << "server=0 label=IDS_Server auth=0 user=0 pass=0 mapi=0 internal=0 units=1 options=1 threads=0 "
               "chaotic=1 devices=1";
    }
    void bothWindowsReadTheSameState() {
        QFETCH(TInput, input);
        QFETCH(QString, expected);
        const TState state = State(input);
        QCOMPARE(Line(state), expected);

        // The settings window.
        const GlobalSettingsRules::TServerPageState settings = GlobalSettingsRules::ServerPageState(
            input.Device < 0 ? msdExtSMTP : static_cast<TMessageSenderDevice>(input.Device), input.Device < 0,
            input.UseAuth, input.SendPerUnits);
        QCOMPARE(settings.MailServerEnabled, state.MailServer);
        QCOMPARE(settings.UseAuthEnabled, state.Authentication);
        QCOMPARE(settings.UserNameEnabled, state.UserName);
        QCOMPARE(settings.PasswordEnabled, state.Password);
        QCOMPARE(settings.MAPIInfoVisible, state.MAPIInfo);
        QCOMPARE(settings.InternalInfoVisible, state.InternalInfo);
        QCOMPARE(settings.UnitCountEnabled, state.UnitOptions);
        QCOMPARE(settings.SendThreadsEnabled, state.SendThreads);

        // The lists window, with the list's own server and send settings.
        EmailListFormModel::TForm form;
        form.Device = input.Device;
        form.UseGlobalMailServer = false;
        form.SendAuthentication = input.UseAuth;
        form.UseGlobalSendSettings = false;
        form.SendPerUnits = input.SendPerUnits;
        const EmailListFormModel::TEnabling list = EmailListFormModel::Enabling(form);
        QCOMPARE(list.DeviceButtons, state.DeviceButtons);
        QCOMPARE(list.MailServer, state.MailServer);
        QCOMPARE(list.Authentication, state.Authentication);
        QCOMPARE(list.UserName, state.UserName);
        QCOMPARE(list.Password, state.Password);
        QCOMPARE(list.SendPerUnits, state.SendPerUnits);
        QCOMPARE(list.UnitOptions, state.UnitOptions);
        QCOMPARE(list.SendThreads, state.SendThreads);
        QCOMPARE(list.Chaotic, state.Chaotic);

        // The same server label in both windows (the settings window's own table holds it too).
        for (const char* window : {"frmEmailMarketingLists", "frmPluginEmailMarketingGlobalSettings"})
            QVERIFY2(hostapi::TVRNLang(QString::fromLatin1(window)).HasText(state.MailServerLabelId), window);
        QCOMPARE(EmailListFormModel::MailServerLabelId(input.Device).isEmpty(),
                 state.MailServerLabelId == QLatin1String("IDS_Server"));
        QCOMPARE(settings.MailServerLabelId.isEmpty(),
                 state.MailServerLabelId == QLatin1String("IDS_Server"));
    }

    void globalGroupsTakeNoInput() {
        const TState state = State(Input(msdExtSMTP, true, true, false, false));
        QCOMPARE(Line(state),
                 QStringLiteral("server=0 label=IDS_ExtSMTP auth=0 user=0 pass=0 mapi=0 internal=0 "
                                "units=0 options=0 threads=0 chaotic=0 devices=0"));
    }

    // What is stored for the checked radio buttons, in both windows.
    void devicesStoredForTheCheckedButtons_data() {
        QTest::addColumn<bool>("relay");
        QTest::addColumn<bool>("smtp");
        QTest::addColumn<bool>("mapi");
        QTest::addColumn<int>("stored");
        QTest::newRow("direct delivery") << true << false << false << int(msdInternal);
        QTest::newRow("external SMTP") << false << true << false << int(msdExtSMTP);
        QTest::newRow("mail program") << false << false << true << int(msdMAPI);
        QTest::newRow("none checked: direct delivery") << false << false << false << int(msdInternal);
    }
    void devicesStoredForTheCheckedButtons() {
        QFETCH(bool, relay);
        QFETCH(bool, smtp);
        QFETCH(bool, mapi);
        QFETCH(int, stored);
        QCOMPARE(int(SelectedDevice(relay, smtp, mapi)), stored);
        const int checked = relay ? msdInternal : smtp ? msdExtSMTP : mapi ? msdMAPI : -1;
        QCOMPARE(int(StoredDevice(checked)), stored);
        EmailListFormModel::TForm form;
        form.Device = checked;
        QCOMPARE(int(EmailListFormModel::TestDevice(form)), stored);
    }

    void smsGatewayStoredForTheCheckedButton() {
        QCOMPARE(StoredSMSDevice(smsdASPSMS), smsdASPSMS);
        QCOMPARE(StoredSMSDevice(smsdLOX24), smsdLOX24);
        QCOMPARE(StoredSMSDevice(-1), smsdASPSMS);
    }
};

QTEST_MAIN(tst_MailServerSettings)
#include "tst_MailServerSettings.moc"
