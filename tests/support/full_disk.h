// Changes made on a disk that is full: each must fail whole, or be made whole.
#pragma once

#include "tests/support/host.h"
#include "tests/support/library.h"

#include <cerrno>
#include <functional>

#include <gmock/gmock.h>

// Fails each write, sync and rename in the configuration folder in turn, as a full disk would, and then none. Each run
// that a fault struck must answer `own_status` and leave `stored()` as it was; the last must succeed and change it.
template <typename Stored>
void expect_all_or_nothing(const std::function<Result()>& change, KOVA_status_t own_status,
                           const std::function<Stored()>& stored)
{
    const Stored before = stored();
    for (int skip = 0;; ++skip) {
        SCOPED_TRACE(testing::Message() << "after " << skip);
        Host::user().inject({.calls = user::file_write | user::file_sync | user::file_rename,
                             .subject = "config/NVQ/kova/",
                             .skip = skip,
                             .error = ENOSPC});
        const Result result = change();
        const bool struck = Host::user().faults_struck() > 0;
        Host::user().clear_faults();
        if (!struck) {
            EXPECT_TRUE(result) << result;
            EXPECT_GT(skip, 0) << "it writes no record";
            EXPECT_NE(stored(), before);
            return;
        }
        EXPECT_EQ(result, failure(own_status));
        EXPECT_THAT(result.message, testing::Not(testing::IsEmpty()));
        ASSERT_EQ(stored(), before);
    }
}
