#pragma once

// What a seat view needs from outside: pictures (skin, else the framework's), texts, the device
// idiom, and the clock and main queue for its delayed updates.

#include "LiveUI/Context/QVTUIServices.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"
#include "Platform/Runtime/MainQueue.h"

#include <memory>
#include <string>
#include <string_view>

namespace qvt {

struct QVTSeatServices {
    std::shared_ptr<QVTLiveUISkinManager> skinManager;
    std::shared_ptr<QVTLiveRoomManager> roomManager;
    bool isPad = false;
    ClockPtr clock;
    ExecutorPtr mainExecutor;

    static QVTSeatServices from(const QVTUIServices& services) {
        QVTSeatServices s;
        s.skinManager = services.skinManager;
        s.roomManager = services.roomManager;
        s.isPad = services.isPad();
        s.clock = services.clock;
        s.mainExecutor = services.mainExecutor;
        return s;
    }

    template <class T>
    T byIdiom(T phone, T pad) const {
        return isPad ? pad : phone;
    }
    // The framework's picture of that name, or none.
    UIImagePtr frameworkImage(std::string_view name) const {
        return skinManager ? skinManager->loadLocalBundleImage(name)
                           : QVTLiveUISkinManager::loadLocalBundleImage(name, ImageBundle::framework());
    }
    // The skin's picture, else the framework's, else an empty picture.
    UIImagePtr skinImage(const UIImagePtr& skin, std::string_view name) const {
        if (skinManager) return skinManager->qvtSkinImage(skin, name);
        if (skin) return skin;
        auto image = QVTLiveUISkinManager::loadLocalBundleImage(name, ImageBundle::framework());
        return image ? image : std::make_shared<UIImage>();
    }
    std::shared_ptr<QVTVideoContext> videoContext() const {
        return skinManager ? skinManager->videoContext() : nullptr;
    }
    // The language table's text for the key (empty when it has none).
    std::string text(std::string_view key) const { return roomManager ? roomManager->getLanguageForKey(key) : std::string(); }
};

}  // namespace qvt
