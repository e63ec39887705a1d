// GoogleTest assertions on a TStatus: that it is OK, with its message when it is not.
//
//     ASSERT_OK(store->Insert(values, &record));
#pragma once

#include "engine/status.h"

#include <gtest/gtest.h>

#define VELMO_STATUS_OK(assertion, expr)                                                                     \
    do {                                                                                                     \
        const ::velmo::TStatus status_ = (expr);                                                             \
        assertion(status_.ok()) << status_.Message();                                                        \
    } while (0)

#define ASSERT_OK(expr) VELMO_STATUS_OK(ASSERT_TRUE, expr)
#define EXPECT_OK(expr) VELMO_STATUS_OK(EXPECT_TRUE, expr)
