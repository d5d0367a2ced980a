/*
 * Replays recorded whiteboard bytes. showDoodleWithData feeds them to the decoder, which hands
 * packets back through packetDecoderDidDecode; the packet's number then picks the message reader
 * and the method of the private network source that applies the result.
 */
#include "DoodleSDK/Controller/QVTDoodleLocalDataDataSource.h"

#include "Base/Logging/Log.h"
#include "DoodleSDK/MessageRef/DoodleMessages.h"
#include "DoodleSDK/Model/QVTDoodleViewModel.h"

#include <algorithm>

namespace qvt {

// The given request delegate goes to the base alone; the private source gets an empty one, so
// replay sends nothing through it. The name is used twice and is therefore copied.
QVTDoodleLocalDataDataSource::QVTDoodleLocalDataDataSource(std::int32_t userId, std::string userName,
                                                           std::weak_ptr<QVTDoodleDataRequestDelegate> request)
    : QVTDoodleDataSource(userId, userName, std::move(request)),
      netDataSource(std::make_shared<QVTDoodleNetDataSource>(userId, userName, std::weak_ptr<QVTDoodleDataRequestDelegate>{})) {}

void QVTDoodleLocalDataDataSource::showDoodleWithData(DoodleByteView data) {
    if (data.size() < kPieceSize) {
        dataDecoder_.decodeData(data, this);
        return;
    }
    // 450 bytes go in as 200, 200 and 50; min keeps the last piece inside the data.
    for (std::size_t at = 0; at < data.size(); at += kPieceSize)
        dataDecoder_.decodeData(data.subspan(at, std::min(kPieceSize, data.size() - at)), this);
}

void QVTDoodleLocalDataDataSource::packetDecoderDidDecode(DoodleByteView packet) {
    DoodleMessageReader::readStreamData(packet, [&](std::int32_t, std::int32_t number) {
        switch (number) {
            // Both numbers of a pair use the same reader, so a recorded request draws just like
            // its notification. A packet the reader rejects is skipped.
            case 5:
            case 10005:
                if (auto m = DoodleDynamicMessageNoti::initWithReceivedStream(packet)) netDataSource->doodleDynamicNoti(*m);
                break;
            case 12:
            case 10012:
                if (auto m = DoodleLaserMessageNoti::initWithReceivedStream(packet)) netDataSource->doodleLaserNoti(*m);
                break;
            case 1006:
            case 3006:
                QVT_LOG_INFO(QVTDoodleLogger::sharedLogger(), "涂鸦信道--------->接受静态涂鸦数据");
                if (auto m = DoodleStaticMessageReceive::initWithReceivedStream(packet))
                    netDataSource->doodleStaticDataMessageReceive(*m);
                break;
            // Only logged: this request for static data carries nothing that is applied here.
            case 10013:
                QVT_LOG_INFO(QVTDoodleLogger::sharedLogger(), "涂鸦信道--------->同步到静态涂鸦请求数据");
                break;
            default:
                break;
        }
    });
}

}  // namespace qvt
