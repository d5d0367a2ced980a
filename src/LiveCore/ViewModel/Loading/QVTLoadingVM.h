#pragma once

#include <cstdint>
#include <memory>

namespace qvt {

// Join steps and their results as the loading screen shows them.
enum QVTLoadingStep : std::uint64_t {
    QVTLoadingStepNone = 0,
    QVTLoadingStepLoadInfo = 1,
    QVTLoadingStepJoinMessageChannel = 2,
};
enum QVTLoadingResult : std::uint64_t {
    QVTLoadingResultDone = 0,
    QVTLoadingResultRunning = 1,
    QVTLoadingResultFailed = 2,
};

class QVTLoadingVMDelegate {
public:
    virtual ~QVTLoadingVMDelegate() = default;
    virtual void onUpdateLoadingStep(std::uint64_t step, std::uint64_t loadingResult) = 0;
};

// How far the room's join has come. The room reports each step; the values keep the last report.
class QVTLoadingVM {
public:
    QVTLoadingVM() = default;

    // Stores both values and always tells the delegate, even when nothing changed. Answers true.
    bool setCurrentStep(std::uint64_t step, std::uint64_t result);

    std::uint64_t currentStep() const { return currentStep_; }
    std::uint64_t currentStepResult() const { return currentStepResult_; }
    // The single setters store without telling anyone.
    void setCurrentStep(std::uint64_t step) { currentStep_ = step; }
    void setCurrentStepResult(std::uint64_t result) { currentStepResult_ = result; }

    std::weak_ptr<QVTLoadingVMDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QVTLoadingVMDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    std::uint64_t currentStep_ = 0;
    std::uint64_t currentStepResult_ = 0;
    std::weak_ptr<QVTLoadingVMDelegate> delegate_;
};

}  // namespace qvt
