#pragma once
// Reading a printed journal back from its PDF with poppler's tools: the words with their boxes
// (pdftotext -bbox), the text as laid out (pdftotext -layout) and a page as a picture
// (pdftoppm), and where a word sits in the print layout.

#include "PrintLayout.h"

#include <QFile>
#include <QImage>
#include <QPointF>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace printcheck {

inline bool HaveTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

// A word as pdftotext found it, its box in points from the page's top left corner.
struct PdfWord {
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    QString text;
    bool overlaps(const PdfWord& o) const
    {
        // A hair of common edge is rounding, not ink on ink.
        constexpr double kEps = 0.05;
        return page == o.page && xMin < o.xMax - kEps && o.xMin < xMax - kEps && yMin < o.yMax - kEps
            && o.yMin < yMax - kEps;
    }
};

inline bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline QString unescape(QString s)
{
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    s.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    s.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return s;
}

inline std::vector<PdfWord> ReadWords(const QString& pdf)
{
    std::vector<PdfWord> words;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("words.html"));
    if (!dir.isValid() || !run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, out}))
        return words;
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return words;
    const QString html = QString::fromUtf8(file.readAll());
    static const QRegularExpression token(
        QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    int page = -1;
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        words.push_back({page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                         m.captured(4).toDouble(), unescape(m.captured(5))});
    }
    return words;
}

inline QString ReadLayoutText(const QString& pdf)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("text.txt"));
    if (!dir.isValid() || !run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, out}))
        return {};
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The first page at dpi dots an inch.
inline QImage RenderPage(const QString& pdf, int dpi)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("page"));
    if (!dir.isValid()
        || !run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                             QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                                             pdf, base}))
        return {};
    return QImage(base + QStringLiteral(".png"));
}

// Where the layout's device units are on the PDF page: the printable area's corner in points
// and the device's dots an inch.
struct PdfGeometry {
    QPointF origin;
    int resolution = 1200;
    tarvo::TPrintLayout layout;

    double toDevice(double points) const { return points * resolution / 72.0; }
    double toPoints(double device) const { return device * 72.0 / resolution; }
    // The layout's line (1 the page line, 3 the headers, 4 on the rows) the word is on.
    int lineOf(const PdfWord& w) const
    {
        const double mid = toDevice((w.yMin + w.yMax) / 2 - origin.y());
        return int(std::floor(mid / layout.lineHeight));
    }
    // The printed column (from 0) whose pitch holds the whole word; -1 when it crosses an edge.
    int columnOf(const PdfWord& w) const
    {
        constexpr double kTolerance = 0.5;  // points
        for (int k = 0; k < int(layout.columns.size()); ++k) {
            const double left = origin.x() + toPoints((k + 1) * layout.pitch);
            const double right = origin.x() + toPoints((k + 2) * layout.pitch);
            if (w.xMin >= left - kTolerance && w.xMax <= right + kTolerance)
                return k;
        }
        return -1;
    }
};

}  // namespace printcheck
