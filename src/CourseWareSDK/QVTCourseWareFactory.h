#pragma once

// How the document view model makes the courseware of a document: one operation per kind, so the
// kinds' services (web engine context, player, picture loader) are chosen in one place.

#include "CourseWareSDK/AVCourseWare/QVTAVCourseWare.h"
#include "CourseWareSDK/ImageCourseWare/QVTImageCourseWare.h"
#include "CourseWareSDK/ViewCourseWare/QVTViewCourseWare.h"
#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"

#include <cstdint>
#include <memory>

namespace qvt {

class QVTCourseWareFactory {
public:
    virtual ~QVTCourseWareFactory() = default;
    virtual QVTWebCourseWarePtr makeWebCourseWare() = 0;
    // scalingMode 0 fit, 1 fill (the player is made in fit mode whatever it is).
    virtual QVTAVCourseWarePtr makeAVCourseWare(std::uint64_t scalingMode) = 0;
    virtual QVTImageCourseWarePtr makeImageCourseWare() = 0;
    virtual QVTViewCourseWarePtr makeViewCourseWare() = 0;
};

struct QVTCourseWareServices {
    QVTWebCourseWareSettings web;
    // Empty: the player module's recorded-video player.
    QVTCourseWarePlayerMaker makePlayer;
    // Empty: the HTTP client's loader.
    std::shared_ptr<QVTCourseWareImageLoader> imageLoader;
};

class QVTDefaultCourseWareFactory final : public QVTCourseWareFactory {
public:
    explicit QVTDefaultCourseWareFactory(QVTCourseWareServices services = {}) : services_(std::move(services)) {}
    const QVTCourseWareServices& services() const { return services_; }

    QVTWebCourseWarePtr makeWebCourseWare() override { return QVTWebCourseWare::make(services_.web); }
    QVTAVCourseWarePtr makeAVCourseWare(std::uint64_t scalingMode) override {
        return QVTAVCourseWare::initWithScalingMode(scalingMode, services_.makePlayer);
    }
    QVTImageCourseWarePtr makeImageCourseWare() override { return QVTImageCourseWare::make(services_.imageLoader); }
    QVTViewCourseWarePtr makeViewCourseWare() override { return QVTViewCourseWare::make(); }

private:
    QVTCourseWareServices services_;
};

}  // namespace qvt
