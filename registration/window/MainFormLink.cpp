// The window and the line: a polling run that the line ended is shown where it cannot be
// missed, and the port is reopened until the analyser is back or the user switches polling off.
#include "MainForm.h"

#include "OpTarvo.h"

#include <QLabel>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

namespace tarvo {

namespace {

const QString kTitle = QStringLiteral("Тарво-2.Регистрация измерений");

}  // namespace

QString TForm1::StatusText() const
{
    return statusText_;
}

void TForm1::setStatus(const QString& text, bool alarm)
{
    statusText_ = text;
    statusAlarm_ = alarm && !text.isEmpty();
    showStatusLine();
}

void TForm1::showStatusLine()
{
    if (!statusLine_) {
        statusLine_ = new QLabel(this);
        statusLine_->setObjectName(QStringLiteral("StatusLine"));
        statusLine_->setWordWrap(true);
        statusBar()->addWidget(statusLine_, 1);
        statusBar()->setSizeGripEnabled(false);
    }
    // The standing warning first, the line's status below it: one label the bar's whole width,
    // so that neither is squeezed into a narrow column on a small screen.
    QStringList lines;
    for (const QString& t : {unguardedText_, statusText_})
        if (!t.isEmpty())
            lines << t;
    statusLine_->setText(lines.join(u'\n'));
    // Whole in the tool tip where a small screen cuts the bar's lines.
    statusLine_->setToolTip(statusLine_->text());
    const bool red = statusAlarm_ || !unguardedText_.isEmpty();
    statusLine_->setStyleSheet(red ? QStringLiteral("QLabel { color: #c00000; font-weight: bold; }") : QString());
    updateStatusBar();
}

void TForm1::updateStatusBar()
{
    // Shown while any of its parts has something to say.
    statusBar()->setVisible(!StatusText().isEmpty() || !ArchiveWaitingText().isEmpty() || UnprotectedCount() > 0
                            || ArchiveOwedCount() > 0 || !UnguardedText().isEmpty() || !OpLogLineText().isEmpty());
}

void TForm1::refreshTitle()
{
    QString title = kTitle + QLatin1Char('(') + titleName_ + QLatin1Char(')');
    if (reconnecting_)
        title += QStringLiteral(" — НЕТ СВЯЗИ с ") + lostAt_;
    if (!unreadableTitle_.isEmpty())
        title += QStringLiteral(" — ") + unreadableTitle_;
    if (unprotected_ > 0)
        title += QStringLiteral(" — ") + UnprotectedText(unprotected_);
    setWindowTitle(title);
}

void TForm1::lineLost(const QString& reason)
{
    if (!reconnecting_) {
        reconnecting_ = true;
        lostAt_ = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        lostReason_ = reason;
        refreshTitle();
        auto f = lineFields();
        f.push_back({QStringLiteral("причина"), reason});
        logEvent(QStringLiteral("Связь с анализатором потеряна"), f);
    }
    setStatus(QStringLiteral("Связь с анализатором потеряна в ") + lostAt_
                  + (lostReason_.isEmpty() ? QString() : QStringLiteral(" (") + lostReason_ + QLatin1Char(')'))
                  + QStringLiteral(". Измерения не принимаются. Порт открывается повторно каждые ")
                  + QString::number((options_.reconnectIntervalMs + 999) / 1000)
                  + QStringLiteral(" с; опрос возобновится сам."),
              true);
    if (!reconnectTimer_) {
        reconnectTimer_ = new QTimer(this);
        reconnectTimer_->setSingleShot(true);
        connect(reconnectTimer_, &QTimer::timeout, this, [this] { tryReconnect(); });
    }
    reconnectTimer_->start(options_.reconnectIntervalMs);
}

void TForm1::tryReconnect()
{
    // The state may have changed while the timer ran. reconnecting_ stays set here;
    // OpTarvo1GetNumber ends it once the port is open.
    if (!reconnecting_ || userStopped_ || closing_ || OpTarvo1->Running())
        return;
    OpTarvo1->Start();
}

void TForm1::stopReconnecting()
{
    // Stopped before the flag is checked, so no pending attempt outlives this call.
    if (reconnectTimer_)
        reconnectTimer_->stop();
    if (!reconnecting_)
        return;
    reconnecting_ = false;
    refreshTitle();
}

}  // namespace tarvo
