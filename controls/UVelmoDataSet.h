// Module UVelmoDataSet, field-control part: the seven single-field data-aware controls.
#pragma once

#include "controls/dbansi.h"
#include "controls/dbweb.h"
#include "controls/dbwide.h"
#include "controls/registration.h"
#include "data/UVelmoDataSet.h"
