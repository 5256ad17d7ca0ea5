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

const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";

class EMailDialogsTest : public TDataFolderTest {
protected:
    void SetUp() override {
        TDataFolderTest::SetUp();
        EnsureApplication();
    }
    // Runs step on the modal dialog that the call opens, once it is shown.
    static void WhileModal(const std::function<void(QWidget*)>& step) {
        QTimer::singleShot(0, [step] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            step(dialog);
        });
    }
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

TEST_F(EMailDialogsTest, SendEMailSettingsDialogHasItsControlsAndInitialTexts) {
    TFormEMail f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Send e-mail settings"));
    EXPECT_EQ(f.GroupBox1->title(), QStringLiteral(" Options: "));
    const struct {
        QLineEdit* Edit;
        const char* Label;
        const char* Text;
    } edits[] = {{f.EditFromName, "From name:", "My name"},
                 {f.EditFrom, "From address:", "sender@example.com"},
                 {f.EditTo, "To address:", "recipient@example.com"},
                 {f.EditCC, "CC:", "copy.recipient@example.com"},
                 {f.EditSubject, "Subject:", "Glintwatch notification"}};
    for (const auto& e : edits) {
        EXPECT_EQ(LabelOf(e.Edit), QString::fromLatin1(e.Label));
        EXPECT_EQ(e.Edit->text(), QString::fromLatin1(e.Text));
    }
    EXPECT_EQ(f.Button1->text(), QStringLiteral("OK"));
    EXPECT_EQ(f.Button2->text(), QStringLiteral("Cancel"));
    ExpectFitsSmallScreen(f);
}

TEST_F(EMailDialogsTest, OnlyOKCopiesTheEditsIntoTheItem) {
    TFormEMail f;
    const std::function<void(TFormEMail&)> closings[] = {
        [](TFormEMail& d) { d.Button1->click(); }, [](TFormEMail& d) { d.Button2->click(); },
        [](TFormEMail& d) { d.close(); }, // the close box
    };
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        TSearchItemData item;
        item.EmailTo = QStringLiteral("old@example.com");
        WhileModal([&](QWidget*) {
            EXPECT_EQ(f.EditTo->text(), QStringLiteral("old@example.com")); // refilled from the item
            f.EditTo->setText(QStringLiteral("new@example.com, second@example.com"));
            f.EditSubject->setText(QStringLiteral("Changed"));
            closings[way](f);
        });
        const bool changed = f.EditItem(item);
        EXPECT_EQ(changed, way == 0);
        EXPECT_EQ(f.ClickedSave, way == 0);
        EXPECT_EQ(item.EmailTo, way == 0 ? QStringLiteral("new@example.com, second@example.com")
                                         : QStringLiteral("old@example.com"));
        EXPECT_EQ(item.EmailSubject,
                  way == 0 ? QStringLiteral("Changed") : QStringLiteral("Glintwatch notification"));
    }
}

TEST_F(EMailDialogsTest, AccountDialogHasItsControlsAndInitialState) {
    TAccountItemData account; // all empty: the initial texts stay
    TFormEditSMTPAccount f(Dialogs, account, Sender);
    EXPECT_EQ(f.ComboBoxSecurity->currentIndex(), 1); // "SSL/TLS" until filled
    EXPECT_EQ(f.ComboBoxSSLMethod->currentIndex(), 1);
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("SMTP account settings"));
    EXPECT_EQ(f.GroupBox1->title(), QStringLiteral(" Options: "));
    EXPECT_EQ(f.GroupBox2->title(), QStringLiteral(" Security settings: "));
    EXPECT_EQ(LabelOf(f.EditName), QStringLiteral("Account display name:"));
    EXPECT_EQ(f.EditName->text(), QStringLiteral("E-mail account name"));
    EXPECT_EQ(LabelOf(f.EditHost), QStringLiteral("Mail server host name:"));
    EXPECT_FALSE(f.EditHost->text().isEmpty());
    EXPECT_EQ(LabelOf(f.SpinEditPort), QStringLiteral("Server host port:"));
    EXPECT_EQ(f.SpinEditPort->value(), 465);
    // A port is a 16-bit number: the box never offers one that would wrap to another port.
    EXPECT_EQ(f.SpinEditPort->minimum(), 1);
    EXPECT_EQ(f.SpinEditPort->maximum(), 65535);
    EXPECT_FALSE(f.findChildren<QLabel*>().isEmpty());
    bool note = false;
    for (QLabel* label : f.findChildren<QLabel*>())
        note |= label->text() == QStringLiteral("Default: 465 (25)");
    EXPECT_TRUE(note);
    EXPECT_EQ(LabelOf(f.EditLoginName), QStringLiteral("Login name:"));
    EXPECT_EQ(f.EditLoginName->text(), QStringLiteral("My account login name"));
    EXPECT_EQ(LabelOf(f.EditPassword), QStringLiteral("Login password:"));
    EXPECT_TRUE(f.EditPassword->text().isEmpty());
    EXPECT_EQ(f.EditPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(
        f.EditPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, f.EditPassword),
        0x25CF);
    EXPECT_EQ(LabelOf(f.ComboBoxSecurity), QStringLiteral("Connection security:"));
    ASSERT_EQ(f.ComboBoxSecurity->count(), 3);
    EXPECT_EQ(f.ComboBoxSecurity->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(f.ComboBoxSecurity->itemText(1), QStringLiteral("SSL/TLS"));
    EXPECT_EQ(f.ComboBoxSecurity->itemText(2), QStringLiteral("STARTTLS"));
    EXPECT_EQ(f.Label9->text(), QStringLiteral("Method:"));
    const QStringList methods{QStringLiteral("SSLv2"),   QStringLiteral("SSLv23 (default)"),
                              QStringLiteral("SSLv3"),   QStringLiteral("TLSv1"),
                              QStringLiteral("TLSv1_1"), QStringLiteral("TLSv1_2")};
    ASSERT_EQ(f.ComboBoxSSLMethod->count(), methods.size());
    for (int i = 0; i < methods.size(); ++i)
        EXPECT_EQ(f.ComboBoxSSLMethod->itemText(i), methods[i]);
    EXPECT_EQ(f.Button3->text(), QStringLiteral("Test connection"));
    EXPECT_EQ(LabelOf(f.Button3), QStringLiteral("Test the specified connection settings."));
    EXPECT_EQ(f.ButtonSendTestEMail->text(), QStringLiteral("Send a test e-mail"));
    EXPECT_EQ(LabelOf(f.EditTestAddress), QStringLiteral("Test e-mail to:"));
    // Where a saved password is kept (here no key exists yet).
    EXPECT_TRUE(
        f.LabelPasswordStore->text().startsWith(QStringLiteral("A saved password is encrypted; its key "
                                                               "will be kept in the desktop's keyring")))
        << f.LabelPasswordStore->text().toStdString();
    EXPECT_EQ(f.Button1->text(), QStringLiteral("Save"));
    EXPECT_EQ(f.Button2->text(), QStringLiteral("Cancel"));
    // The combo boxes always take the account's values, the texts only when there are any.
    EXPECT_EQ(f.ComboBoxSecurity->currentIndex(), 0);
    EXPECT_EQ(f.ComboBoxSSLMethod->currentIndex(), 0);
    f.hide();
    ExpectFitsSmallScreen(f);
}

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
    EXPECT_EQ(f.EditName->text(), QStringLiteral("Office"));
    EXPECT_EQ(f.EditHost->text(), QStringLiteral("mail.example.org"));
    EXPECT_EQ(f.SpinEditPort->value(), 465);
    EXPECT_EQ(f.EditLoginName->text(), QStringLiteral("me"));
    EXPECT_EQ(f.EditPassword->text(), QStringLiteral("pw"));
    EXPECT_EQ(f.ComboBoxSecurity->currentIndex(), 0);
    EXPECT_EQ(f.ComboBoxSSLMethod->currentIndex(), 5);
    // Filling does not run the security rule; the user's choice does.
    EXPECT_TRUE(f.ComboBoxSSLMethod->isEnabled());
    f.ComboBoxSecurity->setCurrentIndex(0);
    emit f.ComboBoxSecurity->activated(0);
    EXPECT_FALSE(f.ComboBoxSSLMethod->isEnabled());
    EXPECT_FALSE(f.Label9->isEnabled());
    f.ComboBoxSecurity->setCurrentIndex(1);
    emit f.ComboBoxSecurity->activated(1);
    EXPECT_TRUE(f.ComboBoxSSLMethod->isEnabled());

    // Shown again: not refilled.
    f.EditHost->setText(QStringLiteral("smtp.example.net"));
    f.hide();
    f.show();
    EXPECT_EQ(f.EditHost->text(), QStringLiteral("smtp.example.net"));
    EXPECT_EQ(account.HostName, QStringLiteral("mail.example.org"));
    f.SpinEditPort->setValue(2525);
    f.Button1->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(account.HostName, QStringLiteral("smtp.example.net"));
    EXPECT_EQ(account.Port, 2525);
    EXPECT_EQ(account.Security, asSSLTLS);
    EXPECT_EQ(account.SSLMethod, 5);
    EXPECT_EQ(account.ServerType, asSMTP);
}

TEST_F(EMailDialogsTest, TestConnectionReportsSuccessOrTheErrorAndLeavesTheAccountAlone) {
    TSmtpTestServer server;
    QString error;
    ASSERT_TRUE(server.Start(TSmtpServerMode::smPlain, error)) << error.toStdString();
    qputenv("GLINTWATCH_SMTP_TIMEOUT_MS", "2000");
    TAccountItemData account;
    TFormEditSMTPAccount f(Dialogs, account, Sender);
    f.show();
    f.EditHost->setText(QStringLiteral("127.0.0.1"));
    f.SpinEditPort->setValue(server.Port());
    f.EditLoginName->clear();
    f.ComboBoxSecurity->setCurrentIndex(0);
    f.Button3->click();
    f.SpinEditPort->setValue(UnusedLocalPort());
    f.Button3->click();
    qunsetenv("GLINTWATCH_SMTP_TIMEOUT_MS");
    ASSERT_EQ(Dialogs.Calls.size(), 2u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("Connection successful."));
    EXPECT_EQ(Dialogs.Calls[0].Icon, miInformation);
    EXPECT_EQ(Dialogs.Calls[1].Icon, miError);
    EXPECT_TRUE(Dialogs.Calls[1].Text.contains(QStringLiteral("connect")))
        << Dialogs.Calls[1].Text.toStdString();
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(server.Events().contains(QStringLiteral("QUIT")));
    EXPECT_TRUE(account.HostName.isEmpty());
}

// The dialog says in one line when "None" would send a password in the clear, and damaged stored values
// are not shown as some other choice that "Save" would then store.
TEST_F(EMailDialogsTest, AccountDialogWarnsOfAClearTextPasswordAndKeepsDamagedValuesOut) {
    TAccountItemData account;
    account.Port = 107271;
    account.Security = static_cast<TAccountSecurity>(UnknownAccountValue);
    account.SSLMethod = UnknownAccountValue;
    TFormEditSMTPAccount f(Dialogs, account, Sender);
    f.show();
    EXPECT_EQ(f.SpinEditPort->value(), 465);
    EXPECT_EQ(f.ComboBoxSecurity->currentIndex(), asSSLTLS);
    EXPECT_EQ(f.ComboBoxSSLMethod->currentIndex(), 1);
    EXPECT_FALSE(f.LabelClearTextWarning->isVisible());
    f.EditPassword->setText(QStringLiteral("secret"));
    EXPECT_FALSE(f.LabelClearTextWarning->isVisible());
    f.ComboBoxSecurity->setCurrentIndex(asNone);
    EXPECT_TRUE(f.LabelClearTextWarning->isVisible());
    EXPECT_TRUE(f.LabelClearTextWarning->text().contains(QStringLiteral("unencrypted")));
    f.EditPassword->clear();
    EXPECT_FALSE(f.LabelClearTextWarning->isVisible());
    f.EditPassword->setText(QStringLiteral("secret"));
    f.ComboBoxSecurity->setCurrentIndex(asSTARTTLS);
    emit f.ComboBoxSecurity->activated(asSTARTTLS);
    EXPECT_FALSE(f.LabelClearTextWarning->isVisible());
    EXPECT_TRUE(f.ComboBoxSSLMethod->isEnabled());
    f.Button1->click();
    EXPECT_EQ(account.Security, asSTARTTLS);
    EXPECT_EQ(account.Port, 465);
}

// The test e-mail goes out in the background with the values shown, and its outcome appears in the
// dialog, which stays usable meanwhile.
TEST_F(EMailDialogsTest, TestEMailIsSentWithTheShownValuesAndItsOutcomeShown) {
    TSmtpTestServer server;
    QString error;
    ASSERT_TRUE(server.Start(TSmtpServerMode::smPlain, error)) << error.toStdString();
    qputenv("GLINTWATCH_SMTP_TIMEOUT_MS", "2000");
    TAccountItemData account;
    TFormEditSMTPAccount f(Dialogs, account, Sender);
    f.show();
    f.EditName->setText(QStringLiteral("Office"));
    f.EditHost->setText(QStringLiteral("127.0.0.1"));
    f.SpinEditPort->setValue(server.Port());
    f.EditLoginName->clear();
    f.ComboBoxSecurity->setCurrentIndex(asNone);
    f.ButtonSendTestEMail->click();
    EXPECT_TRUE(f.LabelTestEMail->text().contains(QStringLiteral("Enter the address")));
    f.EditTestAddress->setText(QStringLiteral("me@example.com"));
    f.ButtonSendTestEMail->click();
    EXPECT_FALSE(f.ButtonSendTestEMail->isEnabled());
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.ButtonSendTestEMail->isEnabled(); }));
    EXPECT_TRUE(
        f.LabelTestEMail->text().startsWith(QStringLiteral("The test e-mail to me@example.com was sent at ")))
        << f.LabelTestEMail->text().toStdString();
    ASSERT_EQ(server.MessageCount(), 1);
    const QJsonObject message = server.Message(1);
    EXPECT_EQ(message[QStringLiteral("rcpt_tos")].toArray(), QJsonArray({QStringLiteral("me@example.com")}));
    EXPECT_EQ(message[QStringLiteral("headers")].toObject()[QStringLiteral("Subject")].toString(),
              QStringLiteral("Glintwatch test e-mail"));

    server.Stop();
    f.ButtonSendTestEMail->click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.ButtonSendTestEMail->isEnabled(); }));
    qunsetenv("GLINTWATCH_SMTP_TIMEOUT_MS");
    EXPECT_TRUE(f.LabelTestEMail->text().startsWith(
        QStringLiteral("The test e-mail to me@example.com was not sent: ")))
        << f.LabelTestEMail->text().toStdString();
    EXPECT_TRUE(Dialogs.Calls.empty());
    EXPECT_TRUE(account.HostName.isEmpty()); // the edited account stays as it was
}

TEST_F(EMailDialogsTest, MainWindowMenuSavesOrReloadsTheAccountAndTheLinkEditsTheSelectedItem) {
    TPictomatchBinding binding;
    binding.Load(RealLibrary);
    TTestProgram program(Dialogs, binding, false);
    TFormMain& form = program.Form;
    ASSERT_TRUE(Dialogs.Calls.empty()) << Dialogs.Calls.front().Text.toStdString();

    WhileModal([](QWidget* dialog) {
        auto* f = static_cast<TFormEditSMTPAccount*>(dialog);
        f->EditHost->setText(QStringLiteral("saved.example.com"));
        f->Button1->click();
    });
    form.MenuEMailSettingsClick();
    TAccountItemData stored;
    LoadSMTPSettings(TProfile(GetSettingsFileName().toStdString()), stored);
    EXPECT_EQ(stored.HostName, QStringLiteral("saved.example.com"));

    form.App().SMTPAccount().HostName = QStringLiteral("changed.in.memory");
    WhileModal([](QWidget* dialog) {
        auto* f = static_cast<TFormEditSMTPAccount*>(dialog);
        f->EditHost->setText(QStringLiteral("cancelled.example.com"));
        f->Button2->click();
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
        EXPECT_EQ(f->EditSubject->text(), QStringLiteral("Glintwatch notification"));
        f->EditTo->setText(QStringLiteral("door@example.com"));
        f->Button1->click();
    });
    emit Control<TLinkLabel>(form, "Label9")->Clicked();
    EXPECT_EQ(form.SearchItems().List().Item(0)->EmailTo, QStringLiteral("door@example.com"));
}

TEST(FitScaleValue, ScalesOnlyAsFarAsTheMonitorAllows) {
    EXPECT_EQ(FitScaleValue(500, 400, 1366, 768, 144), 144);
    // 1000 wide at 144 is 1500: too wide; 1366 / 1000 * 96 = 131.1; (768 - 64) / 400 * 96 = 168.9.
    EXPECT_EQ(FitScaleValue(1000, 400, 1366, 768, 144), 131);
    // Height decides: (768 - 64) / 600 * 96 = 112.6.
    EXPECT_EQ(FitScaleValue(500, 600, 1366, 768, 144), 112);
    EXPECT_EQ(FitScaleValue(500, 352, 1366, 768, 192), 192); // exactly 704 high fits
}

TEST_F(EMailDialogsTest, ScaledDialogGrowsButStaysOnTheScreen) {
    TFormEMail plain;
    SetProgramScaling(144);
    TFormEMail scaled;
    SetProgramScaling(96);
    EXPECT_GT(scaled.font().pointSizeF(), plain.font().pointSizeF() * 1.4);
    EXPECT_FALSE(scaled.EditTo->font().bold());
    scaled.show();
    plain.show();
    EXPECT_GT(scaled.height(), plain.height());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.contains(scaled.frameGeometry())) << scaled.frameGeometry().width();
}

} // namespace
