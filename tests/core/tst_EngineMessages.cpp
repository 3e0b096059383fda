// The engine's message-log texts in each language of the host.
#include "EngineMessages.h"

#include "DroppedRecipients.h"
#include "VRNLang.h"

#include <QtTest>

using namespace emailmarketing;

class tst_EngineMessages : public QObject {
    Q_OBJECT

private slots:
    void textsInEachLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("notStored");
        QTest::addColumn<QString>("storedAgain");
        QTest::addColumn<QString>("lockHeld");
        QTest::addColumn<QString>("lockClosed");
        QTest::addColumn<QString>("keptInMemory");
        QTest::addColumn<QString>("unknownComparisons");
        QTest::addColumn<QString>("replacerUnavailable");
        QTest::newRow("German")
            << "German"
            << "Email Marketing"
            << "Die Ergebnisse des Versandauftrags 7 können nicht gespeichert werden: disk full. Der "
               "Versand wartet, bis die Datenbank wieder beschrieben werden kann."
            << "Die Ergebnisse des Versandauftrags 7 werden wieder gespeichert; der Versand geht weiter."
            << "Der Versandauftrag 7 hat seine Sperre verloren: ein anderer Prozess hält sie; der Versand "
               "wird beendet."
            << "Der Versandauftrag 7 hat seine Sperre verloren: ein anderer Prozess hat den Auftrag "
               "abgeschlossen; der Versand wird beendet."
            << "Die Texte von 3 vorbereiteten Nachrichten bleiben im Speicher, da sie nicht in die Datei "
               "des Auftrags geschrieben werden konnten: disk full"
            << "Bedingungen mit einem unbekannten Vergleich treffen nie zu: Makro \"M\" Bedingung 5 (Code "
               "9), Makro \"N\" Bedingung 6 (Code -1)"
            << "Anhänge mit Makros wurden unverändert versandt: ihr Datei-Makroersetzer ist in dieser "
               "Installation nicht verfügbar.";
        QTest::newRow("English")
            << "English"
            << "Email Marketing"
            << "The results of mailing job 7 cannot be stored: disk full. Sending waits until the database "
               "can be written again."
            << "The results of mailing job 7 are stored again; sending goes on."
            << "The mailing job 7 lost its lock: another process holds it; it stops sending."
            << "The mailing job 7 lost its lock: the job was closed by another process; it stops sending."
            << "The texts of 3 prepared messages are kept in memory, as they could not be written to the "
               "job's file: disk full"
            << "Conditions with an unknown comparison never hold: macro \"M\" condition 5 (code 9), macro "
               "\"N\" condition 6 (code -1)"
            << "Attachments with macros were sent as they are: their file macro replacer is not available "
               "on this installation.";
        QTest::newRow("French")
            << "French"
            << "Email Marketing"
            << "Les résultats de la tâche d'envoi 7 ne peuvent pas être enregistrés : disk full. L'envoi "
               "attend que la base de données puisse de nouveau être écrite."
            << "Les résultats de la tâche d'envoi 7 sont de nouveau enregistrés ; l'envoi continue."
            << "La tâche d'envoi 7 a perdu son verrou : un autre processus le détient ; l'envoi s'arrête."
            << "La tâche d'envoi 7 a perdu son verrou : la tâche a été clôturée par un autre processus ; "
               "l'envoi s'arrête."
            << "Les textes de 3 messages préparés restent en mémoire, car ils n'ont pas pu être écrits dans "
               "le fichier de la tâche : disk full"
            << "Les conditions avec une comparaison inconnue ne sont jamais remplies : macro \"M\" "
               "condition 5 (code 9), macro \"N\" condition 6 (code -1)"
            << "Les pièces jointes avec des macros ont été envoyées telles quelles : leur remplaçant de "
               "macros de fichier n'est pas disponible dans cette installation.";
        QTest::newRow("Italian")
            << "Italian"
            << "Email Marketing"
            << "I risultati del lavoro di invio 7 non possono essere salvati: disk full. L'invio attende "
               "finché il database non può essere di nuovo scritto."
            << "I risultati del lavoro di invio 7 vengono di nuovo salvati; l'invio prosegue."
            << "Il lavoro di invio 7 ha perso il suo blocco: un altro processo lo detiene; l'invio si ferma."
            << "Il lavoro di invio 7 ha perso il suo blocco: il lavoro è stato chiuso da un altro processo; "
               "l'invio si ferma."
            << "I testi di 3 messaggi preparati restano in memoria, poiché non è stato possibile scriverli "
               "nel file del lavoro: disk full"
            << "Le condizioni con un confronto sconosciuto non sono mai soddisfatte: macro \"M\" condizione "
               "5 (codice 9), macro \"N\" condizione 6 (codice -1)"
            << "Gli allegati con macro sono stati inviati così come sono: il loro sostituto di macro di "
               "file non è disponibile in questa installazione.";
    }
    void textsInEachLanguage() {
        QFETCH(QString, language);
        const QString error = QStringLiteral("disk full");
        QTEST(EngineMessages::Caption(language), "caption");
        QTEST(EngineMessages::ResultsNotStored(7, error, language), "notStored");
        QTEST(EngineMessages::ResultsStoredAgain(7, language), "storedAgain");
        QTEST(EngineMessages::LockLost(7, TLockLoss::HeldByOther, language), "lockHeld");
        QTEST(EngineMessages::LockLost(7, TLockLoss::JobClosed, language), "lockClosed");
        QTEST(EngineMessages::TextsKeptInMemory(3, error, language), "keptInMemory");
        QTEST(EngineMessages::UnknownComparisons({{QStringLiteral("M"), 5, 9}, {QStringLiteral("N"), 6, -1}},
                                                 language),
              "unknownComparisons");
        QTEST(EngineMessages::FileMacroReplacerUnavailable(language), "replacerUnavailable");
    }

    // The summary of the recipients a preparation dropped: each reason counted, the first failure
    // as it came, the copy entries left out.
    void droppedSummaryInEachLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("summary");
        QTest::newRow("German")
            << "German"
            << "4 von 9 Empfängern wurden ausgelassen (1 ohne verwendbare Adresse, 1, deren Pflichtanhang "
               "nicht geladen werden konnte, 1, deren Vorbereitung fehlschlug, 1 gelöscht oder nicht mehr "
               "ausgewählt, während der Auftrag vorbereitet wurde). Der erste Fehler: Unknown field X. 2 "
               "von 9 Empfängern wurden ohne die CC- oder BCC-Einträge angeschrieben, die keine Adresse "
               "ergaben";
        QTest::newRow("English")
            << "English"
            << "4 of 9 recipients were dropped (1 without a usable address, 1 whose mandatory attachment "
               "could not be loaded, 1 whose preparation failed, 1 deleted or no longer selected while the "
               "job was prepared). The first failure: Unknown field X. 2 of 9 recipients were mailed "
               "without the CC or BCC entries that gave no address";
        QTest::newRow("French")
            << "French"
            << "4 destinataires sur 9 ont été écartés (1 sans adresse utilisable, 1 dont la pièce jointe "
               "obligatoire n'a pas pu être chargée, 1 dont la préparation a échoué, 1 supprimés ou plus "
               "sélectionnés pendant la préparation de la tâche). La première erreur : Unknown field X. 2 "
               "destinataires sur 9 ont reçu le message sans les entrées CC ou BCC qui ne donnaient aucune "
               "adresse";
        QTest::newRow("Italian")
            << "Italian"
            << "4 destinatari su 9 sono stati esclusi (1 senza indirizzo utilizzabile, 1 il cui allegato "
               "obbligatorio non ha potuto essere caricato, 1 la cui preparazione non è riuscita, 1 "
               "eliminati o non più selezionati durante la preparazione del lavoro). Il primo errore: "
               "Unknown field X. 2 destinatari su 9 hanno ricevuto il messaggio senza le voci CC o BCC che "
               "non davano alcun indirizzo";
    }
    void droppedSummaryInEachLanguage() {
        QFETCH(QString, language);
        TDroppedRecipients dropped;
        QCOMPARE(dropped.Summary(9, language), QString());
        dropped.Drop(1, TDropReason::NoAddress);
        dropped.Drop(2, TDropReason::MandatoryAttachement);
        dropped.Drop(3, TDropReason::PreparationFailed, QStringLiteral("Unknown field X"));
        dropped.Drop(4, TDropReason::LeftSelection);
        dropped.CopyEntriesLeftOut();
        dropped.CopyEntriesLeftOut();
        QTEST(dropped.Summary(9, language), "summary");
    }

    // A text handed in with a "%" is kept as it stands.
    void argumentsAreNotReplacedAgain() {
        QCOMPARE(EngineMessages::ResultsNotStored(7, QStringLiteral("%1 full"), QStringLiteral("English")),
                 QStringLiteral("The results of mailing job 7 cannot be stored: %1 full. Sending waits until "
                                "the database can be written again."));
    }
};

QTEST_GUILESS_MAIN(tst_EngineMessages)
#include "tst_EngineMessages.moc"
