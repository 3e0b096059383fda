#pragma once

#include "DroppedRecipients.h"

#include <QString>

namespace emailmarketing {

// What a completed send run achieved. A run that mailed nobody (no recipient selected, every
// recipient dropped, every message failed) is a failure the user is told of, with the count and the
// first cause.
struct TRunOutcome {
    QString ListName;
    bool SMS = false;
    int Recipients = 0; // selected by the list
    int Dropped = 0;    // left out by the preparation
    TDropReason FirstDropReason = TDropReason::NoAddress;
    QString FirstDropFailure; // the failure's text, when the first drop had one
    int Sent = 0;             // messages the server accepted
    int Failed = 0;           // messages that failed finally
    QString FirstFailure;     // as the sent list shows it: code, ": ", text

    bool MailedNobody() const { return Sent == 0; }
    // What the user is told, in ALangName ("German", "English", ...); empty when someone was mailed.
    QString Text(const QString& ALangName) const;
    // The cause of a dropped recipient, in ALangName.
    static QString DropCauseText(TDropReason AReason, const QString& AFailure, const QString& ALangName);
};

} // namespace emailmarketing
