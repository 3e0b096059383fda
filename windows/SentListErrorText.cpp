#include "SentListErrorText.h"

#include "BaseEmailSender.h"
#include "InterruptedJobs.h"
#include "VRNLang.h"

#include <QRegularExpression>

namespace emailmarketing {

QString SentListErrorDisplayText(const QString& AText, const QString& ALangName) {
    static const hostapi::TVRNLang lang(QStringLiteral("SentListErrorText"));
    static const QRegularExpression coded(QStringLiteral("^(\\d+: )?(.*)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = coded.match(AText);
    const QString text = match.captured(2);
    QString id;
    if (text == TBaseEmailSender::TerminatedText())
        id = QStringLiteral("IDS_JobTerminated");
    else if (text == TInterruptedJobs::InterruptedText())
        id = QStringLiteral("IDS_MailingInterrupted");
    else
        return AText;
    return match.captured(1) + lang.TextIn(id, ALangName);
}

} // namespace emailmarketing
