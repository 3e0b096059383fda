#include "DialogService.h"

#include "DialogSize.h"
#include "QVException.h"
#include "VRNLang.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <atomic>

namespace hostapi {

namespace {

std::atomic<IDialogService*> GInstalled{nullptr};

// The property of a message box button that holds its TModalResult.
const char* const ResultProperty = "qvModalResult";

struct ButtonInfo {
    TMsgDlgBtn Button;
    const char* TextId;
    QMessageBox::ButtonRole Role;
    TModalResult Result;
};

// Display order and meaning of every button.
constexpr ButtonInfo Buttons[] = {
    {mbYes, "IDS_BtnYes", QMessageBox::YesRole, mrYes},
    {mbNo, "IDS_BtnNo", QMessageBox::NoRole, mrNo},
    {mbOK, "IDS_BtnOK", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "IDS_BtnCancel", QMessageBox::RejectRole, mrCancel},
    {mbAbort, "IDS_BtnAbort", QMessageBox::DestructiveRole, mrAbort}, // never picked by Escape
    {mbRetry, "IDS_BtnRetry", QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, "IDS_BtnIgnore", QMessageBox::AcceptRole, mrIgnore},
    {mbAll, "IDS_BtnAll", QMessageBox::YesRole, mrAll},
    {mbNoToAll, "IDS_BtnNoToAll", QMessageBox::NoRole, mrNoToAll},
    {mbYesToAll, "IDS_BtnYesToAll", QMessageBox::YesRole, mrYesToAll},
    {mbHelp, "IDS_BtnHelp", QMessageBox::HelpRole, mrHelp},
};

const ButtonInfo& InfoOf(TMsgDlgBtn button) {
    for (const ButtonInfo& info : Buttons)
        if (info.Button == button)
            return info;
    throw EQVException(QStringLiteral("Unknown dialog button %1").arg(int(button)));
}

void AssertGuiThread() {
    QV_ASSERT(QCoreApplication::instance() &&
              QThread::currentThread() == QCoreApplication::instance()->thread());
}

TVRNLang& Texts() {
    static TVRNLang lang(QStringLiteral("DialogService"));
    return lang;
}

QString Tr(const char* id) {
    return Texts().TextIn(QString::fromLatin1(id), TVRNLang::CurrentLanguage());
}

} // namespace

IDialogService::~IDialogService() = default;

std::vector<TMsgDlgBtn> DialogService::ButtonsInOrder(TMsgDlgButtons AButtons) {
    std::vector<TMsgDlgBtn> result;
    for (const ButtonInfo& info : Buttons)
        if (AButtons.testFlag(info.Button))
            result.push_back(info.Button);
    return result;
}

TModalResult DialogService::ResultOf(TMsgDlgBtn AButton) {
    return InfoOf(AButton).Result;
}

TMsgDlgBtn DialogService::DefaultButtonOf(TMsgDlgButtons AButtons, std::optional<TMsgDlgBtn> ARequested) {
    const std::vector<TMsgDlgBtn> order = ButtonsInOrder(AButtons);
    QV_ASSERT(!order.empty());
    if (ARequested) {
        if (!AButtons.testFlag(*ARequested))
            throw EQVException(
                QStringLiteral("Default button %1 is not among the dialog's buttons").arg(int(*ARequested)));
        return *ARequested;
    }
    for (TMsgDlgBtn candidate : {mbOK, mbYes, mbRetry, mbCancel, mbNo})
        if (AButtons.testFlag(candidate))
            return candidate;
    return order.front();
}

std::unique_ptr<QMessageBox> DialogService::CreateMessageBox(const QString& AText, TMsgDlgType AType,
                                                             TMsgDlgButtons AButtons,
                                                             TMsgDlgBtn ADefaultButton, QWidget* AParent) {
    const std::vector<TMsgDlgBtn> order = ButtonsInOrder(AButtons);
    QV_ASSERT(!order.empty());
    const TMsgDlgBtn defaultButton = DefaultButtonOf(AButtons, ADefaultButton);

    auto owned = std::make_unique<QMessageBox>(AParent);
    QMessageBox& box = *owned;
    box.setText(AText);
    switch (AType) {
    case mtWarning:
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(Tr("IDS_CapWarning"));
        break;
    case mtError:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle(Tr("IDS_CapError"));
        break;
    case mtInformation:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(Tr("IDS_CapInformation"));
        break;
    case mtConfirmation:
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(Tr("IDS_CapConfirmation"));
        break;
    case mtCustom:
        box.setIcon(QMessageBox::NoIcon);
        box.setWindowTitle(QApplication::applicationDisplayName());
        break;
    default:
        throw EQVException(QStringLiteral("Unknown message dialog type %1").arg(int(AType)));
    }

    QHash<TMsgDlgBtn, QPushButton*> created;
    for (TMsgDlgBtn button : order) {
        const ButtonInfo& info = InfoOf(button);
        QPushButton* pushButton = box.addButton(Tr(info.TextId), info.Role);
        pushButton->setObjectName(QString::fromLatin1(info.TextId));
        pushButton->setProperty(ResultProperty, int(info.Result));
        created.insert(button, pushButton);
    }
    // Set on every box: without one Qt makes the first accepting button the default (Ignore of the
    // shut-down question).
    box.setDefaultButton(created.value(defaultButton));
    for (TMsgDlgBtn candidate : {mbCancel, mbNo, mbOK})
        if (created.contains(candidate)) {
            box.setEscapeButton(created.value(candidate));
            break;
        }

    return owned;
}

TModalResult DialogService::ClickedResult(const QMessageBox& ABox) {
    const QAbstractButton* clicked = ABox.clickedButton();
    return clicked ? TModalResult(clicked->property(ResultProperty).toInt()) : mrNone;
}

TModalResult DialogService::MessageDlg(const QString& AText, TMsgDlgType AType, TMsgDlgButtons AButtons,
                                       int /*AHelpContext: the host has no help system*/,
                                       TMsgDlgBtn ADefaultButton) {
    AssertGuiThread();
    const std::unique_ptr<QMessageBox> box =
        CreateMessageBox(AText, AType, AButtons, ADefaultButton, QApplication::activeWindow());
    box->exec();
    return ClickedResult(*box);
}

std::unique_ptr<QInputDialog> DialogService::CreateInputDialog(const QString& ACaption,
                                                               const QString& APrompt, const QString& AValue,
                                                               QWidget* AParent) {
    auto dialog = std::make_unique<QInputDialog>(AParent);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setWindowTitle(ACaption);
    dialog->setLabelText(APrompt);
    dialog->setTextValue(AValue);
    dialog->setOkButtonText(Tr("IDS_BtnOK"));
    dialog->setCancelButtonText(Tr("IDS_BtnCancel"));
    // Room for an e-mail address or a name, and for the title.
    if (auto* edit = dialog->findChild<QLineEdit*>())
        DialogSize::FitLineEdit(*edit, 40);
    DialogSize::FitToContent(*dialog);
    return dialog;
}

bool DialogService::InputQuery(const QString& ACaption, const QString& APrompt, QString& AValue) {
    AssertGuiThread();
    const std::unique_ptr<QInputDialog> dialog =
        CreateInputDialog(ACaption, APrompt, AValue, QApplication::activeWindow());
    if (dialog->exec() != QDialog::Accepted)
        return false;
    AValue = dialog->textValue();
    return true;
}

int DialogService::ExecModal(QDialog& ADialog) {
    AssertGuiThread();
    return ADialog.exec();
}

QStringList DialogService::NameFilters(const QString& AFilter) {
    if (AFilter.isEmpty())
        return {};
    const QStringList parts = AFilter.split(QLatin1Char('|'));
    if (parts.size() % 2 != 0)
        throw EQVException(QStringLiteral("File filter without patterns: %1").arg(AFilter));
    QStringList result;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QString description = parts.at(i).trimmed();
        const QString patterns =
            parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        // Qt takes the patterns from the last parentheses of the description.
        if (!description.endsWith(QStringLiteral("(%1)").arg(patterns)))
            description += QStringLiteral(" (%1)").arg(patterns);
        result.append(description);
    }
    return result;
}

namespace {

bool RunFileDialog(const TFileDialogOptions& AOptions, QFileDialog::AcceptMode AMode, QString& AFileName) {
    QFileDialog dialog(QApplication::activeWindow(), AOptions.Caption, AOptions.Folder);
    dialog.setAcceptMode(AMode);
    dialog.setFileMode(AMode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = DialogService::NameFilters(AOptions.Filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!AOptions.DefaultName.isEmpty())
        dialog.selectFile(AOptions.DefaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    AFileName = QDir::cleanPath(QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath());
    return true;
}

} // namespace

bool DialogService::OpenFileDialog(const TFileDialogOptions& AOptions, QString& AFileName) {
    AssertGuiThread();
    return RunFileDialog(AOptions, QFileDialog::AcceptOpen, AFileName);
}

bool DialogService::SaveFileDialog(const TFileDialogOptions& AOptions, QString& AFileName) {
    AssertGuiThread();
    return RunFileDialog(AOptions, QFileDialog::AcceptSave, AFileName);
}

IDialogService& DialogService::Current() {
    if (IDialogService* installed = GInstalled.load())
        return *installed;
    static DialogService real;
    return real;
}

void DialogService::SetCurrent(IDialogService* AService) {
    GInstalled.store(AService);
}

IDialogService* DialogService::Installed() {
    return GInstalled.load();
}

TModalResult MessageDlg(const QString& AText, TMsgDlgType AType, TMsgDlgButtons AButtons, int AHelpContext,
                        std::optional<TMsgDlgBtn> ADefaultButton) {
    AssertGuiThread();
    return DialogService::Current().MessageDlg(AText, AType, AButtons, AHelpContext,
                                               DialogService::DefaultButtonOf(AButtons, ADefaultButton));
}

bool InputQuery(const QString& ACaption, const QString& APrompt, QString& AValue) {
    AssertGuiThread();
    return DialogService::Current().InputQuery(ACaption, APrompt, AValue);
}

} // namespace hostapi

namespace hostapi {

int ExecModal(QDialog& ADialog) {
    AssertGuiThread();
    return DialogService::Current().ExecModal(ADialog);
}

bool OpenFileDialog(const TFileDialogOptions& AOptions, QString& AFileName) {
    AssertGuiThread();
    return DialogService::Current().OpenFileDialog(AOptions, AFileName);
}

bool SaveFileDialog(const TFileDialogOptions& AOptions, QString& AFileName) {
    AssertGuiThread();
    return DialogService::Current().SaveFileDialog(AOptions, AFileName);
}

} // namespace hostapi
