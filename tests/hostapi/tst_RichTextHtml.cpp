// The HTML written for rich-text documents: no Qt dialect left, and what Qt kept through its own
// properties and style sheet (indents, runs of blanks, empty lines) survives in standard HTML, read
// back by a reader that does not know Qt's marker.
#include "RichTextHtml.h"

#include "VRNHtmlEditor.h"
#include "WPRichTextReportHelper.h"

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTextList>
#include <QtTest>

#include <functional>

using namespace hostapi;

namespace {

using Builder = std::function<void(QTextCursor&)>;

void Paragraph(QTextCursor& ACursor, const QString& AText, int AIndent = 0) {
    if (ACursor.position() > 0)
        ACursor.insertBlock();
    QTextBlockFormat format;
    format.setIndent(AIndent);
    ACursor.setBlockFormat(format);
    ACursor.insertText(AText);
}

// Left edge of the text of each block as the document lays it out.
QList<qreal> TextLefts(QTextDocument& ADocument) {
    ADocument.setTextWidth(600);
    QList<qreal> lefts;
    for (QTextBlock block = ADocument.begin(); block.isValid(); block = block.next())
        lefts << ADocument.documentLayout()->blockBoundingRect(block).left() + block.layout()->lineAt(0).x();
    return lefts;
}

// The text of each block; blanks of any kind as blanks, a tab as the four it is written as.
QStringList Texts(const QTextDocument& ADocument) {
    QStringList texts;
    for (QTextBlock block = ADocument.begin(); block.isValid(); block = block.next())
        texts << block.text()
                     .replace(QChar::Nbsp, QLatin1Char(' '))
                     .replace(QLatin1Char('\t'), QStringLiteral("    "));
    return texts;
}

} // namespace

class tst_RichTextHtml : public QObject {
    Q_OBJECT

private slots:
    void writesStandardHtmlThatReadsBackAlike_data() {
        QTest::addColumn<Builder>("build");
        QTest::addColumn<QStringList>("written"); // pieces the HTML holds
        QTest::newRow("formatted words") << Builder([](QTextCursor& c) {
            Paragraph(c, QStringLiteral("Hallo "));
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            c.insertText(QStringLiteral("Welt"), bold);
        }) << QStringList{"<span style=\" font-weight:700;\">Welt</span>"};
        QTest::newRow("runs of blanks and a tab")
            << Builder([](QTextCursor& c) { Paragraph(c, QStringLiteral("  zwei   drei\tTab")); })
            << QStringList{"&nbsp; zwei &nbsp; drei&nbsp;&nbsp;&nbsp;&nbsp;Tab"};
        QTest::newRow("indented paragraph") << Builder([](QTextCursor& c) {
            Paragraph(c, QStringLiteral("links"));
            Paragraph(c, QStringLiteral("eingerückt"), 2);
        }) << QStringList{"margin-left:80px;"};
        QTest::newRow("nested list") << Builder([](QTextCursor& c) {
            Paragraph(c, QStringLiteral("Liste"));
            for (int level = 1; level <= 2; ++level) {
                c.insertBlock();
                QTextListFormat list;
                list.setStyle(QTextListFormat::ListDisc);
                list.setIndent(level);
                c.createList(list);
                c.insertText(QStringLiteral("Ebene %1").arg(level));
            }
        }) << QStringList{"Ebene 1<ul", "<li style=\" margin-top:0px;"};
        QTest::newRow("list on the second level only") << Builder([](QTextCursor& c) {
            Paragraph(c, QStringLiteral("Liste"));
            c.insertBlock();
            QTextListFormat list;
            list.setStyle(QTextListFormat::ListDecimal);
            list.setIndent(2);
            c.createList(list);
            c.insertText(QStringLiteral("eingerückt"));
        }) << QStringList{"<ol style=\" margin-top: 0px; margin-bottom: 0px; margin-left:40px;"};
        QTest::newRow("empty line between paragraphs") << Builder([](QTextCursor& c) {
            Paragraph(c, QStringLiteral("oben"));
            Paragraph(c, QString());
            Paragraph(c, QStringLiteral("unten"));
        }) << QStringList{"<br /></p>"};
    }
    void writesStandardHtmlThatReadsBackAlike() {
        QFETCH(Builder, build);
        QFETCH(QStringList, written);
        QTextDocument document;
        QTextCursor cursor(&document);
        build(cursor);
        const QString html = RichTextHtml(document);
        for (const char* dialect : {"qrichtext", "-qt-", "<style", "pre-wrap", "style=\"\""})
            QVERIFY2(!html.contains(QLatin1String(dialect)), qPrintable(dialect + (": " + html)));
        // One style attribute per tag: a reader takes the first one only.
        static const QRegularExpression twoStyles(QStringLiteral("<[^>]*style=[^>]*style=[^>]*>"));
        QVERIFY2(!twoStyles.match(html).hasMatch(), qPrintable(html));
        QVERIFY(html.startsWith(QLatin1String("<!DOCTYPE html>")));
        QVERIFY(html.contains(RichTextHtmlMarker()));
        for (const QString& piece : written)
            QVERIFY2(html.contains(piece), qPrintable(piece + QStringLiteral(" in ") + html));

        // Read by a reader that knows nothing of Qt's marker: same text, same indents, same lines.
        QString foreign = html;
        foreign.remove(RichTextHtmlMarker());
        QTextDocument reread;
        reread.setHtml(foreign);
        DropLoneLineBreaks(reread);
        QCOMPARE(Texts(reread), Texts(document));
        const QList<qreal> expected = TextLefts(document);
        const QList<qreal> actual = TextLefts(reread);
        QCOMPARE(actual.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(qAbs(actual.at(i) - expected.at(i)) < 1,
                     qPrintable(QStringLiteral("block %1: left %2, expected %3")
                                    .arg(i)
                                    .arg(actual.at(i))
                                    .arg(expected.at(i))));
    }

    // Qt writes a list item's style twice in some cases; a browser reads the first (empty) one.
    void mergesARepeatedStyleAttribute() {
        const QString html = CleanRichTextHtml(QStringLiteral(
            "<html><head><meta name=\"qrichtext\" content=\"1\" /></head><body><ul><li style=\"\" style=\" "
            "margin-top:0px; -qt-block-indent:0; text-indent:0px;\">x</li></ul></body></html>"));
        QVERIFY2(html.contains(QLatin1String("<li style=\" margin-top:0px; text-indent:0px;\">x</li>")),
                 qPrintable(html));
    }

    // The RTF editor's HTML (the "_index.html" an RTF template is sent with) is standard HTML too.
    void theRtfExportIsStandardHtml() {
        TWPRichTextReportHelper helper;
        helper.LoadFromString(QStringLiteral("{\\rtf1\\ansi Hallo  {\\b Welt}\\par\\li720 Einzug\\par}"),
                              QStringLiteral("RTF"));
        QTemporaryDir folder;
        for (const QString& html :
             {helper.SaveToHTML(folder.path(), QStringLiteral("bild"), QStringLiteral("Titel")),
              helper.SaveToString(QStringLiteral("HTML"))}) {
            for (const char* dialect : {"qrichtext", "-qt-", "<style"})
                QVERIFY2(!html.contains(QLatin1String(dialect)), qPrintable(html));
            QVERIFY2(html.contains(QLatin1String("Hallo &nbsp;")), qPrintable(html));
        }
    }

    // The editor knows its own clean HTML again; it is not "made elsewhere".
    void theEditorKnowsItsOwnHtml() {
        TVRNHtmlEditor editor;
        editor.SetHtmlText(QStringLiteral("<p style=\"margin-left:20px\">Hallo <b>Welt</b></p>"));
        QVERIFY(editor.ForeignStyling());
        const QString own = editor.HtmlText();
        QVERIFY(!own.contains(QLatin1String("qrichtext")));
        editor.SetHtmlText(own);
        QVERIFY(!editor.ForeignStyling());
        QCOMPARE(editor.HtmlText(), own);
    }
};

QTEST_MAIN(tst_RichTextHtml)
#include "tst_RichTextHtml.moc"
