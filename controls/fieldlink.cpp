#include "controls/fieldlink.h"

#include <algorithm>
#include <vector>

#include "platform/core/ansi.h"
#include "platform/ui/controls.h"

namespace velmo {

void TFieldLink::SetDataSource(TVelmoDataSource* source, bool skipWhenSame) {
    if (skipWhenSame && source == DataSource()) return;
    source_.Unlink();
    source_.Link(source);
}

bool TFieldLink::FieldBlank() const { return Trim(field_).empty(); }

bool TFieldLink::CanFill() const {
    if (FieldBlank()) return false;
    TVelmoDataSet* dataSet = DataSet();
    return dataSet && dataSet->Active();
}

void TFieldLink::EditOnKeyPress() const {
    TVelmoDataSet* dataSet = DataSet();
    if (!dataSet) return;
    const IFileDataSetPtr& engine = dataSet->Engine();
    if (!(engine.IsOpen() == true)) return;
    if (engine.GetState().ToString() != kStateBrowse) return;
    if (!(engine.IsKeyField(Variant(field_)) == false)) return;
    engine.Edit();
}

bool TFieldLink::ShowsStoredKey() const {
    return !FieldBlank() && DataSet() && DataSet()->IsStoredKey(field_);
}

void FocusNextControl(TWinControl& control) {
    TWinControl* parent = control.Parent();
    if (!parent) return;
    // The parent's own windowed controls in tab order, where the control's TabOrder is its position (the
    // form's tab-order list would also hold the children of containers, whose positions differ).
    std::vector<TWinControl*> order;
    for (int i = 0; i < parent->ControlCount(); ++i)
        if (auto* sibling = dynamic_cast<TWinControl*>(parent->Controls(i))) order.push_back(sibling);
    std::sort(order.begin(), order.end(),
              [](const TWinControl* a, const TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
    const auto takesFocus = [](const TWinControl* c) { return c->CanFocus() && c->TakesFocus(); };
    const auto position = static_cast<std::ptrdiff_t>(control.TabOrder());
    if (position < 0 || position >= static_cast<std::ptrdiff_t>(order.size())) return;
    const auto after = order.begin() + position + 1;
    // From the last position the walk starts again at the first control; otherwise it goes on after the
    // control and ends with the list.
    const auto from = after == order.end() ? order.begin() : after;
    const auto to = after == order.end() ? order.begin() + position : order.end();
    if (auto next = std::find_if(from, to, takesFocus); next != to) (*next)->SetFocus();
}

} // namespace velmo
