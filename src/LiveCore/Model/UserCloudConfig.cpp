/*
 * Reads the per-user configuration and, once its fields are filled, runs a hook that copies the
 * exposed members of the source and then decides whether the read succeeds.
 */
#include "LiveCore/Model/UserCloudConfig.h"

#include "Base/JSON/RecordDefine.h"
#include "Base/Core/StringUtils.h"

namespace qvt {

const std::set<std::string, std::less<>>& QVTUserCloudConfig::exposedKeySet() {
    // Built once, on the first call; std::less<> lets the hook look up a string_view without
    // making a string.
    static const std::set<std::string, std::less<>> keys{"reportServerUrl"};
    return keys;
}

QVT_RECORD_DEFINE(QVTUserCloudConfig, QVT_FIELD(businessServerUrl), QVT_FIELD(reportServerUrl),
                  QVT_FIELD(uploadVideoServerUrl), QVT_FIELD(isOpenHttpDns), QVT_FIELD(isSpuerClass),
                  afterRead([](QVTUserCloudConfig& c, const boost::json::object& source) -> HookResult {
                      // emplace keeps an existing entry, so without this a second read into the
                      // same record would keep old values.
                      c.exposedDataDict.clear();
                      for (const auto& member : source) {
                          const std::string_view key(member.key().data(), member.key().size());
                          if (!qvt_isBlankString(key) && QVTUserCloudConfig::exposedKeySet().contains(key))
                              c.exposedDataDict.emplace(member.key(), member.value());
                      }
                      if (qvt_isBlankString(c.businessServerUrl) || qvt_isBlankString(c.reportServerUrl))
                          return HookResult::failure("businessServerUrl or reportServerUrl is blank");
                      return true;
                  }))

}  // namespace qvt
