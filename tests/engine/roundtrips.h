// Round trips to the server behind an engine object: what an operation costs on a network, counted by
// the register's connection (engine/server/connection.h).
#pragma once

#include "engine/filedataset.h"
#include "engine/filedatasetimpl.h"
#include "engine/server/store.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace velmo::testing {

// The round trips of the engine object's open register so far; a failed assertion when it has no
// register open (closed, or a record file).
inline std::int64_t ServerRoundTrips(IFileDataSet* dataset) {
    const auto* engine = dynamic_cast<const filedataset::TFileDataSet*>(dataset);
    const auto* server = engine ? dynamic_cast<const TServerStore*>(engine->Store()) : nullptr;
    EXPECT_NE(server, nullptr) << "the engine object has no register open";
    return server ? server->RoundTrips() : 0;
}

} // namespace velmo::testing
