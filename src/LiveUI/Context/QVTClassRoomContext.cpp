/*
 * Fills a new context with empty shared objects. It is defined here because make_shared needs the
 * complete QVTGroupInfo, which the header only forward-declares.
 */
#include "LiveUI/Context/QVTClassRoomContext.h"

#include "LiveCore/Model/RoomDataRecords.h"

namespace qvt {

QVTClassRoomContext::QVTClassRoomContext(QVTUIServices services)
    : classInfo(std::make_shared<QVTClassInfo>()),
      currentUserInfo(std::make_shared<QVTUserInfo>()),
      classConfig(std::make_shared<QVTClassConfigModel>()),
      groupInfo(std::make_shared<QVTGroupInfo>()),
      services(std::move(services)) {}

}  // namespace qvt
