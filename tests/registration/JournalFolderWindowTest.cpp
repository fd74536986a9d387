// Where an installed Tarvo2 keeps its journals: an operator who may not write the program's folder
// finds them in the documents' "Тарво-2", the settings stay in the per-user configuration folder,
// and a journal an earlier version kept beside those settings is opened where it is.

#include "Tarvo2Window.h"

#include "FileBytes.h"
#include "JournalFile.h"
#include "Tarvo2Settings.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarvo;
using namespace wintest;

namespace {

constexpr uid_t kOperator = 65534;  // nobody

// The operator's identity while it lives: the superuser may write any folder. Without root the
// test's own account is the operator.
class AsOperator {
public:
    AsOperator()
    {
        if (::getuid() == 0) {
            EXPECT_EQ(::setegid(gid_t(kOperator)), 0);
            EXPECT_EQ(::seteuid(kOperator), 0);
        }
    }
    ~AsOperator()
    {
        if (::getuid() == 0) {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }
    AsOperator(const AsOperator&) = delete;
    AsOperator& operator=(const AsOperator&) = delete;
};

class JournalFolderWindowTest : public Tarvo2Window {
protected:
    void SetUp() override
    {
        Tarvo2Window::SetUp();
        // The program's folder as a package installs it: readable by all, written by nobody else.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(programDir()).constData(), 0555), 0);
        home = dir.filePath("home");
        ASSERT_TRUE(QDir().mkpath(home));
        if (::getuid() == 0)
            ASSERT_EQ(::chown(QFile::encodeName(home).constData(), kOperator, gid_t(kOperator)), 0);
        savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home));
    }
    void TearDown() override
    {
        Tarvo2Window::TearDown();
        qputenv("HOME", savedHome);
        ::chmod(QFile::encodeName(programDir()).constData(), 0755);
    }
    TForm1Options operatorOptions()
    {
        TForm1Options o = options();
        o.userConfigDir = QDir(home).filePath(".config/Tarvo2");
        o.recoveryDir = QDir(home).filePath(".local/share/Tarvo2/recovery");
        o.archivePath = QDir(home).filePath(".local/share/Tarvo2/archive.sqlite");
        o.journalDir.clear();  // the documents' folder, as the program finds it
        return o;
    }
    QString documents() const { return QDir(home).filePath("Documents/Тарво-2"); }

    QString home;
    QByteArray savedHome;
};

TEST_F(JournalFolderWindowTest, AnOperatorFindsTheJournalsInTheDocuments)
{
    AsOperator as;
    open(operatorOptions());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->SettingsPath(), QDir(home).filePath(".config/Tarvo2/Tarvo2.Ini"));
    EXPECT_TRUE(form->SettingsWritable());
    EXPECT_EQ(form->JournalPath(), QDir(documents()).filePath(kDefaultJournalName));
    // Made at the start, for the lock beside the journal.
    EXPECT_TRUE(QFileInfo(documents()).isDir());

    form->MainGrid->SetCells(kSampleColumn, 1, QStringLiteral("Пиво"));
    form->actSave->trigger();
    EXPECT_TRUE(QFileInfo::exists(QDir(documents()).filePath(kDefaultJournalName)));
    closeForm();
    EXPECT_FALSE(QFileInfo::exists(QDir(programDir()).filePath(kSettingsFileName)));
    EXPECT_EQ(QDir(programDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    // The name stays relative: the journals' folder may move with the documents.
    EXPECT_TRUE(readAll(QDir(home).filePath(".config/Tarvo2/Tarvo2.Ini")).contains("FileName=" + cp1251(kDefaultJournalName)));
}

TEST_F(JournalFolderWindowTest, AJournalKeptBesideTheSettingsByAnEarlierVersionStaysThere)
{
    const QString config = QDir(home).filePath(".config/Tarvo2");
    {
        AsOperator as;
        ASSERT_TRUE(QDir().mkpath(config));
        writeAll(QDir(config).filePath(kSettingsFileName), cp1251(QStringLiteral("[Config]\r\nFileName=Пиво.txt\r\n")));
        writeAll(QDir(config).filePath("Пиво.txt"), cp1251(QStringLiteral("Светлое\t01.02.2024\t10:00:00\t1\t5,00") + QString(26, u'\t') + QStringLiteral("\r\n")));
    }
    AsOperator as;
    open(operatorOptions());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->JournalPath(), QDir(config).filePath("Пиво.txt"));
    EXPECT_EQ(form->MainGrid->Cells(kSampleColumn, 1), QStringLiteral("Светлое"));
    EXPECT_FALSE(QFileInfo::exists(QDir(documents()).filePath("Пиво.txt")));
}

}  // namespace
