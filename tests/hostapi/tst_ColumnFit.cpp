// Columns sized to their content: a table and a tree offscreen, with captions wider than their
// cells, cells wider than the view, a view that grows, a reset model and new rows.

#include "ColumnFit.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

using hostapi::ColumnFit;

namespace {

// The width a column needs: its widest cell and its caption, as the view measures them.
int Needed(QAbstractItemView& AView, QHeaderView& AHeader, int AColumn) {
    return std::max(AHeader.sectionSizeHint(AColumn), AView.sizeHintForColumn(AColumn));
}

QStandardItemModel* Model(QObject* AParent, const QStringList& ACaptions, const QList<QStringList>& ARows) {
    auto* model = new QStandardItemModel(0, int(ACaptions.size()), AParent);
    model->setHorizontalHeaderLabels(ACaptions);
    for (const QStringList& row : ARows) {
        QList<QStandardItem*> items;
        for (const QString& text : row)
            items << new QStandardItem(text);
        model->appendRow(items);
    }
    return model;
}

} // namespace

class tst_ColumnFit : public QObject {
    Q_OBJECT

private slots:
    void everyColumnShowsItsContent_data() {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("captions wider than the cells")
            << QStringList{"Startdatum des Versands", "Anzahl der gesendeten Nachrichten", "Status"}
            << QStringList{"1", "2", "3"} << false;
        QTest::newRow("cells wider than the view")
            << QStringList{"Zeit", "Art", "Meldung"}
            << QStringList{"12.12.2026 14:03:05", "Fehler",
                           "Die Verbindung zum Server smtp.example.org wurde nach 60 Sekunden ohne Antwort "
                           "beendet "
                           "und der Versand an alle Empfänger dieser Staffel wird später wiederholt."}
            << true;
    }
    void everyColumnShowsItsContent() {
        QFETCH(QStringList, captions);
        QFETCH(QStringList, cells);
        QFETCH(bool, scrolls);
        QTableView view;
        view.setWordWrap(false);
        view.setModel(Model(&view, captions, {cells}));
        view.resize(700, 200);
        ColumnFit::Install(&view);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int column = 0; column < captions.size(); ++column)
            QVERIFY2(view.columnWidth(column) >= Needed(view, *view.horizontalHeader(), column),
                     qPrintable(captions.at(column)));
        const int total = view.horizontalHeader()->length();
        if (scrolls) {
            QVERIFY(total > view.viewport()->width());
            QVERIFY(view.horizontalScrollBar()->maximum() > 0);
        } else {
            // The last column takes the room that is left.
            QCOMPARE(total, view.viewport()->width());
        }
    }

    void followsTheModelAndTheViewsWidth() {
        QTreeWidget tree;
        tree.setColumnCount(2);
        tree.setHeaderLabels({"Name", "Wert"});
        tree.resize(300, 200);
        ColumnFit* fit = ColumnFit::Install(&tree);
        QCOMPARE(ColumnFit::Install(&tree), fit);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        const QString subject =
            QStringLiteral("Unser Angebot für den Winter: zwanzig Prozent auf alle Wintermäntel");
        new QTreeWidgetItem(&tree, {"Betreff", subject});
        new QTreeWidgetItem(&tree, {"Gesch. Rest-Versandzeit", "1 min 19 s"});
        // Rows that came are measured once the view has taken them in.
        QTRY_VERIFY(tree.columnWidth(1) >= tree.fontMetrics().horizontalAdvance(subject));
        QVERIFY(tree.columnWidth(0) >= tree.fontMetrics().horizontalAdvance("Gesch. Rest-Versandzeit"));
        QVERIFY(tree.horizontalScrollBar()->maximum() > 0);
        // Wider than its content: the last column fills the view, no scroll bar.
        tree.resize(1400, 200);
        QTRY_COMPARE(tree.header()->length(), tree.viewport()->width());
        QCOMPARE(tree.horizontalScrollBar()->maximum(), 0);
    }

    void aResetModelIsMeasuredAgain() {
        QTableView view;
        auto* model = Model(&view, {"A", "B"}, {{"x", "y"}});
        view.setModel(model);
        view.resize(300, 200);
        ColumnFit::Install(&view);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int before = view.columnWidth(0);
        const QString wide = QStringLiteral("pelm_addresses_ass.companyname, a wide first column");
        model->setItem(0, 0, new QStandardItem(wide));
        model->setHeaderData(0, Qt::Horizontal, QStringLiteral("A"));
        QTRY_VERIFY(view.columnWidth(0) > before);
        QVERIFY(view.columnWidth(0) >= view.fontMetrics().horizontalAdvance(wide));
    }
};

QTEST_MAIN(tst_ColumnFit)
#include "tst_ColumnFit.moc"
