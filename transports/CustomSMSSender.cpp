#include "CustomSMSSender.h"

#include "TransportsLog.h"

namespace emailmarketing {

ESMSGatewayError::ESMSGatewayError(TSMSGatewayFault AFault, const QString& AMessage,
                                   const QStringList& AArguments)
    : EQVException(AMessage), FFault(AFault), FArguments(AArguments) {}

ESMSGatewayError::~ESMSGatewayError() = default;

TCustomSMSSender::TCustomSMSSender() = default;

TCustomSMSSender::~TCustomSMSSender() = default;

QUrl TCustomSMSSender::ServiceUrl(const QString& APath) const {
    QString base = FBaseUrl.trimmed().isEmpty() ? DefaultBaseUrl() : FBaseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + APath, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery())
        throw ESMSGatewayError(
            sgfInvalidAddress,
            QStringLiteral("The address set for the SMS gateway %1 is no valid http or https address.")
                .arg(GatewayName()),
            {GatewayName()});
    return url;
}

void TCustomSMSSender::CheckAccount() const {
    if (FUserName.isEmpty() || FPassword.isEmpty())
        throw ESMSGatewayError(
            sgfNoAccount,
            QStringLiteral("No account (user name and password) is set for the SMS gateway %1.")
                .arg(GatewayName()),
            {GatewayName()});
}

void TCustomSMSSender::CheckMessage() const {
    CheckAccount();
    bool blank = FRecipients.isEmpty();
    for (const QString& recipient : FRecipients)
        blank = blank || recipient.trimmed().isEmpty();
    if (blank)
        throw ESMSGatewayError(sgfNoRecipient, QStringLiteral("The SMS has no recipient number."));
}

hostapi::HttpResponse TCustomSMSSender::Execute(const hostapi::HttpRequest& ARequest) {
    try {
        hostapi::HttpResponse response = FHttp.Execute(ARequest);
        qCDebug(lcSms) << "SMS gateway" << GatewayName() << "answered HTTP" << response.Status;
        return response;
    } catch (const hostapi::EHttpCancelled&) {
        throw ESMSGatewayError(sgfCancelled, QStringLiteral("Sending the SMS was cancelled."));
    } catch (const hostapi::EHttpStatusException& e) {
        qCInfo(lcSms) << "SMS gateway" << GatewayName() << "answered HTTP" << e.Status();
        throw ESMSGatewayError(sgfHttpStatus,
                               QStringLiteral("The SMS gateway %1 answered with HTTP status %2.")
                                   .arg(GatewayName())
                                   .arg(e.Status()),
                               {GatewayName(), QString::number(e.Status())});
    } catch (const hostapi::EHttpException&) {
        // The client's text names the address, whose query may carry credentials: not passed on.
        throw ESMSGatewayError(
            sgfUnreachable,
            QStringLiteral("The SMS gateway %1 could not be reached (no connection or no answer in time).")
                .arg(GatewayName()),
            {GatewayName()});
    }
}

void TCustomSMSSender::RaiseUnreadableAnswer() const {
    throw ESMSGatewayError(sgfUnreadable,
                           QStringLiteral("The SMS gateway %1 gave an answer that cannot be read.").arg(GatewayName()),
                           {GatewayName()});
}

void TCustomSMSSender::RaiseRefusal(const QString& AInfo, const QString& AStatus) const {
    const QStringList arguments{GatewayName(), AInfo.isEmpty() ? QStringLiteral("-") : AInfo,
                                AStatus.isEmpty() ? QStringLiteral("-") : AStatus};
    throw ESMSGatewayError(sgfRefused,
                           QStringLiteral("The SMS gateway %1 refused: %2 (status %3)")
                               .arg(arguments.at(0), arguments.at(1), arguments.at(2)),
                           arguments);
}

} // namespace emailmarketing
