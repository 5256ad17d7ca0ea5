/*
 * Binds each search item key that has a control to the form widget of that name, then copies
 * values between a TSearchItemData and those widgets. The constructor checks each widget's type
 * against its key's kind once, so Show and Read cast without further checks. Each key's Field is a
 * variant of member pointers, and the type of the field it points at chooses the widget type in
 * Show and Read. WatchLive connects the change signals of live controls to one callback.
 */
#include "app/ui/ItemEditorControls.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <stdexcept>
#include <string>
#include <type_traits>

namespace {

QWidget* FindControl(const QWidget& form, std::string_view name, TItemControlKind kind) {
    // The lookup searches every descendant by object name. A missing widget gives null, which
    // fails every qobject_cast, so a missing control and one of the wrong type both throw below. A
    // ckNone kind also throws.
    auto* control = form.findChild<QWidget*>(QString::fromLatin1(name.data(), qsizetype(name.size())));
    bool fits = false;
    switch (kind) {
    case ckCheckBox:
        fits = qobject_cast<QCheckBox*>(control) != nullptr;
        break;
    case ckEdit:
        fits = qobject_cast<QLineEdit*>(control) != nullptr;
        break;
    case ckTrackBar:
        fits = qobject_cast<QSlider*>(control) != nullptr;
        break;
    case ckRadioPair:
        fits = qobject_cast<QRadioButton*>(control) != nullptr;
        break;
    case ckNone:
        break;
    }
    if (!fits)
        throw std::logic_error("The item editor has no control \"" + std::string(name) + "\" of its kind.");
    return control;
}

} // namespace

TItemEditorControls::TItemEditorControls(const QWidget& form) {
    for (const TSearchItemKey& key : SearchItemKeys()) {
        const TItemControl& control = key.Control;
        if (control.Kind == ckNone)
            continue;
        // A partner is looked up only for radio pairs. Key points at the table entry itself, and
        // Read(key, values) matches on that address.
        FControls.push_back(
            {&key, FindControl(form, control.Name, control.Kind),
             control.Kind == ckRadioPair ? FindControl(form, control.Partner, ckRadioPair) : nullptr});
    }
}

void TItemEditorControls::Show(const TSearchItemData& values) const {
    for (const TBound& bound : FControls)
        Show(bound, values);
}

void TItemEditorControls::Read(TSearchItemData& values) const {
    for (const TBound& bound : FControls)
        Read(bound, values);
}

// Only bindings whose Key is this exact entry are read; a key without a control reads nothing.
void TItemEditorControls::Read(const TSearchItemKey& key, TSearchItemData& values) const {
    for (const TBound& bound : FControls) {
        if (bound.Key == &key)
            Read(bound, values);
    }
}

void TItemEditorControls::Show(const TBound& bound, const TSearchItemData& values) const {
    std::visit(
        [&](auto field) {
            // Strings go to line edits, bools to check boxes and detect types to the radio pair.
            // Any other field type is treated as a slider value.
            const auto& value = values.*field;
            using TValue = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<TValue, QString>) {
                static_cast<QLineEdit*>(bound.Control)->setText(value);
            } else if constexpr (std::is_same_v<TValue, bool>) {
                static_cast<QCheckBox*>(bound.Control)->setChecked(value);
            } else if constexpr (std::is_same_v<TValue, TDetectType>) {
                // dtPicture checks the first button and dtChange checks the partner.
                if (value == dtPicture)
                    static_cast<QRadioButton*>(bound.Control)->setChecked(true);
                else if (value == dtChange)
                    static_cast<QRadioButton*>(bound.Partner)->setChecked(true);
            } else {
                static_cast<QSlider*>(bound.Control)->setValue(value);
            }
        },
        bound.Key->Field);
}

void TItemEditorControls::Read(const TBound& bound, TSearchItemData& values) const {
    std::visit(
        [&](auto field) {
            auto& value = values.*field;
            using TValue = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<TValue, QString>)
                value = static_cast<QLineEdit*>(bound.Control)->text();
            else if constexpr (std::is_same_v<TValue, bool>)
                value = static_cast<QCheckBox*>(bound.Control)->isChecked();
            else if constexpr (std::is_same_v<TValue, TDetectType>)
                value = static_cast<QRadioButton*>(bound.Control)->isChecked() ? dtPicture : dtChange;
            else
                value = static_cast<TValue>(static_cast<QSlider*>(bound.Control)->value());
        },
        bound.Key->Field);
}

void TItemEditorControls::WatchLive(QObject* context,
                                    const std::function<void(const TSearchItemKey&)>& changed) const {
    for (const TBound& bound : FControls) {
        if (!bound.Key->Control.Live)
            continue;
        const TSearchItemKey& key = *bound.Key;
        // notify holds its own copy of changed and refers to the table entry. Each connection ends
        // when context is destroyed.
        const auto notify = [changed, &key] { changed(key); };
        switch (key.Control.Kind) {
        case ckCheckBox:
        // For a radio pair only the first button is watched. Its toggled signal fires both when it
        // is checked and when it is unchecked.
        case ckRadioPair:
            QObject::connect(static_cast<QAbstractButton*>(bound.Control), &QAbstractButton::toggled, context,
                             notify);
            break;
        case ckEdit:
            QObject::connect(static_cast<QLineEdit*>(bound.Control), &QLineEdit::textChanged, context,
                             notify);
            break;
        case ckTrackBar:
            QObject::connect(static_cast<QSlider*>(bound.Control), &QSlider::valueChanged, context, notify);
            break;
        case ckNone:
            break;
        }
    }
}
