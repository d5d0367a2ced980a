#pragma once

// Recorded whiteboard traffic shown on an area: the bytes are cut into packets and each packet is
// applied through a private network source, exactly as the same packet arriving live would be. The
// recorded client's own sends (requests) replay like the notifications they became.

#include "DoodleSDK/Controller/QVTDoodleDataSource.h"
#include "DoodleSDK/Controller/QVTDoodleNetDataSource.h"
#include "DoodleSDK/MessageRef/QVTDoodlePacketDecoder.h"

#include <memory>

namespace qvt {

class QVTDoodleLocalDataDataSource final : public QVTDoodleDataSource, public PacketDecoderDelegate {
public:
    // Recorded bytes go to the framer in pieces of this size.
    static constexpr std::size_t kPieceSize = 200;

    QVTDoodleLocalDataDataSource(std::int32_t userId, std::string userName,
                                 std::weak_ptr<QVTDoodleDataRequestDelegate> request);

    void registerDelegate(const std::shared_ptr<QVTDoodleDataSourceDelegate>& area) override {
        netDataSource->registerDelegate(area);
    }
    void unregisterDelegate(const QVTDoodleDataSourceDelegate* area) override { netDataSource->unregisterDelegate(area); }
    // Recorded data never asks the server for stored lines.
    void delegateDocumentChanged(QVTDoodleDataSourceDelegate&) override {}
    std::uint32_t sourceOption() const override { return kQVTDoodleSourceRecorded; }

    void showDoodleWithData(DoodleByteView data);
    void packetDecoderDidDecode(DoodleByteView packet) override;

    // No data-request delegate: anything it would ask of the server is dropped.
    std::shared_ptr<QVTDoodleNetDataSource> netDataSource;

private:
    QVTDoodlePacketDecoder dataDecoder_;
};

}  // namespace qvt
