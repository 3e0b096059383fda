#include "VRNSMTP.h"

#include "SmtpError.h"
#include "SmtpVerdict.h"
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

// One transaction under way: what Send's stages share.
struct TVRNSMTP::Transaction {
    Transaction(const SmtpEnvelope& AEnvelope, const QByteArray& AMessage, const SmtpEnvelope* ANext)
        : Envelope(AEnvelope), Message(AMessage), Next(ANext) {}

    const SmtpEnvelope& Envelope;
    const QByteArray& Message;
    const SmtpEnvelope* Next;
    QStringList All;           // the required recipients, then the optional ones
    bool Opened = false;       // its commands went out with the end of the previous message
    bool Reused = false;       // the connection carried a transaction before
    bool PipelineData = false; // DATA went out with MAIL and RCPT
    QByteArray Commands;       // the first command group
    QByteArray NextCommands;   // the next transaction's commands, sent with the end of the message
    SmtpStage Stage = SmtpStage::Commands;
    std::optional<ESmtpReplyError> Refusal; // the envelope's first refusal
    int Accepted = 0;
    SmtpSendResult Result;
};

SmtpSendResult TVRNSMTP::Send(const SmtpEnvelope& AEnvelope, const QByteArray& AMessage,
                              const SmtpEnvelope* ANext) {
    Transaction t(AEnvelope, AMessage, ANext);
    Begin(t);
    try {
        while (t.Stage != SmtpStage::Done) {
            switch (t.Stage) {
            case SmtpStage::Commands:
                SendCommands(t);
                break;
            case SmtpStage::FirstReply:
                ReadFirstReply(t);
                break;
            case SmtpStage::Envelope:
                ReadEnvelopeReplies(t);
                break;
            case SmtpStage::Message:
                WriteMessage(t);
                break;
            case SmtpStage::DataEnd:
                ReadDataEndReply(t);
                break;
            case SmtpStage::Done:
                break;
            }
        }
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
        const bool closed = dynamic_cast<const ESmtpConnectionClosed*>(&e) != nullptr;
        switch (SmtpVerdicts::ConnectionLost(t.Stage, closed, t.Refusal ? t.Refusal->Code() : 0, t.Reused,
                                             t.Opened)) {
        case SmtpVerdict::SendAnew:
            throw t.Stage == SmtpStage::Commands || t.Stage == SmtpStage::FirstReply
                ? ESmtpStaleConnection(
                      QStringLiteral("The server closed the idle connection: %1").arg(e.Message()))
                : DroppedWhileWaiting(t.Refusal ? t.Refusal->Message() : e.Message());
        case SmtpVerdict::Refused:
            throw *t.Refusal;
        default:
            throw;
        }
    } catch (...) {
        Close();
        throw;
    }
    return t.Result;
}

void TVRNSMTP::Begin(Transaction& VTransaction) {
    // The commands of an opened transaction are out: the server waits for their message.
    VTransaction.Opened = HasOpenedTransaction();
    if (VTransaction.Opened && *FOpened != VTransaction.Envelope) {
        Close();
        throw ESmtpStaleConnection(
            QStringLiteral("The connection was closed: it waited for the message of another recipient."));
    }
    FOpened.reset();
    if (!FSocket.IsOpen())
        throw ESmtpConnectionClosed();
    // Whatever an idle server sent since its last reply belongs to no command of this transaction.
    if (!VTransaction.Opened && !FSocket.IsAlive())
        throw ESmtpStaleConnection(QStringLiteral("The server closed the idle connection."));
    VTransaction.Reused = FTransactions > 0;
    VTransaction.All = AllRecipients(VTransaction.Envelope);
    if (VTransaction.All.isEmpty())
        throw ESmtpError(QStringLiteral("The message has no recipient."));
    // DATA joins the group only when no refusal can leave a mix of accepted and refused recipients.
    VTransaction.PipelineData = FCapabilities.Pipelining && VTransaction.All.size() == 1;
    const QStringList nextAll =
        VTransaction.Next != nullptr ? AllRecipients(*VTransaction.Next) : QStringList();
    if (FCapabilities.Pipelining && nextAll.size() == 1) {
        try {
            VTransaction.NextCommands = EnvelopeCommands(VTransaction.Next->From, nextAll, true);
        } catch (const ESmtpError& e) {
            // Not opened: its own Send reports the address.
            qCDebug(lcSmtp) << "the next transaction is not opened:" << e.Message();
        }
    }
    if (VTransaction.Opened) {
        VTransaction.Stage = SmtpStage::FirstReply;
        return;
    }
    // An address that would forge a command fails here, before anything is written.
    VTransaction.Commands =
        FCapabilities.Pipelining
            ? EnvelopeCommands(VTransaction.Envelope.From, VTransaction.All, VTransaction.PipelineData)
            : "MAIL FROM:" + SmtpPath(VTransaction.Envelope.From) + "\r\n";
}

void TVRNSMTP::SendCommands(Transaction& VTransaction) {
    Write(VTransaction.Commands);
    VTransaction.Stage = SmtpStage::FirstReply;
}

void TVRNSMTP::ReadFirstReply(Transaction& VTransaction) {
    const SmtpReply reply = ReadReply();
    ++FTransactions;
    switch (SmtpVerdicts::FirstReply(reply.Code, VTransaction.Reused)) {
    case SmtpVerdict::SendAnew:
        Close();
        throw ESmtpStaleConnection(
            QStringLiteral("The server closed the idle connection: %1").arg(reply.Text()));
    case SmtpVerdict::Proceed:
        break;
    default:
        VTransaction.Refusal.emplace(reply.Code, reply.Text());
        break;
    }
    VTransaction.Stage = SmtpStage::Envelope;
}

void TVRNSMTP::ReadEnvelopeReplies(Transaction& VTransaction) {
    std::optional<ESmtpReplyError>& refusal = VTransaction.Refusal;
    const QStringList& all = VTransaction.All;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!FCapabilities.Pipelining) {
            if (refusal)
                break;
            Write("RCPT TO:" + SmtpPath(all[i]) + "\r\n");
        }
        const SmtpReply reply = ReadReply();
        switch (SmtpVerdicts::RecipientReply(reply.Code, i >= VTransaction.Envelope.Recipients.size())) {
        case SmtpVerdict::Proceed:
            ++VTransaction.Accepted;
            break;
        case SmtpVerdict::RefusedOptional:
            VTransaction.Result.RefusedOptional.append({all[i], reply});
            break;
        default:
            if (!refusal)
                refusal.emplace(reply.Code, reply.Text());
            break;
        }
    }
    const QList<SmtpRefusedRecipient>& optional = VTransaction.Result.RefusedOptional;
    if (!refusal && VTransaction.Accepted == 0 && !optional.isEmpty())
        refusal.emplace(optional.first().Reply.Code, optional.first().Reply.Text());
    if (VTransaction.PipelineData) {
        const SmtpReply reply = ReadReply();
        const bool accepted = SmtpVerdicts::DataReply(reply.Code) == SmtpVerdict::Proceed;
        if (accepted && refusal) {
            // A refused sender or recipient with DATA accepted: end the empty transaction.
            Write(".\r\n");
            ReadReply();
        } else if (!accepted && !refusal) {
            refusal.emplace(reply.Code, reply.Text());
        }
    } else if (!refusal) {
        Write("DATA\r\n");
        const SmtpReply reply = ReadReply();
        if (SmtpVerdicts::DataReply(reply.Code) != SmtpVerdict::Proceed)
            refusal.emplace(reply.Code, reply.Text());
    }
    switch (SmtpVerdicts::Envelope(refusal ? refusal->Code() : 0, VTransaction.Opened)) {
    case SmtpVerdict::Proceed:
        break;
    case SmtpVerdict::SendAnew:
        Close();
        throw DroppedWhileWaiting(refusal->Message());
    default:
        throw *refusal;
    }
    // The opened transaction waited for its message: a server that ended it meanwhile (a 421 for
    // its time-out, or a close) has nothing of the message.
    if (VTransaction.Opened && (!FParser.IsEmpty() || !FSocket.IsAlive())) {
        Close();
        throw DroppedWhileWaiting();
    }
    VTransaction.Stage = SmtpStage::Message;
}

void TVRNSMTP::WriteMessage(Transaction& VTransaction) {
    const QByteArray& message = VTransaction.Message;
    const QByteArray shown = "(the message, " + QByteArray::number(message.size()) + " bytes)\r\n";
    if (VTransaction.NextCommands.isEmpty()) {
        WriteShown(SmtpDataBlock(message), shown);
    } else {
        WriteShown(SmtpDataBlock(message) + VTransaction.NextCommands, shown + VTransaction.NextCommands);
        FOpened = *VTransaction.Next;
    }
    VTransaction.Stage = SmtpStage::DataEnd;
}

void TVRNSMTP::ReadDataEndReply(Transaction& VTransaction) {
    const SmtpReply reply = ReadReply(FDataEndTimeout);
    switch (SmtpVerdicts::DataEndReply(reply.Code, VTransaction.Opened)) {
    case SmtpVerdict::Proceed:
        VTransaction.Stage = SmtpStage::Done;
        return;
    case SmtpVerdict::SendAnew:
        Close();
        throw DroppedWhileWaiting(reply.Text());
    default:
        throw ESmtpReplyError(reply.Code, reply.Text());
    }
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
