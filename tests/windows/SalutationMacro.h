#pragma once

#include "MacroList.h"

#include <QString>

// A list macro "Anrede" with a condition on a recipient field and a fallback, as window tests show it.
inline emailmarketing::TMacroList SalutationMacros() {
    using namespace emailmarketing;
    TMacroList macros;
    TMacroItem* macro = macros.Add();
    macro->SetCaption(QStringLiteral("Anrede"));
    TMacroConditionItem* condition = macro->Add();
    condition->SetValue1IsField(true);
    condition->SetConditionValue1(QStringLiteral("salutation"));
    condition->SetCondition(maEQ);
    condition->SetConditionValue2(QStringLiteral("F"));
    condition->SetMacroValue(QStringLiteral("Sehr geehrte Frau %NAME%"));
    macro->Add()->SetMacroValue(QStringLiteral("Guten Tag"));
    return macros;
}
