/*
 * Checks when the loading view model speaks to its delegate: setting the step or the result alone
 * stores the value in silence, while the two-argument report stores both and calls the delegate,
 * even with values it already has.
 */
#include "LiveCore/ViewModel/Loading/QVTLoadingVM.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qvt {
namespace {

struct RecordingLoadingDelegate : QVTLoadingVMDelegate {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    void onUpdateLoadingStep(std::uint64_t step, std::uint64_t result) override { calls.emplace_back(step, result); }
};

TEST(QVTLoadingVM, StartsAtZeroAndSingleSettersStaySilent) {
    QVTLoadingVM vm;
    auto d = std::make_shared<RecordingLoadingDelegate>();
    vm.setDelegate(d);
    EXPECT_EQ(vm.currentStep(), 0u);
    EXPECT_EQ(vm.currentStepResult(), 0u);
    vm.setCurrentStep(std::uint64_t{2});
    vm.setCurrentStepResult(1);
    EXPECT_EQ(vm.currentStep(), 2u);
    EXPECT_EQ(vm.currentStepResult(), 1u);
    EXPECT_TRUE(d->calls.empty());
}

TEST(QVTLoadingVM, EveryReportReachesTheDelegateEvenUnchanged) {
    QVTLoadingVM vm;
    auto d = std::make_shared<RecordingLoadingDelegate>();
    vm.setDelegate(d);
    EXPECT_TRUE(vm.setCurrentStep(1, 1));
    EXPECT_TRUE(vm.setCurrentStep(1, 1));
    EXPECT_TRUE(vm.setCurrentStep(2, 2));
    // The pair {1, 1} stands twice, so a view model that dropped unchanged reports would fail
    // here.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> want{{1, 1}, {1, 1}, {2, 2}};
    EXPECT_EQ(d->calls, want);
    EXPECT_EQ(vm.currentStep(), 2u);
    EXPECT_EQ(vm.currentStepResult(), 2u);
}

TEST(QVTLoadingVM, ReportWithoutDelegateOnlyStores) {
    QVTLoadingVM vm;
    {
        auto d = std::make_shared<RecordingLoadingDelegate>();
        vm.setDelegate(d);
    }
    // The recorder's shared pointer has left its block, so the report runs without a delegate,
    // still returns true and stores step 1.
    EXPECT_TRUE(vm.setCurrentStep(1, 0));
    EXPECT_EQ(vm.currentStep(), 1u);
}

}  // namespace
}  // namespace qvt
