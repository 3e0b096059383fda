#pragma once

namespace emailmarketing {

// The stages of one SMTP transaction (TVRNSMTP::Send), in order.
enum class SmtpStage {
    Commands,   // the first command group goes out (MAIL, or MAIL, RCPT and DATA with PIPELINING)
    FirstReply, // waiting for the answer to MAIL
    Envelope,   // the answers to RCPT and DATA
    Message,    // the message goes out
    DataEnd,    // waiting for the answer to the end of the message
    Done,
};

// What a reply, or the loss of the connection, means for the transaction.
enum class SmtpVerdict {
    Proceed,         // accepted: the transaction goes on
    RefusedOptional, // an optional recipient refused: the transaction goes on without it
    Refused,         // the transaction fails with the server's refusal
    SendAnew,        // the server ended the session before it took anything of the message: the
                     // caller sends it once more over a new connection
    Failed,          // the transaction fails with the connection's error (the message may have
                     // been taken, so it is never sent again)
};

// The rules of a transaction, without sockets. AReused: the connection carried a transaction
// before; AOpened: the transaction's commands went out with the end of the previous message.
namespace SmtpVerdicts {

// The answer to MAIL: a 421 on a reused connection is an idle connection that the server ended.
SmtpVerdict FirstReply(int ACode, bool AReused);
// The answer to RCPT of a required or an optional recipient.
SmtpVerdict RecipientReply(int ACode, bool AOptional);
// The answer to DATA.
SmtpVerdict DataReply(int ACode);
// The envelope's outcome from its first refusal (0: none): a 421 ends an opened transaction
// before its message, everything else refused is the result.
SmtpVerdict Envelope(int ARefusalCode, bool AOpened);
// The answer to the end of the message: a 421 in an opened transaction is the server's time-out
// crossing the message (a 421 takes nothing).
SmtpVerdict DataEndReply(int ACode, bool AOpened);
// The connection failed (closed by the server when AClosed, else a time-out or a broken stream)
// in AStage, with the envelope's first refusal ARefusalCode (0: none).
SmtpVerdict ConnectionLost(SmtpStage AStage, bool AClosed, int ARefusalCode, bool AReused, bool AOpened);

} // namespace SmtpVerdicts

} // namespace emailmarketing
