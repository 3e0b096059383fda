#pragma once

#include <QString>

namespace emailmarketing {

// A macro's shown form or a text-block tag inside HTML text, where each of the characters & < > "
// and ' of its caption may stand as it is or as a character reference ("[Firma &amp; Co]",
// "&#38;", "&#x26;"). Matching ignores case, as the macro forms do.
namespace HtmlMacroText {

// AHtml with every occurrence of AText, in either form, replaced by AReplacement as it stands.
QString Replace(const QString& AHtml, const QString& AText, const QString& AReplacement);

// Whether AHtml holds AText in either form.
bool Contains(const QString& AHtml, const QString& AText);

} // namespace HtmlMacroText

} // namespace emailmarketing
