#include "VRNSMTP.h"

#include "SmtpError.h"
#include "TransportsLog.h"

#include <optional>

#include <unistd.h>

namespace emailmarketing {

namespace {

// The longest command line, CRLF included (RFC 5321 4.5.3.1.4).
constexpr qsizetype MaxCommandLine = 512;

QStringList AllRecipients(const SmtpEnvelope& AEnvelope) {
    QStringList all = AEnvelope.Recipients;
    all.append(AEnvelope.OptionalRecipients);
    return all;
}

// MAIL, RCPT for each of AAll, and DATA when AWithData; throws ESmtpError for an address that
// would forge a command.
QByteArray EnvelopeCommands(const QString& AFrom, const QStringList& AAll, bool AWithData) {
    QByteArray commands = "MAIL FROM:" + SmtpPath(AFrom) + "\r\n";
    for (const QString& recipient : AAll)
        commands += "RCPT TO:" + SmtpPath(recipient) + "\r\n";
    if (AWithData)
        commands += "DATA\r\n";
    return commands;
}

// An opened transaction that the server ended before its message was complete.
ESmtpStaleConnection DroppedWhileWaiting(const QString& AReason = QString()) {
    const QString text = QStringLiteral("The server ended the transaction that waited for the message");
    return ESmtpStaleConnection(AReason.isEmpty() ? text + QLatin1Char('.')
                                                  : text + QStringLiteral(": ") + AReason);
}

// What the protocol log shows in place of a secret line.
constexpr char Masked[] = "****\r\n";

} // namespace

TVRNSMTP::TVRNSMTP(std::shared_ptr<CancelSignal> ACancel) : FCancel(ACancel), FSocket(std::move(ACancel)) {}

TVRNSMTP::~TVRNSMTP() = default;

void TVRNSMTP::Write(const QByteArray& ACommands) {
    WriteShown(ACommands, ACommands);
}

void TVRNSMTP::WriteShown(const QByteArray& AData, const QByteArray& AShown) {
    if (lcSmtp().isDebugEnabled())
        for (QByteArray line : AShown.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                qCDebug(lcSmtp).noquote() << FHost << "<<" << QString::fromUtf8(line);
        }
    FSocket.Write(AData, FReadTimeout);
}

SmtpReply TVRNSMTP::ReadReply(int ATimeoutMs) {
    // One deadline for the whole reply: a server that trickles it byte by byte gains no time.
    const qint64 deadline = MonotonicMs() + (ATimeoutMs < 0 ? FReadTimeout : ATimeoutMs);
    SmtpReply reply;
    while (!FParser.TakeReply(reply))
        FParser.Feed(FSocket.ReadBy(deadline));
    if (lcSmtp().isDebugEnabled())
        for (qsizetype i = 0; i < reply.Lines.size(); ++i)
            qCDebug(lcSmtp).noquote() << FHost << ">>"
                                      << QStringLiteral("%1%2%3")
                                             .arg(reply.Code)
                                             .arg(QLatin1Char(i + 1 < reply.Lines.size() ? '-' : ' '))
                                             .arg(QString::fromUtf8(reply.Lines[i]));
    FLastReply = reply;
    return reply;
}

SmtpReply TVRNSMTP::Expect(int AExpectedClass) {
    SmtpReply reply = ReadReply();
    if (reply.Code / 100 != AExpectedClass)
        throw ESmtpReplyError(reply.Code, reply.Text());
    return reply;
}

QString TVRNSMTP::EffectiveHeloName() const {
    if (!FHeloName.isEmpty())
        return FHeloName;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0) {
        const QString host = QString::fromLocal8Bit(name);
        if (host.contains(QLatin1Char('.')) && !host.endsWith(QLatin1Char('.')))
            return host;
    }
    return FSocket.LocalAddressLiteral();
}

void TVRNSMTP::Ehlo() {
    const QByteArray name = EffectiveHeloName().toUtf8();
    Write("EHLO " + name + "\r\n");
    SmtpReply reply = ReadReply();
    if (reply.Code / 100 == 2) {
        FCapabilities = SmtpCapabilities::FromEhloReply(reply);
        return;
    }
    if (reply.Code == 421)
        throw ESmtpReplyError(reply.Code, reply.Text());
    Write("HELO " + name + "\r\n");
    Expect(2);
    FCapabilities = SmtpCapabilities();
}

void TVRNSMTP::Connect() {
    Close();
    FParser = SmtpReplyParser();
    FLastReply = SmtpReply();
    FCapabilities = SmtpCapabilities();
    FTransactions = 0;
    FStartTlsFailed = false;
    try {
        qCDebug(lcSmtp).noquote() << FHost << "connecting to port" << FPort;
        FSocket.Connect(FHost, FPort, FConnectTimeout);
        if (FUseTLS == TIdUseTLS::utUseImplicitTLS)
            StartTls();
        Expect(2);
        Ehlo();
        const bool wantStartTls =
            FUseTLS == TIdUseTLS::utUseExplicitTLS || FUseTLS == TIdUseTLS::utUseRequireTLS;
        if (wantStartTls && !FSocket.IsEncrypted()) {
            if (FCapabilities.StartTls) {
                Write("STARTTLS\r\n");
                try {
                    Expect(2);
                    StartTls();
                } catch (const ESmtpCancelled&) {
                    throw;
                } catch (const ESmtpReplyError& e) {
                    FStartTlsFailed = e.Code() != 421;
                    throw;
                } catch (const ESmtpError&) {
                    FStartTlsFailed = true;
                    throw;
                }
                FParser = SmtpReplyParser();
                Ehlo();
            } else if (FUseTLS == TIdUseTLS::utUseRequireTLS) {
                throw ESmtpError(
                    QStringLiteral("The SMTP server %1 does not offer STARTTLS, which the TLS mode requires.")
                        .arg(FHost));
            }
        }
    } catch (...) {
        Close();
        throw;
    }
}

void TVRNSMTP::StartTls() {
    FSocket.StartTls(FHost, FConnectTimeout);
    qCDebug(lcSmtp).noquote() << FHost << "TLS established"
                              << (FSocket.VerifyPeer() ? "(certificate verified)"
                                                       : "(certificate not checked)");
}

bool TVRNSMTP::Authenticate() {
    for (const std::shared_ptr<SaslMechanism>& mechanism : FSASLMechanisms) {
        const QString name = mechanism->ServiceName();
        if (!FCapabilities.AuthMechanisms.contains(name.toUpper()))
            continue;
        const QString protocol = QStringLiteral("smtp");
        QByteArray initial;
        // An initial response too long for the command line follows the server's empty 334 on a
        // line of its own (RFC 4954 4).
        QByteArray deferredInitial;
        if (mechanism->TryStartAuthenticate(FHost, protocol, initial)) {
            const QByteArray encoded = initial.isEmpty() ? QByteArray("=") : initial.toBase64();
            const QByteArray command = "AUTH " + name.toLatin1() + ' ' + encoded + "\r\n";
            if (command.size() <= MaxCommandLine) {
                WriteShown(command, "AUTH " + name.toLatin1() + ' ' + Masked);
            } else {
                Write("AUTH " + name.toLatin1() + "\r\n");
                deferredInitial = encoded;
            }
        } else {
            Write("AUTH " + name.toLatin1() + "\r\n");
        }
        SmtpReply reply = ReadReply();
        if (reply.Code == 334 && !deferredInitial.isEmpty()) {
            WriteShown(deferredInitial + "\r\n", Masked);
            reply = ReadReply();
        }
        bool started = !initial.isEmpty();
        while (reply.Code == 334) {
            const QByteArray challenge =
                QByteArray::fromBase64(reply.Lines.isEmpty() ? QByteArray() : reply.Lines.first().trimmed());
            const QByteArray response = started ? mechanism->ContinueAuthenticate(challenge, FHost, protocol)
                                                : mechanism->StartAuthenticate(challenge, FHost, protocol);
            started = true;
            WriteShown(response.toBase64() + "\r\n", Masked);
            reply = ReadReply();
        }
        mechanism->FinishAuthenticate();
        return reply.Code == 235;
    }
    return false;
}

void TVRNSMTP::ResetTransaction() {
    if (!FSocket.IsOpen())
        return;
    try {
        Write("RSET\r\n");
        ReadReply();
    } catch (const ESmtpError&) {
        Close(); // the connection is unusable; the next send reconnects
    }
}

SmtpSendResult TVRNSMTP::Send(const SmtpEnvelope& AEnvelope, const QByteArray& AMessage,
                              const SmtpEnvelope* ANext) {
    // The commands of an opened transaction are out: the server waits for their message.
    const bool opened = HasOpenedTransaction();
    if (opened && *FOpened != AEnvelope) {
        Close();
        throw ESmtpStaleConnection(
            QStringLiteral("The connection was closed: it waited for the message of another recipient."));
    }
    FOpened.reset();
    if (!FSocket.IsOpen())
        throw ESmtpConnectionClosed();
    // Whatever an idle server sent since its last reply belongs to no command of this transaction.
    if (!opened && !FSocket.IsAlive())
        throw ESmtpStaleConnection(QStringLiteral("The server closed the idle connection."));
    const bool reused = FTransactions > 0;
    bool sent = opened;    // the first command group is out
    bool answered = false; // its first reply is in
    SmtpSendResult result;
    const QStringList all = AllRecipients(AEnvelope);
    if (all.isEmpty())
        throw ESmtpError(QStringLiteral("The message has no recipient."));
    // DATA joins the group only when no refusal can leave a mix of accepted and refused recipients.
    const bool pipelineData = FCapabilities.Pipelining && all.size() == 1;
    QByteArray commands;
    if (!opened)
        commands = FCapabilities.Pipelining ? EnvelopeCommands(AEnvelope.From, all, pipelineData)
                                            : "MAIL FROM:" + SmtpPath(AEnvelope.From) + "\r\n";
    QByteArray nextCommands;
    const QStringList nextAll = ANext != nullptr ? AllRecipients(*ANext) : QStringList();
    if (FCapabilities.Pipelining && nextAll.size() == 1) {
        try {
            nextCommands = EnvelopeCommands(ANext->From, nextAll, true);
        } catch (const ESmtpError& e) {
            // Not opened: its own Send reports the address.
            qCDebug(lcSmtp) << "the next transaction is not opened:" << e.Message();
        }
    }
    std::optional<ESmtpReplyError> failure;
    try {
        if (!opened)
            Write(commands);
        sent = true;
        SmtpReply reply = ReadReply();
        answered = true;
        ++FTransactions;
        if (reused && reply.Code == 421) {
            Close();
            throw ESmtpStaleConnection(
                QStringLiteral("The server closed the idle connection: %1").arg(reply.Text()));
        }
        if (reply.Code / 100 != 2)
            failure.emplace(reply.Code, reply.Text());
        int accepted = 0;
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (!FCapabilities.Pipelining) {
                if (failure)
                    break;
                Write("RCPT TO:" + SmtpPath(all[i]) + "\r\n");
            }
            reply = ReadReply();
            if (reply.Code / 100 == 2) {
                ++accepted;
            } else if (i >= AEnvelope.Recipients.size()) {
                result.RefusedOptional.append({all[i], reply});
            } else if (!failure) {
                failure.emplace(reply.Code, reply.Text());
            }
        }
        if (!failure && accepted == 0 && !result.RefusedOptional.isEmpty())
            failure.emplace(result.RefusedOptional.first().Reply.Code,
                            result.RefusedOptional.first().Reply.Text());
        if (pipelineData) {
            reply = ReadReply();
            if (reply.Code == 354 && failure) {
                // A refused sender or recipient with DATA accepted: end the empty transaction.
                Write(".\r\n");
                ReadReply();
            } else if (reply.Code != 354 && !failure) {
                failure.emplace(reply.Code, reply.Text());
            }
        } else if (!failure) {
            Write("DATA\r\n");
            reply = ReadReply();
            if (reply.Code != 354)
                failure.emplace(reply.Code, reply.Text());
        }
        if (failure && !(opened && failure->Code() == 421))
            throw *failure;
        // The opened transaction waited for its message: a server that ended it meanwhile (a 421
        // for its time-out, or a close) has nothing of the message.
        if (opened && (failure || !FParser.IsEmpty() || !FSocket.IsAlive())) {
            Close();
            throw DroppedWhileWaiting(failure ? failure->Message() : QString());
        }
        try {
            const QByteArray shown = "(the message, " + QByteArray::number(AMessage.size()) + " bytes)\r\n";
            if (nextCommands.isEmpty()) {
                WriteShown(SmtpDataBlock(AMessage), shown);
            } else {
                WriteShown(SmtpDataBlock(AMessage) + nextCommands, shown + nextCommands);
                FOpened = *ANext;
            }
        } catch (const ESmtpConnectionClosed& e) {
            // The end of the message never left: the server cannot have taken it.
            if (!opened)
                throw;
            Close();
            throw DroppedWhileWaiting(e.Message());
        }
        reply = ReadReply(FDataEndTimeout);
        if (opened && reply.Code == 421) {
            // The server's time-out crossed the message: a 421 takes nothing.
            Close();
            throw DroppedWhileWaiting(reply.Text());
        }
        if (reply.Code / 100 != 2)
            throw ESmtpReplyError(reply.Code, reply.Text());
    } catch (const ESmtpReplyError&) {
        // A refused end of data ends the transaction; the opened one that follows it stays.
        if (!FOpened)
            ResetTransaction();
        throw;
    } catch (const ESmtpCancelled&) {
        Close();
        throw;
    } catch (const ESmtpStaleConnection&) {
        throw;
    } catch (const ESmtpError& e) {
        Close(); // the stream's state is unknown: never reuse it
        // Nothing of this transaction was answered: the server had given up the idle connection.
        if (reused && !answered && (!sent || dynamic_cast<const ESmtpConnectionClosed*>(&e) != nullptr))
            throw ESmtpStaleConnection(
                QStringLiteral("The server closed the idle connection: %1").arg(e.Message()));
        // A server that refused and then closed (a 421 ends the session while pipelined commands
        // are still unanswered): the refusal is the result, not the closed connection. In the
        // opened transaction a 421 is the server's giving up of the waiting message.
        if (failure && opened && failure->Code() == 421)
            throw DroppedWhileWaiting(failure->Message());
        if (failure)
            throw *failure;
        throw;
    } catch (...) {
        Close();
        throw;
    }
    return result;
}

void TVRNSMTP::Disconnect() {
    // While a transaction is opened, QUIT would be a line of its message.
    if (FSocket.IsOpen() && !FCancel->IsFired() && !FOpened) {
        try {
            Write("QUIT\r\n");
            ReadReply();
        } catch (const ESmtpError&) {
            // The connection ends either way.
        }
    }
    Close();
}

void TVRNSMTP::Abort() {
    Close();
}

void TVRNSMTP::Close() {
    FOpened.reset();
    FSocket.Close();
}

} // namespace emailmarketing
