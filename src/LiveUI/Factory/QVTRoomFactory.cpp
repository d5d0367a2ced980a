/*
 * Turns a class's room type and the device into a room screen that is set up for the class. The
 * guards on thread, open class and room type run first; then the class is marked open in the room
 * manager, and only after that is the screen made and set up. That mark is shared state: while it
 * stays set, further calls return null.
 */
#include "LiveUI/Factory/QVTRoomFactory.h"
#include "LiveUI/Factory/QVTRoomFactoryFamilies.h"

#include "Base/Logging/Log.h"
#include "LiveUI/Shell/Controller/QVTLiveRoomViewController.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Runtime/MainQueue.h"

namespace qvt {

std::optional<QVTRoomFactory::Family> QVTRoomFactory::familyForRoomType(std::uint64_t hostRoomType) {
    // The large class and the large code class open the same screens and differ only in the skin
    // flag. The small, grouped and two-teacher rows repeat one name, as their screen does not
    // depend on the device.
    switch (hostRoomType) {
        case QVTHostRoomTypeOneToOne: return Family{"QVTOOLiveRoomViewController_iPad", "QVTOOLiveRoomViewController_iPhone", true};
        case QVTHostRoomTypeSmallClass: return Family{"QVTSCLiveRoomViewController", "QVTSCLiveRoomViewController", true};
        case QVTHostRoomTypeLargeClass: return Family{"QVTLCRoomViewController_iPad", "QVTLCRoomViewController_iPhone", true};
        case QVTHostRoomTypeLargeCodeClass: return Family{"QVTLCRoomViewController_iPad", "QVTLCRoomViewController_iPhone", false};
        case QVTHostRoomTypeGroupedClass: return Family{"QVTGCLiveRoomViewController", "QVTGCLiveRoomViewController", false};
        case QVTHostRoomTypeTwoTeacher: return Family{"QVTTTCLiveRoomViewController", "QVTTTCLiveRoomViewController", false};
        default: return std::nullopt;
    }
}

std::optional<std::string> QVTRoomFactory::screenClassForRoomType(std::uint64_t hostRoomType, const DeviceFacts& device) {
    auto family = familyForRoomType(hostRoomType);
    if (!family) return std::nullopt;
    // Every idiom other than Pad takes the phone class.
    return device.idiom == DeviceIdiom::Pad ? family->padClass : family->phoneClass;
}

QVTRoomFactory::ScreenMaker QVTRoomFactory::defaultScreenMaker() {
    // Both values belong to this call and reach the family makers by reference. A maker that
    // returns a screen may move from them; one that returns null must leave them whole, because
    // the fallback below is built from them.
    return [](const std::string& screenClass, QVTUIServices services, QVTBaseRoomViewController::Options options) {
        families::Screen screen;
        // No prefix here begins another, so the order of the tests does not matter.
        if (screenClass.starts_with("QVTOO")) screen = families::makeOneToOne(screenClass, services, options);
        else if (screenClass.starts_with("QVTSC")) screen = families::makeSmallClass(screenClass, services, options);
        else if (screenClass.starts_with("QVTLC")) screen = families::makeLargeClass(screenClass, services, options);
        else if (screenClass.starts_with("QVTGC")) screen = families::makeGrouped(screenClass, services, options);
        else if (screenClass.starts_with("QVTTTC")) screen = families::makeTwoTeacher(screenClass, services, options);
        if (screen) return screen;
        return families::Screen(std::make_shared<QVTLiveRoomViewController>(std::move(services), std::move(options)));
    };
}

std::string QVTRoomFactory::getSDKVersion() { return Bundle::framework().shortVersion; }

std::shared_ptr<QVTBaseRoomViewController> QVTRoomFactory::createWithClassInfo(
    std::shared_ptr<QVTClassInfo> classInfo, std::shared_ptr<QVTUserInfo> userInfo,
    std::shared_ptr<QVTClassConfigModel> classConfig, QVTUIServices services, QVTBaseRoomViewController::Options options,
    ScreenMaker maker) {
    // Copied out, like the room manager below, because services is moved into the maker before the
    // last log lines.
    const auto logs = services.core.uiLogs;
    if (!isMainThread()) {
        if (logs) QVT_LOG_INFO(logs, "当前线程非主线程，返回liveRoom为 --- nil ");
        return nullptr;
    }
    const auto roomManager = services.roomManager;
    // Runs ahead of the remaining guards, so the language is loaded even when the call is then
    // refused.
    if (roomManager) roomManager->loadCurrentLanguage();
    if (roomManager && roomManager->isInClass()) return nullptr;
    // A missing class counts as type 0, which is not in the table, so it is refused here and
    // classInfo can be dereferenced below.
    const auto screenClass = screenClassForRoomType(classInfo ? classInfo->roomType : 0, services.device);
    if (!screenClass) return nullptr;
    if (roomManager) {
        // Set before the maker runs, so a second create call made during construction or set-up is
        // refused.
        roomManager->setIsInClass(true);
        // A missing teacher or uid stores an empty id, which replaces the one left by an earlier
        // class.
        roomManager->setTeacherId(classInfo->teacher ? classInfo->teacher->uid.value_or("") : "");
    }
    // A maker passed by the caller replaces the choice by family. It must return a screen, as the
    // result is used at once.
    if (!maker) maker = defaultScreenMaker();
    auto screen = maker(*screenClass, std::move(services), std::move(options));
    screen->setupClassRoomWithClassInfo(classInfo, userInfo, classConfig);
    QVT_LOG_INFO(logs, "LiveUISDK version = {}", getSDKVersion());
    QVT_LOG_INFO(logs, "classInfo = {} userInfo = {}  classConfig = {}", classInfo->description(),
                 userInfo ? userInfo->description() : "(null)", classConfig ? classConfig->description() : "(null)");
    QVT_LOG_INFO(logs, "===教室创建成功，返回该对象给上层===");
    return screen;
}

}  // namespace qvt
