/*
 * Tests the per-item e-mail settings dialog, the SMTP account dialog, the main window entries that
 * open them, and how dialogs scale to fit the monitor. Each test works on the real widgets by
 * object name through Control and finds a field's caption with LabelOf. Modal dialogs are driven
 * by WhileModal, which must be queued before the call that opens the dialog. Message boxes go to
 * Dialogs and are checked from its recorded calls. The connection and test e-mail cases talk to a
 * local TSmtpTestServer. GLINTWATCH_SMTP_TIMEOUT_MS is set around those sends and unset
 * afterwards, so it affects only those tests.
 */
#include "TestProgram.h"
#include "TestSupport.h"
#include "support/SmtpTestServer.h"

#include "app/core/FitScaleValue.h"
#include "app/core/MailSender.h"
#include "app/core/PictomatchBinding.h"
#include "app/core/SettingsFolder.h"
#include "app/ui/FormEMail.h"
#include "app/ui/FormEditSMTPAccount.h"
#include "app/ui/FormMain.h"
#include "app/ui/FormScaling.h"
#include "app/ui/LinkLabel.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>

#include <functional>

namespace {

// The main window test loads this library so that building the program shows no message about it.
const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";

class EMailDialogsTest : public TDataFolderTest {
protected:
    // The base set-up runs first, and the application object must exist before any widget is
    // built.
    void SetUp() override {
        TDataFolderTest::SetUp();
        EnsureApplication();
    }
    // Runs step on the modal dialog that the call opens, once it is shown.
    static void WhileModal(const std::function<void(QWidget*)>& step) {
        // A zero-delay single shot runs on the next event loop pass. When the caller then blocks
        // in a modal dialog, that pass happens inside the dialog's own loop, so the dialog is
        // already the active modal widget.
        QTimer::singleShot(0, [step] {
            QWidget* dialog = QApplication::activeModalWidget();
            // A failed ASSERT here only leaves the lambda. The test goes on and the dialog stays
            // open unless step closes it.
            ASSERT_NE(dialog, nullptr);
            step(dialog);
        });
    }
    // First looks for a caption attached to the field in any form layout of its window. Failing
    // that, it looks for the field inside a nested row layout and returns that row's caption. It
    // returns an empty string when neither search finds one. Both paths assume the caption widget
    // is a QLabel.
    static QString LabelOf(QWidget* field) {
        for (QFormLayout* form : field->window()->findChildren<QFormLayout*>())
            if (QWidget* label = form->labelForField(field))
                return static_cast<QLabel*>(label)->text();
        // A field inside a row layout: the row's label.
        for (QFormLayout* form : field->window()->findChildren<QFormLayout*>())
            for (int row = 0; row < form->rowCount(); ++row)
                if (QLayoutItem* item = form->itemAt(row, QFormLayout::FieldRole); item && item->layout())
                    for (int i = 0; i < item->layout()->count(); ++i)
                        if (item->layout()->itemAt(i)->widget() == field)
                            return static_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())
                                ->text();
        return {};
    }
    // The dialog is shown so that frameGeometry includes the window frame. It must keep one fixed
    // size, fit within 1366 × 720 and offer no maximize or minimize button.
    static void ExpectFitsSmallScreen(QWidget& dialog) {
        dialog.show();
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "fixed size";
        EXPECT_LE(dialog.frameGeometry().width(), 1366);
        EXPECT_LE(dialog.frameGeometry().height(), 720);
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
        dialog.hide();
    }

    TScriptedDialogs Dialogs;
    TMailSender Sender; // the program's, which the account dialog sends its test e-mail through
};

// Checks the window title, group box title, each edit's caption and initial text, and the button
// texts.
TEST_F(EMailDialogsTest, SendEMailSettingsDialogHasItsControlsAndInitialTexts) {
    TFormEMail f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Send e-mail settings"));
    EXPECT_EQ(Control<QGroupBox>(f, "GroupBox1")->title(), QStringLiteral(" Options: "));
    // Each row pairs an edit with the caption and initial text it must show, so one loop checks
    // all five.
    const struct {
        QLineEdit* Edit;
        const char* Label;
        const char* Text;
    } edits[] = {{Control<QLineEdit>(f, "EditFromName"), "From name:", "My name"},
                 {Control<QLineEdit>(f, "EditFrom"), "From address:", "sender@example.com"},
                 {Control<QLineEdit>(f, "EditTo"), "To address:", "recipient@example.com"},
                 {Control<QLineEdit>(f, "EditCC"), "CC:", "copy.recipient@example.com"},
                 {Control<QLineEdit>(f, "EditSubject"), "Subject:", "Glintwatch notification"}};
    for (const auto& e : edits) {
        EXPECT_EQ(LabelOf(e.Edit), QString::fromLatin1(e.Label));
        EXPECT_EQ(e.Edit->text(), QString::fromLatin1(e.Text));
    }
    EXPECT_EQ(Control<QPushButton>(f, "Button1")->text(), QStringLiteral("OK"));
    EXPECT_EQ(Control<QPushButton>(f, "Button2")->text(), QStringLiteral("Cancel"));
    ExpectFitsSmallScreen(f);
}

// One dialog is reused for all three closings. Each pass therefore also checks that EditItem
// refills the edits from the item rather than keeping the text typed in the previous pass.
TEST_F(EMailDialogsTest, OnlyOKCopiesTheEditsIntoTheItem) {
    TFormEMail f;
    const std::function<void(TFormEMail&)> closings[] = {
        [](TFormEMail& d) { Control<QPushButton>(d, "Button1")->click(); },
        [](TFormEMail& d) { Control<QPushButton>(d, "Button2")->click(); },
        [](TFormEMail& d) { d.close(); }, // the close box
    };
    // Way 0 is OK and the only one expected to copy. Ways 1 and 2, Cancel and the close box, must
    // leave the item and ClickedSave untouched.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        TSearchItemData item;
        item.EmailTo = QStringLiteral("old@example.com");
        WhileModal([&](QWidget*) {
            EXPECT_EQ(Control<QLineEdit>(f, "EditTo")->text(),
                      QStringLiteral("old@example.com")); // refilled from the item
            Control<QLineEdit>(f, "EditTo")->setText(QStringLiteral("new@example.com, second@example.com"));
            Control<QLineEdit>(f, "EditSubject")->setText(QStringLiteral("Changed"));
            closings[way](f);
        });
        // EditItem blocks in the dialog until the queued step closes it. Its result tells whether
        // the item was changed.
        const bool changed = f.EditItem(item);
        EXPECT_EQ(changed, way == 0);
        EXPECT_EQ(f.ClickedSave, way == 0);
        EXPECT_EQ(item.EmailTo, way == 0 ? QStringLiteral("new@example.com, second@example.com")
                                         : QStringLiteral("old@example.com"));
        // The item's subject was never set, so after Cancel or close it keeps its default, which
        // the test expects to equal the dialog's initial subject text.
        EXPECT_EQ(item.EmailSubject,
                  way == 0 ? QStringLiteral("Changed") : QStringLiteral("Glintwatch notification"));
    }
}

// The combo boxes show their initial index 1 before the first show, and 0 after it. Filling from
// the account therefore happens when the dialog is shown, not in the constructor.
TEST_F(EMailDialogsTest, AccountDialogHasItsControlsAndInitialState) {
    TAccountItemData account; // all empty: the initial texts stay
    TFormEditSMTPAccount f(Dialogs, account, Sender);
    EXPECT_EQ(Control<QComboBox>(f, "ComboBoxSecurity")->currentIndex(), 1); // "SSL/TLS" until filled
    EXPECT_EQ(Control<QComboBox>(f, "ComboBoxSSLMethod")->currentIndex(), 1);
    // Showing fills the controls from the account. Empty texts leave the initial ones in place.
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("SMTP account settings"));
    EXPECT_EQ(Control<QGroupBox>(f, "GroupBox1")->title(), QStringLiteral(" Options: "));
    EXPECT_EQ(Control<QGroupBox>(f, "GroupBox2")->title(), QStringLiteral(" Security settings: "));
    EXPECT_EQ(LabelOf(Control<QLineEdit>(f, "EditName")), QStringLiteral("Account display name:"));
    EXPECT_EQ(Control<QLineEdit>(f, "EditName")->text(), QStringLiteral("E-mail account name"));
    EXPECT_EQ(LabelOf(Control<QLineEdit>(f, "EditHost")), QStringLiteral("Mail server host name:"));
    EXPECT_FALSE(Control<QLineEdit>(f, "EditHost")->text().isEmpty());
    EXPECT_EQ(LabelOf(Control<QSpinBox>(f, "SpinEditPort")), QStringLiteral("Server host port:"));
    EXPECT_EQ(Control<QSpinBox>(f, "SpinEditPort")->value(), 465);
    // A port is a 16-bit number: the box never offers one that would wrap to another port.
    EXPECT_EQ(Control<QSpinBox>(f, "SpinEditPort")->minimum(), 1);
    EXPECT_EQ(Control<QSpinBox>(f, "SpinEditPort")->maximum(), 65535);
    EXPECT_FALSE(f.findChildren<QLabel*>().isEmpty());
    bool note = false;
    for (QLabel* label : f.findChildren<QLabel*>())
        note |= label->text() == QStringLiteral("Default: 465 (25)");
    EXPECT_TRUE(note);
    EXPECT_EQ(LabelOf(Control<QLineEdit>(f, "EditLoginName")), QStringLiteral("Login name:"));
    EXPECT_EQ(Control<QLineEdit>(f, "EditLoginName")->text(), QStringLiteral("My account login name"));
    EXPECT_EQ(LabelOf(Control<QLineEdit>(f, "EditPassword")), QStringLiteral("Login password:"));
    EXPECT_TRUE(Control<QLineEdit>(f, "EditPassword")->text().isEmpty());
    EXPECT_EQ(Control<QLineEdit>(f, "EditPassword")->echoMode(), QLineEdit::Password);
    // The password edit must use the style's password character hint with the value given.
    EXPECT_EQ(Control<QLineEdit>(f, "EditPassword")
                  ->style()
                  ->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                              Control<QLineEdit>(f, "EditPassword")),
              0x25CF);
    EXPECT_EQ(LabelOf(Control<QComboBox>(f, "ComboBoxSecurity")), QStringLiteral("Connection security:"));
    ASSERT_EQ(Control<QComboBox>(f, "ComboBoxSecurity")->count(), 3);
    EXPECT_EQ(Control<QComboBox>(f, "ComboBoxSecurity")->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(Control<QComboBox>(f, "ComboBoxSecurity")->itemText(1), QStringLiteral("SSL/TLS"));
    EXPECT_EQ(Control<QComboBox>(f, "ComboBoxSecurity")->itemText(2), QStringLiteral("STARTTLS"));
    EXPECT_EQ(Control<QLabel>(f, "Label9")->text(), QStringLiteral("Method:"));
    const QStringList methods{QStringLiteral("SSLv2"),   QStringLiteral("SSLv23 (default)"),
                              QStringLiteral("SSLv3"),   QStringLiteral("TLSv1"),
                              QStringLiteral("TLSv1_1"), QStringLiteral("TLSv1_2")};
    ASSERT_EQ(Control<QComboBox>(f, "ComboBoxSSLMethod")->count(), methods.size());
    for (int i = 0; i < methods.size(); ++i)
        EXPECT_EQ(Control<QComboBox>(f, "ComboBoxSSLMethod")->itemText(i), methods[i]);
    EXPECT_EQ(Control<QPushButton>(f, "Button3")->text(), QStringLiteral("Test connection"));
    EXPECT_EQ(LabelOf(Control<QPushButton>(f, "Button3")),
              QStringLiteral("Test the specified connection settings."));
    EXPECT_EQ(Control<QPushButton>(f, "ButtonSendTestEMail")->text(), QStringLiteral("Send a test e-mail"));
    EXPECT_EQ(LabelOf(Control<QLineEdit>(f, "EditTestAddress")), QStringLiteral("Test e-mail to:"));
    // Where a saved password is kept (here no key exists yet).
    EXPECT_TRUE(Control<QLabel>(f, "LabelPasswordStore")
                    ->text()
                    .startsWith(QStringLiteral("A saved password is encrypted; its key "
                                               "will be kept in the desktop's keyring")))
        << Control<QLabel>(f, "LabelPasswordStore")->text().toStdString();
    EXPECT_EQ(Control<QPushButton>(f, "Button1")->text(), QStringLiteral("Save"));
    EXPECT_EQ(Control<QPushButton>(f, "Button2")->text(), QStringLiteral("Cancel"));
    // The combo boxes always take the account's values, the texts only when there are any.
    EXPECT_EQ(Control<QComboBox>(f, "ComboBoxSecurity")->currentIndex(), 0);
    EXPECT_EQ(Control<QComboBox>(f, "ComboBoxSSLMethod")->currentIndex(), 0);
    f.hide();
    // ExpectFitsSmallScreen shows the dialog again, and a second show does not refill it.
    ExpectFitsSmallScreen(f);
}

// Port 0 counts as unset and shows 465. The other values appear as given, and nothing reaches the
// account until Save.
TEST_F(EMailDialogsTest, AccountIsShownOnceAndSavedOnlyBySave) {
    TAccountItemData account;
    account.ItemName = QStringLiteral("Office");
    account.HostName = QStringLiteral("mail.example.org");
    account.Port = 0; // shows the initial 465
    account.LoginName = QStringLiteral("me");
    account.Password = QStringLiteral("pw");
    account.Security = asNone;
    account.SSLMethod = 5;
    TFormEditSMTPAccount f(Dialogs, account, Sender);
    f.show();
    EXPECT_EQ(Control<QLineEdit>(f, "EditName")->text(), QStringLiteral("Office"));
    EXPECT_EQ(Control<QLineEdit>(f, "EditHost")->text(), QStringLiteral("mail.example.org"));
    EXPECT_EQ(Control<QSpinBox>(f, "SpinEditPort")->value(), 465);
    EXPECT_EQ(Control<QLineEdit>(f, "EditLoginName")->text(), QStringLiteral("me"));
    EXPECT_EQ(Control<QLineEdit>(f, "EditPassword")->text(), QStringLiteral("pw"));
    EXPECT_EQ(Control<QComboBox>(f, "ComboBoxSecurity")->currentIndex(), 0);
    EXPECT_EQ(Control<QComboBox>(f, "ComboBoxSSLMethod")->currentIndex(), 5);
    // Filling does not run the security rule; the user's choice does.
    EXPECT_TRUE(Control<QComboBox>(f, "ComboBoxSSLMethod")->isEnabled());
    // setCurrentIndex does not emit activated, so the test emits it as a user choice would. That
    // user choice runs the rule that disables the method box and its label for None.
    Control<QComboBox>(f, "ComboBoxSecurity")->setCurrentIndex(0);
    emit Control<QComboBox>(f, "ComboBoxSecurity")->activated(0);
    EXPECT_FALSE(Control<QComboBox>(f, "ComboBoxSSLMethod")->isEnabled());
    EXPECT_FALSE(Control<QLabel>(f, "Label9")->isEnabled());
    Control<QComboBox>(f, "ComboBoxSecurity")->setCurrentIndex(1);
    emit Control<QComboBox>(f, "ComboBoxSecurity")->activated(1);
    EXPECT_TRUE(Control<QComboBox>(f, "ComboBoxSSLMethod")->isEnabled());

    // Shown again: not refilled.
    Control<QLineEdit>(f, "EditHost")->setText(QStringLiteral("smtp.example.net"));
    f.hide();
    f.show();
    EXPECT_EQ(Control<QLineEdit>(f, "EditHost")->text(), QStringLiteral("smtp.example.net"));
    EXPECT_EQ(account.HostName, QStringLiteral("mail.example.org"));
    Control<QSpinBox>(f, "SpinEditPort")->setValue(2525);
    Control<QPushButton>(f, "Button1")->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(account.HostName, QStringLiteral("smtp.example.net"));
    EXPECT_EQ(account.Port, 2525);
    // Combo index 1, chosen above, is stored as asSSLTLS. Save also sets the server type to SMTP.
    EXPECT_EQ(account.Security, asSSLTLS);
    EXPECT_EQ(account.SSLMethod, 5);
    EXPECT_EQ(account.ServerType, asSMTP);
}

// Both clicks complete before the next line: the two recorded calls are checked right after. One
// click reaches the plain server with no login and succeeds; the other targets a port with no
// listener and fails with an error that mentions connecting.
TEST_F(EMailDialogsTest, TestConnectionReportsSuccessOrTheErrorAndLeavesTheAccountAlone) {
    TSmtpTestServer server;
    QString error;
    ASSERT_TRUE(server.Start(TSmtpServerMode::smPlain, error)) << error.toStdString();
    qputenv("GLINTWATCH_SMTP_TIMEOUT_MS", "2000");
    TAccountItemData account;
    TFormEditSMTPAccount f(Dialogs, account, Sender);
    f.show();
    Control<QLineEdit>(f, "EditHost")->setText(QStringLiteral("127.0.0.1"));
    Control<QSpinBox>(f, "SpinEditPort")->setValue(server.Port());
    Control<QLineEdit>(f, "EditLoginName")->clear();
    Control<QComboBox>(f, "ComboBoxSecurity")->setCurrentIndex(0);
    Control<QPushButton>(f, "Button3")->click();
    Control<QSpinBox>(f, "SpinEditPort")->setValue(UnusedLocalPort());
    Control<QPushButton>(f, "Button3")->click();
    qunsetenv("GLINTWATCH_SMTP_TIMEOUT_MS");
    ASSERT_EQ(Dialogs.Calls.size(), 2u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("Connection successful."));
    EXPECT_EQ(Dialogs.Calls[0].Icon, miInformation);
    EXPECT_EQ(Dialogs.Calls[1].Icon, miError);
    EXPECT_TRUE(Dialogs.Calls[1].Text.contains(QStringLiteral("connect")))
        << Dialogs.Calls[1].Text.toStdString();
    EXPECT_TRUE(f.isVisible());
    // The server saw QUIT, so the successful check also ended its session.
    EXPECT_TRUE(server.Events().contains(QStringLiteral("QUIT")));
    EXPECT_TRUE(account.HostName.isEmpty());
}

// The dialog says in one line when "None" would send a password in the clear, and damaged stored values
// are not shown as some other choice that "Save" would then store.
TEST_F(EMailDialogsTest, AccountDialogWarnsOfAClearTextPasswordAndKeepsDamagedValuesOut) {
    // Out-of-range values must not appear as real choices. Port 107271 is above 65535 and shows
    // 465; unknown security and method values fall back to SSL/TLS and index 1.
    TAccountItemData account;
    account.Port = 107271;
    account.Security = static_cast<TAccountSecurity>(UnknownAccountValue);
    account.SSLMethod = UnknownAccountValue;
    TFormEditSMTPAccount f(Dialogs, account, Sender);
    f.show();
    EXPECT_EQ(Control<QSpinBox>(f, "SpinEditPort")->value(), 465);
    // The combo index is compared with the enum value itself, so the test relies on the enum and
    // the item order matching.
    EXPECT_EQ(Control<QComboBox>(f, "ComboBoxSecurity")->currentIndex(), asSSLTLS);
    EXPECT_EQ(Control<QComboBox>(f, "ComboBoxSSLMethod")->currentIndex(), 1);
    EXPECT_FALSE(Control<QLabel>(f, "LabelClearTextWarning")->isVisible());
    Control<QLineEdit>(f, "EditPassword")->setText(QStringLiteral("secret"));
    EXPECT_FALSE(Control<QLabel>(f, "LabelClearTextWarning")->isVisible());
    // The warning follows setCurrentIndex alone, without activated. It shows only while security
    // is None and the password is not empty.
    Control<QComboBox>(f, "ComboBoxSecurity")->setCurrentIndex(asNone);
    EXPECT_TRUE(Control<QLabel>(f, "LabelClearTextWarning")->isVisible());
    EXPECT_TRUE(Control<QLabel>(f, "LabelClearTextWarning")->text().contains(QStringLiteral("unencrypted")));
    Control<QLineEdit>(f, "EditPassword")->clear();
    EXPECT_FALSE(Control<QLabel>(f, "LabelClearTextWarning")->isVisible());
    Control<QLineEdit>(f, "EditPassword")->setText(QStringLiteral("secret"));
    Control<QComboBox>(f, "ComboBoxSecurity")->setCurrentIndex(asSTARTTLS);
    emit Control<QComboBox>(f, "ComboBoxSecurity")->activated(asSTARTTLS);
    EXPECT_FALSE(Control<QLabel>(f, "LabelClearTextWarning")->isVisible());
    EXPECT_TRUE(Control<QComboBox>(f, "ComboBoxSSLMethod")->isEnabled());
    // Save stores the shown port 465 in place of the out-of-range value.
    Control<QPushButton>(f, "Button1")->click();
    EXPECT_EQ(account.Security, asSTARTTLS);
    EXPECT_EQ(account.Port, 465);
}

// The test e-mail goes out in the background with the values shown, and its outcome appears in the
// dialog, which stays usable meanwhile.
TEST_F(EMailDialogsTest, TestEMailIsSentWithTheShownValuesAndItsOutcomeShown) {
    // The first click without a recipient only puts a prompt in the label. The second starts the
    // send in the background and disables the button until it finishes. The test then waits for
    // the button to be enabled again.
    TSmtpTestServer server;
    QString error;
    ASSERT_TRUE(server.Start(TSmtpServerMode::smPlain, error)) << error.toStdString();
    qputenv("GLINTWATCH_SMTP_TIMEOUT_MS", "2000");
    TAccountItemData account;
    TFormEditSMTPAccount f(Dialogs, account, Sender);
    f.show();
    Control<QLineEdit>(f, "EditName")->setText(QStringLiteral("Office"));
    Control<QLineEdit>(f, "EditHost")->setText(QStringLiteral("127.0.0.1"));
    Control<QSpinBox>(f, "SpinEditPort")->setValue(server.Port());
    Control<QLineEdit>(f, "EditLoginName")->clear();
    Control<QComboBox>(f, "ComboBoxSecurity")->setCurrentIndex(asNone);
    Control<QPushButton>(f, "ButtonSendTestEMail")->click();
    EXPECT_TRUE(Control<QLabel>(f, "LabelTestEMail")->text().contains(QStringLiteral("Enter the address")));
    Control<QLineEdit>(f, "EditTestAddress")->setText(QStringLiteral("me@example.com"));
    Control<QPushButton>(f, "ButtonSendTestEMail")->click();
    EXPECT_FALSE(Control<QPushButton>(f, "ButtonSendTestEMail")->isEnabled());
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return Control<QPushButton>(f, "ButtonSendTestEMail")->isEnabled(); }));
    EXPECT_TRUE(Control<QLabel>(f, "LabelTestEMail")
                    ->text()
                    .startsWith(QStringLiteral("The test e-mail to me@example.com was sent at ")))
        << Control<QLabel>(f, "LabelTestEMail")->text().toStdString();
    // The server recorded one message, numbered from 1, with the typed recipient and the fixed
    // test subject.
    ASSERT_EQ(server.MessageCount(), 1);
    const QJsonObject message = server.Message(1);
    EXPECT_EQ(message[QStringLiteral("rcpt_tos")].toArray(), QJsonArray({QStringLiteral("me@example.com")}));
    EXPECT_EQ(message[QStringLiteral("headers")].toObject()[QStringLiteral("Subject")].toString(),
              QStringLiteral("Glintwatch test e-mail"));

    // With the server stopped, the same send fails. The failure appears only in the label, never
    // as a message box.
    server.Stop();
    Control<QPushButton>(f, "ButtonSendTestEMail")->click();
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return Control<QPushButton>(f, "ButtonSendTestEMail")->isEnabled(); }));
    qunsetenv("GLINTWATCH_SMTP_TIMEOUT_MS");
    EXPECT_TRUE(Control<QLabel>(f, "LabelTestEMail")
                    ->text()
                    .startsWith(QStringLiteral("The test e-mail to me@example.com was not sent: ")))
        << Control<QLabel>(f, "LabelTestEMail")->text().toStdString();
    EXPECT_TRUE(Dialogs.Calls.empty());
    EXPECT_TRUE(account.HostName.isEmpty()); // the edited account stays as it was
}

// Builds the whole program over the loaded library and checks that this produced no message box.
// Each menu or link action opens a modal dialog, so its step is queued first.
TEST_F(EMailDialogsTest, MainWindowMenuSavesOrReloadsTheAccountAndTheLinkEditsTheSelectedItem) {
    TPictomatchBinding binding;
    binding.Load(RealLibrary);
    TTestProgram program(Dialogs, binding, false);
    TFormMain& form = program.Form;
    ASSERT_TRUE(Dialogs.Calls.empty()) << Dialogs.Calls.front().Text.toStdString();

    WhileModal([](QWidget* dialog) {
        auto* f = static_cast<TFormEditSMTPAccount*>(dialog);
        Control<QLineEdit>(*f, "EditHost")->setText(QStringLiteral("saved.example.com"));
        Control<QPushButton>(*f, "Button1")->click();
    });
    form.MenuEMailSettingsClick();
    TAccountItemData stored;
    // The saved host is read back from the settings file, so Save in this dialog writes through to
    // disk.
    LoadSMTPSettings(TProfile(GetSettingsFileName().toStdString()), stored);
    EXPECT_EQ(stored.HostName, QStringLiteral("saved.example.com"));

    // Cancel replaces this in-memory change with the stored account, which shows that Cancel
    // reloads from the file.
    form.App().SMTPAccount().HostName = QStringLiteral("changed.in.memory");
    WhileModal([](QWidget* dialog) {
        auto* f = static_cast<TFormEditSMTPAccount*>(dialog);
        Control<QLineEdit>(*f, "EditHost")->setText(QStringLiteral("cancelled.example.com"));
        Control<QPushButton>(*f, "Button2")->click();
    });
    form.MenuEMailSettingsClick();
    EXPECT_EQ(form.App().SMTPAccount().HostName, QStringLiteral("saved.example.com"));

    // The editor's link: nothing without a selected item, the item's fields with one.
    emit Control<TLinkLabel>(form, "Label9")->Clicked();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(form.SearchItems().AddNewSearchItem(QStringLiteral("Door")));
    form.SearchItems().Select(0);
    WhileModal([](QWidget* dialog) {
        auto* f = static_cast<TFormEMail*>(dialog);
        EXPECT_EQ(Control<QLineEdit>(*f, "EditSubject")->text(), QStringLiteral("Glintwatch notification"));
        Control<QLineEdit>(*f, "EditTo")->setText(QStringLiteral("door@example.com"));
        Control<QPushButton>(*f, "Button1")->click();
    });
    emit Control<TLinkLabel>(form, "Label9")->Clicked();
    EXPECT_EQ(form.SearchItems().List().Item(0)->EmailTo, QStringLiteral("door@example.com"));
}

// The arguments are dialog width and height, monitor width and height, and the wanted scale, with
// 96 as unscaled. In the first case 500 × 400 at 144 is 750 × 600, within 1366 wide and 768 - 64 =
// 704 high, so 144 stays. The results are truncated, so 131.1 gives 131.
TEST(FitScaleValue, ScalesOnlyAsFarAsTheMonitorAllows) {
    EXPECT_EQ(FitScaleValue(500, 400, 1366, 768, 144), 144);
    // 1000 wide at 144 is 1500: too wide; 1366 / 1000 * 96 = 131.1; (768 - 64) / 400 * 96 = 168.9.
    EXPECT_EQ(FitScaleValue(1000, 400, 1366, 768, 144), 131);
    // Height decides: (768 - 64) / 600 * 96 = 112.6.
    EXPECT_EQ(FitScaleValue(500, 600, 1366, 768, 144), 112);
    // 352 × 192 / 96 is 704, equal to the usable height, so the wanted scale is kept.
    EXPECT_EQ(FitScaleValue(500, 352, 1366, 768, 192), 192); // exactly 704 high fits
}

// Only forms built while the scaling is 144 are scaled. Setting it back to 96 keeps later forms
// unaffected. 144 / 96 is 1.5, so the font must grow by more than 1.4 times; it must stay not
// bold, and the taller dialog must still lie within the primary screen.
TEST_F(EMailDialogsTest, ScaledDialogGrowsButStaysOnTheScreen) {
    TFormEMail plain;
    SetProgramScaling(144);
    TFormEMail scaled;
    SetProgramScaling(96);
    EXPECT_GT(scaled.font().pointSizeF(), plain.font().pointSizeF() * 1.4);
    EXPECT_FALSE(Control<QLineEdit>(scaled, "EditTo")->font().bold());
    scaled.show();
    plain.show();
    EXPECT_GT(scaled.height(), plain.height());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.contains(scaled.frameGeometry())) << scaled.frameGeometry().width();
}

} // namespace
