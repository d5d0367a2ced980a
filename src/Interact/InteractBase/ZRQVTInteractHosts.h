#pragma once

// The interaction pages' and services' deployment addresses, one per environment (0 production, 1 to 3
// the test deployment unless a table says otherwise). Their values are settings of the deployment
// (Base/Core/QVTLiveCoreConstants.h describes how a setting overrides an entry).

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Interact/InteractBase/ZRQVTInteractionView.h"

namespace qvt {

// The normal red packet's page.
inline constexpr QVTSettingTable kZRQVTRedPackedInteractH5Host{
    "RedPackedInteractH5Host",
    {"https://interact-page.qvtlive.example/static/kwz-interactive/online/index.html",
     "https://interact-page.qvtlive.example/static/kwz-interactive/test/index.html",
     "https://interact-page.qvtlive.example/static/kwz-interactive/test/index.html",
     "https://interact-page.qvtlive.example/static/kwz-interactive/test/index.html"}};
// The in-class red packet's page (already has a query).
inline constexpr QVTSettingTable kZRQVTClassInRedPackedInteractHost{
    "ClassInRedPackedInteractHost",
    {"https://client.qvtlive.example/view/kwzInteraction.html?interactionName=redPacket",
     "https://test-client.qvtlive.example/view/kwzInteraction.html?interactionName=redPacket",
     "https://test-client.qvtlive.example/view/kwzInteraction.html?interactionName=redPacket",
     "https://test-client.qvtlive.example/view/kwzInteraction.html?interactionName=redPacket"}};
// The object-storage credential service (scheme and host; four deployments).
inline constexpr QVTSettingTable kZRQVTInteractAPIHost{
    "InteractAPIHost",
    {"https://secure.qvtlive.example", "https://pre-secure.qvtlive.example", "https://test-secure.qvtlive.example",
     "https://dev-secure.qvtlive.example"}};

// The four entries of `table` as the deployment's settings stand now.
ZRQVTHostTable ZRQVTHostTableFromSettings(const QVTSettingTable& table);

// The pages' addresses and the record uploader from the deployment's settings; the host adds its own
// origins, language rule and process pool.
ZRQVTInteractSettings ZRQVTInteractSettingsFromDeployment();

}  // namespace qvt
