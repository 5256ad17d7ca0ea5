// The item editor's controls as the key table names them: showing an item's values in them, reading them
// back, and hearing of a live control's change, each one loop over the table.
#pragma once

#include "app/core/SearchItemKeys.h"

#include <functional>
#include <vector>

class QObject;
class QWidget;

class TItemEditorControls {
public:
    // Finds every shown key's control among form's descendants by its object name. Throws
    // std::logic_error naming a control that is missing or of another kind than the table says.
    explicit TItemEditorControls(const QWidget& form);

    // A detect type that is neither kind leaves the radio buttons as they are.
    void Show(const TSearchItemData& values) const;
    void Read(TSearchItemData& values) const;
    void Read(const TSearchItemKey& key, TSearchItemData& values) const;
    // changed(key) whenever a live control's value changes, for as long as context lives.
    void WatchLive(QObject* context, const std::function<void(const TSearchItemKey&)>& changed) const;

private:
    struct TBound {
        const TSearchItemKey* Key;
        QWidget* Control;
        QWidget* Partner; // the second radio button of a pair
    };
    void Show(const TBound& bound, const TSearchItemData& values) const;
    void Read(const TBound& bound, TSearchItemData& values) const;

    std::vector<TBound> FControls;
};
