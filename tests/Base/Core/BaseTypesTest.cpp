/*
 * Pins down how the room, user and error value types treat missing input, copies and derived text.
 * The room tests follow the UUID, which is stored and recomputed at certain moments, and the user
 * tests separate a missing text from an empty one. The error tests share one small category table
 * and build on it up to chains of causes that go through a signal error and back.
 */
#include "Base/Core/QVTError.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace qvt {
namespace {

TEST(QVTRoomInfo, MissingTextsBecomeEmptyAndTheUUIDStartsAsTheRoomId) {
    auto info = QVTRoomInfo::initWithRoomID(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2, 1, 15);
    EXPECT_EQ(info.roomID(), "");
    EXPECT_EQ(info.appID(), "");
    EXPECT_EQ(info.roomName(), "");
    EXPECT_EQ(info.roomUUID(), "");
    EXPECT_FALSE(info.teacher());
    EXPECT_FALSE(info.lightWeight());
    EXPECT_FALSE(info.groupIdIfSet());
    EXPECT_EQ(info.roomType(), 2u);
    EXPECT_EQ(info.roomStatus(), 1u);
    EXPECT_EQ(info.module(), 15u);
    EXPECT_EQ(info.streamCount(), 0u);
}

TEST(QVTRoomInfo, LightWeightRecomputesTheUUIDAndNothingElseDoes) {
    auto info = QVTRoomInfo::initWithRoomID("123", "9", "Maths", std::nullopt, 2, 2, 15);
    EXPECT_EQ(info.roomUUID(), "123");
    info.setLightWeight(true);
    EXPECT_EQ(info.roomUUID(), "123_9");
    // The UUID is stored, not worked out on reading, so it still holds 123 until the next
    // setLightWeight.
    info.setRoomID("456");
    EXPECT_EQ(info.roomUUID(), "123_9");
    info.setLightWeight(false);
    EXPECT_EQ(info.roomUUID(), "456");
}

TEST(QVTRoomInfo, InnerInstIdFallsBackToTheAppIdWhileBlank) {
    auto info = QVTRoomInfo::initWithRoomID("1", "app", "", std::nullopt, 1, 1, 0);
    // A missing, an empty and a whitespace-only text all count as blank.
    for (const auto& stored : {std::optional<std::string>(), std::optional<std::string>(""),
                               std::optional<std::string>("  \t")}) {
        info.setInnerInstId(stored);
        EXPECT_EQ(info.innerInstId(), "app");
    }
    // A text with some content comes back with its outer spaces, untrimmed.
    info.setInnerInstId(" inst ");
    EXPECT_EQ(info.innerInstId(), " inst ");
}

TEST(QVTRoomInfo, ACopyKeepsAHandSetUUIDAndOwnsItsTeacher) {
    auto source = QVTRoomInfo::initWithRoomID("1", "2", "r", QVTUser::initWithUID("t", 2), 1, 1, 0);
    source.setLightWeight(true);
    // The computed value here would be 1_2, so a copy that recomputed the UUID would fail the
    // check below.
    source.setRoomUUID("custom");
    QVTRoomInfo copy = source;
    EXPECT_EQ(copy.roomUUID(), "custom");
    EXPECT_EQ(copy, source);
    // The teacher is taken out by value, changed and put back into the copy; a teacher shared
    // between both rooms would show the new name in source too.
    auto teacher = *copy.teacher();
    teacher.setName("changed");
    copy.setTeacher(teacher);
    EXPECT_EQ(source.teacher()->name(), "");
}

TEST(QVTRoomInfo, Description) {
    auto info = QVTRoomInfo::initWithRoomID("r1", "a1", "Art", QVTUser::initWithUIDToken("u", "tok", "Ann", std::nullopt, 2),
                                            1, 2, 15);
    info.setStreamCount(6);
    // The spacing is uneven, with a space after "status:" and no comma before roomName or module,
    // and the test holds it exactly.
    EXPECT_EQ(info.description(),
              "{roomID:r1, appID:a1, status: 2 roomName:Art, teacher:{uid:u, name:Ann, avatar:, role:2} module:15, "
              "playbackType:0, streamCount:6}");
    EXPECT_EQ(QVTRoomInfo().description(),
              "{roomID:, appID:, status: 0 roomName:, teacher:(null) module:0, playbackType:0, streamCount:0}");
}

TEST(QVTUser, InitialisersFillWhatTheyNameAndLeaveTheRestMissing) {
    const auto byToken = QVTUser::initWithUIDToken("7", "tok", "Ann", std::nullopt, QVTUserRoleStudent);
    // std::nullopt for an argument the initialiser takes is stored as an empty text; code and
    // phone, which it does not take, stay missing. code() hides the difference, codeIfSet() shows
    // it.
    EXPECT_EQ(byToken.avatarIfSet(), "");
    EXPECT_EQ(byToken.tokenIfSet(), "tok");
    EXPECT_FALSE(byToken.codeIfSet());
    EXPECT_FALSE(byToken.phoneIfSet());
    EXPECT_EQ(byToken.code(), "");

    const auto byCode = QVTUser::initWithUIDCode("7", "c0de", std::nullopt, "pic", 1);
    EXPECT_EQ(byCode.codeIfSet(), "c0de");
    EXPECT_FALSE(byCode.tokenIfSet());
    EXPECT_EQ(byCode.nameIfSet(), "");

    const auto grouped = QVTUser::initWithUIDGroup("7", "g1", std::nullopt, "c", "n", "a", 1);
    EXPECT_EQ(grouped.groupIdIfSet(), "g1");
    EXPECT_EQ(grouped.groupNameIfSet(), "");
    EXPECT_EQ(grouped.codeIfSet(), "c");

    const auto bare = QVTUser::initWithUID(std::nullopt, QVTUserRoleTeacher);
    EXPECT_EQ(bare.uidIfSet(), "");
    EXPECT_FALSE(bare.nameIfSet());
    EXPECT_EQ(bare.role(), 2u);
    // The uid was passed as missing and prints as nothing; the name was not an argument and prints
    // as (null).
    EXPECT_EQ(bare.description(), "{uid:, name:(null), avatar:(null), role:2}");
}

constexpr std::string_view kRoomTexts[] = {"first", "second", "third"};
constexpr QVTErrorCategory kRoomErrors{QVTErrorDomain::LiveRoom, kRoomTexts};

TEST(QVTErrorCategory, TextsIndexedFromOneAndEmptyOutsideTheTable) {
    EXPECT_EQ(kRoomErrors.errorDescription(1), "first");
    EXPECT_EQ(kRoomErrors.errorDescription(3), "third");
    // Codes 0 and 4 sit just outside the three texts. Such an error keeps its code and domain and
    // has an empty description.
    for (std::int64_t code : {0, 4, -1, 1000}) {
        const auto error = kRoomErrors.errorWithCode(code);
        EXPECT_EQ(error.domain(), "com.nimbo.QVTLiveCore.LiveRoom");
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.localizedDescription(), "");
    }
    const auto second = kRoomErrors.errorWithCode(2);
    EXPECT_EQ(second.localizedDescription(), "second");
    EXPECT_EQ(second.userInfo().at("NSLocalizedDescription"), "second");
}

TEST(QVTError, CarriesItsValuesUnchangedAndWrapsIntoAModuleDomain) {
    const QVTError plain = QVTError::errorWithDomain("NSURLErrorDomain", -1001, {{"NSLocalizedDescription", "timed out"}, {"x", 1}});
    EXPECT_EQ(plain.domain(), "NSURLErrorDomain");
    EXPECT_EQ(plain.code(), -1001);
    EXPECT_EQ(plain.localizedDescription(), "timed out");
    // Wrapping replaces the domain alone: the code -1001 and the user info are those of the inner
    // error.
    const auto wrapped = kRoomErrors.errorWithError(plain);
    EXPECT_EQ(wrapped.domain(), QVTErrorDomain::LiveRoom);
    EXPECT_EQ(wrapped.code(), -1001);
    EXPECT_EQ(wrapped.userInfo(), plain.userInfo());
    // With no description in the user info, a general sentence is made from domain and code.
    EXPECT_EQ(QVTError("d", 5).localizedDescription(), "The operation couldn’t be completed. (d error 5.)");
}

TEST(QVTError, KeepsItsOwnCodeAndTextAndCarriesTheCause) {
    const QVTError refused("NSURLErrorDomain", -1004, {{"NSLocalizedDescription", "Could not connect to the server."}});
    const auto error = kRoomErrors.errorWithCode(2, refused);
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.localizedDescription(), "second");
    ASSERT_NE(error.underlyingError(), nullptr);
    EXPECT_EQ(*error.underlyingError(), refused);
    // Causes are joined outermost first, with a colon between them.
    EXPECT_EQ(error.descriptionWithCauses(), "second: Could not connect to the server.");
    EXPECT_EQ(kRoomErrors.errorWithCode(2).descriptionWithCauses(), "second");
    // The cause takes part in equality, and survives copies and wrapping.
    EXPECT_NE(error, kRoomErrors.errorWithCode(2));
    const QVTError copy = error;
    EXPECT_EQ(copy, error);
    EXPECT_EQ(*kRoomErrors.errorWithError(error).underlyingError(), refused);
    // Through a failing signal and back, causes of causes included.
    const auto twice = kRoomErrors.errorWithCode(3, error);
    // twice is a chain of three: code 3, caused by code 2, caused by refused. Each link has to
    // survive the conversion.
    const auto back = QVTError::fromSignalError(twice.signalError());
    EXPECT_EQ(back, twice);
    EXPECT_EQ(back.userInfo(), twice.userInfo());
    EXPECT_EQ(back.descriptionWithCauses(), "third: second: Could not connect to the server.");
}

}  // namespace
}  // namespace qvt
