#include "RegionalSettings.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include <optional>

namespace hostapi {

namespace {

QMutex GLock;
std::optional<QLocale> GLocale;

} // namespace

QLocale RegionalSettings::Locale() {
    QMutexLocker lock(&GLock);
    if (!GLocale)
        GLocale = QLocale::system();
    return *GLocale;
}

void RegionalSettings::SetLocale(const QLocale& ALocale) {
    QMutexLocker lock(&GLock);
    GLocale = ALocale;
}

void RegionalSettings::CaptureSystem() {
    SetLocale(QLocale::system());
}

QString RegionalSettings::ValueAsText(const QVariant& AValue, const QLocale& ALocale) {
    if (!AValue.isValid() || AValue.isNull())
        return {};
    switch (AValue.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = AValue.toDateTime();
        if (dt.time() == QTime(0, 0))
            return ALocale.toString(dt.date(), QLocale::ShortFormat);
        return ALocale.toString(dt, QLocale::ShortFormat);
    }
    case QMetaType::QDate:
        return ALocale.toString(AValue.toDate(), QLocale::ShortFormat);
    case QMetaType::Double:
    case QMetaType::Float: {
        QLocale locale = ALocale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(AValue.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return AValue.toString();
    default:
        return AValue.toString();
    }
}

QString RegionalSettings::LongTimeFormatWithoutZone(const QLocale& ALocale) {
    const QString format = ALocale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.trimmed();
}

QString RegionalSettings::ShortDateFormatWithFullYear(const QLocale& ALocale) {
    const QString format = ALocale.dateFormat(QLocale::ShortFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'') || quoted || c != QLatin1Char('y')) {
            if (c == QLatin1Char('\''))
                quoted = !quoted;
            result += c;
            ++i;
            continue;
        }
        qsizetype run = 0;
        while (i + run < format.size() && format.at(i + run) == QLatin1Char('y'))
            ++run;
        result += QStringLiteral("yyyy");
        i += run;
    }
    return result;
}

QString RegionalSettings::DateTimeText(const QDateTime& AValue, const QLocale& ALocale) {
    if (!AValue.isValid())
        return {};
    const QDateTime local = AValue.toLocalTime();
    return DateText(local.date(), ALocale) + QLatin1Char(' ') +
           ALocale.toString(local.time(), LongTimeFormatWithoutZone(ALocale));
}

QString RegionalSettings::DateText(const QDate& AValue, const QLocale& ALocale) {
    if (!AValue.isValid())
        return {};
    return ALocale.toString(AValue, ShortDateFormatWithFullYear(ALocale));
}

} // namespace hostapi
