/*
 * Shows a dialog with five line edits for one item's sender name, sender address, recipient, copy
 * recipient and subject. The constructor builds the edits with sample texts, wires OK and Cancel,
 * fixes the size through FormCreate and names each control. EditItem loads the item's values, runs
 * the dialog, and copies the edits back only when OK has set ClickedSave; any other way out leaves
 * the item untouched.
 */
#include "app/ui/FormEMail.h"

#include "app/core/SearchItemData.h"
#include "app/ui/FormScaling.h"
#include "app/ui/TitleBarWidth.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

TFormEMail::TFormEMail(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Send e-mail settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    GroupBox1 = new QGroupBox(QStringLiteral(" Options: "), this);
    auto* form = new QFormLayout(GroupBox1);
    // Each edit is a child of the group box and gets a 300-pixel minimum width before scaling.
    auto addEdit = [this, form](const QString& label, const QString& text) {
        auto* edit = new QLineEdit(text, GroupBox1);
        edit->setMinimumWidth(300);
        form->addRow(label, edit);
        return edit;
    };
    // EditItem sets every edit's text, even to an empty one, so these samples only show when the
    // dialog is opened some other way.
    EditFromName = addEdit(QStringLiteral("From name:"), QStringLiteral("My name"));
    EditFrom = addEdit(QStringLiteral("From address:"), QStringLiteral("sender@example.com"));
    EditTo = addEdit(QStringLiteral("To address:"), QStringLiteral("recipient@example.com"));
    EditCC = addEdit(QStringLiteral("CC:"), QStringLiteral("copy.recipient@example.com"));
    EditSubject = addEdit(QStringLiteral("Subject:"), QStringLiteral("Glintwatch notification"));

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &TFormEMail::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFormEMail::Button2Click);
    // Called after the layouts are in place, because it reads layout() and the group's size.
    FormCreate();
    const std::pair<QObject*, const char*> controls[] = {
        {GroupBox1, "GroupBox1"}, {EditFromName, "EditFromName"},
        {EditFrom, "EditFrom"},   {EditTo, "EditTo"},
        {EditCC, "EditCC"},       {EditSubject, "EditSubject"},
        {Button1, "Button1"},     {Button2, "Button2"},
    };
    for (const auto& [control, name] : controls)
        control->setObjectName(QLatin1String(name));
}

void TFormEMail::FormCreate() {
    // With a fixed size constraint the dialog always takes its layout's size hint and the user
    // cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    ScaleForm(this, ProgramScaling());
    // The layout fixes the size: the whole title's width goes to the group, which it follows.
    const QMargins margins = layout()->contentsMargins();
    // For example, a title bar width of 420 with margins of 9 and 9 gives the group at least 402;
    // max keeps a larger minimum that is already set.
    GroupBox1->setMinimumWidth(
        std::max(GroupBox1->minimumWidth(), TitleBarWidth(*this) - margins.left() - margins.right()));
}

void TFormEMail::Button1Click() {
    // Set before accept(), which ends the local loop that exec() runs in EditItem.
    ClickedSave = true;
    accept();
}

void TFormEMail::Button2Click() {
    ClickedSave = false;
    reject();
}

bool TFormEMail::EditItem(TSearchItemData& item) {
    EditFromName->setText(item.EmailFromName);
    EditFrom->setText(item.EmailFromAddress);
    EditTo->setText(item.EmailTo);
    EditCC->setText(item.EmailCC);
    EditSubject->setText(item.EmailSubject);
    // Any way of closing other than "OK" counts as "Cancel".
    ClickedSave = false;
    // Blocks in a local event loop until accept, reject or the close button ends the dialog.
    exec();
    // False after Cancel, Escape or the close button; the item keeps its values.
    if (!ClickedSave)
        return false;
    item.EmailFromName = EditFromName->text();
    item.EmailFromAddress = EditFrom->text();
    item.EmailTo = EditTo->text();
    item.EmailCC = EditCC->text();
    item.EmailSubject = EditSubject->text();
    return true;
}
