// The "Send e-mail settings" dialog: the five e-mail fields of one item.
#pragma once

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QPushButton;
struct TSearchItemData;

class TFormEMail : public QDialog {
    Q_OBJECT
public:
    explicit TFormEMail(QWidget* parent = nullptr);

    // Fills the edits from the item, shows the dialog modally and, after "OK", copies the edits back.
    // True when the item was changed.
    bool EditItem(TSearchItemData& item);

    bool ClickedSave = false; // the outcome of the last showing

private:
    // Controls, each with its member's name as objectName (which is how tests find them).
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* EditFromName = nullptr;
    QLineEdit* EditFrom = nullptr;
    QLineEdit* EditTo = nullptr;
    QLineEdit* EditCC = nullptr;
    QLineEdit* EditSubject = nullptr;
    QPushButton* Button1 = nullptr; // OK
    QPushButton* Button2 = nullptr; // Cancel

    void FormCreate();
    void Button1Click();
    void Button2Click();
};
