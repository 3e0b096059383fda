#include "SMSGatewayMessages.h"

#include "VRNLang.h"

#include <array>

namespace emailmarketing {

QString SMSGatewayErrorText(const ESMSGatewayError& AError, const hostapi::TVRNLang& ALang) {
    static const std::array<const char*, sgfRefused + 1> ids{
        "IDS_SMSGW_INVALIDURL", "IDS_SMSGW_NOACCOUNT", "IDS_SMSGW_NORECIPIENT", "IDS_SMSGW_CANCELLED",
        "IDS_SMSGW_HTTPSTATUS", "IDS_SMSGW_UNREACHABLE", "IDS_SMSGW_UNREADABLE", "IDS_SMSGW_REFUSED"};
    QString text = ALang.Text(QString::fromLatin1(ids.at(static_cast<size_t>(AError.Fault()))));
    for (const QString& argument : AError.Arguments())
        text = text.arg(argument);
    return text;
}

} // namespace emailmarketing
