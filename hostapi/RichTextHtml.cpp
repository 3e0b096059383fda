#include "RichTextHtml.h"

#include "HtmlText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

namespace hostapi {

namespace {

struct Attribute {
    QString Name;  // as written
    QString Value; // as written, without its quotes
    bool HasValue = false;
};

struct Tag {
    QString Name; // lower case, without "/"
    bool Closing = false;
    bool SelfClosing = false;
    QList<Attribute> Attributes;
};

bool IsSpace(QChar AChar) {
    return AChar == QLatin1Char(' ') || AChar == QLatin1Char('\t') || AChar == QLatin1Char('\n') ||
           AChar == QLatin1Char('\r') || AChar == QLatin1Char('\f');
}

// The tag AText ("<...>"), read as Qt writes tags.
Tag ReadTag(const QString& AText) {
    Tag tag;
    qsizetype i = 1;
    const qsizetype end = AText.endsWith(QLatin1Char('>')) ? AText.size() - 1 : AText.size();
    if (i < end && AText.at(i) == QLatin1Char('/')) {
        tag.Closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < end && !IsSpace(AText.at(i)) && AText.at(i) != QLatin1Char('/'))
        ++i;
    tag.Name = AText.mid(nameStart, i - nameStart).toLower();
    while (i < end) {
        while (i < end && IsSpace(AText.at(i)))
            ++i;
        if (i >= end)
            break;
        if (AText.at(i) == QLatin1Char('/')) {
            tag.SelfClosing = true;
            ++i;
            continue;
        }
        Attribute attribute;
        const qsizetype attributeStart = i;
        while (i < end && !IsSpace(AText.at(i)) && AText.at(i) != QLatin1Char('=') &&
               AText.at(i) != QLatin1Char('/'))
            ++i;
        attribute.Name = AText.mid(attributeStart, i - attributeStart);
        qsizetype j = i;
        while (j < end && IsSpace(AText.at(j)))
            ++j;
        if (j < end && AText.at(j) == QLatin1Char('=')) {
            attribute.HasValue = true;
            i = j + 1;
            while (i < end && IsSpace(AText.at(i)))
                ++i;
            if (i < end && (AText.at(i) == QLatin1Char('"') || AText.at(i) == QLatin1Char('\''))) {
                const QChar quote = AText.at(i);
                const qsizetype close = AText.indexOf(quote, i + 1);
                const qsizetype valueEnd = close < 0 || close > end ? end : close;
                attribute.Value = AText.mid(i + 1, valueEnd - i - 1);
                i = valueEnd + 1;
            } else {
                const qsizetype valueStart = i;
                while (i < end && !IsSpace(AText.at(i)))
                    ++i;
                attribute.Value = AText.mid(valueStart, i - valueStart);
            }
        }
        if (!attribute.Name.isEmpty())
            tag.Attributes.append(attribute);
    }
    return tag;
}

QString WriteTag(const Tag& ATag) {
    QString text = QLatin1Char('<') + ATag.Name;
    for (const Attribute& attribute : ATag.Attributes) {
        text += QLatin1Char(' ') + attribute.Name;
        if (attribute.HasValue)
            text += QStringLiteral("=\"") +
                    QString(attribute.Value).replace(QLatin1Char('"'), QLatin1String("&quot;")) +
                    QLatin1Char('"');
    }
    text += ATag.SelfClosing ? QStringLiteral(" />") : QStringLiteral(">");
    return text;
}

// A length in pixels ("12px", "0"); -1 for anything else.
int Pixels(const QString& AValue) {
    QString value = AValue.trimmed();
    if (value.endsWith(QLatin1String("px"), Qt::CaseInsensitive))
        value.chop(2);
    bool ok = false;
    const int pixels = value.trimmed().toInt(&ok);
    return ok ? pixels : -1;
}

// The declarations of a style attribute without Qt's own properties; its block indent becomes a left
// margin, and so does the part of a list's indent that its nesting (AListDepth lists, itself
// included) does not give it in every reader.
QString CleanStyle(const QString& AStyle, int AIndentWidth, int AListDepth) {
    struct Declaration {
        QString Property;
        QString Value;
        QString Text; // as written
    };
    QList<Declaration> kept;
    int extraLeft = 0;
    for (const QString& part : AStyle.split(QLatin1Char(';'))) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString property = part.left(colon).trimmed().toLower();
        const QString value = part.mid(colon + 1).trimmed();
        if (property.isEmpty() || value.isEmpty())
            continue;
        if (property == QLatin1String("-qt-block-indent")) {
            extraLeft += qMax(0, value.toInt()) * AIndentWidth;
            continue;
        }
        if (property == QLatin1String("-qt-list-indent")) {
            extraLeft += qMax(0, value.toInt() - AListDepth) * AIndentWidth;
            continue;
        }
        if (property.startsWith(QLatin1String("-qt-")))
            continue;
        kept.append({property, value, part.trimmed()});
    }
    if (extraLeft > 0) {
        bool merged = false;
        for (Declaration& declaration : kept) {
            if (declaration.Property != QLatin1String("margin-left") || Pixels(declaration.Value) < 0)
                continue;
            declaration.Text = QStringLiteral("margin-left:%1px").arg(Pixels(declaration.Value) + extraLeft);
            merged = true;
        }
        if (!merged)
            kept.append(
                {QStringLiteral("margin-left"), {}, QStringLiteral("margin-left:%1px").arg(extraLeft)});
    }
    QStringList declarations;
    for (const Declaration& declaration : kept)
        declarations << declaration.Text;
    // Written as Qt writes them: " name:value; name:value;".
    return declarations.isEmpty()
               ? QString()
               : QLatin1Char(' ') + declarations.join(QStringLiteral("; ")) + QLatin1Char(';');
}

// The tag with one clean style attribute (Qt may write two); other tags unchanged.
QString CleanTag(const QString& AText, const Tag& ATag, int AIndentWidth, int AListDepth) {
    bool hasStyle = false;
    for (const Attribute& attribute : ATag.Attributes)
        hasStyle = hasStyle || attribute.Name.compare(QLatin1String("style"), Qt::CaseInsensitive) == 0;
    if (!hasStyle || ATag.Closing)
        return AText;
    Tag tag = ATag;
    QStringList styles;
    qsizetype stylePosition = -1;
    for (qsizetype i = tag.Attributes.size() - 1; i >= 0; --i) {
        if (tag.Attributes.at(i).Name.compare(QLatin1String("style"), Qt::CaseInsensitive) != 0)
            continue;
        styles.prepend(tag.Attributes.at(i).Value);
        tag.Attributes.removeAt(i);
        stylePosition = i;
    }
    const QString style = CleanStyle(styles.join(QLatin1Char(';')), AIndentWidth, AListDepth);
    if (!style.isEmpty())
        tag.Attributes.insert(stylePosition, {QStringLiteral("style"), style, true});
    return WriteTag(tag);
}

// Tags inside a line of text: blanks on either side of them belong to one run.
bool IsInline(const QString& AName) {
    static const QStringList names = {
        QStringLiteral("span"), QStringLiteral("a"),      QStringLiteral("b"),   QStringLiteral("i"),
        QStringLiteral("u"),    QStringLiteral("s"),      QStringLiteral("sub"), QStringLiteral("sup"),
        QStringLiteral("font"), QStringLiteral("strong"), QStringLiteral("em"),  QStringLiteral("code")};
    return names.contains(AName);
}

} // namespace

QString RichTextHtmlMarker() {
    return QStringLiteral("<meta name=\"generator\" content=\"QV HTML editor\" />");
}

QString CleanRichTextHtml(const QString& AQtHtml, int AIndentWidth) {
    const QString& html = AQtHtml;
    QString out;
    out.reserve(html.size());
    bool inBody = false;
    bool markerWritten = false;
    int preDepth = 0;
    int listDepth = 0;
    bool afterBlank = true; // a blank here would be dropped by a reader
    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            if (html.mid(i, 4) == QLatin1String("<!--")) {
                const qsizetype close = html.indexOf(QLatin1String("-->"), i + 4);
                const qsizetype end = close < 0 ? html.size() : close + 3;
                out += html.mid(i, end - i);
                i = end;
                continue;
            }
            const qsizetype end = HtmlTagEnd(html, i);
            const QString text = html.mid(i, end - i);
            i = end;
            const Tag tag = ReadTag(text);
            if (tag.Name == QLatin1String("!doctype")) {
                out += QStringLiteral("<!DOCTYPE html>");
                continue;
            }
            if (tag.Name == QLatin1String("meta") && text.contains(QLatin1String("qrichtext"))) {
                if (!std::exchange(markerWritten, true))
                    out += RichTextHtmlMarker();
                continue;
            }
            if (!inBody && tag.Name == QLatin1String("style") && !tag.Closing) {
                // Qt's own style sheet: what it says is written out in the text.
                const qsizetype close = html.indexOf(QLatin1String("</style>"), i, Qt::CaseInsensitive);
                i = close < 0 ? html.size() : close + 8;
                continue;
            }
            if (tag.Name == QLatin1String("head") && tag.Closing && !markerWritten) {
                out += RichTextHtmlMarker();
                markerWritten = true;
            }
            if (tag.Name == QLatin1String("body"))
                inBody = !tag.Closing;
            if (tag.Name == QLatin1String("pre"))
                preDepth = qMax(0, preDepth + (tag.Closing ? -1 : 1));
            const bool list = tag.Name == QLatin1String("ul") || tag.Name == QLatin1String("ol");
            if (list && !tag.Closing)
                ++listDepth;
            out += CleanTag(text, tag, AIndentWidth, listDepth);
            if (list && tag.Closing)
                listDepth = qMax(0, listDepth - 1);
            if (tag.Name == QLatin1String("img"))
                afterBlank = false;
            else if (!IsInline(tag.Name))
                afterBlank = true;
            continue;
        }
        if (inBody && preDepth == 0 && c == QLatin1Char('\t')) {
            out += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
            afterBlank = false;
        } else if (inBody && preDepth == 0 && c == QLatin1Char(' ')) {
            out += afterBlank ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
            afterBlank = !afterBlank;
        } else if (inBody && c == QLatin1Char('\n') && !out.endsWith(QLatin1Char('>'))) {
            // Qt breaks the line before a list nested in an item: a reader takes it for a blank.
        } else {
            out += c;
            if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                afterBlank = false;
        }
        ++i;
    }
    return out;
}

QString RichTextHtml(const QTextDocument& ADocument) {
    return CleanRichTextHtml(ADocument.toHtml(), qRound(ADocument.indentWidth()));
}

void DropLoneLineBreaks(QTextDocument& ADocument) {
    const QString lineBreak(QChar::LineSeparator);
    QList<int> positions;
    for (QTextBlock block = ADocument.begin(); block.isValid(); block = block.next())
        if (block.text() == lineBreak)
            positions.prepend(block.position());
    for (const int position : positions) {
        QTextCursor cursor(&ADocument);
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

} // namespace hostapi
