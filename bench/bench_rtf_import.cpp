// Rich-text import into the RTF editor as the mailing window does it (TQV2RichEdit::SetRtfText on
// a shown editor, offscreen): formatted text of 180 KB and 360 KB in paragraphs and in one long
// paragraph, and a table of 8 000 rows (or of the row counts given as arguments). The time of each
// load, and the time of writing the loaded document back (RtfText).

#include "Median.h"
#include "QV2RichEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

// Runs in changing formats (bold, italic, colour, size, font) until the text has ABytes characters:
// paragraphs of 48 runs as a word processor writes a letter, or with AOneParagraph a single
// paragraph whose lines end in line breaks (as pasted text often comes).
QString FormattedText(qsizetype ABytes, bool AOneParagraph) {
    QString rtf =
        QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil "
                       "Times New Roman;}}{\\colortbl ;\\red200\\green0\\blue0;\\red0\\green0\\blue160;}\n");
    static const char* const Formats[] = {"\\b",        "\\i",      "\\cf1",   "\\ul",
                                          "\\f1\\fs28", "\\cf2\\b", "\\strike"};
    int run = 0;
    rtf += QStringLiteral("\\pard\\qj\\li300 ");
    while (rtf.size() < ABytes) {
        for (int i = 0; i < 24; ++i, ++run) {
            rtf += QStringLiteral("{%1 Sehr geehrte Frau M\\'fcller %2, } ")
                       .arg(QLatin1String(Formats[run % 7]))
                       .arg(run);
            rtf += QStringLiteral("wir freuen uns, Ihnen unser Angebot zu senden. ");
        }
        rtf += AOneParagraph ? QStringLiteral("\\line\n") : QStringLiteral("\\par\\pard\\qj\\li300\n");
    }
    return rtf + QLatin1Char('}');
}

QString Table(int ARows) {
    QString rtf = QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\n");
    for (int r = 0; r < ARows; ++r)
        rtf += QStringLiteral("\\trowd\\trgaph108\\cellx3000\\cellx6000\\cellx9000\n"
                              "\\pard\\intbl Kunde %1\\cell\\pard\\intbl {\\b %2 EUR}\\cell\\pard\\intbl "
                              "offen\\cell\\row\n")
                   .arg(r)
                   .arg(r * 7 % 1000);
    return rtf + QStringLiteral("\\pard Ende\\par}");
}

struct Figures {
    double LoadMs = 0;
    double WriteMs = 0;
};

// Loads ARtf into a fresh shown editor ARuns times (fewer when one load takes longer than 20 s).
std::vector<Figures> Measure(const QString& ARtf, int ARuns) {
    std::vector<Figures> figures;
    double total = 0;
    for (int run = 0; run < ARuns && total < 20000; ++run) {
        hostapi::TQV2RichEdit editor;
        editor.resize(900, 700);
        editor.show();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        editor.SetRtfText(ARtf);
        QApplication::processEvents();
        Figures f;
        f.LoadMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        const QString written = editor.RtfText();
        f.WriteMs = timer.nsecsElapsed() / 1e6;
        if (written.size() < ARtf.size() / 4)
            throw std::runtime_error("the editor lost most of the text");
        figures.push_back(f);
        total += f.LoadMs;
    }
    return figures;
}

void Report(const char* AName, const QString& ARtf, const std::vector<Figures>& AFigures) {
    std::vector<double> loads, writes;
    for (const Figures& f : AFigures) {
        loads.push_back(f.LoadMs);
        writes.push_back(f.WriteMs);
    }
    std::printf("%-22s %7.0f KB: load median %9.1f ms (min %9.1f, max %9.1f), write %7.1f ms, %zu runs\n",
                AName, ARtf.size() / 1024.0, bench::Median(loads),
                *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()),
                bench::Median(writes), AFigures.size());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = 3;
    try {
        for (const bool oneParagraph : {false, true}) {
            const char* name = oneParagraph ? "one paragraph" : "paragraphs";
            for (const qsizetype kilobytes : {180, 360}) {
                const QString text = FormattedText(kilobytes * 1024, oneParagraph);
                Report(name, text, Measure(text, runs));
            }
        }
        // Table sizes from the command line (bench_rtf_import 1000 2000), 8 000 rows by default.
        QList<int> tables;
        for (int i = 1; i < argc; ++i)
            tables << QString::fromLocal8Bit(argv[i]).toInt();
        if (tables.isEmpty())
            tables << 8000;
        for (const int rows : tables) {
            const QString table = Table(rows);
            Report(qPrintable(QStringLiteral("table of %1 rows").arg(rows)), table, Measure(table, runs));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_rtf_import: %s\n", e.what());
        return 1;
    }
    return 0;
}
