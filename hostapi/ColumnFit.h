#pragma once

#include "HostApiExport.h"

#include <QObject>
#include <QPointer>

class QAbstractItemModel;
class QAbstractItemView;
class QHeaderView;

namespace hostapi {

// Sizes the columns of a table or tree view to their content, captions included: when they need
// less than the view's width, the last column takes the rest; when they need more, the view
// scrolls horizontally. Fits again when the model is reset, rows come or the captions change, and
// widens the last column when the view grows.
class HOSTAPI_EXPORT ColumnFit : public QObject {
    Q_OBJECT
public:
    // The fitter of AView (a QTableView or QTreeView), created on the first call; it follows the
    // view's current model, so call it again after the view got another model.
    static ColumnFit* Install(QAbstractItemView* AView);

    void Fit();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    explicit ColumnFit(QAbstractItemView* AView);
    void Follow(QAbstractItemModel* AModel);
    QHeaderView* Header() const;
    int LastColumn() const;
    // The last column as wide as its content or as the room left, whichever is more.
    void FillWidth();

    QAbstractItemView* FView;
    // Compared by address only: the filter also sees events while the view is being destroyed.
    QWidget* FViewport;
    QPointer<QAbstractItemModel> FModel;
    int FLastContentWidth = 0;
};

} // namespace hostapi
