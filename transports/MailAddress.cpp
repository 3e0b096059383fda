#include "MailAddress.h"

#include "EmailAddressList.h"
#include "QVException.h"

#include <QUrl>

#include <algorithm>

namespace emailmarketing {

QString MailAddress::Domain() const {
    const qsizetype at = Address.indexOf(QLatin1Char('@'));
    return at < 0 ? Address : Address.mid(at + 1);
}

namespace {

bool IsAscii(const QString& AText) {
    return std::all_of(AText.begin(), AText.end(), [](QChar c) { return c.unicode() < 128; });
}

} // namespace

QString AsciiDomain(const QString& ADomain) {
    if (IsAscii(ADomain))
        return ADomain;
    const QString ace = QUrl::toAce(ADomain);
    if (ace.isEmpty())
        throw hostapi::EQVException(
            QStringLiteral("\"%1\" is no valid internationalised domain name.").arg(ADomain));
    return ace;
}

QString WithAsciiDomain(const QString& AAddress) {
    const qsizetype at = AAddress.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return AAddress;
    return AAddress.left(at + 1) + AsciiDomain(AAddress.mid(at + 1));
}

namespace {

bool IsAtext(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    return u < 128 && QByteArrayView("!#$%&'*+-/=?^_`{|}~").contains(char(u));
}

bool IsDotString(QStringView AText) {
    bool atomStart = true;
    for (const QChar c : AText) {
        if (c == u'.') {
            if (atomStart)
                return false;
            atomStart = true;
        } else if (IsAtext(c)) {
            atomStart = false;
        } else {
            return false;
        }
    }
    return !atomStart;
}

bool IsQuotedString(QStringView AText) {
    if (AText.size() < 2 || AText.front() != u'"' || AText.back() != u'"')
        return false;
    const QStringView inner = AText.sliced(1, AText.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const char16_t u = inner[i].unicode();
        if (u == '\\') {
            if (++i >= inner.size() || inner[i].unicode() < 32 || inner[i].unicode() > 126)
                return false;
        } else if (u < 32 || u > 126 || u == '"') {
            return false;
        }
    }
    return true;
}

bool IsDomain(QStringView AText) {
    if (AText.size() >= 2 && AText.front() == u'[' && AText.back() == u']') {
        const QStringView inner = AText.sliced(1, AText.size() - 2);
        return !inner.isEmpty() && std::all_of(inner.begin(), inner.end(), [](QChar c) {
            const char16_t u = c.unicode();
            return u >= 33 && u <= 126 && u != '[' && u != ']' && u != '\\';
        });
    }
    bool labelStart = true;
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        if (u == '.') {
            if (labelStart)
                return false;
            labelStart = true;
        } else if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                   u == '_') {
            labelStart = false;
        } else {
            return false;
        }
    }
    return !labelStart;
}

} // namespace

bool IsEnvelopeMailbox(const QString& AAddress) {
    const qsizetype at = AAddress.lastIndexOf(QLatin1Char('@'));
    if (at <= 0)
        return false;
    const QStringView local = QStringView(AAddress).first(at);
    return (IsDotString(local) || IsQuotedString(local)) && IsDomain(QStringView(AAddress).sliced(at + 1));
}

QList<MailAddress> ParseAddressList(const QString& AText) {
    QList<MailAddress> result;
    for (const hostapi::TEmailMailbox& mailbox : hostapi::EmailMailboxes(AText))
        result.append({mailbox.Name, mailbox.Address});
    return result;
}

} // namespace emailmarketing
