#pragma once

#include "CustomSMSSender.h"

#include <QString>

namespace hostapi {
class TVRNLang;
}

namespace emailmarketing {

// A gateway's failure in the language of ALang, from the ids "IDS_SMSGW_..." of ALang's table.
QString SMSGatewayErrorText(const ESMSGatewayError& AError, const hostapi::TVRNLang& ALang);

} // namespace emailmarketing
