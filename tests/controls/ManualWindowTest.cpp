// The manual behind F1: the page made at build time is whole (every heading of manual.md, every
// picture it names loads), and an installed copy is found before the build's.
#include "ManualWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include <gtest/gtest.h>

namespace {

QWidget* ManualWindowShown()
{
    // Looks for a visible window, so one that was closed but not yet deleted does not count.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("ManualWindow") && w->isVisible())
            return w;
    return nullptr;
}

QStringList ImagesOf(const QTextDocument& doc)
{
    QStringList names;
    // A picture in a QTextDocument is a text fragment with an image format, so the walk goes
    // through the fragments of each block. The names come back as the page wrote them, which lets
    // them be compared with those in manual.md.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                names << it.fragment().charFormat().toImageFormat().name();
    return names;
}

void WriteFile(const QString& path)
{
    // QFile does not create folders, so the path has to exist before the open. A failed assertion
    // here ends this helper but not the calling test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body>x</body></html>");
}

} // namespace

TEST(Manual, TheBuiltPageHasEveryHeadingAndEveryPicture)
{
    QTemporaryDir programFolder;  // nothing installed there: the build's page is found
    ASSERT_FALSE(ardvik::FindManual(programFolder.path()).isEmpty());
    ASSERT_TRUE(ardvik::ShowManual(nullptr, programFolder.path()));
    QWidget* window = ManualWindowShown();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Руководство"));
    auto* browser = window->findChild<QTextBrowser*>(QStringLiteral("ManualText"));
    ASSERT_NE(browser, nullptr);
    const QString text = browser->document()->toPlainText();

    QFile source(QStringLiteral(ARDVIK_SOURCE_DIR "/docs/manual.md"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString markdown = QString::fromUtf8(source.readAll());
    // Multiline matching makes ^ and $ work on each line of the file; the capture is the heading
    // without its # signs.
    static const QRegularExpression heading(QStringLiteral("^#+ (.+)$"), QRegularExpression::MultilineOption);
    int headings = 0;
    for (auto m = heading.globalMatch(markdown); m.hasNext(); ++headings) {
        // Backticks and asterisks are markup and missing from the page's plain text: "Press `F1`"
        // has to be looked up as "Press F1".
        const QString h = m.next().captured(1).remove(QLatin1Char('`')).remove(QLatin1Char('*'));
        EXPECT_TRUE(text.contains(h)) << h.toStdString();
    }
    // Without a lower bound the test would pass with no heading checked, for example if the
    // pattern stopped matching.
    EXPECT_GT(headings, 5);

    // Takes the target out of ![text](target), so "![Main](img/a.png)" gives img/a.png.
    static const QRegularExpression picture(QStringLiteral("!\\[[^]]*\\]\\(([^)]+)\\)"));
    const QStringList shown = ImagesOf(*browser->document());
    int pictures = 0;
    for (auto m = picture.globalMatch(markdown); m.hasNext(); ++pictures) {
        const QString name = m.next().captured(1);
        EXPECT_TRUE(shown.contains(name)) << name.toStdString();
        const QVariant image = browser->document()->resource(QTextDocument::ImageResource, QUrl(name));
        // The resource may come as a QImage or as a QPixmap, so the picture fails only when both
        // conversions give nothing.
        EXPECT_FALSE(image.value<QImage>().isNull() && image.value<QPixmap>().isNull()) << name.toStdString();
    }
    EXPECT_GT(pictures, 0);

    // F1 again raises the same window rather than opening a second one.
    ASSERT_TRUE(ardvik::ShowManual(nullptr, programFolder.path()));
    int open = 0;
    // Adds 1 for each visible manual window, so a second one would make the sum 2.
    for (QWidget* w : QApplication::topLevelWidgets())
        open += w->objectName() == QStringLiteral("ManualWindow") && w->isVisible();
    EXPECT_EQ(open, 1);
    // Leaves no visible manual window behind for a later test to find.
    window->close();
}

TEST(Manual, AnInstalledCopyIsFoundBeforeTheBuildsAndAMissingOneIsNamed)
{
    struct Row {
        const char* name;
        QStringList installed;  // relative to <root>/bin, the program folder
        QString expected;       // empty: the build's page
    };
    // The first row installs both copies and expects the one beside the program, which fixes the
    // order of the search.
    const Row rows[] = {
        {"beside the program (Windows)", {"manual/manual.html", "../share/ardvik-suite/manual/manual.html"},
         "manual/manual.html"},
        {"in the package's share folder", {"../share/ardvik-suite/manual/manual.html"},
         "../share/ardvik-suite/manual/manual.html"},
        {"nothing installed", {}, {}},
    };
    for (const Row& row : rows) {
        // A new root for each row, so the files of one row cannot be found in the next.
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // cleanPath resolves the "..", so <root>/bin/../share becomes <root>/share. The expected
        // path below is cleaned in the same way, or the strings would differ.
        for (const QString& file : row.installed)
            WriteFile(QDir::cleanPath(bin + QLatin1Char('/') + file));
        const QString found = ardvik::FindManual(bin);
        // The place of the build's page depends on the machine, so this row checks just that the
        // result lies outside the temporary root.
        if (row.expected.isEmpty())
            EXPECT_FALSE(found.startsWith(root.path())) << row.name << ": " << found.toStdString();
        else
            EXPECT_EQ(found, QDir::cleanPath(bin + QLatin1Char('/') + row.expected)) << row.name;
    }
    // The message names the place beside the program, in the separators of the platform.
    EXPECT_EQ(ardvik::ManualMissingText(QStringLiteral("/opt/x")),
              QStringLiteral("Руководство не найдено.\nОно должно быть в файле %1")
                  .arg(QDir::toNativeSeparators(QStringLiteral("/opt/x/manual/manual.html"))));
}
