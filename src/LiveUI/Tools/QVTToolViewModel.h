#pragma once

// The base of the classroom tools the teacher drives (timer, dice, race-to-answer): each takes the
// "command" object of its messages and can be closed by its host. Main queue only.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qvt {

class QVTToolViewModel {
public:
    virtual ~QVTToolViewModel() = default;
    virtual void onToolMessage(const boost::json::object& command) { (void)command; }
    virtual void close() {}

    // A command's string field; none when missing or not a string.
    static std::optional<std::string> stringField(const boost::json::object& command, std::string_view key);
    // A command's integer field from a number or a numeric text; none when missing or not a number.
    static std::optional<std::int64_t> integerField(const boost::json::object& command, std::string_view key);

protected:
    explicit QVTToolViewModel(QVTClassRoomContextPtr context)
        : context_(context ? std::move(context) : std::make_shared<QVTClassRoomContext>()) {}
    ClockPtr clock() const { return context_->services.clock; }
    ExecutorPtr mainExecutor() const { return context_->services.mainExecutor; }
    std::string text(std::string_view key) const;
    void warn(const std::string& line) const;

    QVTClassRoomContextPtr context_;
};

}  // namespace qvt
