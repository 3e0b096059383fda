#include "MailAddress.h"

#include <QTest>

using namespace emailmarketing;

class tst_MailAddress : public QObject {
    Q_OBJECT

private slots:
    void envelopeMailbox_data();
    void envelopeMailbox();
};

void tst_MailAddress::envelopeMailbox_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "anna@example.test" << true;
    QTest::newRow("atext and dots") << "a.b+c_d!#$%&'*/=?^`{|}~-e@mail.example.test" << true;
    QTest::newRow("quoted local part with a blank") << "\"a b\"@x.test" << true;
    QTest::newRow("quoted pair") << "\"a\\\"b\"@x.test" << true;
    QTest::newRow("address literal") << "a@[192.0.2.1]" << true;
    QTest::newRow("underscore in the domain") << "a@mail_host.test" << true;
    QTest::newRow("blank in the domain") << "x@y .test" << false;
    QTest::newRow("blank in the local part") << "a b@x.test" << false;
    QTest::newRow("tab") << "a\t@x.test" << false;
    QTest::newRow("empty label") << "c@x..test" << false;
    QTest::newRow("trailing dot in the domain") << "c@x.test." << false;
    QTest::newRow("leading dot in the local part") << ".c@x.test" << false;
    QTest::newRow("two dots in the local part") << "c..d@x.test" << false;
    QTest::newRow("no local part") << "@x.test" << false;
    QTest::newRow("no domain") << "c@" << false;
    QTest::newRow("no at sign") << "c.x.test" << false;
    QTest::newRow("unquoted at sign") << "a@b@x.test" << false;
    QTest::newRow("comment") << "a(note)@x.test" << false;
    QTest::newRow("angle bracket") << "a>@x.test" << false;
    QTest::newRow("unterminated quote") << "\"a b@x.test" << false;
    QTest::newRow("not ASCII") << "jürg@x.test" << false;
}

void tst_MailAddress::envelopeMailbox() {
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(IsEnvelopeMailbox(address), valid);
}

QTEST_GUILESS_MAIN(tst_MailAddress)
#include "tst_MailAddress.moc"
