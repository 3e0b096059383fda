// The host's application object: an exception that leaves an event handler or a slot is shown by the
// exception display, the event counts as not handled, and the host goes on delivering events.

#include "HostApplication.h"

#include "QVException.h"
#include "support/HostDoubles.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

namespace {

// A widget whose handler of the user event raises what the test asks for.
class FailingWidget : public QWidget {
public:
    int Kind = 0;

protected:
    bool event(QEvent* AEvent) override {
        if (AEvent->type() != QEvent::User)
            return QWidget::event(AEvent);
        switch (Kind) {
        case 0:
            throw hostapi::EQVException(QStringLiteral("Die Verbindung zur Datenbank ist verloren."));
        case 1:
            throw std::runtime_error("Die Verbindung zur Datenbank ist verloren.");
        default:
            throw 42;
        }
    }
};

} // namespace

class tst_HostEventGuard : public QObject {
    Q_OBJECT

private slots:
    void exceptionOfAnEventHandlerIsShown_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("named");
        QTest::newRow("platform exception") << 0 << true;
        QTest::newRow("standard exception") << 1 << true;
        QTest::newRow("anything else") << 2 << false;
    }
    void exceptionOfAnEventHandlerIsShown() {
        QFETCH(int, kind);
        QFETCH(bool, named);
        testsupport::RecordingExceptionDisplay shown;
        FailingWidget widget;
        widget.Kind = kind;
        QEvent sent(QEvent::User);
        QVERIFY(!QCoreApplication::sendEvent(&widget, &sent));
        // Posted: delivered by the event loop, which goes on to the next event.
        QCoreApplication::postEvent(&widget, new QEvent(QEvent::User));
        bool later = false;
        QTimer::singleShot(0, &widget, [&later] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(shown.Records().size(), 2);
        for (const auto& record : shown.Records()) {
            QVERIFY(!record.Exception.Message.isEmpty());
            QCOMPARE(record.Exception.Message.contains(QStringLiteral("Datenbank")), named);
        }
    }

    // A slot that a click reaches without a guard of its own.
    void exceptionOfAnUnguardedSlotIsShown() {
        testsupport::RecordingExceptionDisplay shown;
        QPushButton button(QStringLiteral("Versand"));
        int clicks = 0;
        QObject::connect(&button, &QPushButton::clicked, &button, [&clicks] {
            ++clicks;
            throw hostapi::EQVUserMessageException(QStringLiteral("Keine Verteilerliste angegeben."));
        });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QCOMPARE(shown.Records().size(), 2);
        QCOMPARE(shown.Records().at(0).Exception.Message, QStringLiteral("Keine Verteilerliste angegeben."));
    }
};

int main(int argc, char** argv) {
    qvhost::HostApplication app(argc, argv);
    tst_HostEventGuard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_HostEventGuard.moc"
