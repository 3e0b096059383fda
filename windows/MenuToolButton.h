#pragma once

#include <QToolButton>

namespace emailmarketing {

// A text button that opens its menu at once: as wide as its text plus the menu arrow drawn in its
// corner, so that the arrow never covers the text.
class TMenuToolButton : public QToolButton {
public:
    explicit TMenuToolButton(QWidget* AParent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace emailmarketing
