/*
 * Edits one SMTP account and lets the user test the settings shown without saving them. The
 * constructor builds the controls with sample texts and defaults (port 465, SSL/TLS, the second
 * method), wires the signals, fixes the size and names every control. On the first showing,
 * FormShow copies the account's non-empty and in-range values in; later showings keep what the
 * user typed. FillDataFromForm is the only path from controls to an account: Save writes the
 * edited account, while the connection test and the test e-mail fill a temporary one, so they
 * never change it. The clear-text warning follows both the security choice and the password.
 */
#include "app/ui/FormEditSMTPAccount.h"

#include "app/core/AccountItemData.h"
#include "app/core/Dialogs.h"
#include "app/core/EMailNotification.h"
#include "app/core/MailSender.h"
#include "app/ui/FormScaling.h"
#include "app/ui/TitleBarWidth.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

TFormEditSMTPAccount::TFormEditSMTPAccount(TDialogs& dialogs, TAccountItemData& account, TMailSender& sender,
                                           QWidget* parent)
    : QDialog(parent), AccountItemData(&account), FDialogs(dialogs), FSender(sender) {
    setWindowTitle(QStringLiteral("SMTP account settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    GroupBox1 = new QGroupBox(QStringLiteral(" Options: "), this);
    auto* form = new QFormLayout(GroupBox1);
    EditName = new QLineEdit(QStringLiteral("E-mail account name"), GroupBox1);
    EditName->setMinimumWidth(280);
    form->addRow(QStringLiteral("Account display name:"), EditName);
    EditHost = new QLineEdit(QStringLiteral("smtp.example.com"), GroupBox1);
    form->addRow(QStringLiteral("Mail server host name:"), EditHost);
    SpinEditPort = new QSpinBox(GroupBox1);
    // FormShow checks stored ports against the same bounds, so a value outside them is never put
    // in the spin box.
    SpinEditPort->setRange(MinSMTPPort, MaxSMTPPort);
    SpinEditPort->setValue(465);
    auto* portRow = new QHBoxLayout();
    portRow->addWidget(SpinEditPort);
    portRow->addWidget(new QLabel(QStringLiteral("Default: 465 (25)"), GroupBox1));
    portRow->addStretch(1);
    form->addRow(QStringLiteral("Server host port:"), portRow);
    EditLoginName = new QLineEdit(QStringLiteral("My account login name"), GroupBox1);
    form->addRow(QStringLiteral("Login name:"), EditLoginName);
    EditPassword = new QLineEdit(GroupBox1);
    EditPassword->setEchoMode(QLineEdit::Password);
    // The style sheet property gives the masking character as a Unicode code point.
    EditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 9679"));
    form->addRow(QStringLiteral("Login password:"), EditPassword);

    GroupBox2 = new QGroupBox(QStringLiteral(" Security settings: "), GroupBox1);
    auto* security = new QFormLayout(GroupBox2);
    ComboBoxSecurity = new QComboBox(GroupBox2);
    // The item index is the stored value: FormShow, FillDataFromForm and ComboBoxSecurityChange
    // treat it as a TAccountSecurity, so reordering these items changes what is saved.
    ComboBoxSecurity->addItems(
        {QStringLiteral("None"), QStringLiteral("SSL/TLS"), QStringLiteral("STARTTLS")});
    // Index 1, SSL/TLS, goes with the default port 465.
    ComboBoxSecurity->setCurrentIndex(1);
    security->addRow(QStringLiteral("Connection security:"), ComboBoxSecurity);
    Label9 = new QLabel(QStringLiteral("Method:"), GroupBox2);
    ComboBoxSSLMethod = new QComboBox(GroupBox2);
    ComboBoxSSLMethod->addItems({QStringLiteral("SSLv2"), QStringLiteral("SSLv23 (default)"),
                                 QStringLiteral("SSLv3"), QStringLiteral("TLSv1"), QStringLiteral("TLSv1_1"),
                                 QStringLiteral("TLSv1_2")});
    // Index 1 is the entry labelled as the default; FillDataFromForm stores the index itself as
    // SSLMethod.
    ComboBoxSSLMethod->setCurrentIndex(1);
    security->addRow(Label9, ComboBoxSSLMethod);
    LabelClearTextWarning = new QLabel(QString::fromUtf8(ClearTextPasswordWarning), GroupBox2);
    LabelClearTextWarning->setStyleSheet(QStringLiteral("color: #b00000"));
    // Hidden until UpdateClearTextWarning judges the security choice and the password.
    LabelClearTextWarning->setVisible(false);
    security->addRow(LabelClearTextWarning);
    form->addRow(GroupBox2);
    LabelPasswordStore = new QLabel(GroupBox1);
    LabelPasswordStore->setWordWrap(true);
    form->addRow(LabelPasswordStore);
    Button3 = new QPushButton(QStringLiteral("Test connection"), GroupBox1);
    form->addRow(new QLabel(QStringLiteral("Test the specified connection settings."), GroupBox1), Button3);
    EditTestAddress = new QLineEdit(GroupBox1);
    EditTestAddress->setPlaceholderText(QStringLiteral("name@example.com"));
    ButtonSendTestEMail = new QPushButton(QStringLiteral("Send a test e-mail"), GroupBox1);
    auto* testRow = new QHBoxLayout();
    testRow->addWidget(EditTestAddress, 1);
    testRow->addWidget(ButtonSendTestEMail);
    form->addRow(QStringLiteral("Test e-mail to:"), testRow);
    LabelTestEMail = new QLabel(GroupBox1);
    LabelTestEMail->setWordWrap(true);
    // Selectable so that an error message can be copied.
    LabelTestEMail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(LabelTestEMail);

    Button1 = new QPushButton(QStringLiteral("Save"), this);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);

    // activated: only the user's choice runs the rule, not filling the dialog.
    connect(ComboBoxSecurity, &QComboBox::activated, this, &TFormEditSMTPAccount::ComboBoxSecurityChange);
    connect(Button3, &QPushButton::clicked, this, [this] {
        // The general error handling: the dialog stays open.
        try {
            Button3Click();
        } catch (const std::exception& error) {
            // The exception's text is shown as an error box; the fields keep what the user
            // entered.
            FDialogs.MessageBox(QString::fromUtf8(error.what()), miError, mbOK);
        }
    });
    connect(ButtonSendTestEMail, &QPushButton::clicked, this,
            &TFormEditSMTPAccount::ButtonSendTestEMailClick);
    // Unlike activated, currentIndexChanged also fires when FormShow sets the index, so the
    // warning follows the loaded choice too.
    connect(ComboBoxSecurity, &QComboBox::currentIndexChanged, this,
            &TFormEditSMTPAccount::UpdateClearTextWarning);
    connect(EditPassword, &QLineEdit::textChanged, this, &TFormEditSMTPAccount::UpdateClearTextWarning);
    connect(Button1, &QPushButton::clicked, this, &TFormEditSMTPAccount::Button1Click);
    // Cancel closes without writing anything to the account.
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // Called once all layouts exist, because it reads layout() and the group's width.
    FormCreate();
    const std::pair<QObject*, const char*> controls[] = {
        {GroupBox1, "GroupBox1"},
        {EditName, "EditName"},
        {EditHost, "EditHost"},
        {SpinEditPort, "SpinEditPort"},
        {EditLoginName, "EditLoginName"},
        {EditPassword, "EditPassword"},
        {GroupBox2, "GroupBox2"},
        {ComboBoxSecurity, "ComboBoxSecurity"},
        {Label9, "Label9"},
        {ComboBoxSSLMethod, "ComboBoxSSLMethod"},
        {LabelClearTextWarning, "LabelClearTextWarning"},
        {Button3, "Button3"},
        {EditTestAddress, "EditTestAddress"},
        {ButtonSendTestEMail, "ButtonSendTestEMail"},
        {LabelTestEMail, "LabelTestEMail"},
        {LabelPasswordStore, "LabelPasswordStore"},
        {Button1, "Button1"},
        {Button2, "Button2"},
    };
    for (const auto& [control, name] : controls)
        control->setObjectName(QLatin1String(name));
}

void TFormEditSMTPAccount::FormCreate() {
    // A fixed size constraint keeps the dialog at its layout's size hint, so the user cannot
    // resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    ScaleForm(this, ProgramScaling());
    // The layout fixes the size: the whole title's width goes to the group, which it follows.
    const QMargins margins = layout()->contentsMargins();
    // Example: a title bar width of 500 with margins of 11 and 11 gives the group at least 478;
    // max keeps a larger minimum that is already set.
    GroupBox1->setMinimumWidth(
        std::max(GroupBox1->minimumWidth(), TitleBarWidth(*this) - margins.left() - margins.right()));
}

void TFormEditSMTPAccount::showEvent(QShowEvent* event) {
    // The base class runs first, then the fields are filled; this runs on every showing, and
    // AlreadyFilled limits the filling to the first.
    QDialog::showEvent(event);
    FormShow();
}

void TFormEditSMTPAccount::FormShow() {
    // Later showings return here, so edits survive hiding and showing again; with no account the
    // sample texts and defaults stay.
    if (AlreadyFilled || AccountItemData == nullptr)
        return;
    AlreadyFilled = true;
    const TAccountItemData& account = *AccountItemData;
    // Empty values leave the initial texts in place.
    if (!account.ItemName.isEmpty())
        EditName->setText(account.ItemName);
    if (!account.HostName.isEmpty())
        EditHost->setText(account.HostName);
    if (!account.LoginName.isEmpty())
        EditLoginName->setText(account.LoginName);
    if (!account.Password.isEmpty())
        EditPassword->setText(account.Password);
    // A damaged value keeps the initial choice instead of showing (and saving) some other one.
    if (account.Port >= MinSMTPPort && account.Port <= MaxSMTPPort)
        SpinEditPort->setValue(account.Port);
    // A stored index equal to or above the item count is ignored, and the default SSL/TLS stays
    // selected.
    if (account.Security < ComboBoxSecurity->count())
        ComboBoxSecurity->setCurrentIndex(account.Security);
    if (account.SSLMethod < ComboBoxSSLMethod->count())
        ComboBoxSSLMethod->setCurrentIndex(account.SSLMethod);
    // Called directly because no signal fires when the stored index and password leave the
    // controls unchanged.
    UpdateClearTextWarning();
    LabelPasswordStore->setText(PasswordStoreText());
}

void TFormEditSMTPAccount::FillDataFromForm(TAccountItemData& account) const {
    account.ItemName = EditName->text();
    account.HostName = EditHost->text();
    account.Port = SpinEditPort->value();
    account.LoginName = EditLoginName->text();
    account.Password = EditPassword->text();
    // max turns an index of -1, meaning no current item, into the first entry, 0.
    account.Security = static_cast<TAccountSecurity>(std::max(0, ComboBoxSecurity->currentIndex()));
    account.SSLMethod = static_cast<uint8_t>(std::max(0, ComboBoxSSLMethod->currentIndex()));
    // The server type is always set to SMTP, whatever the account held before.
    account.ServerType = asSMTP;
}

void TFormEditSMTPAccount::ComboBoxSecurityChange() {
    // Any choice whose index differs from asNone enables the method label and list; choosing
    // asNone greys both out.
    const bool tls = ComboBoxSecurity->currentIndex() != asNone;
    Label9->setEnabled(tls);
    ComboBoxSSLMethod->setEnabled(tls);
}

void TFormEditSMTPAccount::Button3Click() {
    // A fresh account filled from the controls, so a test never changes the edited account.
    TAccountItemData account;
    FillDataFromForm(account);
    // Success is reported only when the test returns true; an exception goes to the handler wired
    // in the constructor.
    if (account.TestSMTPConnection())
        FDialogs.MessageBox(QStringLiteral("Connection successful."), miInformation, mbOK);
}

void TFormEditSMTPAccount::UpdateClearTextWarning() {
    LabelClearTextWarning->setVisible(SendsPasswordInClear(
        static_cast<TAccountSecurity>(std::max(0, ComboBoxSecurity->currentIndex())), EditPassword->text()));
}

void TFormEditSMTPAccount::ButtonSendTestEMailClick() {
    // Trimmed first, so an address of only spaces counts as empty and gets the prompt instead of a
    // send.
    const QString address = EditTestAddress->text().trimmed();
    if (address.isEmpty()) {
        LabelTestEMail->setText(QStringLiteral("Enter the address the test e-mail goes to."));
        return;
    }
    TAccountItemData account;
    FillDataFromForm(account);
    // Disabled until the callback comes back, so a second click cannot start another send
    // meanwhile.
    ButtonSendTestEMail->setEnabled(false);
    LabelTestEMail->setText(QStringLiteral("Sending the test e-mail to %1...").arg(address));
    // The sender outlives the dialog, which may be closed before the outcome comes.
    const QPointer<TFormEditSMTPAccount> self(this);
    // The raw this is used only after self shows that the dialog still exists; an empty error
    // string means the message was sent.
    FSender.SendMessage(account, TestMessage(account, address), [self, this, address](const QString& error) {
        if (self.isNull())
            return;
        ButtonSendTestEMail->setEnabled(true);
        // The time is the callback's local time in HH:mm:ss, for example 14:05:09.
        LabelTestEMail->setText(
            error.isEmpty() ? QStringLiteral("The test e-mail to %1 was sent at %2.")
                                  .arg(address, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                            : QStringLiteral("The test e-mail to %1 was not sent: %2").arg(address, error));
    });
}

void TFormEditSMTPAccount::Button1Click() {
    // With no account the dialog still closes as accepted, but nothing is written.
    if (AccountItemData != nullptr)
        FillDataFromForm(*AccountItemData);
    accept();
}
