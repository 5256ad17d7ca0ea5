#include "app/core/SearchItemKeys.h"

#include <array>

namespace {

using D = TSearchItemData;

const std::array<TSearchItemKey, 30> Keys{{
    {"Search item name", &D::SearchItemName, ikdFixed, u"Unnamed search item"},
    {"Active", &D::Active, ikdFixed, false},
    {"Search picture file name", &D::SearchPictureFileName, ikdFixed,
     u"Please specify a search image file name..."},
    {"Difference tolerance", &D::DifferenceTolerance, ikdEditor, 0},
    {"Log", &D::Log, ikdEditor, true},
    {"Play sound", &D::PlaySound, ikdEditor, true},
    {"Audio file name", &D::AudioFileName, ikdEditor,
     u"Select an audio file else the default sound will be played..."},
    {"Audio loop", &D::AudioLoop, ikdEditor, false},
    {"Pop-up dialog", &D::PopUpDialog, ikdEditor, true},
    {"Pop-up notification", &D::PopUpBalloon, ikdEditor, true},
    {"Send e-mail", &D::SendEMail, ikdEditor, false},
    {"Send e-mail only once", &D::SendEMailOnce, ikdFixed, true},
    {"Attach screenshot", &D::AttachScreenshot, ikdFixed, false},
    {"Crop search screen", &D::CropSearchScreen, ikdFixed, false},
    {"Search screen left", &D::SearchScreenLeft, ikdFixed, 0},
    {"Search screen top", &D::SearchScreenTop, ikdFixed, 0},
    {"Search screen width", &D::SearchScreenWidth, ikdFixed, 0},
    {"Search screen height", &D::SearchScreenHeight, ikdFixed, 0},
    {"Run a command", &D::RunCommand, ikdEditor, false},
    {"Run a command log file name as param", &D::RunCommandLogFileNameAsParam, ikdEditor, false},
    {"Run a command string", &D::RunCommandString, ikdEditor,
     u"Specify an executable file, command with arguments or shell script..."},
    {"Detect type", &D::DetectType, ikdFixed, 0},
    {"Dynamic change", &D::DynamicChange, ikdFixed, false},
    {"Transparency", &D::Transparency, ikdFixed, 0},
    {"Report only once", &D::ReportOnlyOnce, ikdFixed, false},
    {"E-mail from name", &D::EmailFromName, ikdRecord, {}},
    {"E-mail from", &D::EmailFromAddress, ikdRecord, {}},
    {"E-mail to", &D::EmailTo, ikdRecord, {}},
    {"E-mail cc", &D::EmailCC, ikdRecord, {}},
    {"E-mail Subject", &D::EmailSubject, ikdRecord, {}},
}};

} // namespace

std::span<const TSearchItemKey> SearchItemKeys() {
    return Keys;
}

void CopyItemFields(const TSearchItemData& source, TSearchItemData& target, TItemKeyDefault kind) {
    for (const TSearchItemKey& key : Keys) {
        if (key.Default == kind)
            std::visit([&](auto field) { target.*field = source.*field; }, key.Field);
    }
}

TItemEditorDefaults::TItemEditorDefaults() {
    for (const TSearchItemKey& key : Keys) {
        if (key.Default != ikdEditor)
            continue;
        std::visit(
            [&](auto field) {
                using TValue = std::remove_reference_t<decltype(this->*field)>;
                if constexpr (std::is_same_v<TValue, QString>)
                    this->*field = QString::fromUtf16(std::get<const char16_t*>(key.FixedDefault));
                else if constexpr (std::is_same_v<TValue, bool>)
                    this->*field = std::get<bool>(key.FixedDefault);
                else
                    this->*field = static_cast<TValue>(std::get<int32_t>(key.FixedDefault));
            },
            key.Field);
    }
}
