#pragma once

#include "HostApiExport.h"

#include <QString>

class QTextDocument;

namespace hostapi {

// The HTML of a rich-text document as mail clients and browsers read it: Qt's export without its
// own dialect. The "qrichtext" marker and the style sheet that Qt's reader depends on are dropped,
// the "-qt-" properties become standard CSS (block and list indents as left margins) or go, a
// repeated style attribute is merged into one, and runs of blanks and tabs, which Qt keeps through
// "white-space: pre-wrap", are written as non-breaking spaces. The head names the host's editor
// as the generator (RichTextHtmlMarker), so that the editors know their own text again.
HOSTAPI_EXPORT QString RichTextHtml(const QTextDocument& ADocument);
// The same for HTML that QTextDocument::toHtml wrote.
HOSTAPI_EXPORT QString CleanRichTextHtml(const QString& AQtHtml, int AIndentWidth = 40);
// The generator meta tag that RichTextHtml writes.
HOSTAPI_EXPORT QString RichTextHtmlMarker();

// A paragraph that holds only a line break ("<p><br></p>") is one empty line in a browser; Qt's
// reader shows two. Such paragraphs of ADocument lose the break.
HOSTAPI_EXPORT void DropLoneLineBreaks(QTextDocument& ADocument);

} // namespace hostapi
