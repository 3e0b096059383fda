#include "TransportsLog.h"

namespace emailmarketing {

Q_LOGGING_CATEGORY(lcTransports, "qv.transports", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSmtp, "qv.transports.smtp", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDns, "qv.transports.dns", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOAuth2, "qv.transports.oauth2", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSms, "qv.transports.sms", QtInfoMsg)

} // namespace emailmarketing
