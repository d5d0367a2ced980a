#pragma once

// A fixture for courseware tests against our own sample pages (tools/classroom/pages) in the real web
// engine: a loopback server that serves them, and a wait for a script's answer.

#include "Platform/WebKit/WKWebView.h"
#include "support/TestSupport.h"
#include "support/WebTestServer.h"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace qvt::testing {

inline std::string readPageFile(const std::string& relative) {
    std::ifstream in(std::string(QVT_CLASSROOM_DIR) + "/pages/" + relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class WebPageTest : public ClockTest {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(WKWebView::engineAvailable(&error)) << error;
    }

    void servePage(const std::string& path, const std::string& file) { server.setHTML(path, readPageFile(file)); }

    struct Outcome {
        std::optional<boost::json::value> result;
        std::optional<NSError> error;
    };
    Outcome evaluate(WKWebView& view, const std::string& script) {
        std::optional<Outcome> outcome;
        view.evaluateJavaScript(script, [&](std::optional<boost::json::value> r, std::optional<NSError> e) {
            outcome = Outcome{std::move(r), std::move(e)};
        });
        EXPECT_TRUE(runUntil([&] { return outcome.has_value(); })) << script;
        return outcome.value_or(Outcome{});
    }

    WebTestServer server;
};

}  // namespace qvt::testing
