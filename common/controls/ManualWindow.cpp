/*
 * Finds the manual's HTML file and shows it in a single window. ShowManual keeps a guarded pointer
 * to that window: while it exists, a further call only brings it forward without searching the
 * disk, and once it is closed the pointer reads null and the next call searches afresh. The search
 * and the message for a missing manual both take their paths from ManualCandidates.
 */
#include "ManualWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace ardvik {

namespace {

// Decided at compile time; without the macro the empty string drops the build tree from the
// candidates.
QString BuildManualFolder()
{
#ifdef ARDVIK_MANUAL_BUILD_DIR
    return QString::fromUtf8(ARDVIK_MANUAL_BUILD_DIR);
#else
    return QString();
#endif
}

class ManualWindow : public QWidget {
public:
    // Qt::Window makes it a top-level window even with a parent, which still deletes it on its own
    // destruction.
    explicit ManualWindow(const QString& path, QWidget* parent) : QWidget(parent, Qt::Window)
    {
        setObjectName(QStringLiteral("ManualWindow"));
        // Closing must delete the window, or the pointer in OpenWindow would stay set and the next
        // ShowManual would bring back the old one.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Руководство"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        browser_ = new QTextBrowser(this);
        browser_->setObjectName(QStringLiteral("ManualText"));
        browser_->setAccessibleName(QStringLiteral("Руководство"));
        // Links out of the manual (a web site, an e-mail) go to the desktop; its own anchors stay.
        browser_->setOpenExternalLinks(true);
        browser_->setSource(QUrl::fromLocalFile(path));
        layout->addWidget(browser_);
        // Wide enough for its tables, never wider or taller than the screen it opens on.
        QSize size(900, 640);
        // With 1280×700 available the bound is 1152×630, so the window opens at 900×630.
        if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableGeometry().size() * 0.9);
        resize(size);
    }

private:
    QTextBrowser* browser_ = nullptr;
};

// An empty folder is the executable's own.
QString ProgramFolderOr(const QString& folder)
{
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

QPointer<ManualWindow>& OpenWindow()
{
    static QPointer<ManualWindow> window;
    return window;
}

} // namespace

QStringList ManualCandidates(const QString& programFolder, const QString& buildFolder)
{
    const QDir dir(programFolder);
    // From /usr/bin the second place becomes /usr/share/ardvik-suite/manual/manual.html; cleanPath
    // folds the ".." textually, whether or not the file exists.
    QStringList places{QDir::cleanPath(dir.filePath(QStringLiteral("manual/manual.html"))),
                       QDir::cleanPath(dir.filePath(QStringLiteral("../share/ardvik-suite/manual/manual.html")))};
    if (!buildFolder.isEmpty())
        places << QDir::cleanPath(QDir(buildFolder).filePath(QStringLiteral("manual.html")));
    return places;
}

QString FindManual(const QString& programFolder)
{
    for (const QString& place : ManualCandidates(ProgramFolderOr(programFolder), BuildManualFolder()))
        if (QFileInfo(place).isFile())
            return place;
    return QString();
}

QString ManualMissingText(const QString& programFolder)
{
    // Names only the first candidate, which depends on the program folder alone, so no build
    // folder is passed.
    return QStringLiteral("Руководство не найдено.\nОно должно быть в файле %1")
        .arg(QDir::toNativeSeparators(ManualCandidates(ProgramFolderOr(programFolder), QString()).value(0)));
}

bool ShowManual(QWidget* parent, const QString& programFolder)
{
    QPointer<ManualWindow>& window = OpenWindow();
    // Both arguments matter only when a window is created; one already open keeps its parent and
    // its file.
    if (!window) {
        const QString path = FindManual(programFolder);
        if (path.isEmpty())
            return false;
        window = new ManualWindow(path, parent);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

} // namespace ardvik
