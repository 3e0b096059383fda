// GuardedConnect: the handler gets the signal's leading arguments (a callable or a member function),
// runs only while its context lives, and what it raises is shown by the exception display instead of
// leaving the emitting code; the other handlers of the signal still run.

#include "GuardedConnect.h"

#include "QVException.h"
#include "support/HostDoubles.h"

#include <QtTest>

#include <stdexcept>

using hostapi::GuardedConnect;

class Emitter : public QObject {
    Q_OBJECT
signals:
    void Changed(int AValue, const QString& AText);
};

class Receiver : public QObject {
    Q_OBJECT
public:
    void OnChanged(int AValue, const QString& AText) {
        Calls << QStringLiteral("%1 %2").arg(AValue).arg(AText);
        if (AValue < 0)
            throw hostapi::EQVUserMessageException(QStringLiteral("Wert %1 ist negativ").arg(AValue));
    }
    void OnValue(int AValue) { Calls << QString::number(AValue); }
    QStringList Calls;
};

class tst_GuardedConnect : public QObject {
    Q_OBJECT

private slots:
    void handlerTakesTheLeadingArguments() {
        Emitter emitter;
        Receiver receiver;
        QStringList calls;
        GuardedConnect(&emitter, &Emitter::Changed, &receiver, [&](int AValue, const QString& AText) {
            calls << QStringLiteral("beide %1 %2").arg(AValue).arg(AText);
        });
        GuardedConnect(&emitter, &Emitter::Changed, &receiver,
                       [&](int AValue) { calls << QStringLiteral("Wert %1").arg(AValue); });
        GuardedConnect(&emitter, &Emitter::Changed, &receiver, [&] { calls << QStringLiteral("keines"); });
        GuardedConnect(&emitter, &Emitter::Changed, &receiver, &Receiver::OnChanged);
        GuardedConnect(&emitter, &Emitter::Changed, &receiver, &Receiver::OnValue);
        emit emitter.Changed(7, QStringLiteral("sieben"));
        QCOMPARE(calls, (QStringList{"beide 7 sieben", "Wert 7", "keines"}));
        QCOMPARE(receiver.Calls, (QStringList{"7 sieben", "7"}));
    }

    void raisedExceptionIsShownAndTheOtherHandlersRun_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("user message") << 0 << "Wert -1 ist negativ";
        QTest::newRow("standard exception") << 1 << "Die Datenbank antwortet nicht";
    }
    void raisedExceptionIsShownAndTheOtherHandlersRun() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        testsupport::RecordingExceptionDisplay shown;
        Emitter emitter;
        Receiver receiver;
        if (kind == 0)
            GuardedConnect(&emitter, &Emitter::Changed, &receiver, &Receiver::OnChanged);
        else
            GuardedConnect(&emitter, &Emitter::Changed, &receiver, [](int AValue) {
                if (AValue < 0)
                    throw std::runtime_error("Die Datenbank antwortet nicht");
            });
        int later = 0;
        GuardedConnect(&emitter, &Emitter::Changed, &receiver, [&] { ++later; });
        emit emitter.Changed(-1, QStringLiteral("minus"));
        QCOMPARE(later, 1);
        QCOMPARE(shown.Records().size(), 1);
        QVERIFY2(shown.Records().at(0).Exception.Message.contains(message),
                 qPrintable(shown.Records().at(0).Exception.Message));
        emit emitter.Changed(2, QStringLiteral("zwei"));
        QCOMPARE(later, 2);
        QCOMPARE(shown.Records().size(), 1);
    }

    void noCallOnceTheContextIsGone() {
        Emitter emitter;
        int calls = 0;
        auto* context = new QObject;
        GuardedConnect(&emitter, &Emitter::Changed, context, [&] { ++calls; });
        emit emitter.Changed(1, {});
        delete context;
        emit emitter.Changed(2, {});
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(tst_GuardedConnect)
#include "tst_GuardedConnect.moc"
