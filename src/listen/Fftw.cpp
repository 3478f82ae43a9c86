#include "Fftw.h"

#include <map>
#include <mutex>

namespace tessivar {

fftwf_plan RealPlan(int size)
{
    static std::mutex making;
    // Never destroyed: the plans serve to the end, measurements of threads still running
    // included.
    static auto &plans = *new std::map<int, fftwf_plan>;
    const std::lock_guard lock(making);
    fftwf_plan &plan = plans[size];
    if (plan == nullptr) {
        const auto in = MakeFftwBuffer<float>(std::size_t(size));
        const auto out = MakeFftwBuffer<fftwf_complex>(std::size_t(size) / 2 + 1);
        plan = Audio().fftwf_plan_dft_r2c_1d(size, in.get(), out.get(), FFTW_ESTIMATE);
    }
    return plan;
}

} // namespace tessivar
