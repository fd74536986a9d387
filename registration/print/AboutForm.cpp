/*
 * Builds a fixed-size dialog showing program name, version and contacts, and draws its picture in
 * code instead of loading one. The constructor creates the widgets, styles two labels as links and
 * installs the dialog as their event filter and the group box's. Mouse events then pass through
 * that filter to the click handlers, which build a URL and give it to openUrl_, or to the move
 * handlers, which switch the pointer. The pointer is an application-wide override, so handSet_
 * records whether this dialog has one to take back.
 */
#include "AboutForm.h"

#include "ProgramVersion.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

namespace tarvo {

namespace {

// The window's picture: an analyser with its display and a sample glass.
QPixmap aboutPicture()
{
    QPixmap pm(150, 137);
    // A new QPixmap has undefined pixels; without this fill the area around the drawing could show
    // garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient body(0, 20, 0, 130);
    body.setColorAt(0, QColor(236, 240, 244));
    body.setColorAt(1, QColor(176, 186, 198));
    p.setPen(QPen(QColor(70, 80, 95), 2));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(10, 30, 130, 95), 10, 10);

    p.setBrush(QColor(30, 60, 40));
    p.drawRoundedRect(QRectF(22, 42, 82, 30), 4, 4);
    p.setPen(QColor(120, 240, 140));
    QFont digits(QStringLiteral("Monospace"));
    digits.setStyleHint(QFont::TypeWriter);
    digits.setPixelSize(16);
    digits.setBold(true);
    p.setFont(digits);
    p.drawText(QRectF(22, 42, 82, 30), Qt::AlignCenter, QStringLiteral("4.75"));

    p.setPen(QPen(QColor(70, 80, 95), 1.5));
    const QColor keys[] = {QColor(200, 60, 50), QColor(60, 150, 70), QColor(60, 100, 190)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(keys[i]);
        // Centres fall at x = 34, 62 and 90, so with radius 8 the last key ends at 98, inside the
        // body's right edge at 140.
        p.drawEllipse(QPointF(34 + i * 28, 98), 8, 8);
    }

    // Sample glass standing on the analyser's right.
    // The glass and the liquid in it, both narrower at the foot: top left, top right, foot
    // right, foot left.
    const auto drawTapered = [&p](std::initializer_list<QPointF> corners) {
        // Uses whatever pen and brush are set at the time of the call, and needs at least one
        // corner because the first is read untested. closeSubpath adds the edge from the last
        // corner back to the first.
        QPainterPath path;
        path.moveTo(*corners.begin());
        for (auto c = corners.begin() + 1; c != corners.end(); ++c)
            path.lineTo(*c);
        path.closeSubpath();
        p.drawPath(path);
    };
    p.setPen(QPen(QColor(70, 80, 95), 2));
    // Alpha 150 of 255 lets the body painted earlier show through the glass.
    p.setBrush(QColor(255, 255, 255, 150));
    drawTapered({{112, 8}, {134, 8}, {130, 72}, {116, 72}});
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(225, 170, 40, 220));
    // The liquid stays inside the glass walls: at y = 32 the left wall is at 112 + 4 * 24 / 64 =
    // 113.5, and the liquid starts at 114.5.
    drawTapered({{114.5, 32}, {131.5, 32}, {129, 70}, {117, 70}});
    p.end();
    return pm;
}

// The parent owns the label and deletes it, so the form keeps plain pointers.
QLabel* makeLabel(QWidget* parent, const char* name, int x, int y)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(x, y);
    return label;
}

// No layout manages these labels, so each must be resized to its text or a longer one would be cut
// off. For a link this size is also the clickable area.
void setAutoSizedText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}

void makeLink(QLabel* label)
{
    QFont f = label->font();
    f.setBold(true);
    f.setUnderline(true);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(pal);
    // Plain text keeps markup characters in a contact from being interpreted.
    label->setTextFormat(Qt::PlainText);
    // Without tracking, Qt reports moves only while a button is held, and hovering would not
    // change the pointer.
    label->setMouseTracking(true);
}

}  // namespace

TfrmSAbout::TfrmSAbout(QWidget* parent, TAboutContacts contacts, std::function<void(const QUrl&)> openUrl)
    : QDialog(parent), contacts_(std::move(contacts)), openUrl_(std::move(openUrl))
{
    // Calling an empty std::function throws, so a default is put in here and the click handlers
    // need no test.
    if (!openUrl_)
        openUrl_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };  // result not looked at

    setObjectName(QStringLiteral("frmSAbout"));
    setFixedSize(444, 228);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    f.setBold(true);
    setFont(f);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(16, 8, 409, 169);
    GroupBox1->setMouseTracking(true);
    GroupBox1->installEventFilter(this);

    Image1 = new QLabel(GroupBox1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 8, 150, 137);
    Image1->setPixmap(aboutPicture());

    lblProgName = makeLabel(GroupBox1, "lblProgName", 176, 24);
    lblVersion = makeLabel(GroupBox1, "lblVersion", 176, 42);
    lblCompanyName = makeLabel(GroupBox1, "lblCompanyName", 176, 64);
    lblTel = makeLabel(GroupBox1, "lblTel", 176, 96);
    lblSite = makeLabel(GroupBox1, "lblSite", 176, 132);
    lblemail = makeLabel(GroupBox1, "lblemail", 296, 132);
    // Styled before the texts are set below, so that adjustSize measures the bold font.
    for (QLabel* link : {lblSite, lblemail}) {
        makeLink(link);
        link->installEventFilter(this);
    }

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(176, 190, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    setWindowTitle(QStringLiteral("О программе"));
    setAutoSizedText(lblProgName, QStringLiteral("Тарво-2.Регистрация измерений"));
    setAutoSizedText(lblVersion, QStringLiteral("Версия %1").arg(ardvik::suiteVersion()));
    setAutoSizedText(lblCompanyName, QStringLiteral("ООО НПП «СЕНВАР»"));
    setAutoSizedText(lblTel, contacts_.telephone);
    setAutoSizedText(lblSite, contacts_.site);
    setAutoSizedText(lblemail, contacts_.email);
    lblTel->setVisible(!contacts_.telephone.isEmpty());
    lblSite->setVisible(!contacts_.site.isEmpty());
    lblemail->setVisible(!contacts_.email.isEmpty());
}

TfrmSAbout::~TfrmSAbout()
{
    releaseHand();
}

QUrl TfrmSAbout::MailUrl() const
{
    return QUrl(QStringLiteral("mailto:") + contacts_.email);
}

// A bare host name gets http from fromUserInput, while a site written with https keeps it. The
// prefix is added by hand only when no scheme came out.
QUrl TfrmSAbout::SiteUrl() const
{
    const QUrl url = QUrl::fromUserInput(contacts_.site);
    return url.scheme().isEmpty() ? QUrl(QStringLiteral("http://") + contacts_.site) : url;
}

void TfrmSAbout::lblemailClick()
{
    openUrl_(MailUrl());
}

void TfrmSAbout::lblSiteClick()
{
    openUrl_(SiteUrl());
}

void TfrmSAbout::lblemailMouseMove()
{
    const QCursor* current = QGuiApplication::overrideCursor();
    // Moves arrive continuously and each override is pushed on a stack, so a second hand is not
    // pushed over the first; one restore is then enough.
    if (!current || current->shape() != Qt::PointingHandCursor) {
        QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
        handSet_ = true;
    }
}

void TfrmSAbout::GroupBox1MouseMove(const QPoint& pos)
{
    if (GroupBox1->childAt(pos))
        return;  // over a label or the picture, which the group box only passes on
    const QCursor* current = QGuiApplication::overrideCursor();
    if (current && current->shape() == Qt::PointingHandCursor)
        releaseHand();
}

// Does nothing when no hand is set, so hiding the window and then destroying it restores the
// pointer once.
void TfrmSAbout::releaseHand()
{
    // Only our own hand is taken away; the pointer does not outlive the window either.
    if (handSet_) {
        QGuiApplication::restoreOverrideCursor();
        handSet_ = false;
    }
}

void TfrmSAbout::keyPressEvent(QKeyEvent* event)
{
    // The window has no cancel button, so Escape does not close it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog would reject the dialog on a plain Escape; other keys still reach it, so Enter
        // presses the default button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmSAbout::hideEvent(QHideEvent* event)
{
    releaseHand();
    QDialog::hideEvent(event);
}

// Returns true only for a left click that was carried out; all other events go on to their widget.
bool TfrmSAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblSite || watched == lblemail) {
        if (event->type() == QEvent::MouseMove) {
            lblemailMouseMove();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            auto* label = static_cast<QLabel*>(watched);
            // The label pressed also receives the release when the pointer has left it, so
            // dragging off a link before letting go opens nothing.
            if (me->button() == Qt::LeftButton && label->rect().contains(me->position().toPoint())) {
                if (watched == lblSite)
                    lblSiteClick();
                else
                    lblemailClick();
                return true;
            }
        }
    } else if (watched == GroupBox1 && event->type() == QEvent::MouseMove) {
        GroupBox1MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    }
    return QDialog::eventFilter(watched, event);
}

// exec blocks in its own event loop until the dialog closes, so the form can live on the stack.
void ShowAbout(QWidget* owner, const TAboutContacts& contacts)
{
    TfrmSAbout form(owner, contacts);
    form.exec();
}

}  // namespace tarvo
