#pragma once

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

// Helpers of the window tests: controls by their design names, clicks as a user makes them, and the
// grabbed pictures in the build folder.
namespace testsupport {

// The child AName of AWindow; ends the test program when the window has none (a renamed control).
template <class T> T* Find(QWidget& AWindow, const char* AName) {
    T* widget = AWindow.findChild<T*>(QString::fromLatin1(AName));
    if (!widget)
        qFatal("%s has no control %s", qPrintable(AWindow.objectName()), AName);
    return widget;
}

// A left click in the middle of AName; a disabled control fails the test.
inline void Click(QWidget& AWindow, const char* AName) {
    QWidget* widget = Find<QWidget>(AWindow, AName);
    QVERIFY2(widget->isEnabled(), AName);
    QTest::mouseClick(widget, Qt::LeftButton);
}

// The columns of AView narrower than their caption or widest cell, as "caption: width < needed";
// empty when every column shows its content whole.
inline QString NarrowColumns(QAbstractItemView& AView) {
    QHeaderView* header = nullptr;
    if (auto* table = qobject_cast<QTableView*>(&AView))
        header = table->horizontalHeader();
    else if (auto* tree = qobject_cast<QTreeView*>(&AView))
        header = tree->header();
    QStringList narrow;
    for (int column = 0; header && column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        const int needed = std::max(header->sectionSizeHint(column), AView.sizeHintForColumn(column));
        if (header->sectionSize(column) < needed)
            narrow << QStringLiteral("%1: %2 < %3")
                          .arg(AView.model()->headerData(column, Qt::Horizontal).toString())
                          .arg(header->sectionSize(column))
                          .arg(needed);
    }
    return narrow.join(QStringLiteral(", "));
}

// Shows AWindow and saves its picture as <folder>/<object name>_<language>.png.
inline bool SaveGrab(QWidget& AWindow, const QString& AFolder, const QString& ALanguage) {
    AWindow.show();
    if (!QTest::qWaitForWindowExposed(&AWindow) || !QDir().mkpath(AFolder))
        return false;
    // Texts changed since the last event loop (a language switch) have not yet resized their
    // layouts; the user sees the window only after they have.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return AWindow.grab().save(QStringLiteral("%1/%2_%3.png").arg(AFolder, AWindow.objectName(), ALanguage),
                               "PNG");
}

} // namespace testsupport
