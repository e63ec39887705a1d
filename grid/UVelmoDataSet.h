// Module UVelmoDataSet, grid part: the record grid with its columns and cells.
#pragma once

#include "data/UVelmoDataSet.h"
#include "grid/columns.h"
#include "grid/dbgrid.h"
#include "grid/gridcell.h"
#include "grid/registration.h"
