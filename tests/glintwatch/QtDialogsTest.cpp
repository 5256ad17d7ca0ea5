/*
 * Exercises TQtDialogs against real Qt dialogs, with no user at the keyboard. A test first arms
 * WhenShown and then calls a blocking TQtDialogs method. The armed zero-delay timer fires inside
 * the dialog's own modal loop, inspects the active modal widget and closes it by clicking,
 * rejecting, accepting or sending a key. That lets the blocking call return its answer for the
 * test to check, so the order of these two calls cannot be swapped. The filter tests call the
 * static QtFilter and IsProgramFile directly and show no dialog.
 */
#include "TestSupport.h"

#include "app/ui/QtDialogs.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

class QtDialogsTest : public ::testing::Test {
protected:
    // Every test here creates widgets, so EnsureApplication runs before each one.
    void SetUp() override { EnsureApplication(); }
    // Runs inspect on the dialog once it is shown modally.
    static void WhenShown(std::function<void(QWidget*)> inspect) {
        // A zero-delay single shot runs at the next pass of an event loop, which is the modal loop
        // the dialog starts; by then the dialog is the active modal widget.
        QTimer::singleShot(0, [inspect] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            // The inspector must close the dialog, or the blocking call that opened it never
            // returns.
            inspect(dialog);
        });
    }
    // Each test gets a fresh fixture, so no state of Dialogs carries from one test to the next.
    TQtDialogs Dialogs;
};

TEST_F(QtDialogsTest, MessageBoxShowsItsIconButtonsAndLines) {
    struct TCase {
        TMsgIcon Icon;
        TMsgButtons Buttons;
        QMessageBox::Icon QtIcon;
        QMessageBox::StandardButtons QtButtons;
        QMessageBox::StandardButton Press; // NoButton: close with Escape
        TMsgButton Answer;
    };
    // Each row pairs the program's icon and buttons with the Qt icon and buttons expected on the
    // box, the button to press, and the answer MessageBox must return.
    const TCase cases[] = {
        {miInformation, mbOK, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, mbOK},
        {miInformation, mbCancel, QMessageBox::Information, QMessageBox::Cancel, QMessageBox::NoButton,
         mbCancel},
        {miWarning, mbOK, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, mbOK},
        {miError, mbCancel, QMessageBox::Critical, QMessageBox::Cancel, QMessageBox::Cancel, mbCancel},
        {miConfirmation, mbYes | mbCancel, QMessageBox::Question, QMessageBox::Yes | QMessageBox::Cancel,
         QMessageBox::Yes, mbYes},
        {miConfirmation, mbYes | mbCancel, QMessageBox::Question, QMessageBox::Yes | QMessageBox::Cancel,
         QMessageBox::NoButton, mbCancel},
    };
    for (const TCase& c : cases) {
        // Tags any failure with a number built from the row's icon and button mask, so a failing
        // row can be told apart.
        SCOPED_TRACE(static_cast<int>(c.Icon) * 100 + c.Buttons);
        // Capturing c by reference holds because MessageBox does not return until this inspector
        // has closed the box within the same iteration.
        WhenShown([&c](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), c.QtIcon);
            EXPECT_EQ(box->standardButtons(), c.QtButtons);
            // The text is passed with "\r\n" below and must arrive with a plain "\n".
            EXPECT_EQ(box->text(), QStringLiteral("Scan area set: 1 x 2\nSize: 3 x 4"));
            // Rejecting stands in for Escape; the last row shows that rejecting a Yes and Cancel
            // box answers mbCancel, not mbYes.
            if (c.Press == QMessageBox::NoButton)
                box->reject();
            else
                box->button(c.Press)->click();
        });
        EXPECT_EQ(
            Dialogs.MessageBox(QStringLiteral("Scan area set: 1 x 2\r\nSize: 3 x 4"), c.Icon, c.Buttons),
            c.Answer);
    }
}

TEST_F(QtDialogsTest, EnterAnswersTheDefaultButton) {
    const struct {
        TMsgButton Default;
        TMsgButton Answer;
    } cases[] = {{mbCancel, mbCancel}, {mbYes, mbYes}};
    for (const auto& c : cases) {
        // Return sent to the box activates its default button, so each row's answer must equal the
        // default it passed in.
        WhenShown([](QWidget* dialog) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(dialog, &enter);
        });
        EXPECT_EQ(
            Dialogs.MessageBox(QStringLiteral("Delete all?"), miConfirmation, mbYes | mbCancel, c.Default),
            c.Answer);
    }
}

// The file name is a run of 300 letters with no break, so only wrapping inside the word keeps it
// within the label.
TEST_F(QtDialogsTest, LongPathsWrapInsideTheBox) {
    const QString path = QStringLiteral("/home/someone/.local/share/Corvane/Glintwatch/Search items/") +
                         QString(300, u'n') + QStringLiteral(".gwsi");
    WhenShown([](QWidget* dialog) {
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        // Every line of the text, as laid out at the label's width, fits that width.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 100000),
                                                               Qt::TextWordWrap, label->text());
        EXPECT_LE(needed.width(), label->width());
        // The box itself must also fit the screen size used by the tests.
        EXPECT_LE(dialog->width(), TestScreenSize.width());
        qobject_cast<QMessageBox*>(dialog)->accept();
    });
    Dialogs.MessageBox(QStringLiteral("Cannot write ") + path, miError, mbOK);
}

// The window manager shows the title with Qt's " — " and the program's name after it, in a bold font,
// beside the title bar's icon and buttons: a box sized only to a short text cut it off.
TEST_F(QtDialogsTest, DialogsAreWideEnoughForTheirWholeTitle) {
    // The title measured is the dialog's title plus the separator and the program's name in bold;
    // four line heights on top leave room for the title bar's icon and buttons.
    const auto checkWidth = [](QWidget* dialog) {
        QFont bold = dialog->font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        const QString title =
            dialog->windowTitle() + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
        EXPECT_GE(dialog->width(), metrics.horizontalAdvance(title) + 4 * metrics.height())
            << title.toStdString();
    };
    // Every icon is checked, since the icon may change the width the box lays out.
    for (const TMsgIcon icon : {miInformation, miWarning, miError, miConfirmation}) {
        SCOPED_TRACE(static_cast<int>(icon));
        WhenShown([&checkWidth](QWidget* dialog) {
            checkWidth(dialog);
            qobject_cast<QMessageBox*>(dialog)->reject();
        });
        Dialogs.MessageBox(QStringLiteral("Scan area set: 0 x 0\r\nSize: 0 x 0"), icon, mbOK | mbCancel);
    }
    // The input dialog gets the same check, with a title longer than its short label.
    WhenShown([&checkWidth](QWidget* dialog) {
        checkWidth(dialog);
        qobject_cast<QInputDialog*>(dialog)->reject();
    });
    QString value;
    Dialogs.InputQuery(QStringLiteral("Create new search item"), QStringLiteral("Item name:"), value);
}

TEST_F(QtDialogsTest, TextQueryProposesTheTextAndReturnsTheEnteredOne) {
    WhenShown([](QWidget* dialog) {
        auto* query = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->windowTitle(), QStringLiteral("Create new search item"));
        // Wide enough for the whole title beside the title bar's buttons.
        EXPECT_GT(query->width(), query->fontMetrics().horizontalAdvance(query->windowTitle()) + 100);
        EXPECT_EQ(query->labelText(), QStringLiteral("Item name:"));
        EXPECT_EQ(query->textValue(), QStringLiteral("New search item 1"));
        query->setTextValue(QStringLiteral("Door bell"));
        query->accept();
    });
    QString value = QStringLiteral("New search item 1");
    EXPECT_TRUE(
        Dialogs.InputQuery(QStringLiteral("Create new search item"), QStringLiteral("Item name:"), value));
    EXPECT_EQ(value, QStringLiteral("Door bell"));

    // A rejected query returns false and leaves value as it was, even though the text field was
    // edited first.
    WhenShown([](QWidget* dialog) {
        auto* query = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(query, nullptr);
        query->setTextValue(QStringLiteral("ignored"));
        query->reject();
    });
    EXPECT_FALSE(
        Dialogs.InputQuery(QStringLiteral("Create new search item"), QStringLiteral("Item name:"), value));
    EXPECT_EQ(value, QStringLiteral("Door bell"));
}

// Each description and pattern pair becomes "description (patterns)", and pairs are joined with
// ";;". Semicolons between patterns become blanks, and "<executable>" becomes "*". "All files (*)"
// is appended unless a pattern is already a plain "*", as in the first case. An empty filter gives
// "All files (*)" alone.
TEST(QtDialogsFilterTest, FiltersBecomeQtFiltersWithAllFilesAdded) {
    EXPECT_EQ(TQtDialogs::QtFilter(QStringLiteral("Programs and scripts|*|Shell scripts|*.sh")),
              QStringLiteral("Programs and scripts (*);;Shell scripts (*.sh)"));
    EXPECT_EQ(TQtDialogs::QtFilter(QStringLiteral("Executables (*.exe,*.bat)|*.exe;*.bat")),
              QStringLiteral("Executables (*.exe,*.bat) (*.exe *.bat);;All files (*)"));
    EXPECT_EQ(TQtDialogs::QtFilter(QStringLiteral("Windows bitmap (*.bmp)|*.bmp|Other|*.x")),
              QStringLiteral("Windows bitmap (*.bmp) (*.bmp);;Other (*.x);;All files (*)"));
    EXPECT_EQ(
        TQtDialogs::QtFilter(QStringLiteral("Programs and scripts|<executable>;*.sh|Shell scripts|*.sh")),
        QStringLiteral("Programs and scripts (* *.sh);;Shell scripts (*.sh);;All files (*)"));
    EXPECT_EQ(TQtDialogs::QtFilter(QString()), QStringLiteral("All files (*)"));
}

TEST(QtDialogsFilterTest, AFilterOfExecutablesListsFoldersProgramsAndShellScripts) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Creates an empty file, sets its permissions only after closing it, and returns its info for
    // IsProgramFile.
    const auto make = [&folder](const QString& name, QFileDevice::Permissions permissions) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        file.setPermissions(permissions);
        return QFileInfo(file.fileName());
    };
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Only the owner execute bit separates "backup" from "notes.txt"; a ".sh" name counts without
    // it, a ".bat" name does not, and a folder counts so it stays listed for navigation.
    EXPECT_TRUE(TQtDialogs::IsProgramFile(make(QStringLiteral("backup"), readable | QFileDevice::ExeOwner)));
    EXPECT_TRUE(TQtDialogs::IsProgramFile(make(QStringLiteral("notify.sh"), readable)));
    EXPECT_FALSE(TQtDialogs::IsProgramFile(make(QStringLiteral("notes.txt"), readable)));
    EXPECT_FALSE(TQtDialogs::IsProgramFile(make(QStringLiteral("run.bat"), readable)));
    EXPECT_TRUE(TQtDialogs::IsProgramFile(QFileInfo(folder.path())));
}

} // namespace

namespace {

// Only "backup" gets the execute bit; "notes.txt" stays a plain file, so the two filters must list
// different rows.
TEST_F(QtDialogsTest, OpenDialogHidesWhatCannotRunOnlyWhileTheExecutablesFilterIsChosen) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"backup", "notes.txt"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFile(folder.filePath(QStringLiteral("backup")))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString fileName = folder.filePath(QStringLiteral("backup"));
    WhenShown([&folder](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        // The dialog's proxy model does the hiding; its source is the file system model that holds
        // every entry.
        QAbstractProxyModel* programs = dialog->proxyModel();
        ASSERT_NE(programs, nullptr);
        auto* files = qobject_cast<QFileSystemModel*>(programs->sourceModel());
        ASSERT_NE(files, nullptr);
        // The folder is read in the background.
        QDeadlineTimer deadline(10000);
        const QModelIndex folderIndex = files->index(folder.path());
        while (files->rowCount(folderIndex) < 2 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Lists the names under the folder as the proxy shows them, sorted so the check does not
        // depend on order.
        const auto shown = [&] {
            QStringList names;
            const QModelIndex parent = programs->mapFromSource(folderIndex);
            for (int row = 0; row < programs->rowCount(parent); ++row)
                names << programs->index(row, 0, parent).data().toString();
            names.sort();
            return names;
        };
        // The filter passed as the first argument is the one chosen when the dialog opens, so only
        // the executable file shows.
        EXPECT_EQ(shown(), QStringList{QStringLiteral("backup")});
        dialog->selectNameFilter(QStringLiteral("All files (*)"));
        // selectNameFilter alone does not emit filterSelected, so the signal is emitted as a
        // user's choice would emit it, for the dialog to drop the hiding.
        emit dialog->filterSelected(QStringLiteral("All files (*)"));
        EXPECT_EQ(shown(), (QStringList{QStringLiteral("backup"), QStringLiteral("notes.txt")}));
        dialog->reject();
    });
    // A rejected dialog returns false and leaves the proposed file name untouched.
    EXPECT_FALSE(Dialogs.OpenFileDialog(QStringLiteral("Programs and scripts|<executable>;*.sh"), fileName));
    EXPECT_EQ(fileName, folder.filePath(QStringLiteral("backup")));
}

} // namespace
