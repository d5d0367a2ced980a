/*
 * Copies the deployment's setting tables into the plain host tables that the interaction views and
 * services take.
 */
#include "Interact/InteractBase/ZRQVTInteractHosts.h"

namespace qvt {

ZRQVTHostTable ZRQVTHostTableFromSettings(const QVTSettingTable& table) {
    ZRQVTHostTable hosts;
    // The strings are copied, so a settings change made later does not reach a table already
    // filled.
    for (std::size_t env = 0; env < hosts.size(); ++env) hosts[env] = table[env];
    return hosts;
}

ZRQVTInteractSettings ZRQVTInteractSettingsFromDeployment() {
    ZRQVTInteractSettings settings;
    settings.redPackedInteractH5Host = ZRQVTHostTableFromSettings(kZRQVTRedPackedInteractH5Host);
    settings.classInRedPackedInteractHost = ZRQVTHostTableFromSettings(kZRQVTClassInRedPackedInteractHost);
    settings.uploadManager = std::make_shared<ZRQVTInteractUploadManager>(ZRQVTHostTableFromSettings(kZRQVTInteractUploadAPIHost));
    return settings;
}

}  // namespace qvt
