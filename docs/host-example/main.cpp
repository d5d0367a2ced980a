// A host of the installed QVTLiveUI library: it includes the public header alone and calls the
// library through the shared object. Run with --expect-version to fail when the library the loader
// found is not the one the host was built against.
#include <QVTLiveUI.h>

#include <cstdio>
#include <cstring>

#ifndef QVT_HOST_BUILT_AGAINST
#define QVT_HOST_BUILT_AGAINST ""
#endif

int main(int argc, char** argv) {
    const char* version = qvt::QVTLiveUIVersion();
    if (version == nullptr || *version == '\0') {
        std::fprintf(stderr, "QVTLiveUI reports no version\n");
        return 1;
    }
    std::printf("QVTLiveUI %s (built against %s)\n", version, QVT_HOST_BUILT_AGAINST);

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--expect-version") == 0 && std::strcmp(version, QVT_HOST_BUILT_AGAINST) != 0) {
            std::fprintf(stderr, "loaded QVTLiveUI %s, but the host was built against %s\n", version,
                         QVT_HOST_BUILT_AGAINST);
            return 1;
        }
    }
    return 0;
}
