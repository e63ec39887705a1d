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
    if (engine.GetState().ToString() != "Browse") return;
    if (!(engine.IsKeyField(Variant(field_)) == false)) return;
    engine.Edit();
}

bool TFieldLink::ShowsStoredKey() const {
    if (FieldBlank()) return false;
    TVelmoDataSet* dataSet = DataSet();
    if (!dataSet) return false;
    const IFileDataSetPtr& engine = dataSet->Engine();
    if (!(engine.IsOpen() == true)) return false;
    const String state = engine.GetState().ToString();
    if (state != "Browse" && state != "Edit") return false;
    return engine.IsKeyField(Variant(field_)) == true;
}

void FocusNextControl(TWinControl& control) {
    TWinControl* parent = control.Parent();
    if (!parent) return;
    std::vector<TWinControl*> order;
    parent->GetTabOrderList(order);
    auto it = std::find(order.begin(), order.end(), &control);
    if (it == order.end()) return;
    if (std::next(it) == order.end()) {
        order.front()->SetFocus();
        return;
    }
    for (auto next = std::next(it); next != order.end(); ++next) {
        if ((*next)->CanFocus()) {
            (*next)->SetFocus();
            return;
        }
    }
}

} // namespace velmo
