#include "MenuToolButton.h"

#include <QStyle>

namespace emailmarketing {

TMenuToolButton::TMenuToolButton(QWidget* AParent) : QToolButton(AParent) {
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

QSize TMenuToolButton::sizeHint() const {
    QSize size = QToolButton::sizeHint();
    // The style reserves room for the arrow only beside a split button; centred text needs it on
    // both sides.
    size.rwidth() += 2 * style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
    return size;
}

QSize TMenuToolButton::minimumSizeHint() const {
    return sizeHint();
}

} // namespace emailmarketing
