#pragma once

// Stream settings the room derives from the class configuration and the back-ends read. The base
// record is filled by the room; each engine's record starts as a copy of it and adds what that
// engine needs.

#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvt {

struct QVTLiveStreamConfig {
    QVTLiveStreamConfig() = default;
    QVTLiveStreamConfig(const QVTLiveStreamConfig&) = default;
    QVTLiveStreamConfig& operator=(const QVTLiveStreamConfig&) = default;
    virtual ~QVTLiveStreamConfig() = default;

    std::uint64_t fps = 0;
    std::string appId;
    CGSize captureResolution;
    CGSize encodeResolution;
    std::uint64_t gatherCaptureFps = 0;
    std::uint64_t gatherCaptureBitrate = 0;
    CGSize gatherResolution;
    bool enableSoftAEC = false;
    std::string rtmpRecordUrl;
    bool enablePreviewMirror = false;
    std::uint64_t bitRate = 0;
    std::uint64_t streamCount = 0;
    bool musicmodel = false;
    bool enableCaptureMirror = false;

    // A copy of the same engine kind.
    virtual std::shared_ptr<QVTLiveStreamConfig> copy() const;
    // For logs: every setting, credentials masked.
    virtual std::string description() const;

    friend bool operator==(const QVTLiveStreamConfig&, const QVTLiveStreamConfig&) = default;
};

struct QVTZundraLiveStreamConfig : QVTLiveStreamConfig {
    std::string roomId;
    std::string userId;
    std::string businessAppId;
    std::string streamId;
    std::string joinToken;  // what the engine presents when joining; never logged

    // Every base field copied from `base`; the engine's own fields empty.
    static std::shared_ptr<QVTZundraLiveStreamConfig> configWithLiveStreamConfig(const QVTLiveStreamConfig& base);
    std::shared_ptr<QVTLiveStreamConfig> copy() const override;
    std::string description() const override;
};

struct QVTTRTCLiveStreamConfig : QVTLiveStreamConfig {
    std::uint64_t logLevel = 0;  // not read by the back-end
    std::string appSignKey;      // the user signature; never logged
    std::string logPath;

    // Every base field but streamCount, which stays 0.
    static std::shared_ptr<QVTTRTCLiveStreamConfig> configWithLiveStreamConfig(const QVTLiveStreamConfig& base);
    std::shared_ptr<QVTLiveStreamConfig> copy() const override;
    std::string description() const override;
};

struct QVTZegoLiveStreamConfig : QVTLiveStreamConfig {
    std::string appSignKey;  // the signing key; never logged
    std::uint64_t businessType = 0;
    bool hardwareDecoder = false;
    bool hardwareEncoder = false;

    static std::shared_ptr<QVTZegoLiveStreamConfig> configWithLiveStreamConfig(const QVTLiveStreamConfig& base);
    std::shared_ptr<QVTLiveStreamConfig> copy() const override;
    std::string description() const override;
};

}  // namespace qvt
