// The modulate stage's eight-pixel spans, compiled apart from the rest of
// the rasteriser so that the span instances build side by side.
#include "port/softgpu/softgpu_wide.h"

namespace softgpu::detail {

SpanFn WideSpanModulate(const Pipeline& p) { return wide::WideFor<Pipeline::kModulate>(p); }

}  // namespace softgpu::detail
