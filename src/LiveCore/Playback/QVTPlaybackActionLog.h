#pragma once

// Action logs of recorded classes: the "KWZ0" file, the items one record decodes into, and the per-file
// model the replay walks. Files come from object storage: every length is checked against what is there.

#include "Base/Core/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

inline constexpr std::size_t kActionLogFileHeaderSize = 4;
inline constexpr std::size_t kLogFileVersionSize = 4;
inline constexpr std::size_t kActionItemLength = 4;
inline constexpr std::size_t kActiomItemTimeStampSize = 8;
inline constexpr std::size_t kActionItemTypeLengthSize = 4;
inline constexpr std::size_t kActionItemKeyLengthSize = 4;

// Text of a UTF-16 field: a leading byte-order mark picks the order (big-endian without one). None for
// bytes that are not UTF-16 (odd count, lone surrogate).
std::optional<std::string> qvtDecodeUTF16(std::string_view bytes);

class QVTPlaybackActionItem {
public:
    virtual ~QVTPlaybackActionItem() = default;

    // The item of the class its type name picks; none for an item under 12 bytes or an unknown name.
    static std::shared_ptr<QVTPlaybackActionItem> itemWithData(std::string_view bytes);

    // The type name as written in the log ("message", "scribble", …).
    virtual std::string_view typeName() const = 0;

    std::int64_t timestamp = 0;
    std::string data;
    // The payload read as UTF-16, for logging only: made when asked, not for every item decoded.
    std::optional<std::string> debugString() const { return qvtDecodeUTF16(data); }

    // initWithData: keeps the payload; itemWithData runs decode() after construction.
    explicit QVTPlaybackActionItem(std::string_view payload);

protected:
    virtual void decode() {}

    // Bounds-checked reads of the payload: a range that does not fit is empty, an integer past the end 0.
    std::uint32_t readU32(std::size_t offset) const;
    // The bytes after the length at `offset`; `next` gets the offset after the bytes actually taken.
    std::string_view readField(std::size_t offset, std::size_t& next) const;
};

class QVTVersionActionItem final : public QVTPlaybackActionItem {
public:
    using QVTPlaybackActionItem::QVTPlaybackActionItem;
    std::string_view typeName() const override { return "version"; }
    std::optional<std::string> clientVersion;

protected:
    void decode() override;
};

class QVTJoinActionItem final : public QVTPlaybackActionItem {
public:
    using QVTPlaybackActionItem::QVTPlaybackActionItem;
    std::string_view typeName() const override { return "join"; }
    std::optional<std::string> classInfo;
    std::optional<std::string> streamServiceName;

protected:
    void decode() override;
};

class QVTExitActionItem final : public QVTPlaybackActionItem {
public:
    using QVTPlaybackActionItem::QVTPlaybackActionItem;
    std::string_view typeName() const override { return "exit"; }
    std::int32_t reason = 0;

protected:
    void decode() override;
};

class QVTStartClassActionItem final : public QVTPlaybackActionItem {
public:
    using QVTPlaybackActionItem::QVTPlaybackActionItem;
    std::string_view typeName() const override { return "start"; }
};

class QVTEndClassActionItem final : public QVTPlaybackActionItem {
public:
    using QVTPlaybackActionItem::QVTPlaybackActionItem;
    std::string_view typeName() const override { return "end"; }
};

class QVTMessageActionItem final : public QVTPlaybackActionItem {
public:
    using QVTPlaybackActionItem::QVTPlaybackActionItem;
    std::string_view typeName() const override { return "message"; }
    // The receiver; the empty text means everyone.
    std::optional<std::string> userID;
    std::optional<std::string> message;

protected:
    void decode() override;
};

class QVTControlActionItem final : public QVTPlaybackActionItem {
public:
    using QVTPlaybackActionItem::QVTPlaybackActionItem;
    std::string_view typeName() const override { return "control"; }
    std::int32_t type = 0;  // 2: award
    std::optional<std::string> message;

protected:
    void decode() override;
};

class QVTScribbleActionItem final : public QVTPlaybackActionItem {
public:
    using QVTPlaybackActionItem::QVTPlaybackActionItem;
    std::string_view typeName() const override { return "scribble"; }
    // One whiteboard packet, undecoded.
    std::string scribbleData;

protected:
    void decode() override;
};

using QVTPlaybackActionItemPtr = std::shared_ptr<QVTPlaybackActionItem>;

// Why an action log was not read to its end.
inline constexpr std::string_view kQVTActionLogErrorDomain = "com.qvt.error.actionlog";
enum QVTActionLogErrorCode : std::int64_t {
    QVTActionLogNotALog = 1,    // no "KWZ0" header
    QVTActionLogCutRecord = 2,  // the file ends inside a record's length or its bytes
    QVTActionLogBadLength = 3,  // a record's length has its top bit set
};

class QVTPlaybackActionLogDecoder {
public:
    explicit QVTPlaybackActionLogDecoder(std::string data) : logData(std::move(data)) {}

    bool checkLogFileValid() const;
    // Items in file order. A record running past the end, or with its length's top bit set, ends
    // decoding with an error; the items before it stay. Items of unknown kinds are skipped.
    PartialResult<std::vector<QVTPlaybackActionItemPtr>> decode() const;

    const std::string logData;
};

// One log file on disk.
struct QVTPlaybackActionLogItem {
    std::string filePath;
    std::uint64_t beginTime = 0;
};

// One log file during replay: decoded only while cached.
class QVTPlaybackActionLogModel {
public:
    QVTPlaybackActionLogModel(QVTPlaybackActionLogItem logItem, std::uint64_t endTime)
        : logItem(std::move(logItem)), endTime(endTime) {}

    void cacheData();
    void cleanData();
    QVTPlaybackActionItemPtr currentActionItem() const;
    QVTPlaybackActionItemPtr nextActionItem() const;
    QVTPlaybackActionItemPtr gotoNextItem();
    QVTPlaybackActionItemPtr gotoFirstItem();

    const QVTPlaybackActionLogItem logItem;
    const std::uint64_t endTime;
    bool cached = false;
    std::unique_ptr<QVTPlaybackActionLogDecoder> logDecoder;
    std::vector<QVTPlaybackActionItemPtr> actionItems;
    std::size_t currentItemIndex = 0;
};

}  // namespace qvt
