/*
 * Loads, checks and stores the barrage settings as a small JSON object. getData reads the file
 * through decode, builds a model and writes it straight back; later each setter corrects its
 * value, stores it and rewrites the whole file through saveModel. The same three check functions
 * serve decoding, construction and the setters, so values_ stays in range whichever way a value
 * arrives.
 */
#include "LiveUI/Tools/Barrage/QVTBarrageSettingModel.h"

#include "Platform/Foundation/AtomicFile.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

namespace qvt {

namespace {

// Limit on the text decode accepts; getData reads one byte more to notice a longer file.
constexpr std::size_t kMaxFileBytes = 4096;

std::int64_t checkedType(std::int64_t type) { return type >= 1 && type <= 3 ? type : 1; }
std::int32_t checkedFont(std::int64_t size) { return size == 12 || size == 16 || size == 20 ? static_cast<std::int32_t>(size) : 16; }
// Unlike type and font size, a finite opacity out of range moves to the nearer bound: 10 becomes
// 30 and 250 becomes 100. Only NaN and infinity fall back to 100.
double checkedAlpha(double alpha) {
    if (!std::isfinite(alpha)) return 100;
    return alpha < 30 ? 30 : alpha > 100 ? 100 : alpha;
}

// Accepts JSON integers only, so 2.0 or "2" yields nothing and the caller keeps its default. The
// unsigned branch rejects large values before they are narrowed to a signed type.
std::optional<std::int64_t> integerOf(const boost::json::value* v) {
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) return v->get_uint64() > 1000 ? std::nullopt : std::optional<std::int64_t>(v->get_uint64());
    return std::nullopt;
}

}  // namespace

Result<QVTBarrageSettingModel::Values> QVTBarrageSettingModel::decode(std::string_view text) {
    auto fail = [](QVTBarrageSettingsErrorCode code, std::string why) {
        return errorWithReason(kQVTBarrageSettingsErrorDomain, code, std::move(why));
    };
    if (text.size() > kMaxFileBytes) return fail(QVTBarrageSettingsErrorTooLarge, "file larger than the cap");
    boost::system::error_code ec;
    auto parsed = boost::json::parse(text, ec);
    if (ec) return fail(QVTBarrageSettingsErrorNotJSON, "settings are no JSON: " + ec.message());
    if (!parsed.is_object()) return fail(QVTBarrageSettingsErrorNotAnObject, "settings are no object");
    const auto& o = parsed.get_object();
    // Starts from the defaults, so an absent key or one of the wrong kind leaves its field alone
    // without failing the rest. For example {"type":3,"fontSize":14} gives type 3, font 16,
    // opacity 100 and switched on.
    Values v;
    if (auto t = integerOf(o.if_contains("type"))) v.type = checkedType(*t);
    if (auto f = integerOf(o.if_contains("fontSize"))) v.fontSize = checkedFont(*f);
    if (const auto* a = o.if_contains("alphaSize"); a && a->is_number()) v.alphaSize = checkedAlpha(a->to_number<double>());
    if (const auto* s = o.if_contains("switchOn"); s && s->is_bool()) v.switchOn = s->get_bool();
    return v;
}

std::string QVTBarrageSettingModel::encode(const Values& v) {
    return boost::json::serialize(boost::json::object{
        {"type", v.type}, {"fontSize", v.fontSize}, {"alphaSize", v.alphaSize}, {"switchOn", v.switchOn}});
}

std::shared_ptr<QVTBarrageSettingModel> QVTBarrageSettingModel::getData(const std::filesystem::path& documentsFolder) {
    const auto file = documentsFolder / kFileName;
    Values values;
    std::ifstream in(file, std::ios::binary);
    if (in) {
        // The extra byte makes an oversized file arrive as 4097 bytes, which decode refuses,
        // instead of as a cut-off text. A refused text leaves the defaults in place, and the save
        // below then replaces the file with them.
        std::string text(kMaxFileBytes + 1, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(in.gcount()));
        if (auto decoded = decode(text)) values = *decoded;
    }
    auto model = std::make_shared<QVTBarrageSettingModel>(file, values);
    // What is on disk afterwards is what the model holds: defaults and corrections included.
    model->saveModel();
    return model;
}

QVTBarrageSettingModel::QVTBarrageSettingModel(std::filesystem::path file) : QVTBarrageSettingModel(std::move(file), Values()) {}

QVTBarrageSettingModel::QVTBarrageSettingModel(std::filesystem::path file, Values values)
    : file_(std::move(file)), values_(values) {
    // Repeats the checks for callers that pass their own Values instead of decoded ones.
    values_.type = checkedType(values_.type);
    values_.fontSize = checkedFont(values_.fontSize);
    values_.alphaSize = checkedAlpha(values_.alphaSize);
}

bool QVTBarrageSettingModel::saveModel() const {
    std::error_code ec;
    // A folder that cannot be created is not reported here; the write that follows decides the
    // result. Mode 0600 limits the file to its owner.
    if (!file_.parent_path().empty()) std::filesystem::create_directories(file_.parent_path(), ec);
    return !writeFileAtomically(file_, encode(values_), 0600);
}

bool QVTBarrageSettingModel::setSwitchOn(bool on) {
    values_.switchOn = on;
    return saveModel();
}
bool QVTBarrageSettingModel::setType(std::int64_t type) {
    values_.type = checkedType(type);
    return saveModel();
}
bool QVTBarrageSettingModel::setFontSize(std::int32_t size) {
    values_.fontSize = checkedFont(size);
    return saveModel();
}
bool QVTBarrageSettingModel::setAlphaSize(double alpha) {
    values_.alphaSize = checkedAlpha(alpha);
    return saveModel();
}

}  // namespace qvt
