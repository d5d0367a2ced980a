#pragma once

#include "Base/Core/Result.h"
#include "Base/JSON/JSONPages.h"
#include "SocketIO/EnginePacket.h"
#include "SocketIO/SocketValue.h"

#include <boost/json/array.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

enum class QVTSocketPacketType : int {
    connect = 0,
    disconnect = 1,
    event = 2,
    ack = 3,
    error = 4,
    binaryEvent = 5,
    binaryAck = 6,
};

// One socket.io packet: namespace, ack id, type, data items and binary attachments.
class QVTSocketPacket {
public:
    QVTSocketPacket(QVTSocketPacketType type, SocketItems data, std::int64_t ID, std::string nsp,
                    std::int64_t placeholders = -1, std::vector<SocketBytes> binary = {});
    // A copy's values are its own and are destroyed as usual.
    QVTSocketPacket(const QVTSocketPacket& other);
    QVTSocketPacket(QVTSocketPacket&& other) noexcept = default;
    QVTSocketPacket& operator=(const QVTSocketPacket& other);
    QVTSocketPacket& operator=(QVTSocketPacket&& other) noexcept;
    ~QVTSocketPacket();

    QVTSocketPacketType type() const { return type_; }
    const std::string& nsp() const { return nsp_; }
    std::int64_t ID() const { return id_; }
    const std::vector<SocketBytes>& binary() const { return binary_; }
    const SocketItems& data() const { return data_; }
    // The values may change: they are destroyed as usual, not handed back with their pages.
    SocketItems& mutableData() {
        decoded_.drop();
        return data_;
    }
    std::int64_t placeholders() const { return placeholders_; }

    // The text form of the first data item ("" without data).
    std::string event() const;
    // The data without its first item.
    SocketItems args() const;
    // Leaves the data without its first item, in place (no copy of the others).
    void dropEventName();
    std::string packetString() const;
    std::string description() const;

    // Takes one received attachment; true once the packet has all it announced.
    bool addData(SocketBytes data);
    // Replaces the placeholders in the data with the attachments.
    void fillInPlaceholders();

    static QVTSocketPacket packetFromEmitItems(const SocketItems& items, std::int64_t ID, std::string nsp, bool ack,
                                               bool checkForBinary);
    static QVTSocketPacketType findTypeWithBinCount(std::size_t count, bool ack);
    static SocketItems deconstructData(const SocketItems& items, std::vector<SocketBytes>& binary);
    static SocketValue shredData(const SocketValue& item, std::vector<SocketBytes>& binary);

private:
    friend class QVTSocketParser;
    // Lets go of the decoded values at once when the record of their blocks still holds them all.
    void releaseDecoded() noexcept;

    QVTSocketPacketType type_;
    SocketItems data_;
    std::int64_t id_;
    std::string nsp_;
    std::int64_t placeholders_;
    std::vector<SocketBytes> binary_;
    // The page blocks of the decoded data, exactly those of the values in data_ (empty for a
    // packet that was not decoded, or whose values were handed out to change).
    JSONPageRecord decoded_;
};


// The socket.io decoder: packet texts to packets, and binary packets completed by their
// attachments in order.
class QVTSocketParser {
public:
    // A packet, or the error (with one error line, none for an empty text) when the text does not decode.
    static Result<QVTSocketPacket> parseSocketMessage(std::string_view text);
    // The same without the line.
    static Result<QVTSocketPacket> parseString(std::string_view text);
    // JSON text that must be a list.
    static Result<boost::json::array> parseData(std::string_view text);

    // Parks a binary packet until its attachments have arrived.
    void addWaitingPacket(QVTSocketPacket packet);
    // Hands one attachment to the last waiting packet; answers that packet once it is complete.
    std::optional<QVTSocketPacket> parseBinaryData(SocketBytes data);
    const std::deque<QVTSocketPacket>& waitingPackets() const { return waiting_; }
    void clearWaitingPackets() { waiting_.clear(); }

private:
    std::deque<QVTSocketPacket> waiting_;
};

}  // namespace qvt
