// A user at the keyboard, for the end-to-end test: loaded into an unchanged program with
// LD_PRELOAD, it installs itself when the program creates its application object, reads a
// script of steps (file named by ARDVIK_E2E_SCRIPT) and carries them out on the program's own
// widgets through real mouse and key events. Every step and every finding goes to the log
// (ARDVIK_E2E_LOG), which the test reads afterwards.
//
// Script: one step a line, words separated by blanks, the last argument taking the rest of the
// line; '#' starts a comment line.
//   click NAME              click the visible, enabled widget NAME (a menu button: its button part)
//   openlist NAME           click the drop-down list NAME, so that it opens
//   pickitem NAME TEXT      click the item TEXT of the open drop-down list NAME
//   openmenu NAME           press the arrow part of the menu button NAME (its menu opens)
//   pickaction MENU NAME    click the item (action object name) of the open menu MENU
//   tab NAME PAGE           click the tab of page PAGE of the tab widget NAME
//   waittext NAME TEXT      wait until the text of widget NAME is TEXT
//   waitenabled NAME        wait until widget NAME is enabled
//   waitcell NAME ROW COL   wait until that cell of the table NAME is not empty
//   dump NAME               log every non-empty cell of the table NAME as "CELL NAME row col text"
//   savefile PATH           in the open file dialog, type PATH as the file name and press Return
//   answer BUTTON           click the standard button (Yes, No, Ok, Cancel) of the open message box;
//                           its text is logged as "BOX text", line breaks written as \n
//   close NAME              close the window NAME, as the window's close button does
//   trigger ACTION          carry out the action ACTION (object name), as its shortcut key does
//   setvalue NAME NUMBER    type NUMBER into the spin box NAME
//   settext NAME TEXT       type TEXT into the text box NAME in place of its text, then Return
//   shot NAME PATH          save a picture of the window that holds widget NAME as PATH (PNG);
//                           NAME "-" is the open dialog or message box. Beside it, PATH.sig:
//                           what the picture shows as text (the window's size, and each visible
//                           widget's class, name and texts, each run of digits as #, the folder named by
//                           ARDVIK_E2E_MASK as <tmp>), so that a check can
//                           tell a picture whose window has changed since it was made
// A message box that no "answer" step expects fails the run (its text is logged). A step that
// cannot be carried out within ARDVIK_E2E_STEP_TIMEOUT seconds (20 by default) fails the run;
// a failed run ends the program with exit code 3.

#include <QAbstractButton>
#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <optional>
#include <type_traits>
#include <unistd.h>

namespace {

struct Step {
    int line = 0;
    QString source;
    QString command;
    QStringList args;
};

QWidget* visibleWidget(const QString& name)
{
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

QString textOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    return {};
}

QRect toolButtonPart(QToolButton* b, QStyle::SubControl part)
{
    QStyleOptionToolButton opt;
    opt.initFrom(b);
    opt.rect = b->rect();
    opt.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    opt.features = QStyleOptionToolButton::MenuButtonPopup | QStyleOptionToolButton::HasMenu;
    return b->style()->subControlRect(QStyle::CC_ToolButton, &opt, part, b);
}

class UiDriver : public QObject {
public:
    UiDriver(const QString& scriptPath, const QString& logPath) : QObject(qApp), log_(logPath)
    {
        log_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        QFile script(scriptPath);
        if (!script.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("cannot read the script %1").arg(scriptPath));
            return;
        }
        int number = 0;
        for (const QString& raw : QString::fromUtf8(script.readAll()).split(u'\n')) {
            ++number;
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            Step s;
            s.line = number;
            s.source = line;
            const qsizetype blank = line.indexOf(u' ');
            s.command = line.left(blank);
            QString rest = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
            const int fixed = argumentCount(s.command);
            if (fixed < 0) {
                fail(QStringLiteral("line %1: unknown step \"%2\"").arg(number).arg(s.command));
                return;
            }
            for (int i = 0; i + 1 < fixed && !rest.isEmpty(); ++i) {
                const qsizetype b = rest.indexOf(u' ');
                s.args << rest.left(b);
                rest = b < 0 ? QString() : rest.mid(b + 1).trimmed();
            }
            if (fixed > 0)
                s.args << rest;
            if (s.args.size() != fixed || s.args.contains(QString())) {
                fail(QStringLiteral("line %1: \"%2\" takes %3 arguments").arg(number).arg(s.command).arg(fixed));
                return;
            }
            steps_.append(s);
        }
        bool ok = false;
        const int seconds = qEnvironmentVariableIntValue("ARDVIK_E2E_STEP_TIMEOUT", &ok);
        timeoutMs_ = (ok && seconds > 0 ? seconds : 20) * 1000;
        write(QStringLiteral("START %1 steps").arg(steps_.size()));
        // The timer also fires inside the nested event loops of modal dialogs and menus, so
        // the steps go on while a click waits for its dialog.
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start(25);
        stepClock_.start();
    }

private:
    static int argumentCount(const QString& command)
    {
        static const QHash<QString, int> counts{{"click", 1},      {"openlist", 1}, {"pickitem", 2}, {"openmenu", 1},
                                                {"pickaction", 2}, {"tab", 2},      {"waittext", 2}, {"waitenabled", 1},
                                                {"waitcell", 3},   {"dump", 1},     {"savefile", 1}, {"answer", 1},
                                                {"close", 1},      {"trigger", 1},  {"setvalue", 2},  {"settext", 2},
                                                {"shot", 2}};
        return counts.value(command, -1);
    }

    void write(const QString& text)
    {
        log_.write(text.toUtf8() + '\n');
        log_.flush();
    }

    [[noreturn]] void fail(const QString& why)
    {
        write(QStringLiteral("FAIL %1").arg(why));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                write(QStringLiteral("  visible window: %1 %2 \"%3\"")
                          .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), w->windowTitle()));
        log_.close();
        std::fflush(nullptr);
        ::_exit(3);
    }

    // One pass: the current step is carried out when it can be. The action runs after the
    // step has been counted as done, because a click may not return until a dialog closes,
    // and the following steps must run meanwhile (from this timer inside that dialog's loop).
    void tick()
    {
        if (checking_ || actionPending_ || next_ >= steps_.size())
            return;
        checking_ = true;
        const Step step = steps_[next_];
        const bool expectsBox = step.command == QLatin1String("answer") || step.command == QLatin1String("shot");
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && !expectsBox)
            fail(QStringLiteral("line %1 (%2): unexpected message box \"%3\"")
                     .arg(step.line)
                     .arg(step.source, box->text()));
        std::function<void()> action;
        QString notReady;
        if (!prepare(step, action, notReady)) {
            checking_ = false;
            if (stepClock_.elapsed() > timeoutMs_)
                fail(QStringLiteral("line %1 (%2): %3").arg(step.line).arg(step.source, notReady));
            return;
        }
        ++next_;
        stepClock_.restart();
        write(QStringLiteral("OK %1").arg(step.source));
        if (next_ == steps_.size())
            write(QStringLiteral("DONE"));
        checking_ = false;
        if (!action)
            return;
        // Run from a posted event, not from this timer's slot: Qt does not fire a timer again
        // while its slot runs, and the slot would run for as long as a dialog is open.
        actionPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this, action] {
                actionPending_ = false;
                action();
            },
            Qt::QueuedConnection);
    }

    // True when the step can be carried out now; `action` is what remains to do.
    bool prepare(const Step& s, std::function<void()>& action, QString& notReady)
    {
        const QString& c = s.command;
        if (c == QLatin1String("savefile"))
            return prepareSaveFile(s.args[0], action, notReady);
        if (c == QLatin1String("answer"))
            return prepareAnswer(s.args[0], action, notReady);
        if (c == QLatin1String("trigger")) {
            QAction* found = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* a = top->findChild<QAction*>(s.args[0]); a && !found)
                    found = a;
            if (!found || !found->isEnabled()) {
                notReady = QStringLiteral("no enabled action \"%1\"").arg(s.args[0]);
                return false;
            }
            QPointer<QAction> target(found);
            action = [target] {
                if (target)
                    target->trigger();
            };
            return true;
        }
        if (c == QLatin1String("shot") && s.args[0] == QLatin1String("-")) {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) {
                notReady = QStringLiteral("no dialog open");
                return false;
            }
            return shoot(modal, s.args[1], notReady);
        }

        QWidget* w = visibleWidget(s.args[0]);
        if (!w) {
            notReady = QStringLiteral("no visible widget \"%1\"").arg(s.args[0]);
            return false;
        }
        QPointer<QWidget> target(w);
        if (c == QLatin1String("waittext")) {
            notReady = QStringLiteral("text is \"%1\"").arg(textOf(w));
            return textOf(w) == s.args[1];
        }
        if (c == QLatin1String("waitenabled")) {
            notReady = QStringLiteral("still disabled");
            return w->isEnabled();
        }
        if (c == QLatin1String("waitcell") || c == QLatin1String("dump")) {
            auto* view = qobject_cast<QAbstractItemView*>(w);
            if (!view || !view->model()) {
                notReady = QStringLiteral("not a table");
                return false;
            }
            QAbstractItemModel* m = view->model();
            if (c == QLatin1String("waitcell")) {
                const QModelIndex i = m->index(s.args[1].toInt(), s.args[2].toInt());
                notReady = QStringLiteral("cell empty (%1 rows)").arg(m->rowCount());
                return i.isValid() && !m->data(i).toString().isEmpty();
            }
            for (int r = 0; r < m->rowCount(); ++r)
                for (int col = 0; col < m->columnCount(); ++col) {
                    const QString text = m->data(m->index(r, col)).toString();
                    if (!text.isEmpty())
                        write(QStringLiteral("CELL %1 %2 %3 %4").arg(s.args[0]).arg(r).arg(col).arg(text));
                }
            return true;
        }
        if (c == QLatin1String("shot"))
            return shoot(w->window(), s.args[1], notReady);
        if (c == QLatin1String("setvalue")) {
            // A number is typed and left with Tab, as a person sets it.
            return typeInto<QSpinBox>(w, "not a spin box", s.args[1], Qt::Key_Tab, action, notReady);
        }
        if (c == QLatin1String("settext"))
            return typeInto<QLineEdit>(w, "not a text box", s.args[1], Qt::Key_Return, action, notReady);
        if (c == QLatin1String("close")) {
            // A user cannot close a window behind an open dialog; closing it anyway would take
            // the dialog down unanswered (a save typed into it never made).
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != w) {
                notReady = QStringLiteral("a dialog is still open: \"%1\"").arg(modal->windowTitle());
                return false;
            }
            action = [target] {
                if (target)
                    target->close();
            };
            return true;
        }
        if (!w->isEnabled()) {
            notReady = QStringLiteral("disabled");
            return false;
        }
        if (c == QLatin1String("click")) {
            QPoint at = w->rect().center();
            if (auto* tb = qobject_cast<QToolButton*>(w); tb && tb->popupMode() == QToolButton::MenuButtonPopup)
                at = toolButtonPart(tb, QStyle::SC_ToolButton).center();
            action = clickAt(target, at);
            return true;
        }
        if (c == QLatin1String("openmenu")) {
            auto* tb = qobject_cast<QToolButton*>(w);
            if (!tb || !tb->menu()) {
                notReady = QStringLiteral("not a menu button");
                return false;
            }
            const QPoint at = toolButtonPart(tb, QStyle::SC_ToolButtonMenu).center();
            // The press opens the menu and returns only when the menu has closed.
            action = [target, at] {
                if (target)
                    QTest::mousePress(target, Qt::LeftButton, {}, at);
            };
            return true;
        }
        if (c == QLatin1String("pickaction")) {
            auto* menu = qobject_cast<QMenu*>(w);
            QAction* item = nullptr;
            if (menu)
                for (QAction* a : menu->actions())
                    if (a->objectName() == s.args[1])
                        item = a;
            if (!item) {
                notReady = QStringLiteral("no item \"%1\" in the menu").arg(s.args[1]);
                return false;
            }
            const QPoint at = menu->actionGeometry(item).center();
            action = clickAt(target, at);
            return true;
        }
        if (c == QLatin1String("openlist")) {
            action = clickAt(target);
            return true;
        }
        if (c == QLatin1String("pickitem")) {
            auto* combo = qobject_cast<QComboBox*>(w);
            if (!combo || !combo->view() || !combo->view()->isVisible()) {
                notReady = QStringLiteral("the list is not open");
                popupSeen_.invalidate();
                // A click that came while a closing box still held the focus opened nothing: a
                // slow (sanitized) program shows that; open the list again as a user would.
                if (combo && combo->isEnabled() && combo->isVisible())
                    combo->showPopup();
                return false;
            }
            // An open list ignores a release that comes within the double-click interval of its
            // opening (it would be the release of the opening press).
            if (!popupSeen_.isValid())
                popupSeen_.start();
            if (popupSeen_.elapsed() < QApplication::doubleClickInterval() + 100) {
                notReady = QStringLiteral("the list has just opened");
                return false;
            }
            const int index = combo->findText(s.args[1]);
            if (index < 0) {
                notReady = QStringLiteral("no item \"%1\" in the list").arg(s.args[1]);
                return false;
            }
            QAbstractItemView* view = combo->view();
            const QModelIndex item = combo->model()->index(index, combo->modelColumn());
            view->scrollTo(item);
            QPointer<QWidget> viewport(view->viewport());
            const QPoint at = view->visualRect(item).center();
            popupSeen_.invalidate();
            action = clickAt(viewport, at);
            return true;
        }
        if (c == QLatin1String("tab")) {
            auto* tabs = qobject_cast<QTabWidget*>(w);
            QWidget* page = tabs ? tabs->findChild<QWidget*>(s.args[1]) : nullptr;
            const int index = page ? tabs->indexOf(page) : -1;
            if (index < 0 || !tabs->isTabVisible(index) || !tabs->isTabEnabled(index)) {
                notReady = QStringLiteral("no visible tab for \"%1\"").arg(s.args[1]);
                return false;
            }
            QPointer<QTabBar> bar(tabs->tabBar());
            const QPoint at = bar->tabRect(index).center();
            action = [bar, at] {
                if (bar)
                    QTest::mouseClick(bar, Qt::LeftButton, {}, at);
            };
            return true;
        }
        notReady = QStringLiteral("unknown step");
        return false;
    }

    // The window as it is on the screen now, painted again first so that the picture holds
    // what the last steps changed.
    // A left click, when the action runs, at a point of the widget (its middle by default) if
    // the widget is still there.
    static std::function<void()> clickAt(QPointer<QWidget> target, std::optional<QPoint> at = {})
    {
        return [target, at] {
            if (target)
                QTest::mouseClick(target, Qt::LeftButton, {}, at.value_or(target->rect().center()));
        };
    }

    // Typing into a box of that kind: its text selected and replaced, then the key that leaves
    // it. Qt's test keys know only ASCII: text other than that (a Russian sample name) goes as
    // one key event per character with the character as its text.
    template <class Box>
    static bool typeInto(QWidget* w, const char* notThatBox, const QString& text, Qt::Key leaveKey,
                         std::function<void()>& action, QString& notReady)
    {
        auto* box = qobject_cast<Box*>(w);
        if (!box) {
            notReady = QString::fromLatin1(notThatBox);
            return false;
        }
        QPointer<Box> target(box);
        action = [target, text, leaveKey] {
            if (!target)
                return;
            target->setFocus();
            target->selectAll();
            if constexpr (std::is_same_v<Box, QSpinBox>) {
                QTest::keyClicks(target, text);
            } else {
                for (const QChar ch : text) {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                    QApplication::sendEvent(target, &press);
                    QApplication::sendEvent(target, &release);
                }
            }
            QTest::keyClick(target, leaveKey);
        };
        return true;
    }

    // The window as text, without what changes from run to run (digits: times, dates, counts;
    // the contents of tables).
    static QString signature(QWidget* window)
    {
        static const QRegularExpression digits(QStringLiteral("[0-9]+"));
        // The run's own temporary folder (ARDVIK_E2E_MASK), which a port's name may show.
        const QString folder = qEnvironmentVariable("ARDVIK_E2E_MASK");
        auto masked = [&](QString t) {
            if (!folder.isEmpty())
                t.replace(folder, QStringLiteral("<tmp>"));
            return t.replace(digits, QStringLiteral("#")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
        };
        QStringList lines;
        lines << QStringLiteral("window %1 %2 %3x%4 \"%5\"")
                     .arg(QString::fromLatin1(window->metaObject()->className()), window->objectName())
                     .arg(window->width())
                     .arg(window->height())
                     .arg(masked(window->windowTitle()));
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(window) || w->isWindow())
                continue;
            QStringList texts;
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                texts << b->text();
            else if (auto* l = qobject_cast<QLabel*>(w))
                texts << l->text();
            else if (auto* g = qobject_cast<QGroupBox*>(w))
                texts << g->title();
            else if (auto* t = qobject_cast<QTabBar*>(w))
                for (int i = 0; i < t->count(); ++i)
                    texts << t->tabText(i);
            else if (auto* bar = qobject_cast<QMenuBar*>(w))
                for (QAction* a : bar->actions())
                    texts << a->text();
            else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model())
                for (int c = 0; c < view->model()->columnCount(); ++c)
                    texts << view->model()->headerData(c, Qt::Horizontal).toString();
            QString line = QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
            for (const QString& t : texts)
                line += QStringLiteral(" \"%1\"").arg(masked(t));
            lines << line;
        }
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

    bool shoot(QWidget* window, const QString& path, QString& notReady)
    {
        window->repaint();
        QCoreApplication::processEvents();
        if (!window->grab().save(path, "PNG")) {
            notReady = QStringLiteral("cannot write the picture %1").arg(path);
            return false;
        }
        QFile sig(path + QStringLiteral(".sig"));
        if (!sig.open(QIODevice::WriteOnly | QIODevice::Truncate) || sig.write(signature(window).toUtf8()) < 0) {
            notReady = QStringLiteral("cannot write %1").arg(sig.fileName());
            return false;
        }
        write(QStringLiteral("SHOT %1").arg(path));
        return true;
    }

    bool prepareSaveFile(const QString& path, std::function<void()>& action, QString& notReady)
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QLineEdit* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit || !edit->isVisible()) {
            notReady = QStringLiteral("no file dialog with a file name box");
            return false;
        }
        QPointer<QLineEdit> target(edit);
        action = [target, path] {
            if (!target)
                return;
            target->setFocus();
            QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(target, Qt::Key_Delete);
            QTest::keyClicks(target, path);
            // The folder's names may still be listed under the box; Return would only close
            // that list, as it does for a user, who then presses Return again.
            if (QCompleter* names = target->completer(); names && names->popup() && names->popup()->isVisible())
                names->popup()->hide();
            QTest::keyClick(target, Qt::Key_Return);
        };
        return true;
    }

    bool prepareAnswer(const QString& button, std::function<void()>& action, QString& notReady)
    {
        static const QHash<QString, QMessageBox::StandardButton> buttons{{"Yes", QMessageBox::Yes},
                                                                         {"No", QMessageBox::No},
                                                                         {"Ok", QMessageBox::Ok},
                                                                         {"Cancel", QMessageBox::Cancel}};
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QAbstractButton* b = box ? box->button(buttons.value(button, QMessageBox::NoButton)) : nullptr;
        if (!b || !b->isVisible()) {
            notReady = QStringLiteral("no message box with the button %1").arg(button);
            return false;
        }
        write(QStringLiteral("BOX %1").arg(QString(box->text()).replace(u'\n', QStringLiteral("\\n"))));
        QPointer<QWidget> target(b);
        action = clickAt(target);
        return true;
    }

    QFile log_;
    QList<Step> steps_;
    qsizetype next_ = 0;
    bool checking_ = false;
    bool actionPending_ = false;
    QTimer timer_;
    QElapsedTimer stepClock_;
    QElapsedTimer popupSeen_;
    qint64 timeoutMs_ = 20000;
};

void installDriver()
{
    // The driver is for this program alone: whatever it starts (a sanitizer's symbolizer, for
    // one) must not load it too.
    qunsetenv("LD_PRELOAD");
    const QString script = qEnvironmentVariable("ARDVIK_E2E_SCRIPT");
    if (script.isEmpty())
        return;
    const QString log = qEnvironmentVariable("ARDVIK_E2E_LOG", script + QStringLiteral(".log"));
    // Started once the program's event loop runs, when its window exists; only in a program
    // with widgets.
    QTimer::singleShot(0, QCoreApplication::instance(), [script, log] {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            new UiDriver(script, log);
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installDriver)
