// The host's models and the UI services' defaults: copies, log descriptions without credentials, slots.

#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveCore/Model/RoomDataRecords.h"
#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/Context/Network/QVTNetworkService.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Sound/QVTAudioPlayerManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Base/Logging/QVTBaseLog.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Checks what the host's models reveal when copied or written to a log, and what the default
// service bundle contains. The user built here feeds both the copy test and the description test;
// its credential fields hold recognisable texts, so a leak shows up in a simple search. The
// masking helpers are then tried directly on short and odd inputs. The remaining tests look at
// fresh contexts, compare two default bundles pointer by pointer to see what is shared, and check
// the layout choice by device idiom.
QVTUserInfo fullUser() {
    // The arguments are positional: uid, token, name, avatar, groupId, role, code. Token and code
    // are both texts, so swapping them would still compile.
    QVTUserInfo u = QVTUserInfo::initWithUID("U1", "secret-token", "Ann", "http://a/1.png", "G1", 1, "sign-in-code");
    u.phone = "13812345678";
    u.email = "ann.lee@example.com";
    u.groupName = "Red";
    // These last fields are filled so that finding them empty after copy() proves they were
    // dropped, not that they were never set.
    u.sassToken = "sass-secret";
    u.sassStudentId = "SS1";
    u.joinRoomTime = 1700000000;
    return u;
}

// Copying keeps what identifies and reaches the person and drops the exercise-page credentials.
TEST(HostModelsTest, UserCopyKeepsGroupAndMailButNotTheExerciseIdentity) {
    const QVTUserInfo u = fullUser();
    const QVTUserInfo c = u.copy();
    EXPECT_EQ(c.uid, "U1");
    EXPECT_EQ(c.token, "secret-token");
    EXPECT_EQ(c.name, "Ann");
    EXPECT_EQ(c.avatar, "http://a/1.png");
    EXPECT_EQ(c.groupId, "G1");
    EXPECT_EQ(c.groupName, "Red");
    EXPECT_EQ(c.role, 1u);
    EXPECT_EQ(c.code, "sign-in-code");
    EXPECT_EQ(c.phone, "13812345678");
    EXPECT_EQ(c.email, "ann.lee@example.com");
    // The join time goes the same way as the two exercise credentials, although it is not one
    // itself.
    EXPECT_FALSE(c.sassToken);
    EXPECT_FALSE(c.sassStudentId);
    EXPECT_FALSE(c.joinRoomTime);

    QVTClassInfo info;
    info.setTeacher(u);
    ASSERT_TRUE(info.teacher);
    // Compared with the copy c, not with u, which still holds the sass fields.
    EXPECT_EQ(*info.teacher, c);
    info.setTeacher(std::nullopt);
    EXPECT_FALSE(info.teacher);
}

// Descriptions go to the UI log: no credential and no readable phone number or address.
TEST(HostModelsTest, DescriptionsForLogsMaskContactsAndDropCredentials) {
    const QVTUserInfo u = fullUser();
    const std::string line = u.description();
    // The phone keeps its first three and last four digits with one star for each digit between.
    // The mail name keeps its first character and gets three stars whatever its length, so
    // "ann.lee" becomes "a***". The token does not appear at all, while a code that is set shows
    // as <hidden>.
    EXPECT_EQ(line,
              "{uid:U1, name:Ann, phone:138****5678, email:a***@example.com avatar:http://a/1.png, groupId:G1, "
              "role:1 code:<hidden>}");
    // The last two entries are fragments: they would also catch a phone number or address that was
    // cut or reformatted but still readable.
    for (const char* secret : {"secret-token", "sign-in-code", "sass-secret", "12345678", "ann.lee"})
        EXPECT_EQ(line.find(secret), std::string::npos) << secret;

    // An unset code prints (null) rather than <hidden>, so a log reader can tell a missing code
    // from a withheld one.
    EXPECT_EQ(QVTUserInfo().description(),
              "{uid:(null), name:(null), phone:(null), email:(null) avatar:(null), groupId:(null), role:0 code:(null)}");

    QVTClassInfo info;
    info.roomID = "R1";
    info.appID = "A1";
    info.roomType = 2;
    info.classStatus = 1;
    info.maxStudent = 6;
    info.env = 3;
    info.setTeacher(u);
    const std::string classLine = info.description();
    // The teacher part is the user's own description word for word, so the class line has the same
    // masking.
    EXPECT_EQ(classLine, "{roomID:R1, appID:A1, roomType:2, teacher:" + u.description() +
                             " classStatus:1, maxStudent:6 env:3 }");
    EXPECT_EQ(classLine.find("secret-token"), std::string::npos);
    info.teacher.reset();
    info.roomID.reset();
    EXPECT_EQ(info.description(), "{roomID:(null), appID:A1, roomType:2, teacher:(null) classStatus:1, maxStudent:6 env:3 }");
}

TEST(HostModelsTest, MaskedContactForms) {
    // Three leading and four trailing characters stay, so up to seven characters nothing would be
    // hidden and the whole number becomes "****". Eight characters leave one star; the fourteen of
    // "+8613812345678" leave seven. None and empty stay distinguishable.
    const std::vector<std::pair<std::optional<std::string>, std::string>> phones = {
        {std::nullopt, "(null)"}, {"", ""}, {"123", "****"}, {"1234567", "****"},
        {"12345678", "123*5678"}, {"+8613812345678", "+86*******5678"}};
    for (const auto& [in, out] : phones) EXPECT_EQ(QVTMaskedPhone(in), out) << in.value_or("<none>");
    const std::vector<std::pair<std::optional<std::string>, std::string>> mails = {
        {std::nullopt, "(null)"}, {"", ""},          {"no-at-sign", "***"},           {"@example.com", "***"},
        {"a@b.c", "a***@b.c"},    {"x@y@z.org", "x***@z.org"}, {"张三@例子.中国", "张***@例子.中国"}};
    for (const auto& [in, out] : mails) EXPECT_EQ(QVTMaskedEmail(in), out) << in.value_or("<none>");
}

TEST(HostModelsTest, ResourceModelDescription) {
    // cocosDownloadUrl is left untouched and prints as nothing after the equals sign, not as
    // (null) like the user fields.
    QVTClassResourceModel r;
    r.docRemoteUrl = "https://d/r";
    r.docDownloadUrl = "https://d/p.zip";
    r.mediaUrls = {"https://m/1.mp3", "https://m/2.mp4"};
    r.maxResourceSpace = 300;
    EXPECT_EQ(r.description(), "docRemoteUrl=https://d/r docDownloadUrl=https://d/p.zip cocosDownloadUrl= "
                               "mediaUrls=(https://m/1.mp3, https://m/2.mp4) maxResourceSpace=300 ");
}

TEST(HostModelsTest, FreshContextAnswersEmptyModelsNeverNone) {
    // The models exist from the start and their fields are empty, so a reader has to test the
    // field, not the model.
    QVTClassRoomContext context;
    ASSERT_TRUE(context.classInfo);
    ASSERT_TRUE(context.currentUserInfo);
    ASSERT_TRUE(context.classConfig);
    ASSERT_TRUE(context.groupInfo);
    EXPECT_FALSE(context.classInfo->roomID);
    EXPECT_EQ(context.classInfo->roomType, 0u);
    EXPECT_FALSE(context.currentUserInfo->uid);
    EXPECT_FALSE(context.classConfig->doodleColorArray);
    EXPECT_TRUE(context.groupInfo->groupId.empty());
    EXPECT_FALSE(context.isDocFullScreen);
    EXPECT_FALSE(context.trtcUserSig);

    // Each context has its own models: a screen's updates never reach another screen.
    QVTClassRoomContext other;
    context.classInfo->classStatus = 3;
    EXPECT_EQ(other.classInfo->classStatus, 0u);
}

class UIServicesDefaultsTest : public testing::ClockTest {};

// What the host façade hands the factory: every slot filled; the managers that carry state from one
// class to the next are the same each time, the classroom's own parts are new.
TEST_F(UIServicesDefaultsTest, DefaultsFillEverySlotAndShareOnlyWhatOutlivesAClass) {
    // Two bundles are built in a row so that the pointer comparisons below can tell shared parts
    // from new ones.
    const QVTUIServices a = QVTUIServices::defaults();
    const QVTUIServices b = QVTUIServices::defaults();
    EXPECT_TRUE(a.core.http && a.core.liveStreamFactory && a.core.messageChannelFactory);
    EXPECT_TRUE(a.notificationCenter && a.userDefaults && a.skinManager && a.roomManager && a.alertQueue &&
                a.util && a.audioPlayer && a.networkMonitor && a.networkService && a.reporter);
    EXPECT_EQ(a.clock, currentClock());
    EXPECT_EQ(a.mainExecutor, MainQueue::shared());
    EXPECT_EQ(a.device, Device::current());
    EXPECT_EQ(a.notificationCenter.get(), &NotificationCenter::defaultCenter());
    EXPECT_EQ(a.userDefaults.get(), &UserDefaults::standardUserDefaults());
    // What the screens once took from the process themselves.
    EXPECT_EQ(a.application.get(), &UIApplication::sharedApplication());
    EXPECT_EQ(a.screen, UIScreen::mainScreen());
    EXPECT_TRUE(a.capturePermission.status && a.capturePermission.request);
    EXPECT_EQ(a.documentsFolder, AppFolders::documents());
    EXPECT_EQ(&a.log(), &XOLLogs::shared());
    EXPECT_EQ(&a.systemNotices(), &NotificationCenter::defaultCenter());
    EXPECT_TRUE(a.uploader && a.penKit);

    EXPECT_EQ(a.roomManager, b.roomManager);  // the one-class-at-a-time flag
    EXPECT_EQ(a.roomManager, QVTLiveRoomManager::sharedInstance());
    EXPECT_EQ(a.skinManager, b.skinManager);  // slots a room's teardown keeps
    EXPECT_EQ(a.audioPlayer, b.audioPlayer);
    // From here on a shared pointer would be the failure: these parts belong to one classroom, and
    // reusing them would carry their state into the next.
    EXPECT_NE(a.alertQueue, b.alertQueue);
    EXPECT_NE(a.util, b.util);
    EXPECT_NE(a.networkMonitor, b.networkMonitor);
    EXPECT_NE(a.networkService, b.networkService);
    EXPECT_NE(a.reporter, b.reporter);
}

TEST(HostModelsTest, LayoutValueByIdiom) {
    // The second argument is chosen for Pad alone; an unspecified or other idiom falls back to the
    // first, the phone value. The idiom is read from the bundle's own device, so the test can set
    // it freely.
    QVTUIServices s;
    for (auto [idiom, value] : std::vector<std::pair<DeviceIdiom, int>>{
             {DeviceIdiom::Pad, 2}, {DeviceIdiom::Phone, 1}, {DeviceIdiom::Unspecified, 1}, {DeviceIdiom::Other, 1}}) {
        s.device.idiom = idiom;
        EXPECT_EQ(s.byIdiom(1, 2), value);
    }
}

}  // namespace
}  // namespace qvt
