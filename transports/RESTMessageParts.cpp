#include "RESTMessageParts.h"

#include "HtmlText.h"

#include <algorithm>

namespace emailmarketing {

namespace {

bool IsImageTag(const QString& AHtml, qsizetype AAt) {
    const qsizetype after = AAt + 4;
    return after >= AHtml.size() || AHtml.at(after).isSpace() || AHtml.at(after) == QLatin1Char('/') ||
           AHtml.at(after) == QLatin1Char('>');
}

// One attribute of a tag: its name from NameStart to NameEnd; its value from ValueStart to ValueEnd
// (the closing quote, or the end of the tag when that is missing), -1 without a value; Quote is the
// value's quote character, or null.
struct TagAttribute {
    qsizetype NameStart = -1;
    qsizetype NameEnd = -1;
    qsizetype ValueStart = -1;
    qsizetype ValueEnd = -1;
    QChar Quote;
};

bool EndsName(QChar c) {
    return c.isSpace() || c == QLatin1Char('=') || c == QLatin1Char('>') || c == QLatin1Char('/');
}

// Reads the attribute at APos (before ATagEnd) and moves APos past it; false at the tag's end.
bool NextAttribute(const QString& AHtml, qsizetype& APos, qsizetype ATagEnd, TagAttribute& AAttribute) {
    while (APos < ATagEnd && (AHtml.at(APos).isSpace() || AHtml.at(APos) == QLatin1Char('/')))
        ++APos;
    if (APos >= ATagEnd || AHtml.at(APos) == QLatin1Char('>'))
        return false;
    AAttribute = TagAttribute();
    AAttribute.NameStart = APos;
    while (APos < ATagEnd && (APos == AAttribute.NameStart || !EndsName(AHtml.at(APos))))
        ++APos;
    AAttribute.NameEnd = APos;
    qsizetype at = APos;
    while (at < ATagEnd && AHtml.at(at).isSpace())
        ++at;
    if (at >= ATagEnd || AHtml.at(at) != QLatin1Char('='))
        return true;
    ++at;
    while (at < ATagEnd && AHtml.at(at).isSpace())
        ++at;
    if (at < ATagEnd && (AHtml.at(at) == QLatin1Char('"') || AHtml.at(at) == QLatin1Char('\''))) {
        AAttribute.Quote = AHtml.at(at);
        AAttribute.ValueStart = at + 1;
        const qsizetype close = AHtml.indexOf(AAttribute.Quote, at + 1);
        AAttribute.ValueEnd = close < 0 || close >= ATagEnd ? ATagEnd : close;
        APos = std::min(AAttribute.ValueEnd + 1, ATagEnd);
    } else {
        AAttribute.ValueStart = at;
        while (at < ATagEnd && !AHtml.at(at).isSpace() && AHtml.at(at) != QLatin1Char('>'))
            ++at;
        AAttribute.ValueEnd = at;
        APos = at;
    }
    return true;
}

// The first src attribute of the <img> tag from ATagStart to ATagEnd when it is written src="cid:
// (letter case aside); else an attribute without a value.
TagAttribute CidSource(const QString& AHtml, qsizetype ATagStart, qsizetype ATagEnd) {
    qsizetype at = ATagStart + 4;
    TagAttribute attribute;
    while (NextAttribute(AHtml, at, ATagEnd, attribute)) {
        const QStringView name =
            QStringView(AHtml).mid(attribute.NameStart, attribute.NameEnd - attribute.NameStart);
        if (name.compare(QLatin1String("src"), Qt::CaseInsensitive) != 0)
            continue;
        const QStringView value =
            QStringView(AHtml).mid(attribute.ValueStart, attribute.ValueEnd - attribute.ValueStart);
        if (attribute.Quote == QLatin1Char('"') && attribute.ValueStart == attribute.NameEnd + 2 &&
            value.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive))
            return attribute;
        break;
    }
    return {};
}

} // namespace

QString FixInlineImageReferences(const QString& AHtml) {
    static const QLatin1StringView kImage("<img");
    QString html = AHtml;
    qsizetype pos = 0;
    while ((pos = html.indexOf(kImage, pos, Qt::CaseInsensitive)) >= 0) {
        if (!IsImageTag(html, pos)) {
            pos += kImage.size();
            continue;
        }
        qsizetype tagEnd = hostapi::HtmlTagEnd(html, pos);
        // Only inside the value of the tag's own source: the same text in another attribute or
        // after the tag stays as it is.
        const TagAttribute source = CidSource(html, pos, tagEnd);
        if (source.ValueStart >= 0) {
            const qsizetype id = source.ValueStart + 4; // after "cid:"
            qsizetype end = source.ValueEnd;
            if (id < end && html.at(id) == QLatin1Char('<')) {
                html.remove(id, 1);
                --end;
                --tagEnd;
            }
            if (end < tagEnd && end > id && html.at(end - 1) == QLatin1Char('>')) {
                html.remove(end - 1, 1);
                --tagEnd;
            }
        }
        pos = tagEnd;
    }
    return html;
}

void AddMultipartContainers(MimeMessageParts& AParts) {
    AParts.append(MimeMessagePart::Container(QStringLiteral("multipart/related"), -1));
    AParts.append(
        MimeMessagePart::Container(QStringLiteral("multipart/alternative"), int(AParts.size()) - 1));
}

void AddHTMLBodyParts(MimeMessageParts& AParts, const QString& AHtml) {
    const QString utf8 = QStringLiteral("utf-8");
    AParts.append(
        MimeMessagePart::Text(QStringLiteral("text/plain"), hostapi::StripHtmlMarkup(AHtml), utf8, 1));
    AParts.append(
        MimeMessagePart::Text(QStringLiteral("text/html"), FixInlineImageReferences(AHtml), utf8, 1));
}

} // namespace emailmarketing
