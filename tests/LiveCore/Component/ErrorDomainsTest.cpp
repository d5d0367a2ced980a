// The decoders of outside input answer errors of one vocabulary: a domain naming what was being read,
// a code saying what failed, and a text saying why. One row per kind of damage.

#include "Base/Core/Result.h"
#include "Base/Logging/QVTLogReader.h"
#include "DoodleSDK/MessageRef/DoodleMessages.h"
#include "LiveCore/Offline/QVTSafeUnzip.h"
#include "LiveCore/Playback/QVTPlaybackActionLog.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>

namespace qvt {
namespace {

// Feeds damaged input to the decoders of logs, archives, whiteboard packets and storage answers,
// and checks the domain, code and text of the error each one answers. The decoders return
// different result types, so the two errorOf overloads reduce them to one optional error that a
// single table can hold. A row keeps its decoding as a function, which the loop runs and compares.
// After the loop, intact inputs go through several of the same decoders and must give no error.
template <class T>
std::optional<QVTError> errorOf(const Result<T>& result) {
    // The error is read only after the result has tested false, so success always maps to nullopt.
    if (result) return std::nullopt;
    return *result.error();
}

// Overload for results that carry their error as a plain optional field. It is passed on
// unchanged, whatever else the result holds.
template <class T>
std::optional<QVTError> errorOf(const PartialResult<T>& result) {
    return result.error;
}

// A whiteboard packet of `bytes` bytes whose length field says `length`.
DoodleBytes packet(std::int32_t length, std::size_t bytes) {
    // The length is written as given and never compared with `bytes`, so a caller can make the two
    // disagree: packet(40, 28) claims 40 in a buffer of 28.
    DoodleBytes out;
    DoodleByteWriter w(out);
    w.i32(length);
    // The expected texts of both whiteboard rows begin with this same number.
    w.i32(1021);
    while (out.size() < bytes) out.push_back(0);
    // Cuts the buffer only if `bytes` is smaller than what the two writes produced. Otherwise the
    // padding has already reached the size.
    out.resize(bytes);
    return out;
}

TEST(ErrorDomainsTest, EachDecoderNamesWhatFailedAndWhy) {
    testing::TempDir tmp;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the unzip row opens it.
    std::ofstream(tmp.path() / "junk.zip") << "not a zip";
    const boost::json::object goodCredentials{{"OssServer", "https://oss-cn-hangzhou.aliyuncs.com"},
                                              {"AccessKeyId", "i"},
                                              {"AccessKeySecret", "s"},
                                              {"SecurityToken", "t"},
                                              {"OssBucket", "b"}};
    // Works on a copy, because the complete set is needed again for the good inputs at the end.
    auto noBucket = goodCredentials;
    noBucket.erase("OssBucket");
    struct Case {
        const char* name;
        // Decoding waits until the loop calls it, so a failure falls under that row's trace. Rows
        // capturing by reference rely on `tmp` and `noBucket` outliving the loop.
        std::function<std::optional<QVTError>()> decode;
        std::string_view domain;
        std::int64_t code;
        const char* text;  // the description starts with it
    };
    // Inputs holding zero bytes are built with an explicit size, as a plain literal would end at
    // the first zero. The two log formats order length bytes differently: 00 00 00 05 reads as 5
    // in the enciphered log, while 00 00 00 80 reads as 2147483648 in the action log. Offsets in
    // the texts point at the record, so byte 4 is the first one after the four bytes of KWZ0.
    const Case cases[] = {
        {"log cut inside a length", [] { return errorOf(readEncipheredLog(std::string(2, '\0'), "k")); }, kQVTLogReadErrorDomain,
         QVTLogReadCutLength, "the file ends inside a record's length at byte 0"},
        {"log length not whole blocks",
         [] { return errorOf(readEncipheredLog(std::string("\x00\x00\x00\x05", 4) + "abcde", "k")); },
         kQVTLogReadErrorDomain, QVTLogReadBadLength, "a record at byte 0 has a length of 5"},
        {"package not a zip", [&] { return errorOf(qvtSafeUnzip(tmp.path() / "junk.zip", tmp.path() / "out")); },
         kQVTUnzipErrorDomain, QVTUnzipNotAnArchive, "not a zip archive"},
        {"action log without its header", [] { return errorOf(QVTPlaybackActionLogDecoder("KWZ1").decode()); },
         kQVTActionLogErrorDomain, QVTActionLogNotALog, "no KWZ0 header"},
        {"action log cut inside a record",
         [] { return errorOf(QVTPlaybackActionLogDecoder(std::string("KWZ0\x10\x00\x00\x00", 8)).decode()); },
         kQVTActionLogErrorDomain, QVTActionLogCutRecord, "the file ends inside the record at byte 4"},
        {"action log length with its top bit",
         [] { return errorOf(QVTPlaybackActionLogDecoder(std::string("KWZ0\x00\x00\x00\x80", 8)).decode()); },
         kQVTActionLogErrorDomain, QVTActionLogBadLength, "the record at byte 4 has a length of 2147483648"},
        {"whiteboard packet cut short",
         [] { return errorOf(DoodleEntryMessageAck::initWithReceivedStream(packet(10, 10))); },
         kQVTWhiteboardErrorDomain, QVTWhiteboardReadPastEnd, "1021 data解析越界 3"},
        {"whiteboard length field disagrees",
         [] { return errorOf(DoodleEntryMessageAck::initWithReceivedStream(packet(40, 28))); },
         kQVTWhiteboardErrorDomain, QVTWhiteboardBadLength, "1021 data解析越界 1"},
        {"credential answer refused", [] { return errorOf(QVTParseSTSAnswer(R"({"status":false})")); },
         kQVTObjectStorageErrorDomain, QVTObjectStorageErrorBadAnswer, "获取Oss日志上传的token失败"},
        {"credential missing", [&] { return errorOf(QVTOSSCredentials::fromDictionary(noBucket)); },
         kQVTObjectStorageErrorDomain, QVTObjectStorageErrorMissingCredential, "OssBucket is missing or blank"},
        {"endpoint refused",
         [] { return errorOf(QVTOSSClient::make({"https://evil.example", "i", "s", "t", "b"})); },
         kQVTObjectStorageErrorDomain, QVTObjectStorageErrorEndpointRefused, "storage endpoint host is not allowed"},
        {"listing not a listing", [] { return errorOf(QVTParseOSSListing("<Error/>")); }, kQVTObjectStorageErrorDomain,
         QVTObjectStorageErrorBadListing, "bad listing: no ListBucketResult"},
        {"record text", [] { return errorOf(toResult(RecordResult<int>::failure("QVTFoo: \"uid\" is missing"))); },
         kQVTDecodingErrorDomain, kQVTDecodingErrorCode, "QVTFoo: \"uid\" is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = c.decode();
        // Must be fatal, since the next lines dereference the error. A row without one therefore
        // ends the whole test, including the rows after it.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), c.domain);
        EXPECT_EQ(error->code(), c.code);
        // Only the beginning is compared, so a decoder may add detail after it. The full text is
        // printed on a mismatch.
        EXPECT_TRUE(error->localizedDescription().starts_with(c.text)) << error->localizedDescription();
    }
    // The good inputs of the same decoders answer no error.
    EXPECT_FALSE(errorOf(readEncipheredLog("", "k")));
    // The header alone is a valid log with no records.
    EXPECT_FALSE(errorOf(QVTPlaybackActionLogDecoder("KWZ0").decode()));
    EXPECT_FALSE(errorOf(QVTOSSCredentials::fromDictionary(goodCredentials)));
    // The endpoint in the good set passes the same host check that refuses the one in the table.
    EXPECT_FALSE(errorOf(QVTOSSClient::make(*QVTOSSCredentials::fromDictionary(goodCredentials))));
}

TEST(ErrorDomainsTest, DomainsAreDistinct) {
    // A set drops equal strings, so two domains with the same text would leave fewer than six
    // entries.
    const std::set<std::string_view> domains{kQVTDecodingErrorDomain, kQVTLogReadErrorDomain,   kQVTUnzipErrorDomain,
                                             kQVTActionLogErrorDomain, kQVTWhiteboardErrorDomain,
                                             kQVTObjectStorageErrorDomain};
    // A domain added to the list above needs this number raised with it.
    EXPECT_EQ(domains.size(), 6u);
}

}  // namespace
}  // namespace qvt
