// Saving the chart as a picture or a document, and printing it on the journal's printer.

#include "ChartForm.h"

#include "Dialogs.h"
#include "SafeSave.h"

#include <QBuffer>
#include <QChartView>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPrinter>
#ifndef ARDVIK_CHART_NO_SVG
#include <QSvgGenerator>
#endif

namespace tarvo::chart {

namespace {

// Dots per inch of the PDF page: pdf.width() and pdf.height() are counted in these dots, and
// renderInto scales the screen-sized drawing up to them.
constexpr int kPdfResolution = 300;

// The chart with its statistics under it, as on screen: the size it takes in screen pixels.
QSizeF pageSize(QWidget* view, const QString& stats, QFont* font)
{
    *font = view->font();
    // The size is fixed in pixels, 10 at the least: a size in points would be converted by the
    // resolution of the printer or the PDF and no longer match the heights measured here.
    font->setPixelSize(std::max(10, QFontInfo(view->font()).pixelSize()));
    const int lines = stats.isEmpty() ? 0 : int(stats.count(u'\n')) + 1;
    return QSizeF(view->width(), view->height() + lines * QFontMetricsF(*font).lineSpacing() + (lines ? 8 : 0));
}

// Draws the view and the statistics into `target` keeping their proportions; the statistics
// belong to the chart on paper as much as on screen.
void renderInto(QPainter& painter, QWidget* view, const QString& stats, const QRectF& target)
{
    QFont font;
    const QSizeF size = pageSize(view, stats, &font);
    // The smaller ratio fits both ways: 900 by 450 into 1800 by 1000 gives 2 and 2.22, so 2 is
    // used and the spare height stays empty at the bottom.
    const double scale = std::min(target.width() / size.width(), target.height() / size.height());
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(scale, scale);
    // Source and target are the same size, so the enlarging is left to the painter's scale, which
    // the text below shares. The cast is unchecked: `view` must be the chart view, as View()
    // returns it.
    static_cast<QChartView*>(view)->render(&painter, QRectF(QPointF(), view->size()), QRect(QPoint(), view->size()));
    if (!stats.isEmpty()) {
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(8, view->height() + 4, size.width() - 16, size.height() - view->height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, stats);
    }
    painter.restore();
}

}  // namespace

bool ChartForm::SaveImage(const QString& path)
{
    // Drawn into memory first and written through the one safe save, so a failed export leaves
    // a file of the same name as it was.
    const QString suffix = QFileInfo(path).suffix().toLower();
    QWidget* view = View();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool ok = false;
    QString name = path;
    if (suffix == QLatin1String("svg")) {
#ifdef ARDVIK_CHART_NO_SVG
        // A build without Qt SVG: the dialog does not offer it, a typed name is refused.
        options_.dialogs->ShowError(this, QStringLiteral("Не удалось сохранить график в файл\n%1\n"
                                                         "Формат SVG в этой сборке программы недоступен: "
                                                         "сохраните график как PNG или PDF.")
                                              .arg(path));
        return false;
#else
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        QFont font;
        const QSize size = pageSize(view, StatsText(), &font).toSize();
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(), size));
        svg.setTitle(windowTitle());
        QPainter painter;
        if (painter.begin(&svg)) {
            renderInto(painter, view, StatsText(), QRectF(QPoint(), size));
            ok = painter.end();
        }
#endif
    } else if (suffix == QLatin1String("pdf")) {
        QPdfWriter pdf(&buffer);
        pdf.setResolution(kPdfResolution);
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setTitle(windowTitle());
        QPainter painter;
        if (painter.begin(&pdf)) {
            renderInto(painter, view, StatsText(), QRectF(QPoint(), QSizeF(pdf.width(), pdf.height())));
            ok = painter.end();
        }
    } else {
        if (suffix.isEmpty())
            name = path + QStringLiteral(".png");
        QFont font;
        const QSize size = pageSize(view, StatsText(), &font).toSize();
        const qreal ratio = view->devicePixelRatioF();
        QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        QPainter painter(&image);
        renderInto(painter, view, StatsText(), QRectF(QPoint(), size));
        painter.end();
        ok = image.save(&buffer, "PNG");
    }
    buffer.close();
    QString error;
    ok = ok && !bytes.isEmpty() && ardvik::SaveFileSafely(name, bytes, &error);
    if (!ok) {
        QString text = QStringLiteral("Не удалось сохранить график в файл\n%1").arg(path);
        if (!error.isEmpty())
            text += u'\n' + error;
        options_.dialogs->ShowError(this, text);
    }
    return ok;
}

bool ChartForm::PrintChart()
{
    const std::unique_ptr<QPrinter> printer = options_.currentPrinter ? options_.currentPrinter() : nullptr;
    if (!printer) {
        options_.dialogs->ShowError(this, QStringLiteral("Принтер по умолчанию не выбран. График не напечатан."));
        return false;
    }
    printer->setDocName(windowTitle());
    printer->setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!printer->isValid() || !painter.begin(printer.get())) {
        const QString where = printer->outputFileName().isEmpty() ? printer->printerName() : printer->outputFileName();
        options_.dialogs->ShowError(
            this, QStringLiteral("Не удалось начать печать на «%1». График не напечатан.").arg(where));
        return false;
    }
    renderInto(painter, View(), StatsText(), QRectF(QPoint(), QSizeF(printer->width(), printer->height())));
    return painter.end();
}

}  // namespace tarvo::chart
