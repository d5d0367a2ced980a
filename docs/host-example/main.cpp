// A host of the installed QVTLiveUI library: it includes the public header alone and calls the
// library through the shared object. Run with --expect-version to fail when the library the loader
// found is not the one the host was built against. With --class it also enters a class through the
// factory (a service must answer at --service), shows it on the display with --window, and prints
// the host callbacks until the class is left.
#include <QVTLiveUI.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#ifndef QVT_HOST_BUILT_AGAINST
#define QVT_HOST_BUILT_AGAINST ""
#endif

namespace {

// The host's side of the room screen: what it hears, printed.
class Host final : public qvt::QVTLiveUIRoomDelegate {
public:
    bool left = false;
    void roomDidJoin(const std::optional<qvt::QVTLiveUIError>& error) override {
        if (error) std::printf("roomDidJoin: %s %lld\n", error->domain.c_str(), static_cast<long long>(error->code));
        else std::printf("roomDidJoin: ok\n");
    }
    void roomWillLeaveForReason(std::uint64_t reason, bool isEvaluate) override {
        std::printf("roomWillLeaveForReason: %llu isEvaluate: %s\n", static_cast<unsigned long long>(reason),
                    isEvaluate ? "YES" : "NO");
        left = true;
    }
};

const char* valueOf(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return nullptr;
}

bool flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const char* version = qvt::QVTLiveUIVersion();
    if (version == nullptr || *version == '\0') {
        std::fprintf(stderr, "QVTLiveUI reports no version\n");
        return 1;
    }
    std::printf("QVTLiveUI %s (built against %s)\n", version, QVT_HOST_BUILT_AGAINST);
    if (flag(argc, argv, "--expect-version") && std::strcmp(version, QVT_HOST_BUILT_AGAINST) != 0) {
        std::fprintf(stderr, "loaded QVTLiveUI %s, but the host was built against %s\n", version, QVT_HOST_BUILT_AGAINST);
        return 1;
    }
    if (qvt::QVTLiveUIRoom::getSDKVersion() != version) {
        std::fprintf(stderr, "the factory reports version %s\n", qvt::QVTLiveUIRoom::getSDKVersion().c_str());
        return 1;
    }

    // The models a host fills; a class without a room type is refused, and no class stays open.
    auto classInfo = std::make_shared<qvt::QVTClassInfo>();
    classInfo->roomID = valueOf(argc, argv, "--class") ? valueOf(argc, argv, "--class") : "";
    auto user = std::make_shared<qvt::QVTUserInfo>();
    user->uid = valueOf(argc, argv, "--user") ? valueOf(argc, argv, "--user") : "student";
    user->token = valueOf(argc, argv, "--token") ? valueOf(argc, argv, "--token") : "";
    user->role = qvt::QVTHostUserRoleStudent;
    if (qvt::QVTLiveUIRoom::createWithClassInfo(classInfo, user, std::make_shared<qvt::QVTClassConfigModel>())) {
        std::fprintf(stderr, "the factory opened a class without a room type\n");
        return 1;
    }
    if (!valueOf(argc, argv, "--class")) return 0;

    qvt::QVTLiveUIHostSettings settings;
    if (const char* service = valueOf(argc, argv, "--service")) settings.serviceOrigin = service;
    if (std::string why; !qvt::QVTLiveUIConfigure(settings, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    classInfo->roomType = qvt::QVTHostRoomTypeSmallClass;
    classInfo->classStatus = qvt::QVTHostClassStatusInClass;
    auto room = qvt::QVTLiveUIRoom::createWithClassInfo(classInfo, user, std::make_shared<qvt::QVTClassConfigModel>());
    if (!room) {
        std::fprintf(stderr, "the factory refused the class\n");
        return 1;
    }
    auto host = std::make_shared<Host>();
    room->setDelegate(host);
    room->setEventHandler([](const std::string& line) { std::printf("%s\n", line.c_str()); });
    room->presentInWindow(1024, 768);
    if (flag(argc, argv, "--window")) {
        std::string why;
        if (!room->showOnDisplay(&why, [room] { room->leave(); })) std::fprintf(stderr, "no window: %s\n", why.c_str());
    }
    qvt::QVTLiveUIMainLoop::runFor(3600, [&] { return host->left; });
    room->dismiss();
    return 0;
}
