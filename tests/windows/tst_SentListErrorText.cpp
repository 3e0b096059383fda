// The sent-list error texts as the windows show them: the engine's own texts, stored in English, in
// each of the four languages with their code prefix kept; every other text as it stands.

#include "BaseEmailSender.h"
#include "InterruptedJobs.h"
#include "SendRetryPolicy.h"
#include "SentListErrorText.h"

#include <QtTest>

using namespace emailmarketing;

namespace {

const QString Terminated = QStringLiteral("0: The job was terminated before this message was sent.");
const QString Interrupted = QStringLiteral("0: The mailing was interrupted before this message was sent.");

} // namespace

class tst_SentListErrorText : public QObject {
    Q_OBJECT

private slots:
    // The rows the engine writes are the ones recognised.
    void storedTextsAreTheEngines() {
        QCOMPARE(SentListErrorMessage(0, TBaseEmailSender::TerminatedText()), Terminated);
        QCOMPARE(SentListErrorMessage(0, TInterruptedJobs::InterruptedText()), Interrupted);
    }

    void shownText_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shown");
        QTest::newRow("terminated, German")
            << Terminated << "German"
            << "0: Der Versandauftrag wurde abgebrochen, bevor diese Nachricht versendet wurde.";
        QTest::newRow("terminated, English") << Terminated << "English" << Terminated;
        QTest::newRow("terminated, French")
            << Terminated << "French"
            << "0: La tâche d'envoi a été annulée avant l'envoi de ce message.";
        QTest::newRow("terminated, Italian")
            << Terminated << "Italian"
            << "0: Il lavoro di invio è stato annullato prima dell'invio di questo messaggio.";
        QTest::newRow("interrupted, German")
            << Interrupted << "German"
            << "0: Der Versand wurde unterbrochen, bevor diese Nachricht versendet wurde.";
        QTest::newRow("interrupted, English") << Interrupted << "English" << Interrupted;
        QTest::newRow("interrupted, French")
            << Interrupted << "French"
            << "0: L'envoi a été interrompu avant que ce message ne soit envoyé.";
        QTest::newRow("interrupted, Italian")
            << Interrupted << "Italian"
            << "0: L'invio è stato interrotto prima che questo messaggio fosse inviato.";
        QTest::newRow("a document's text, without code")
            << "The job was terminated before this message was sent."
            << "German"
            << "Der Versandauftrag wurde abgebrochen, bevor diese Nachricht versendet wurde.";
        QTest::newRow("another code is kept")
            << "421: The mailing was interrupted before this message was sent."
            << "German"
            << "421: Der Versand wurde unterbrochen, bevor diese Nachricht versendet wurde.";
        QTest::newRow("a server's reply stays") << "550: 5.1.1 mailbox unavailable"
                                                << "German"
                                                << "550: 5.1.1 mailbox unavailable";
        QTest::newRow("a success row stays") << "0: "
                                             << "German"
                                             << "0: ";
        QTest::newRow("an empty text stays") << ""
                                             << "German"
                                             << "";
        QTest::newRow("the fixed text inside another stays")
            << "0: Relay said: The job was terminated before this message was sent."
            << "German"
            << "0: Relay said: The job was terminated before this message was sent.";
        QTest::newRow("more after the fixed text stays")
            << "0: The job was terminated before this message was sent.\nretry later"
            << "German"
            << "0: The job was terminated before this message was sent.\nretry later";
        QTest::newRow("another letter case stays")
            << "0: the job was terminated before this message was sent."
            << "German"
            << "0: the job was terminated before this message was sent.";
    }
    void shownText() {
        QFETCH(QString, stored);
        QFETCH(QString, language);
        QFETCH(QString, shown);
        QCOMPARE(SentListErrorDisplayText(stored, language), shown);
    }
};

QTEST_MAIN(tst_SentListErrorText)
#include "tst_SentListErrorText.moc"
