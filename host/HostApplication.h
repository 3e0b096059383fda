#pragma once

#include <QApplication>

namespace qvhost {

// The host's application object. An exception that still leaves an event handler or a slot (a
// module's code failing where it should not) is caught at the event's delivery and shown by the
// exception display; the event counts as not handled and the host keeps running.
class HostApplication : public QApplication {
    Q_OBJECT
public:
    HostApplication(int& AArgc, char** AArgv);

    bool notify(QObject* AReceiver, QEvent* AEvent) override;
};

} // namespace qvhost
