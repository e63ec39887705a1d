/*
 * Hands the static class descriptions of the dataset, the data source and the stored-method
 * collections and items to RegisterClasses in one call.
 */
#include "data/registration.h"

#include "data/dataset.h"
#include "data/datasource.h"
#include "data/dbmethods.h"

namespace velmo {

void RegisterDataClasses() {
    RegisterClasses({&TVelmoDataSet::StaticClass(), &TVelmoDataSource::StaticClass(), &TDbMethods::StaticClass(),
                     &TDbProcItem::StaticClass(), &TDbProcParams::StaticClass(),
                     &TDbProcParamItem::StaticClass()});
}

} // namespace velmo
