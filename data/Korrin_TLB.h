// Module Korrin_TLB: the binding to the record-file engine (creator, interface wrapper) and the stored
// procedures and triggers that datasets carry.
#pragma once

#include "data/dbmethods.h"
#include "data/enginebinding.h"
