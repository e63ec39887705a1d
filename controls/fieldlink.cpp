#include "controls/fieldlink.h"

#include <algorithm>
#include <vector>

#include "platform/core/ansi.h"
#include "platform/ui/controls.h"

namespace velmo {

TFieldLink::~TFieldLink() {
    if (TVelmoDataSource* source = DataSource()) source->UnregisterControl(&control_);
}

void TFieldLink::SetDataSource(TVelmoDataSource* source, bool skipWhenSame) {
    TVelmoDataSource* current = DataSource();
    if (skipWhenSame && source == current) return;
    if (current) current->UnregisterControl(&control_);
    source_ = source;
    sourceAlive_ = source ? source->AliveToken() : std::weak_ptr<const void>();
    if (source) source->RegisterControl(&control_);
}

bool TFieldLink::FieldBlank() const { return Trim(field_).empty(); }

TVelmoDataSet* TFieldLink::DataSet() const {
    TVelmoDataSource* source = DataSource();
    return source ? source->DataSet() : nullptr;
}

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

bool TFieldLink::RemovalOf(TComponent* component) {
    if (!component || component != source_) return false;
    // Read before forgetting: nullptr when the notice is the data source's own destruction.
    TVelmoDataSource* live = DataSource();
    source_ = nullptr;
    sourceAlive_.reset();
    if (live && !live->IsDestroying()) live->UnregisterControl(&control_);
    return true;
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
