#pragma once

// The demo as the room screen's reporting: the screens' reporter with the class's identity block,
// its report host from the user configuration and the room's inner institution id, the award
// animation's event, and the screen's single-file upload for the host.

#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "LiveCore/Model/RoomDataRecords.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvt {
class QVTDataReporter;
class QVTHTTPService;
class QVTUploadFile;
class XOLLogs;
}  // namespace qvt

namespace qvt::demo {

class DemoReporting {
public:
    using Printer = std::function<void(const std::string& line)>;

    // Makes the identity block of this class and user (the screen's set-up).
    DemoReporting(std::shared_ptr<QVTHTTPService> http, std::shared_ptr<XOLLogs> uiLogs, const QVTRoomInfo& info,
                  const QVTUser& user, Printer print);
    ~DemoReporting();

    // The user configuration names the report host ("reportServerUrl"); a blank one changes nothing.
    void userInfoLoaded(const boost::json::object& info);
    // The room's inner institution id, once the class configuration gave it.
    void classInfoLoaded(const QVTRoomInfo& roomInfo);
    // Awards shown while the class has not ended: the award animation's event.
    void awarded(const std::vector<QVTAwardModel>& awards, std::uint64_t classStatus);

    // The screen's upload of one file for its host: zipped, put into object storage, the stored
    // object's address printed. The uploader is made on first use and asks `apiHost` for credentials.
    void uploadWithFilePath(const std::string& filePath, const std::string& uid, std::int64_t index, std::uint64_t env,
                            const std::string& apiHost);

    const std::shared_ptr<QVTDataReporter>& reporter() const { return reporter_; }

private:
    std::shared_ptr<QVTHTTPService> http_;
    std::shared_ptr<QVTDataReporter> reporter_;
    std::shared_ptr<QVTUploadFile> uploader_;
    Printer print_;
};

}  // namespace qvt::demo
