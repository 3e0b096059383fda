#include "ColumnFit.h"

#include "QVException.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTreeView>

#include <algorithm>

namespace hostapi {

ColumnFit* ColumnFit::Install(QAbstractItemView* AView) {
    QV_ASSERT(qobject_cast<QTableView*>(AView) || qobject_cast<QTreeView*>(AView));
    auto* fit = AView->findChild<ColumnFit*>(QString(), Qt::FindDirectChildrenOnly);
    if (!fit)
        fit = new ColumnFit(AView);
    fit->Follow(AView->model());
    fit->Fit();
    return fit;
}

ColumnFit::ColumnFit(QAbstractItemView* AView) : QObject(AView), FView(AView), FViewport(AView->viewport()) {
    setObjectName(QStringLiteral("ColumnFit"));
    FView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    FViewport->installEventFilter(this);
    FView->installEventFilter(this);
}

void ColumnFit::Follow(QAbstractItemModel* AModel) {
    if (FModel == AModel)
        return;
    if (FModel)
        disconnect(FModel, nullptr, this, nullptr);
    FModel = AModel;
    if (!FModel)
        return;
    // Queued: the view has taken the change in before the columns are measured.
    const auto fit = [this] { Fit(); };
    connect(FModel, &QAbstractItemModel::modelReset, this, fit, Qt::QueuedConnection);
    connect(FModel, &QAbstractItemModel::rowsInserted, this, fit, Qt::QueuedConnection);
    connect(FModel, &QAbstractItemModel::layoutChanged, this, fit, Qt::QueuedConnection);
    connect(FModel, &QAbstractItemModel::headerDataChanged, this, fit, Qt::QueuedConnection);
}

QHeaderView* ColumnFit::Header() const {
    if (auto* table = qobject_cast<QTableView*>(FView))
        return table->horizontalHeader();
    return static_cast<QTreeView*>(FView)->header();
}

int ColumnFit::LastColumn() const {
    QHeaderView* header = Header();
    for (int visual = header->count() - 1; visual >= 0; --visual)
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            return header->logicalIndex(visual);
    return -1;
}

void ColumnFit::Fit() {
    if (!FView->model())
        return;
    QHeaderView* header = Header();
    header->setStretchLastSection(false);
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        if (auto* table = qobject_cast<QTableView*>(FView))
            table->resizeColumnToContents(column);
        else
            static_cast<QTreeView*>(FView)->resizeColumnToContents(column);
    }
    const int last = LastColumn();
    FLastContentWidth = last >= 0 ? header->sectionSize(last) : 0;
    FillWidth();
}

void ColumnFit::FillWidth() {
    QHeaderView* header = Header();
    const int last = LastColumn();
    if (last < 0)
        return;
    const int others = header->length() - header->sectionSize(last);
    // While the content fits, the header keeps the last column filling the view as it changes.
    const bool fits = FLastContentWidth <= FView->viewport()->width() - others;
    header->setStretchLastSection(fits);
    if (!fits)
        header->resizeSection(last, FLastContentWidth);
}

bool ColumnFit::eventFilter(QObject* AWatched, QEvent* AEvent) {
    const QEvent::Type type = AEvent->type();
    if ((type == QEvent::Resize && AWatched == FViewport) || (type == QEvent::Show && AWatched == FView))
        FillWidth();
    return QObject::eventFilter(AWatched, AEvent);
}

} // namespace hostapi
