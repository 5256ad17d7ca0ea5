// The "SMTP account settings" dialog: edits the program's SMTP account and tests a connection with it.
#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TAccountItemData;
class TDialogs;
class TMailSender;

class TFormEditSMTPAccount : public QDialog {
    Q_OBJECT
public:
    // account: edited by "Save", not owned. sender: the program's, which sends the test e-mail.
    TFormEditSMTPAccount(TDialogs& dialogs, TAccountItemData& account, TMailSender& sender,
                         QWidget* parent = nullptr);

    // Copies the controls into account.
    void FillDataFromForm(TAccountItemData& account) const;
    // "Test connection": a connection with the values shown; the edited account stays as it is.
    void Button3Click();
    // "Send a test e-mail": one message to EditTestAddress with the values shown, sent in the background;
    // the outcome appears in LabelTestEMail.
    void ButtonSendTestEMailClick();

    TAccountItemData* AccountItemData = nullptr;
    bool AlreadyFilled = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Controls, each with its member's name as objectName (which is how tests find them).
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* EditName = nullptr;
    QLineEdit* EditHost = nullptr;
    QSpinBox* SpinEditPort = nullptr;
    QLineEdit* EditLoginName = nullptr;
    QLineEdit* EditPassword = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QComboBox* ComboBoxSecurity = nullptr;
    QLabel* Label9 = nullptr;
    QComboBox* ComboBoxSSLMethod = nullptr;
    QLabel* LabelClearTextWarning = nullptr; // shown while "None" would send a password in the clear
    QPushButton* Button3 = nullptr;          // Test connection
    QLineEdit* EditTestAddress = nullptr;
    QPushButton* ButtonSendTestEMail = nullptr;
    QLabel* LabelTestEMail = nullptr;
    QLabel* LabelPasswordStore = nullptr; // where the saved password's key is kept
    QPushButton* Button1 = nullptr;       // Save
    QPushButton* Button2 = nullptr;       // Cancel

    void FormCreate();
    void FormShow();
    void ComboBoxSecurityChange();
    void UpdateClearTextWarning();
    void Button1Click();

    TDialogs& FDialogs;
    TMailSender& FSender;
};
