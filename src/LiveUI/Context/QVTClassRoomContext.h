#pragma once

// One per room screen: the host's inputs, what the screen learns during the class, and the UI
// services. Every pane of the screen reads it; the screen creates it and keeps it for its life.

#include "LiveUI/Context/QVTClassConfigModel.h"
#include "LiveUI/Context/QVTClassInfo.h"
#include "LiveUI/Context/QVTUIServices.h"
#include "LiveUI/Context/QVTUserInfo.h"

#include <memory>
#include <optional>
#include <string>

namespace qvt {

struct QVTGroupInfo;

class QVTClassRoomContext {
public:
    // Empty class, user, configuration and group: none of them is missing until the screen's set-up
    // stores the host's objects (which may be missing).
    explicit QVTClassRoomContext(QVTUIServices services = {});

    // The host's class, updated during the class.
    std::shared_ptr<QVTClassInfo> classInfo;
    // The student using the app.
    std::shared_ptr<QVTUserInfo> currentUserInfo;
    std::shared_ptr<QVTClassConfigModel> classConfig;
    // The student's group in a grouped class; set by the grouped screen.
    std::shared_ptr<QVTGroupInfo> groupInfo;
    // The document pane fills the screen; a refresh clears it.
    bool isDocFullScreen = false;
    // Engine credentials of the large-class stream from the class information; set by the
    // large-class screen, read by its stream player. Never logged.
    std::optional<std::string> trtcSdkAppId, trtcUserId, trtcUserSig, trtcUserSubId, trtcUserSubSig;

    QVTUIServices services;
};

using QVTClassRoomContextPtr = std::shared_ptr<QVTClassRoomContext>;

}  // namespace qvt
