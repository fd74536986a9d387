#pragma once
// TfrmSAbout: the register's about window with the maker's contacts and two links.

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;

namespace tarvo {

// The maker's contacts that the window shows; a line without a value is hidden, and none is
// made up: they come from the settings file (section About: Telephone, Site, EMail).
struct TAboutContacts {
    QString email;
    QString site;       // shown as is, opened over http
    QString telephone;  // the whole line, such as "тел./факс: ..."
};

class TfrmSAbout : public QDialog {
    Q_OBJECT
public:
    // openUrl hands a link to the desktop's default program; tests put their own in.
    explicit TfrmSAbout(QWidget* parent = nullptr, TAboutContacts contacts = {},
                        std::function<void(const QUrl&)> openUrl = {});
    ~TfrmSAbout() override;

    QGroupBox* GroupBox1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* lblProgName = nullptr;
    QLabel* lblVersion = nullptr;  // the suite's version
    QLabel* lblCompanyName = nullptr;
    QLabel* lblTel = nullptr;
    QLabel* lblSite = nullptr;
    QLabel* lblemail = nullptr;
    QPushButton* Button1 = nullptr;

    QUrl MailUrl() const;
    QUrl SiteUrl() const;

    void lblemailClick();
    void lblSiteClick();
    // Over either link: the application's pointer becomes the hand.
    void lblemailMouseMove();
    // Over the group box itself (not its labels or picture): the normal pointer again.
    void GroupBox1MouseMove(const QPoint& pos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void releaseHand();

    TAboutContacts contacts_;
    std::function<void(const QUrl&)> openUrl_;
    bool handSet_ = false;  // the hand is our override on the application's pointer
};

// mnAboutClick: the window, modal, owned by the main window while it is open.
void ShowAbout(QWidget* owner, const TAboutContacts& contacts = {});

}  // namespace tarvo
