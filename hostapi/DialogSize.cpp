#include "DialogSize.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace hostapi {

namespace {

// Icon, minimise, maximise and close buttons and the frame of a title bar.
constexpr int TitleBarDecoration = 160;

} // namespace

int DialogSize::TitleWidth(const QString& ATitle, const QFont& AFont) {
    // Title bars often use a bold or larger face than the dialog.
    QFont font = AFont;
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(ATitle) + TitleBarDecoration;
}

void DialogSize::FitLineEdit(QLineEdit& AEdit, int AChars) {
    const QFontMetrics metrics(AEdit.font());
    const int text = std::max(metrics.horizontalAdvance(AEdit.text()), metrics.averageCharWidth() * AChars);
    QStyleOptionFrame option;
    option.initFrom(&AEdit);
    const QSize size = AEdit.style()->sizeFromContents(QStyle::CT_LineEdit, &option,
                                                       QSize(text + 2 * 4, metrics.height()), &AEdit);
    AEdit.setMinimumWidth(size.width());
}

void DialogSize::FitToContent(QWidget& ADialog) {
    ADialog.ensurePolished();
    if (QLayout* layout = ADialog.layout())
        layout->activate();
    QSize room(4096, 4096);
    if (const QScreen* screen = ADialog.screen() ? ADialog.screen() : QApplication::primaryScreen())
        room = screen->availableGeometry().size();
    const int width =
        std::min(std::max(ADialog.sizeHint().width(), TitleWidth(ADialog.windowTitle(), ADialog.font())),
                 room.width());
    const int height = std::min(ADialog.sizeHint().height(), room.height());
    ADialog.setMinimumWidth(std::max(ADialog.minimumWidth(), width));
    ADialog.resize(std::max(ADialog.width(), width), std::max(ADialog.height(), height));
}

} // namespace hostapi
