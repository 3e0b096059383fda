#include "HtmlMacroText.h"

#include <QRegularExpression>

namespace emailmarketing::HtmlMacroText {

namespace {

// The name of the character's entity, for the characters HTML text escapes.
const char* EntityName(QChar AChar) {
    switch (AChar.unicode()) {
    case '&':
        return "amp";
    case '<':
        return "lt";
    case '>':
        return "gt";
    case '"':
        return "quot";
    case '\'':
        return "apos";
    default:
        return nullptr;
    }
}

bool HasEscapable(const QString& AText) {
    for (const QChar c : AText)
        if (EntityName(c))
            return true;
    return false;
}

// AText with each escapable character as itself, its named reference or a decimal or hexadecimal
// reference (leading zeros allowed).
QRegularExpression Pattern(const QString& AText) {
    QString pattern;
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype AEnd) {
        if (AEnd > runStart)
            pattern += QRegularExpression::escape(QStringView(AText).mid(runStart, AEnd - runStart));
    };
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char* name = EntityName(AText.at(i));
        if (!name)
            continue;
        flushRun(i);
        const int code = AText.at(i).unicode();
        pattern += QStringLiteral("(?:%1|&%2;|&#0*%3;|&#x0*%4;)")
                       .arg(QRegularExpression::escape(QString(AText.at(i))), QLatin1String(name))
                       .arg(code)
                       .arg(code, 0, 16);
        runStart = i + 1;
    }
    flushRun(AText.size());
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

} // namespace

QString Replace(const QString& AHtml, const QString& AText, const QString& AReplacement) {
    if (AText.isEmpty())
        return AHtml;
    if (!HasEscapable(AText)) {
        QString result = AHtml;
        return result.replace(AText, AReplacement, Qt::CaseInsensitive);
    }
    // Built by hand: QString::replace would read "\1" in the replacement as a back reference.
    QString result;
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = Pattern(AText).globalMatch(AHtml);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(AHtml).mid(done, match.capturedStart() - done);
        result += AReplacement;
        done = match.capturedEnd();
    }
    if (done == 0)
        return AHtml;
    result += QStringView(AHtml).mid(done);
    return result;
}

bool Contains(const QString& AHtml, const QString& AText) {
    if (AText.isEmpty())
        return false;
    if (!HasEscapable(AText))
        return AHtml.contains(AText, Qt::CaseInsensitive);
    return Pattern(AText).match(AHtml).hasMatch();
}

} // namespace emailmarketing::HtmlMacroText
