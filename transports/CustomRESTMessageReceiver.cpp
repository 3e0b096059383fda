#include "CustomRESTMessageReceiver.h"

#include "EnhancedOAuth2Authenticator.h"
#include "QVException.h"

namespace emailmarketing {

TCustomRESTMailReceiver::TCustomRESTMailReceiver() = default;
TCustomRESTMailReceiver::~TCustomRESTMailReceiver() = default;

void TCustomRESTMailReceiver::Receive(const QString& AMailFolderId, TMessageQueryFilters AQueryFilters) {
    if (!AQueryFilters)
        return;
    RefreshTokenIfNeeded();
    DoReceive(AMailFolderId, AQueryFilters);
}

void TCustomRESTMailReceiver::Send(TRESTMessage& AMessage) {
    RefreshTokenIfNeeded();
    DoSend(AMessage);
}

void TCustomRESTMailReceiver::Delete(TRESTMessage& AMessage, bool APermanently) {
    RefreshTokenIfNeeded();
    DoDelete(AMessage, APermanently);
}

void TCustomRESTMailReceiver::Move(TRESTMessage& AMessage, const QString& ALocation) {
    RefreshTokenIfNeeded();
    DoMove(AMessage, ALocation);
}

void TCustomRESTMailReceiver::UpdateMessage(TRESTMessage& AMessage) {
    DoUpdateMessage(AMessage);
}

void TCustomRESTMailReceiver::UpdateMessages() {
    for (int i = 0; i < FMessageList.Count(); ++i)
        UpdateMessage(FMessageList.Items(i));
}

std::unique_ptr<TRESTMessage> TCustomRESTMailReceiver::CreateMessage() const {
    return std::make_unique<TRESTMessage>();
}

QString TCustomRESTMailReceiver::GetMailFolderIDByFolderName(const QString& AFolderName) {
    Q_UNUSED(AFolderName);
    RefreshTokenIfNeeded();
    return QString();
}

void TCustomRESTMailReceiver::PrepareHTTP(RESTHttpClient& AHTTP) {
    AHTTP.SetHeader("Content-Type", "application/json");
}

void TCustomRESTMailReceiver::DoReceive(const QString& AMailFolderId, TMessageQueryFilters AQueryFilters) {
    Q_UNUSED(AMailFolderId);
    Q_UNUSED(AQueryFilters);
    FMessageList.Clear();
}

void TCustomRESTMailReceiver::RefreshTokenIfNeeded() {
    if (FOAuth2Authenticator != nullptr)
        FOAuth2Authenticator->RefreshAccessTokenIfRequired();
}

RESTHttpClient& TCustomRESTMailReceiver::GetHTTP() {
    if (!FHTTP)
        FHTTP = std::make_unique<RESTHttpClient>();
    PrepareHTTP(*FHTTP);
    return *FHTTP;
}

nlohmann::json TCustomRESTMailReceiver::GetJSON(const QUrl& AURL) {
    return ParseJSON(GetHTTP().Get(AURL).Body, AURL);
}

nlohmann::json TCustomRESTMailReceiver::ParseJSON(const QByteArray& ABody, const QUrl& AURL) {
    const auto boundDepth = [&AURL](int ADepth, nlohmann::json::parse_event_t AEvent, nlohmann::json&) {
        // ADepth counts the containers around the one that starts.
        if ((AEvent == nlohmann::json::parse_event_t::object_start ||
             AEvent == nlohmann::json::parse_event_t::array_start) &&
            ADepth >= MaxJSONDepth)
            throw hostapi::EQVException(QStringLiteral("The answer of %1 is nested deeper than %2 levels")
                                            .arg(hostapi::HttpClient::DisplayUrl(AURL))
                                            .arg(MaxJSONDepth));
        return true;
    };
    try {
        return nlohmann::json::parse(ABody.cbegin(), ABody.cend(), boundDepth);
    } catch (const nlohmann::json::parse_error& error) {
        throw hostapi::EQVException(
            QStringLiteral("The answer of %1 is no JSON: %2")
                .arg(hostapi::HttpClient::DisplayUrl(AURL), QString::fromUtf8(error.what())));
    }
}

} // namespace emailmarketing
