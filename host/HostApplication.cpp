#include "HostApplication.h"

#include "ExceptionDisplay.h"
#include "HostLog.h"

namespace qvhost {

HostApplication::HostApplication(int& AArgc, char** AArgv) : QApplication(AArgc, AArgv) {}

bool HostApplication::notify(QObject* AReceiver, QEvent* AEvent) {
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (...) {
        qCWarning(lcHost) << "An exception left the handler of event" << AEvent->type() << "of"
                          << (AReceiver ? AReceiver->metaObject()->className() : "no receiver");
        hostapi::TVRNExceptionUtils::ShowCurrent();
        return false;
    }
}

} // namespace qvhost
