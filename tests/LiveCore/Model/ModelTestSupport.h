#pragma once

#include "Base/JSON/RecordDefine.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qvt::modeltest {

inline boost::json::object obj(const char* text) { return boost::json::parse(text).as_object(); }

// One shape we send: the record as the sender builds it, and the exact object that must go out.
struct Golden {
    const char* name;
    std::function<RecordResult<boost::json::object>()> write;
    const char* expected;
};

inline void expectGolden(const std::vector<Golden>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = c.write();
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(boost::json::value(*written), boost::json::parse(c.expected))
            << "written: " << boost::json::serialize(*written);
    }
}

template <class R>
std::function<RecordResult<boost::json::object>()> writing(R record) {
    return [record = std::move(record)] { return writeRecord(record); };
}

// Reads `text` as R, failing the test when there is no record.
template <class R>
R read(const char* text) {
    auto r = readRecordText<R>(text);
    EXPECT_TRUE(r) << r.error();
    return r ? std::move(*r) : R{};
}

}  // namespace qvt::modeltest
