#include "IRegisterServicePartHandler.h"

namespace hostapi {

IRegisterServiceConfigForm::~IRegisterServiceConfigForm() = default;
IRegisterServicePartHandler::~IRegisterServicePartHandler() = default;

QString IRegisterServicePartHandler::LogFieldCaption(const QString&) const {
    return {};
}

} // namespace hostapi
