#pragma once

// The host's way into a class: picks the room screen for the class's room type, refuses a second
// class while one is open, and prepares the screen for the class. Main thread only.

#include "LiveUI/Shell/Controller/QVTBaseRoomViewController.h"
#include "LiveUI/Context/QVTClassRoomContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTRoomFactory {
public:
    // One row of the family table: the screen a host room type opens on a pad and on other devices,
    // and whether the family's skin is applied at set-up.
    struct Family {
        std::string padClass;
        std::string phoneClass;
        bool appliesSkin = false;
    };
    // The family table (host room types 1-6); none for any other type.
    static std::optional<Family> familyForRoomType(std::uint64_t hostRoomType);
    // The screen class name for the type on this device (pad idiom or not).
    static std::optional<std::string> screenClassForRoomType(std::uint64_t hostRoomType, const DeviceFacts& device);

    using ScreenMaker = std::function<std::shared_ptr<QVTBaseRoomViewController>(
        const std::string& screenClass, QVTUIServices services, QVTBaseRoomViewController::Options options)>;
    // How a screen class is made: by its family's maker, or the live room screen with its plain panes
    // for a family that has no screen of its own.
    static ScreenMaker defaultScreenMaker();

    // A new room screen, or none when refused: not on the main thread, a class already open, or a room
    // type outside 1-6 (a missing class included). A missing user is not refused: the join reports it.
    static std::shared_ptr<QVTBaseRoomViewController> createWithClassInfo(
        std::shared_ptr<QVTClassInfo> classInfo, std::shared_ptr<QVTUserInfo> userInfo,
        std::shared_ptr<QVTClassConfigModel> classConfig, QVTUIServices services,
        QVTBaseRoomViewController::Options options = {}, ScreenMaker maker = nullptr);

    static std::string getSDKVersion();
};

}  // namespace qvt
