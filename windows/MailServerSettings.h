#pragma once

#include "CustomMessageSender.h"

#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace hostapi {
class ISettingsStore;
class TQVInfoBlock;
} // namespace hostapi

namespace emailmarketing {

// The transport, mail-server, sending and SMS-gateway settings that the distribution-lists window
// (a list's own values) and the global settings window (the defaults) both edit: the rules which
// of their controls take input, and the controls themselves, built, named and captioned alike.
namespace MailServerSettings {

// A window's translated text of an identifier.
using TText = std::function<QString(const QString& AId)>;

// The transport of the checked radio button; with none checked, direct delivery.
TMessageSenderDevice SelectedDevice(bool ARelay, bool AMailServer, bool AMAPI);
// The transport stored for a checked device (-1: none checked): direct delivery for none.
TMessageSenderDevice StoredDevice(int ACheckedDevice);
// The SMS gateway stored for a checked gateway (-1: none checked): LOX24 when checked, else ASPSMS.
TSMSMessageSenderDevice StoredSMSDevice(int ACheckedDevice);
// Identifier of the server label's text: "IDS_ExtSMTP", "IDS_MAPI", otherwise "IDS_Server".
QString MailServerLabelId(int ADevice);

// What the controls hold that the rules read.
struct TInput {
    int Device = -1;           // TMessageSenderDevice of the checked radio; -1: none checked
    bool OwnMailServer = true; // the global mail-server settings are not used
    bool UseAuth = false;      // "SMTP-Authentifizierung" checked
    bool OwnSendSettings = true;
    bool SendPerUnits = false; // "Versand staffeln" checked
};

// Which controls take input or show.
struct TState {
    bool DeviceButtons = false;
    bool MailServer = false; // the server combo and its label
    QString MailServerLabelId;
    bool Authentication = false;
    bool UserName = false;
    bool Password = false; // also a mail program's account password
    bool MAPIInfo = false;
    bool InternalInfo = false;
    bool SendPerUnits = false;
    bool UnitOptions = false; // messages per packet, packet pause, throttle
    bool SendThreads = false; // only with direct delivery
    bool Chaotic = false;

    bool operator==(const TState&) const = default;
};
TState State(const TInput& AInput);

// The transport controls: three radio buttons, the server combo with its label, authentication
// with user name and password, and the mail program's note.
struct TServerControls {
    QRadioButton* rbtnUseRelay = nullptr;
    QRadioButton* rbtnUseMailServer = nullptr;
    QRadioButton* rbUseMAPI = nullptr;
    QLabel* lblMailServer = nullptr;
    QComboBox* edtMailServer = nullptr;
    QCheckBox* cbUseAuth = nullptr;
    QLabel* lblUserName = nullptr;
    QLineEdit* edtUserName = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edtPassword = nullptr;
    hostapi::TQVInfoBlock* nfoblgMAPI = nullptr;

    // Children of AParent, named as the design names them.
    static TServerControls Create(QWidget* AParent);
    void ApplyTexts(const TText& AText) const;
    // -1 when no radio button is checked.
    int CheckedDevice() const;
    // Checks the radio button of ADevice; another value checks none.
    void SetDevice(int ADevice) const;
    void Apply(const TState& AState, const TText& AText) const;
    // The combo's items: what the transport of ADevice offers (the mail program's accounts); the
    // text stays and no edit is signalled.
    void FillServerList(TMessageSenderDevice ADevice, hostapi::ISettingsStore* ASettings) const;
};

// The sending controls: packets, their size, threads and pause, throttle and chaotic sending.
struct TSendControls {
    QCheckBox* cbUnitSend = nullptr;
    QLabel* lblUnitCount = nullptr;
    QSpinBox* spinUnitCount = nullptr;
    QLabel* lblSendThreads = nullptr;
    QSpinBox* spinSendThreads = nullptr;
    QLabel* lblUnitDelay = nullptr;
    QSpinBox* spinUnitDelay = nullptr;
    QCheckBox* cbThrottle = nullptr;
    QCheckBox* cbChaotic = nullptr;

    static TSendControls Create(QWidget* AParent);
    void ApplyTexts(const TText& AText) const;
    void Apply(const TState& AState) const;
};

// The SMS gateway radio buttons (their names differ between the windows: "rbAPSSMS" in the lists
// window, "rbASPSMS" in the settings window).
struct TSMSControls {
    QRadioButton* ASPSMS = nullptr;
    QRadioButton* LOX24 = nullptr;

    static TSMSControls Create(QWidget* AParent, const char* AASPSMSName);
    // -1 when none is checked.
    int CheckedDevice() const;
    void SetDevice(int ADevice) const;
};

} // namespace MailServerSettings

} // namespace emailmarketing
