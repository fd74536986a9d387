// Saving the chart as a picture or a document, and printing it on the journal's printer.

#include "ChartForm.h"

#include "Dialogs.h"

#include <QChartView>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPrinter>
#include <QSvgGenerator>

namespace tarvo::chart {

namespace {

constexpr int kPdfResolution = 300;

// Draws the view into `target` keeping its proportions.
void renderInto(QPainter& painter, QWidget* view, const QRectF& target)
{
    // The smaller of the two ratios keeps the whole picture inside: a view of 800 by 400 in a
    // target of 1600 by 1600 is drawn at 1600 by 800, from the top left corner.
    const QSizeF size = view->size();
    const double scale = std::min(target.width() / size.width(), target.height() / size.height());
    const QRectF fitted(target.left(), target.top(), size.width() * scale, size.height() * scale);
    // The cast is unchecked: view has to be a QChartView, as the one from View() is.
    static_cast<QChartView*>(view)->render(&painter, fitted, QRect(QPoint(), view->size()));
}

}  // namespace

bool ChartForm::SaveImage(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    QWidget* view = View();
    bool ok = false;
    if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(view->size());
        svg.setViewBox(QRect(QPoint(), view->size()));
        svg.setTitle(windowTitle());
        QPainter painter;
        if (painter.begin(&svg)) {
            renderInto(painter, view, QRectF(QPoint(), view->size()));
            // end() finishes the document, so the file's size is looked at only after it.
            ok = painter.end();
        }
        // A painter can succeed although nothing reached the disk, so an absent or empty file
        // counts as failure too.
        ok = ok && QFileInfo(path).size() > 0;
    } else if (suffix == QLatin1String("pdf")) {
        QPdfWriter pdf(path);
        pdf.setResolution(kPdfResolution);
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setTitle(windowTitle());
        QPainter painter;
        if (painter.begin(&pdf)) {
            // pdf.width() and pdf.height() are in dots at the resolution and orientation set
            // above, so both have to be set first.
            renderInto(painter, view, QRectF(QPoint(), QSizeF(pdf.width(), pdf.height())));
            ok = painter.end();
        }
        ok = ok && QFileInfo(path).size() > 0;
    } else {
        // A path without a suffix gets one: chart is saved as chart.png.
        const QString name = suffix.isEmpty() ? path + QStringLiteral(".png") : path;
        ok = view->grab().save(name, "PNG");
    }
    if (!ok)
        options_.dialogs->ShowError(this, QStringLiteral("Не удалось сохранить график в файл\n%1").arg(path));
    return ok;
}

bool ChartForm::PrintChart()
{
    // No callback and a callback that returns null both mean that there is no printer.
    const std::unique_ptr<QPrinter> printer = options_.currentPrinter ? options_.currentPrinter() : nullptr;
    if (!printer) {
        options_.dialogs->ShowError(this, QStringLiteral("Принтер по умолчанию не выбран. График не напечатан."));
        return false;
    }
    printer->setDocName(windowTitle());
    // Has to come before begin(), which starts the document with the layout then set.
    printer->setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!printer->isValid() || !painter.begin(printer.get())) {
        const QString where = printer->outputFileName().isEmpty() ? printer->printerName() : printer->outputFileName();
        options_.dialogs->ShowError(
            this, QStringLiteral("Не удалось начать печать на \"%1\". График не напечатан.").arg(where));
        return false;
    }
    renderInto(painter, View(), QRectF(QPoint(), QSizeF(printer->width(), printer->height())));
    return painter.end();
}

}  // namespace tarvo::chart
