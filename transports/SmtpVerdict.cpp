#include "SmtpVerdict.h"

namespace emailmarketing::SmtpVerdicts {

namespace {

constexpr int ServiceClosing = 421;

bool IsPositive(int ACode) {
    return ACode / 100 == 2;
}

} // namespace

SmtpVerdict FirstReply(int ACode, bool AReused) {
    if (AReused && ACode == ServiceClosing)
        return SmtpVerdict::SendAnew;
    return IsPositive(ACode) ? SmtpVerdict::Proceed : SmtpVerdict::Refused;
}

SmtpVerdict RecipientReply(int ACode, bool AOptional) {
    if (IsPositive(ACode))
        return SmtpVerdict::Proceed;
    return AOptional ? SmtpVerdict::RefusedOptional : SmtpVerdict::Refused;
}

SmtpVerdict DataReply(int ACode) {
    return ACode == 354 ? SmtpVerdict::Proceed : SmtpVerdict::Refused;
}

SmtpVerdict Envelope(int ARefusalCode, bool AOpened) {
    if (ARefusalCode == 0)
        return SmtpVerdict::Proceed;
    return AOpened && ARefusalCode == ServiceClosing ? SmtpVerdict::SendAnew : SmtpVerdict::Refused;
}

SmtpVerdict DataEndReply(int ACode, bool AOpened) {
    if (AOpened && ACode == ServiceClosing)
        return SmtpVerdict::SendAnew;
    return IsPositive(ACode) ? SmtpVerdict::Proceed : SmtpVerdict::Refused;
}

SmtpVerdict ConnectionLost(SmtpStage AStage, bool AClosed, int ARefusalCode, bool AReused, bool AOpened) {
    switch (AStage) {
    case SmtpStage::Commands:
        // Nothing of the transaction reached the server.
        if (AReused)
            return SmtpVerdict::SendAnew;
        break;
    case SmtpStage::FirstReply:
        if (AReused && AClosed)
            return SmtpVerdict::SendAnew;
        break;
    case SmtpStage::Envelope:
        // A server that refused and then closed: the refusal is the result.
        if (AOpened && ARefusalCode == ServiceClosing)
            return SmtpVerdict::SendAnew;
        break;
    case SmtpStage::Message:
        // The end of the message never left.
        if (AOpened && AClosed)
            return SmtpVerdict::SendAnew;
        break;
    case SmtpStage::DataEnd:
    case SmtpStage::Done:
        break;
    }
    return ARefusalCode != 0 ? SmtpVerdict::Refused : SmtpVerdict::Failed;
}

} // namespace emailmarketing::SmtpVerdicts
