#pragma once

#include <boost/json/value.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// The parts of a multipart/form-data body, sent in the order they were appended. A file part reads
// its file when the request is sent, so large files stream from disk.
class MultipartFormData {
public:
    struct Part {
        std::string name;
        std::optional<std::string> fileName;
        std::optional<std::string> mimeType;
        std::string data;                             // the bytes, unless a file is given
        std::optional<std::filesystem::path> file;    // read at send time
    };

    // One text part per flattened parameter (see queryPairsFromParameters; null values give empty parts).
    void appendParameters(const boost::json::value& parameters);
    void appendPart(std::string data, std::string name);
    void appendPart(std::string data, std::string name, std::string fileName, std::string mimeType);
    // A file part; a file that cannot be read goes out as an empty part of the same name.
    void appendPart(std::filesystem::path file, std::string name, std::string fileName, std::string mimeType);

    const std::vector<Part>& parts() const { return parts_; }

private:
    std::vector<Part> parts_;
};

}  // namespace qvt
