/*
 * Publishes Enabled, true by default, and gives a new button its starting size, top offset and
 * alignment.
 */
#include "navigator/navbtn.h"

namespace velmo {

VELMO_DEFINE_CLASS(TNavBtn, TBitBtn) {
    c.Property("Enabled", &TNavBtn::Enabled, &TNavBtn::SetEnabled).Default(true);
}

TNavBtn::TNavBtn(TComponent* owner) : TBitBtn(owner) {
    SetWidth(60);
    SetHeight(28);
    SetTop(2);
    SetNumGlyphs(2);
    SetAlign(alLeft);
}

} // namespace velmo
