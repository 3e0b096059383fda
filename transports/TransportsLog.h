#pragma once

#include <QLoggingCategory>

namespace emailmarketing {

// The logging categories of the transports, one per protocol ("qv.transports.smtp", ".dns",
// ".oauth2", ".sms") and "qv.transports" for the rest. Never log a password, token or message
// content.
Q_DECLARE_LOGGING_CATEGORY(lcTransports)
// SMTP and direct delivery; at debug level the protocol log: each command and reply, with the
// AUTH payloads masked and the message left out.
Q_DECLARE_LOGGING_CATEGORY(lcSmtp)
Q_DECLARE_LOGGING_CATEGORY(lcDns)
Q_DECLARE_LOGGING_CATEGORY(lcOAuth2)
Q_DECLARE_LOGGING_CATEGORY(lcSms)

} // namespace emailmarketing
