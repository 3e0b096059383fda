// A macro caption or text-block tag in HTML text, as it stands or with its characters & < > " '
// written as character references, is found and replaced; nothing else is.

#include "HtmlMacroText.h"

#include <QtTest>

using namespace emailmarketing;

class tst_HtmlMacroText : public QObject {
    Q_OBJECT

private slots:
    void replace_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString firma = QStringLiteral("[Firma & Co]");
        QTest::newRow("as it stands") << "<p>[Firma & Co]</p>" << firma << "<p>%FIRMA%</p>";
        QTest::newRow("named reference") << "<p>[Firma &amp; Co]</p>" << firma << "<p>%FIRMA%</p>";
        QTest::newRow("decimal reference") << "<p>[Firma &#38; Co]</p>" << firma << "<p>%FIRMA%</p>";
        QTest::newRow("decimal with zeros") << "<p>[Firma &#0038; Co]</p>" << firma << "<p>%FIRMA%</p>";
        QTest::newRow("hexadecimal reference") << "<p>[Firma &#x26; Co]</p>" << firma << "<p>%FIRMA%</p>";
        QTest::newRow("upper-case reference and caption")
            << "<p>[FIRMA &AMP; CO]</p>" << firma << "<p>%FIRMA%</p>";
        QTest::newRow("every occurrence")
            << "[Firma & Co] und [Firma &amp; Co]" << firma << "%FIRMA% und %FIRMA%";
        QTest::newRow("less and greater") << "<b>[Preis &lt;netto&gt;]</b>"
                                          << "[Preis <netto>]"
                                          << "<b>%FIRMA%</b>";
        QTest::newRow("quotes") << "<i>[Sag &quot;Hallo&quot; &#39;x&#39;]</i>"
                                << "[Sag \"Hallo\" 'x']"
                                << "<i>%FIRMA%</i>";
        QTest::newRow("another reference is another character")
            << "<p>[Firma &lt; Co]</p>" << firma << "<p>[Firma &lt; Co]</p>";
        QTest::newRow("a reference without its semicolon")
            << "<p>[Firma &amp Co]</p>" << firma << "<p>[Firma &amp Co]</p>";
        QTest::newRow("regular expression characters stay literal") << "[a.b (c) &amp; d*]"
                                                                    << "[a.b (c) & d*]"
                                                                    << "%FIRMA%";
        QTest::newRow("text without escapable characters") << "<p>[Name]</p>"
                                                           << "[name]"
                                                           << "<p>%FIRMA%</p>";
    }
    void replace() {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(HtmlMacroText::Replace(html, text, QStringLiteral("%FIRMA%")), expected);
        QCOMPARE(HtmlMacroText::Contains(html, text), expected != html);
    }

    // The replacement is inserted as it stands, also where it reads like a back reference.
    void replacementIsLiteral() {
        QCOMPARE(HtmlMacroText::Replace(QStringLiteral("x [A &amp; B] y"), QStringLiteral("[A & B]"),
                                        QStringLiteral("C:\\1$0")),
                 QStringLiteral("x C:\\1$0 y"));
    }
};

QTEST_APPLESS_MAIN(tst_HtmlMacroText)
#include "tst_HtmlMacroText.moc"
