// Module UVelmoDataSet, data-access part: the dataset, the data source with its control dispatch, and
// the field accessor.
#pragma once

#include "data/collectrule.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/dispatch.h"
#include "data/recordstate.h"
#include "data/registration.h"
#include "data/sourcelink.h"
#include "data/warpfield.h"
