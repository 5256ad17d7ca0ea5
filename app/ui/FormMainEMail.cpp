// The e-mail settings: the SMTP account dialog from the menu, the selected item's e-mail fields from the
// editor's "settings..." link.
#include "app/ui/FormMain.h"

#include "app/ui/FormEMail.h"
#include "app/ui/FormEditSMTPAccount.h"

void TFormMain::MenuEMailSettingsClick() {
    int result = QDialog::Rejected;
    {
        TFormEditSMTPAccount form(FDialogs, FApp.SMTPAccount(), FApp.MailSender(), this);
        result = form.exec();
    }
    // Whatever a cancelled dialog did, the stored account is taken again.
    if (result == QDialog::Accepted)
        FApp.SaveSMTPSettings();
    else
        FApp.LoadSMTPSettings();
}

void TFormMain::Button7Click() {
    const TSearchItemPtr item = FSearchItems->SelectedItem();
    if (item == nullptr)
        return;
    if (FFormEMail == nullptr)
        FFormEMail = new TFormEMail(this);
    FFormEMail->EditItem(*item);
}
