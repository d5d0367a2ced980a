/*
 * Builds up the part list of a multipart form body; appending stores names, bytes and paths, and
 * opens no file.
 */
#include "Base/HTTP/MultipartFormData.h"

#include "Base/HTTP/QueryString.h"

namespace qvt {

void MultipartFormData::appendParameters(const boost::json::value& parameters) {
    for (auto& pair : queryPairsFromParameters(parameters))
        parts_.push_back({std::move(pair.field), std::nullopt, std::nullopt, pair.value.value_or(std::string()), std::nullopt});
}

void MultipartFormData::appendPart(std::string data, std::string name) {
    parts_.push_back({std::move(name), std::nullopt, std::nullopt, std::move(data), std::nullopt});
}

// Both optionals are set here even when the strings given are empty, unlike in the plain-field
// overload, where they are absent.
void MultipartFormData::appendPart(std::string data, std::string name, std::string fileName, std::string mimeType) {
    parts_.push_back({std::move(name), std::move(fileName), std::move(mimeType), std::move(data), std::nullopt});
}

void MultipartFormData::appendPart(std::filesystem::path file, std::string name, std::string fileName,
                                   std::string mimeType) {
    // The bytes stay empty and the stored path marks the part as file-backed, so the file has to
    // outlast this call.
    parts_.push_back({std::move(name), std::move(fileName), std::move(mimeType), std::string(), std::move(file)});
}

}  // namespace qvt
