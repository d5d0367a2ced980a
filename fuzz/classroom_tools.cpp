// What the classroom tools read from outside: the barrage settings file (checked values that survive
// a write and a read), and a teacher's tool command (the dice page hears a face of the dice or nothing;
// a race answer stays one JSON object whatever the names hold). Input: the file, a NUL, a command.

#include "FuzzSupport.h"
#include "LiveUI/Tools/Barrage/QVTBarrageSettingModel.h"
#include "LiveUI/Tools/Dice/QVTDiceViewModel.h"
#include "LiveUI/Tools/Responder/QVTResponderViewModel.h"

#include <boost/json/parse.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    const auto parts = fuzz::pieces(fuzz::text(data, size));
    if (auto v = QVTBarrageSettingModel::decode(parts[0])) {
        if (v->type < 1 || v->type > 3) std::abort();
        if (v->fontSize != 12 && v->fontSize != 16 && v->fontSize != 20) std::abort();
        if (!(v->alphaSize >= 30 && v->alphaSize <= 100)) std::abort();
        if (QVTBarrageSettingModel::decode(QVTBarrageSettingModel::encode(*v)).toOptional() != *v) std::abort();
    } else if (v.error()->domain() != kQVTBarrageSettingsErrorDomain) {
        std::abort();
    }
    if (parts.size() < 2) return 0;
    boost::system::error_code ec;
    const auto json = boost::json::parse(parts[1], ec);
    if (ec || !json.is_object()) return 0;
    const auto& command = json.get_object();
    if (auto number = QVTToolViewModel::integerField(command, "number")) {
        if (auto script = QVTDiceViewModel::throwScript(*number)) {
            if (script->size() != 9 || script->rfind("random(", 0) != 0 || (*script)[7] < '1' || (*script)[7] > '6')
                std::abort();
        }
    }
    (void)QVTToolViewModel::integerField(command, "seconds");
    const auto id = QVTToolViewModel::stringField(command, "id");
    const auto name = QVTToolViewModel::stringField(command, "winusername");
    if (id && name) {
        if (auto answer = QVTResponderViewModel::answerMessage(*id, "U1", *name, "R1")) {
            const auto back = boost::json::parse(*answer, ec);
            if (ec || !back.is_object() || back.at("command").at("username").as_string() != *name) std::abort();
        }
    }
    return 0;
}
