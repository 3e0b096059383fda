#include "MailServerSettings.h"

#include "NamedObject.h"
#include "QVInfoBlock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

namespace emailmarketing::MailServerSettings {

TMessageSenderDevice SelectedDevice(bool ARelay, bool AMailServer, bool AMAPI) {
    if (AMailServer && !ARelay)
        return msdExtSMTP;
    if (AMAPI && !ARelay)
        return msdMAPI;
    return msdInternal;
}

TMessageSenderDevice StoredDevice(int ACheckedDevice) {
    return ACheckedDevice == msdExtSMTP || ACheckedDevice == msdMAPI
               ? static_cast<TMessageSenderDevice>(ACheckedDevice)
               : msdInternal;
}

TSMSMessageSenderDevice StoredSMSDevice(int ACheckedDevice) {
    return ACheckedDevice == smsdLOX24 ? smsdLOX24 : smsdASPSMS;
}

QString MailServerLabelId(int ADevice) {
    if (ADevice == msdExtSMTP)
        return QStringLiteral("IDS_ExtSMTP");
    if (ADevice == msdMAPI)
        return QStringLiteral("IDS_MAPI");
    return QStringLiteral("IDS_Server");
}

TState State(const TInput& AInput) {
    const bool own = AInput.OwnMailServer;
    const bool external = AInput.Device == msdExtSMTP;
    const bool mapi = AInput.Device == msdMAPI;
    const bool relay = AInput.Device == msdInternal;
    TState s;
    s.DeviceButtons = own;
    s.MailServer = own && (external || mapi);
    s.MailServerLabelId = MailServerLabelId(AInput.Device);
    s.Authentication = own && external;
    s.UserName = s.Authentication && AInput.UseAuth;
    // The mail program's account may have a password of its own.
    s.Password = own && (s.UserName || mapi);
    s.MAPIInfo = mapi;
    s.InternalInfo = relay;
    const bool ownSend = AInput.OwnSendSettings;
    s.SendPerUnits = ownSend;
    s.UnitOptions = ownSend && AInput.SendPerUnits;
    s.SendThreads = s.UnitOptions && relay;
    s.Chaotic = ownSend;
    return s;
}

TServerControls TServerControls::Create(QWidget* AParent) {
    TServerControls c;
    c.rbtnUseRelay = Named(new QRadioButton(AParent), "rbtnUseRelay");
    c.rbtnUseMailServer = Named(new QRadioButton(AParent), "rbtnUseMailServer");
    c.rbUseMAPI = Named(new QRadioButton(AParent), "rbUseMAPI");
    c.lblMailServer = Named(new QLabel(AParent), "lblMailServer");
    c.edtMailServer = Named(new QComboBox(AParent), "edtMailServer");
    c.edtMailServer->setEditable(true);
    c.edtMailServer->setInsertPolicy(QComboBox::NoInsert);
    c.cbUseAuth = Named(new QCheckBox(AParent), "cbUseAuth");
    c.lblUserName = Named(new QLabel(AParent), "lblUserName");
    c.edtUserName = Named(new QLineEdit(AParent), "edtUserName");
    c.lblPassword = Named(new QLabel(AParent), "lblPassword");
    c.edtPassword = Named(new QLineEdit(AParent), "edtPassword");
    c.edtPassword->setEchoMode(QLineEdit::Password);
    c.nfoblgMAPI = Named(new hostapi::TQVInfoBlock(AParent), "nfoblgMAPI");
    c.lblMailServer->setBuddy(c.edtMailServer);
    c.lblUserName->setBuddy(c.edtUserName);
    c.lblPassword->setBuddy(c.edtPassword);
    return c;
}

void TServerControls::ApplyTexts(const TText& AText) const {
    rbtnUseRelay->setText(AText(QStringLiteral("IDS_UseRelay")));
    rbtnUseMailServer->setText(AText(QStringLiteral("IDS_UseMailServer")));
    rbUseMAPI->setText(AText(QStringLiteral("IDS_UseMAPI")));
    cbUseAuth->setText(AText(QStringLiteral("IDS_UseAuth")));
    lblUserName->setText(AText(QStringLiteral("IDS_UserName")));
    lblPassword->setText(AText(QStringLiteral("IDS_Password")));
    nfoblgMAPI->SetText(AText(QStringLiteral("IDS_InfoMAPI")));
}

int TServerControls::CheckedDevice() const {
    if (!rbtnUseRelay->isChecked() && !rbtnUseMailServer->isChecked() && !rbUseMAPI->isChecked())
        return -1;
    return SelectedDevice(rbtnUseRelay->isChecked(), rbtnUseMailServer->isChecked(), rbUseMAPI->isChecked());
}

void TServerControls::SetDevice(int ADevice) const {
    // Exclusive radio buttons cannot be unchecked one by one.
    for (QRadioButton* button : {rbtnUseRelay, rbtnUseMailServer, rbUseMAPI}) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
    rbtnUseRelay->setChecked(ADevice == msdInternal);
    rbtnUseMailServer->setChecked(ADevice == msdExtSMTP);
    rbUseMAPI->setChecked(ADevice == msdMAPI);
}

void TServerControls::Apply(const TState& AState, const TText& AText) const {
    for (QRadioButton* button : {rbtnUseRelay, rbtnUseMailServer, rbUseMAPI})
        button->setEnabled(AState.DeviceButtons);
    lblMailServer->setText(AText(AState.MailServerLabelId));
    lblMailServer->setEnabled(AState.MailServer);
    edtMailServer->setEnabled(AState.MailServer);
    cbUseAuth->setEnabled(AState.Authentication);
    edtUserName->setEnabled(AState.UserName);
    lblUserName->setEnabled(AState.UserName);
    edtPassword->setEnabled(AState.Password);
    lblPassword->setEnabled(AState.Password);
    nfoblgMAPI->setVisible(AState.MAPIInfo);
}

void TServerControls::FillServerList(TMessageSenderDevice ADevice, hostapi::ISettingsStore* ASettings) const {
    TMessageSenderSettings settings;
    settings.Settings = ASettings;
    QStringList servers;
    CreateMessageSender(ADevice, settings)->FillServerList(servers);
    const QSignalBlocker blocker(edtMailServer);
    const QString text = edtMailServer->currentText();
    edtMailServer->clear();
    edtMailServer->addItems(servers);
    edtMailServer->setEditText(text);
}

TSendControls TSendControls::Create(QWidget* AParent) {
    TSendControls c;
    c.cbUnitSend = Named(new QCheckBox(AParent), "cbUnitSend");
    c.lblUnitCount = Named(new QLabel(AParent), "lblUnitCount");
    c.spinUnitCount = Named(new QSpinBox(AParent), "spinUnitCount");
    c.lblSendThreads = Named(new QLabel(AParent), "lblSendThreads");
    c.spinSendThreads = Named(new QSpinBox(AParent), "spinSendThreads");
    c.lblUnitDelay = Named(new QLabel(AParent), "lblUnitDelay");
    c.spinUnitDelay = Named(new QSpinBox(AParent), "spinUnitDelay");
    c.cbThrottle = Named(new QCheckBox(AParent), "cbThrottle");
    c.cbChaotic = Named(new QCheckBox(AParent), "cbChaotic");
    c.lblUnitCount->setBuddy(c.spinUnitCount);
    c.lblSendThreads->setBuddy(c.spinSendThreads);
    c.lblUnitDelay->setBuddy(c.spinUnitDelay);
    return c;
}

void TSendControls::ApplyTexts(const TText& AText) const {
    cbUnitSend->setText(AText(QStringLiteral("IDS_UnitSend")));
    lblUnitCount->setText(AText(QStringLiteral("IDS_UnitCount")));
    lblSendThreads->setText(AText(QStringLiteral("IDS_SendThreads")));
    lblUnitDelay->setText(AText(QStringLiteral("IDS_UnitDelay")));
    cbThrottle->setText(AText(QStringLiteral("IDS_Throttle")));
    cbChaotic->setText(AText(QStringLiteral("IDS_Chaotic")));
}

void TSendControls::Apply(const TState& AState) const {
    cbUnitSend->setEnabled(AState.SendPerUnits);
    for (QWidget* control : std::initializer_list<QWidget*>{spinUnitCount, lblUnitCount, spinUnitDelay,
                                                            lblUnitDelay, cbThrottle})
        control->setEnabled(AState.UnitOptions);
    spinSendThreads->setEnabled(AState.SendThreads);
    lblSendThreads->setEnabled(AState.SendThreads);
    cbChaotic->setEnabled(AState.Chaotic);
}

TSMSControls TSMSControls::Create(QWidget* AParent, const char* AASPSMSName) {
    TSMSControls c;
    c.ASPSMS = Named(new QRadioButton(AParent), AASPSMSName);
    c.LOX24 = Named(new QRadioButton(AParent), "rbLOX24");
    return c;
}

int TSMSControls::CheckedDevice() const {
    return ASPSMS->isChecked() ? smsdASPSMS : LOX24->isChecked() ? smsdLOX24 : -1;
}

void TSMSControls::SetDevice(int ADevice) const {
    for (QRadioButton* button : {ASPSMS, LOX24}) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
    ASPSMS->setChecked(ADevice == smsdASPSMS);
    LOX24->setChecked(ADevice == smsdLOX24);
}

} // namespace emailmarketing::MailServerSettings
