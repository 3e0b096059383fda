#pragma once

#include "DBFieldSchema.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QSet>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QStyle>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <utility>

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

// A caption as the user reads it: without mnemonic marks and surrounding blanks.
inline QString ShownText(QString AText) {
    AText.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(QLatin1Char('&'));
    return AText.replace(QLatin1Char('\x01'), QLatin1Char('&')).simplified();
}

// The texts of AWindow's visible controls that their control cuts, as "name "text": width < needed":
// labels without word wrap, buttons, check boxes, group box titles, tabs and the columns of grids
// (see NarrowColumns; a grid scrolls for columns beyond its width).
inline QStringList CutTexts(QWidget& AWindow) {
    QStringList cut;
    const auto check = [&cut](const QWidget& AControl, const QString& AText, int AHas, int ANeeds) {
        if (AHas < ANeeds)
            cut << QStringLiteral("%1 \"%2\": %3 < %4")
                       .arg(AControl.objectName(), ShownText(AText))
                       .arg(AHas)
                       .arg(ANeeds);
    };
    for (QWidget* control : AWindow.findChildren<QWidget*>()) {
        if (!control->isVisible())
            continue;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            if (!label->wordWrap() && !label->text().isEmpty())
                check(*label, label->text(), label->width(), label->sizeHint().width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            // The style draws the arrow of a button that opens its menu at once in a corner, over
            // the text unless the button leaves room for it on both sides.
            auto* tool = qobject_cast<QToolButton*>(button);
            if (button->text().isEmpty())
                continue;
            if (tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup)
                check(*button, button->text(), button->width(),
                      button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width() +
                          2 * tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, tool));
            else
                check(*button, button->text(), button->width(), button->sizeHint().width());
        } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
            if (!box->title().isEmpty())
                check(*box, box->title(), box->width(), box->minimumSizeHint().width());
        } else if (auto* bar = qobject_cast<QTabBar*>(control)) {
            for (int i = 0; i < bar->count(); ++i) {
                const QRect tab = bar->tabRect(i);
                if (!bar->isTabVisible(i))
                    continue;
                // A tab behind the bar's scroll buttons is as hidden as a cut one.
                check(*bar, bar->tabText(i), bar->rect().contains(tab) ? tab.width() : 0,
                      bar->fontMetrics().size(Qt::TextShowMnemonic, bar->tabText(i)).width());
            }
        } else if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
            const QString narrow = NarrowColumns(*view);
            if (!narrow.isEmpty())
                cut << QStringLiteral("%1: %2").arg(view->objectName(), narrow);
        }
    }
    return cut;
}

// The texts of the translation tables in the process that only ALanguage's column holds (no other
// language of any table uses them), as ShownText gives them; for the check that a window in another
// language shows none of them.
inline QSet<QString> TextsOnlyIn(const QString& ALanguage) {
    static const QStringList columns{QStringLiteral("German"), QStringLiteral("English"),
                                     QStringLiteral("French"), QStringLiteral("Italian")};
    const int wanted = int(columns.indexOf(ALanguage)) + 1;
    QSet<QString> own, others;
    for (QDirIterator it(QStringLiteral(":/translations"), QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            qFatal("translation table %s not read", qPrintable(file.fileName()));
        bool header = true;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList cells = line.split(QLatin1Char('\t'));
            if (std::exchange(header, false))
                continue;
            for (int column = 1; column < cells.size(); ++column) {
                const QString text =
                    ShownText(QString(cells[column]).replace(QLatin1String("\\n"), QLatin1String(" ")));
                if (!text.isEmpty())
                    (column == wanted ? own : others).insert(text);
            }
            // An empty text is read in German.
            if (wanted == 1)
                for (int column = 2; column <= 4; ++column)
                    if (cells.value(column).isEmpty())
                        others.insert(ShownText(cells.value(1)));
        }
    }
    return own.subtract(others);
}

// The captions of AWindow's visible controls (window title, labels, buttons, group boxes, choices
// of combo boxes, tabs, tool box pages, column headers).
inline QStringList ShownCaptions(QWidget& AWindow) {
    QStringList texts{AWindow.windowTitle()};
    for (QWidget* control : AWindow.findChildren<QWidget*>()) {
        if (!control->isVisible())
            continue;
        if (auto* label = qobject_cast<QLabel*>(control))
            texts << label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            texts << button->text();
        else if (auto* box = qobject_cast<QGroupBox*>(control))
            texts << box->title();
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            texts << combo->currentText();
        else if (auto* bar = qobject_cast<QTabBar*>(control))
            for (int i = 0; i < bar->count(); ++i)
                texts << bar->tabText(i);
        else if (auto* tools = qobject_cast<QToolBox*>(control))
            for (int i = 0; i < tools->count(); ++i)
                texts << tools->itemText(i);
        else if (auto* header = qobject_cast<QHeaderView*>(control))
            for (int i = 0; header->model() && i < header->count(); ++i)
                texts << header->model()->headerData(i, header->orientation()).toString();
    }
    for (QString& text : texts)
        text = ShownText(text);
    return texts;
}

// The captions of the host's schemas and fields: data of the host, in German in every language.
inline QSet<QString> SchemaCaptions() {
    QSet<QString> captions;
    hostapi::TDBFieldSchema& schemas = hostapi::TDBFieldSchema::Instance();
    for (const QString& name : schemas.SchemaNames()) {
        const hostapi::IDBFieldSchemaItem* schema = schemas.SchemaByName(name);
        captions.insert(ShownText(schema->Caption()));
        for (int i = 0; i < schema->FieldCount(); ++i)
            captions.insert(ShownText(schema->Field(i).Caption));
    }
    return captions;
}

// The captions AWindow, shown in ALanguage, takes from another language's column (the host's
// schema captions aside).
inline QStringList ForeignCaptions(QWidget& AWindow, const QString& ALanguage) {
    QSet<QString> foreign;
    for (const QString& other : {QStringLiteral("German"), QStringLiteral("English")})
        if (other != ALanguage)
            foreign.unite(TextsOnlyIn(other));
    foreign.subtract(SchemaCaptions());
    QStringList found;
    for (const QString& text : ShownCaptions(AWindow))
        if (foreign.contains(text))
            found << text;
    return found;
}

// The pictures of the windows a user meets, on a screen of 1280 x 800: each saved as
// <folder>/<window>_<page>_<language>.png, with what a user would see wrong in it.
class PictureTour {
public:
    static constexpr QSize Screen{1280, 800};
    explicit PictureTour(QString AFolder) : FFolder(std::move(AFolder)) {
        if (!QDir().mkpath(FFolder))
            qFatal("picture folder %s not made", qPrintable(FFolder));
    }
    // Saves AWindow as shown and notes each fault: larger than the screen, a cut text, a caption in
    // another language than ALanguage. Answers the picture's file name.
    QString Take(QWidget& AWindow, const QString& AName, const QString& APage, const QString& ALanguage) {
        AWindow.show();
        if (!QTest::qWaitForWindowExposed(&AWindow))
            FFaults << AWindow.objectName() + QStringLiteral(": not shown");
        // Texts changed since the last event loop have not yet resized their layouts; the user sees
        // the window only after they have.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QString file = QStringLiteral("%1/%2_%3_%4.png").arg(FFolder, AName, APage, ALanguage);
        const QString picture = QFileInfo(file).fileName();
        if (!AWindow.grab().save(file, "PNG"))
            FFaults << picture + QStringLiteral(": not saved");
        if (AWindow.width() > Screen.width() || AWindow.height() > Screen.height())
            FFaults << QStringLiteral("%1: %2 x %3 beyond the screen")
                           .arg(picture)
                           .arg(AWindow.width())
                           .arg(AWindow.height());
        for (const QString& cut : CutTexts(AWindow))
            FFaults << QStringLiteral("%1: cut %2").arg(picture, cut);
        for (const QString& foreign : ForeignCaptions(AWindow, ALanguage))
            FFaults << QStringLiteral("%1: \"%2\" not in %3").arg(picture, foreign, ALanguage);
        FPictures << picture;
        return picture;
    }
    QStringList Faults() const { return FFaults; }
    QStringList Pictures() const { return FPictures; }

private:
    QString FFolder;
    QStringList FFaults;
    QStringList FPictures;
};

} // namespace testsupport
