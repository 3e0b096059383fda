#pragma once

#include <QString>

namespace emailmarketing {

// How a sent-list error text is shown: a stored "errormessage" ("0: " and the text) or a document's
// error text. The engine's own fixed texts, which stay English in the database, are shown in the
// language ALangName with their code prefix kept; every other text (a server's reply, a transport's
// error) is shown as it stands.
QString SentListErrorDisplayText(const QString& AText, const QString& ALangName);

} // namespace emailmarketing
