// The JSON record mapping of the control, chat and signalling records. The first byte picks the
// record; the rest is the JSON text a peer sent.

#include "Base/JSON/JSONText.h"
#include "Base/JSON/Record.h"
#include "ChatChannelSDK/QVTCHCRecords.h"
#include "FuzzSupport.h"
#include "LiveCore/Model/MessageCatalogue.h"
#include "MessageChannelSDK/QVTMessageChannelRecords.h"

namespace {

// Reads a T from the object and, if that succeeds, writes it back and serializes the result. A
// refused record is a normal outcome, so nothing is compared: the run only has to get through both
// directions.
template <class T>
void readAndWrite(const boost::json::object& object) {
    auto record = qvt::readRecord<T>(object);
    if (!record) return;
    if (auto written = qvt::writeRecord(*record)) (void)qvt::serializeJSON(boost::json::value(std::move(*written)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    // The pick byte is not part of the text; an input of one byte leaves an empty text.
    auto parsed = parseJSONText(fuzz::text(data + 1, size - 1));
    if (!parsed || !parsed->is_object()) return 0;
    const auto& object = parsed->get_object();
    // Remainders 0 to 9 name a fixed record; 10 and 11 both fall to the signalling routes.
    switch (pick % 12) {
    case 0: readAndWrite<QVTMCMessage>(object); break;
    case 1: readAndWrite<QVTMCJoinRoomMessage>(object); break;
    case 2: readAndWrite<QVTMCLeaveRoomMessage>(object); break;
    case 3: readAndWrite<QVTMCUserOfflineMessage>(object); break;
    case 4: readAndWrite<QVTMCAwardMessage>(object); break;
    case 5: readAndWrite<QVTMCOnlineCountMessage>(object); break;
    case 6: readAndWrite<QVTMCNetQualityMessage>(object); break;
    case 7: readAndWrite<QVTMCJoinRoomInfo>(object); break;
    case 8: readAndWrite<QVTCHCMessage>(object); break;
    case 9: readAndWrite<QVTCHCJoinRoomInfo>(object); break;
    default: {
        // A signalling record: the route is picked by the byte, or found from the message itself.
        const auto routes = QVTStreamRoutes();
        if (routes.empty()) return 0;
        // The input's size is mixed in so that one pick byte can reach different routes: pick 10
        // and size 30 give 100, which is index 20 among 40 routes.
        const auto& route = routes[(static_cast<std::size_t>(pick) * 7 + size) % routes.size()];
        (void)QVTReadStreamRecord(route, object);
        const auto* api = object.if_contains("api");
        if (api && api->is_string()) {
            // A missing cmd, or one that is not a string, is looked up as an empty name.
            const auto* cmd = object.if_contains("cmd");
            const auto* found = QVTFindStreamRoute(std::string_view(api->get_string()),
                                                   cmd && cmd->is_string() ? std::string_view(cmd->get_string())
                                                                           : std::string_view());
            if (found) (void)QVTReadStreamRecord(*found, object);
        }
        break;
    }
    }
    return 0;
}
