#pragma once

#include "HostApiExport.h"

#include <QString>

class QFont;
class QLineEdit;
class QWidget;

namespace hostapi {

// Sizes a dialog to show its content: its layout's size, its title beside the window buttons, and
// line edits wide enough for their text; never wider or taller than the screen's free area.
class HOSTAPI_EXPORT DialogSize {
public:
    // The width a window needs to show ATitle in its title bar beside its icon and buttons.
    static int TitleWidth(const QString& ATitle, const QFont& AFont);
    // AEdit at least as wide as its text and as AChars average characters.
    static void FitLineEdit(QLineEdit& AEdit, int AChars);
    // Gives ADialog a minimum width for its title and resizes it to its content.
    static void FitToContent(QWidget& ADialog);
};

} // namespace hostapi
