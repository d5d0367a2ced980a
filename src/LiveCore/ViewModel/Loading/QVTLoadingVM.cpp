/*
 * Stores a join step with its result, then notifies the delegate, so a delegate reading the
 * getters sees the new pair.
 */
#include "LiveCore/ViewModel/Loading/QVTLoadingVM.h"
#include "Platform/Runtime/MainQueueCheck.h"

namespace qvt {

bool QVTLoadingVM::setCurrentStep(std::uint64_t step, std::uint64_t result) {
    QVT_ASSERT_MAIN_QUEUE();
    currentStep_ = step;
    currentStepResult_ = result;
    if (auto d = delegate_.lock()) d->onUpdateLoadingStep(currentStep_, currentStepResult_);
    return true;
}

}  // namespace qvt
